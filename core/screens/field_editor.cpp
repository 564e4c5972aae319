#include "field_editor.h"

#include <algorithm>
#include <cstdint>

#include "number_text.h"

namespace updater {

namespace {

constexpr char kBlank = ' ';
constexpr KeyCode kFirstPrintable = 32;
constexpr KeyCode kLastPrintable = 254;

// Codes the console acts on instead of showing (bell, tab, line ends, home, form
// feed, cursor moves). A cell holding one is shown as a blank, so that a caller's
// text can never move the output off the field or clear the screen.
bool ConsoleActsOn(char c) {
  const auto code = static_cast<std::uint8_t>(c);
  return code == 7 || (code >= 9 && code <= 13) || (code >= 28 && code <= 31);
}

// One edit in progress. Cells are numbered from 1 to width, the first at column left;
// `cursor` is the cell the next key acts on.
struct Edit {
  Console& console;
  int row;
  int left;
  int width;
  int bottomLine;
  std::string cells;  // always exactly `width` characters
  int cursor = 1;
  bool insertMode = false;

  char& Cell(int i) { return cells[static_cast<std::size_t>(i - 1)]; }
  // Cells beyond either end never count as blank.
  bool IsBlank(int i) const {
    return i >= 1 && i <= width && cells[static_cast<std::size_t>(i - 1)] == kBlank;
  }
  bool Inside() const { return cursor >= 1 && cursor <= width; }

  // Column 0 (Backspace in cell 1 of a field at column 1) is kept on the screen.
  void MoveToCell(int i) { console.MoveTo(row, std::max(left + i - 1, 1)); }

  void Draw(int from) {
    std::string shown = cells.substr(static_cast<std::size_t>(from - 1));
    std::replace_if(shown.begin(), shown.end(), ConsoleActsOn, kBlank);
    MoveToCell(from);
    console.WriteText(shown);
  }

  void RedrawFrom(int from) {
    console.SetCursorVisible(false);
    Draw(from);
  }

  // Cells from..width-1 take the contents of the cells after them; a blank enters at width.
  void PullLeft(int from) {
    cells.erase(static_cast<std::size_t>(from - 1), 1);
    cells.push_back(kBlank);
  }

  // Cell `at` takes c; the cells after it move right and the last one is lost.
  void PushRight(int at, char c) {
    cells.insert(static_cast<std::size_t>(at - 1), 1, c);
    cells.pop_back();
  }

  int EndPosition() const {
    const auto last = cells.find_last_not_of(kBlank);
    if (last == std::string::npos) return 1;
    return std::min(static_cast<int>(last) + 2, width);
  }

  // Word left never finds a word that starts in cell 2: the search stops above cell 1.
  void WordLeft() {
    if (cursor < 3) return;
    const int start = (!IsBlank(cursor) && IsBlank(cursor - 1)) ? cursor - 1 : cursor;
    for (int i = start - 1; i >= 2; --i) {
      if (IsBlank(i) && !IsBlank(i + 1)) {
        cursor = i + 1;
        return;
      }
    }
    cursor = 1;
  }

  // A blank in the last cell always matches, so trailing blanks lead out of the field.
  void WordRight() {
    for (int i = cursor; i <= width; ++i) {
      if (IsBlank(i) && !IsBlank(i + 1)) {
        cursor = i + 1;
        return;
      }
    }
  }

  void ToggleMode() {
    insertMode = !insertMode;
    if (insertMode) {
      console.SetCursorShape(0, bottomLine);
    } else {
      console.SetCursorShape(bottomLine - 1, bottomLine);
    }
  }

  void Backspace() {
    --cursor;
    MoveToCell(cursor);
    console.SetCursorVisible(false);
    if (cursor < 1) return;
    if (insertMode) {
      PullLeft(cursor);
    } else {
      Cell(cursor) = kBlank;
    }
    RedrawFrom(cursor);
  }

  void Type(char c) {
    console.SetCursorVisible(false);
    if (insertMode) {
      PushRight(cursor, c);
      RedrawFrom(cursor);
    } else {
      Cell(cursor) = c;
      MoveToCell(cursor);
      console.WriteText(std::string(1, ConsoleActsOn(c) ? kBlank : c));
    }
    ++cursor;
  }

  // Acts on one key; false when the key ends the edit where it stands.
  bool Act(KeyCode pressed) {
    switch (pressed) {
      case key::kBackspace:
        Backspace();
        return true;
      case key::kEnter:
      case key::kEsc:
        return false;
      case key::kLeft:
        --cursor;
        return true;
      case key::kRight:
        ++cursor;
        return true;
      case key::kHome:
        cursor = 1;
        return true;
      case key::kEnd:
        cursor = EndPosition();
        return true;
      case key::kCtrlLeft:
        WordLeft();
        return true;
      case key::kCtrlRight:
        WordRight();
        return true;
      case key::kInsert:
        ToggleMode();
        return true;
      case key::kDelete:
        PullLeft(cursor);
        RedrawFrom(cursor);
        return true;
      default:
        if (pressed < kFirstPrintable || pressed > kLastPrintable) return false;
        Type(static_cast<char>(pressed));
        return true;
    }
  }
};

}  // namespace

KeyCode FieldEditor(Console& console, std::string& text, int left, int right) {
  // Only the part of the field that lies on the screen takes part.
  const int first = std::max(left, 1);
  const int last = std::min(right, kColumns);
  if (first > last) {
    // No cell to edit: still wait, cursor shown, for one key, so that a caller looping
    // on the result waits for the user instead of spinning, and Esc still gets out.
    console.SetCursorVisible(true);
    return ToKeyCode(console.ReadKey());
  }

  Edit edit{console, console.Row(), first, last - first + 1, console.CursorBottomLine(), text};
  edit.cells.resize(static_cast<std::size_t>(edit.width), kBlank);
  edit.cursor = std::clamp(console.TextColumn() - first + 1, 1, edit.width);
  edit.Draw(1);

  KeyCode pressed = 0;
  do {
    edit.MoveToCell(edit.cursor);
    console.SetCursorVisible(true);
    pressed = ToKeyCode(console.ReadKey());
  } while (edit.Act(pressed) && edit.Inside());

  text = RightTrim(edit.cells);
  return pressed;
}

}  // namespace updater
