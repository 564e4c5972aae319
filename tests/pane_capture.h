#pragma once
// The screen of a tmux pane as the end-to-end tests read it: `tmux capture-pane -p -e`
// parsed into cells with their colours.

#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cp437.h"
#include "files_and_processes.h"
#include "screen_layout.h"

namespace updater::testing {

// A colour the program never set: the terminal's own.
constexpr int kDefaultColour = -1;

// Terminal colour numbers (ANSI order) of the PC colours the screens use, as the pane
// shows them: PC blue (1) is ANSI 4, PC yellow (14) is ANSI 11.
constexpr int kBlack = 0;
constexpr int kBlue = 4;
constexpr int kLightGrey = 7;
constexpr int kYellow = 11;
constexpr int kWhite = 15;

struct PaneCell {
  std::string glyph = " ";  // one character, UTF-8
  int fg = kDefaultColour;  // 0-255, or 0x1000000 | RGB, or kDefaultColour
  int bg = kDefaultColour;
};

struct Pane {
  int columns = 0;
  std::vector<std::vector<PaneCell>> rows;
  int cursorRow = 0;  // 1-based
  int cursorColumn = 0;
  bool cursorVisible = false;
  bool alternateScreen = false;

  const PaneCell& At(int row, int column) const {
    static const PaneCell kOutside{"?", kDefaultColour, kDefaultColour};
    if (row < 1 || row > static_cast<int>(rows.size()) || column < 1 || column > columns) {
      return kOutside;
    }
    return rows[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(column - 1)];
  }
  std::string Text(int row, int column, int length) const {
    std::string text;
    for (int c = column; c < column + length; ++c) text += At(row, c).glyph;
    return text;
  }
  std::string Row(int row) const { return Text(row, 1, columns); }
  bool Contains(std::string_view text) const {
    for (int row = 1; row <= static_cast<int>(rows.size()); ++row) {
      if (Row(row).find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::string Dump() const {
    std::string dump;
    for (int row = 1; row <= static_cast<int>(rows.size()); ++row) {
      dump += testing::Concat({row < 10 ? " " : "", std::to_string(row), "|", Row(row), "|\n"});
    }
    return dump + "cursor at row " + std::to_string(cursorRow) + ", column " +
           std::to_string(cursorColumn) + (cursorVisible ? ", shown" : ", hidden") +
           (alternateScreen ? "; alternate screen\n" : "; normal screen\n");
  }
};

// Code page 437 text as the pane shows it.
inline std::string Utf8(std::string_view text) {
  return GlyphsToUtf8(text);
}

// Whether `row` shows `text` where PrintCentered puts it.
inline bool CentredAt(const Pane& pane, int row, std::string_view text) {
  return pane.Text(row, CentredColumn(text), static_cast<int>(text.size())) == Utf8(text);
}

// Applies one SGR sequence's parameters to the current colours.
inline void ApplySgr(const std::string& parameters, PaneCell& pen) {
  std::vector<int> values;
  std::stringstream in(parameters);
  for (std::string value; std::getline(in, value, ';');) {
    values.push_back(value.empty() ? 0 : std::stoi(value));
  }
  if (values.empty()) values.push_back(0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    if (v == 0) {
      pen.fg = pen.bg = kDefaultColour;
    } else if (v >= 30 && v <= 37) {
      pen.fg = v - 30;
    } else if (v >= 90 && v <= 97) {
      pen.fg = v - 90 + 8;
    } else if (v >= 40 && v <= 47) {
      pen.bg = v - 40;
    } else if (v >= 100 && v <= 107) {
      pen.bg = v - 100 + 8;
    } else if (v == 39) {
      pen.fg = kDefaultColour;
    } else if (v == 49) {
      pen.bg = kDefaultColour;
    } else if ((v == 38 || v == 48) && i + 1 < values.size()) {
      int colour = kDefaultColour;
      if (values[i + 1] == 5 && i + 2 < values.size()) {
        colour = values[i + 2];
        i += 2;
      } else if (values[i + 1] == 2 && i + 4 < values.size()) {
        colour = 0x1000000 | (values[i + 2] << 16) | (values[i + 3] << 8) | values[i + 4];
        i += 4;
      }
      (v == 38 ? pen.fg : pen.bg) = colour;
    }
  }
}

// Parses capture-pane output (with or without -e) into cells; the colours run on from
// one line to the next, as capture-pane writes them.
inline Pane ParseCapture(std::string_view captured, int columns, int rowCount) {
  Pane pane;
  pane.columns = columns;
  PaneCell pen;
  std::vector<PaneCell> row;
  auto endRow = [&] {
    row.resize(static_cast<std::size_t>(columns), PaneCell{});
    pane.rows.push_back(row);
    row.clear();
  };
  for (std::size_t i = 0; i < captured.size();) {
    const auto byte = static_cast<unsigned char>(captured[i]);
    if (byte == '\n') {
      endRow();
      ++i;
    } else if (byte == 0x1b && i + 1 < captured.size() && captured[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < captured.size() && (captured[end] < 0x40 || captured[end] > 0x7e)) ++end;
      if (end < captured.size() && captured[end] == 'm') {
        ApplySgr(std::string(captured.substr(i + 2, end - i - 2)), pen);
      }
      i = end + 1;
    } else {
      const std::size_t length = byte < 0x80 ? 1 : byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : 2;
      PaneCell cell = pen;
      cell.glyph = std::string(captured.substr(i, length));
      row.push_back(cell);
      i += length;
    }
  }
  if (!row.empty()) endRow();
  pane.rows.resize(static_cast<std::size_t>(rowCount),
                   std::vector<PaneCell>(static_cast<std::size_t>(columns)));
  return pane;
}

}  // namespace updater::testing
