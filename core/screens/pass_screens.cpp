#include "pass_screens.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "byte_scan.h"
#include "screen_kit.h"
#include "screen_layout.h"

namespace updater {

namespace {

constexpr std::string_view kOldLabel = "Old Line: ";
constexpr std::string_view kNewLabel = "New Line: ";

constexpr std::size_t kLabelSize = kOldLabel.size();
static_assert(kNewLabel.size() == kLabelSize);

// `row` shows the label, clearWidth blanks and a line end; then the label again and
// the line. Only clearWidth cells after the label are blanked: a longer earlier line
// keeps its tail on screen, as users of the progress box have always seen it. The
// label and blanks come as one text, `labelAndBlanks`.
void ShowLine(const UpdaterProfile& profile, Console& console, int row,
              std::string_view labelAndBlanks, std::string_view start, std::string_view rest) {
  console.MoveTo(row, profile.progressColumn);
  console.SetColour(kWhite, kLightBlue);
  console.WriteLine(labelAndBlanks);
  console.MoveTo(row, profile.progressColumn);
  console.WriteText(labelAndBlanks.substr(0, kLabelSize));
  if (!start.empty()) console.WriteText(start);
  console.WriteLine(rest);
}

// A row's text is looked at and copied in steps of this many bytes that overlap as far
// as the text is short: the same steps for every length, which changes from line to
// line. Sixteen where the machine has registers that wide.
#if defined(__SSE2__)
constexpr std::size_t kStep = 16;
bool AnyBelowSpaceInStep(const char* at) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(31)), bytes);
  return _mm_movemask_epi8(below) != 0;
}
#else
constexpr std::size_t kStep = 8;
bool AnyBelowSpaceInStep(const char* at) {
  return BelowSpaceBits(at) != 0;
}
#endif

// True when a byte of a text of up to `steps` steps is below 32.
bool AnyBelowSpace(std::string_view text, std::size_t steps) {
  const char* const at = text.data();
  const std::size_t size = text.size();
  if (size < kStep) {
    if (size >= 8) return (BelowSpaceBits(at) | BelowSpaceBits(at + size - 8)) != 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (static_cast<unsigned char>(at[i]) < 32) return true;
    }
    return false;
  }
  // The common line up to two steps long: the two steps that end and start it.
  if (size <= 2 * kStep) return AnyBelowSpaceInStep(at) || AnyBelowSpaceInStep(at + size - kStep);
  bool below = false;
  for (std::size_t k = 0; k < steps; ++k) {
    below |= AnyBelowSpaceInStep(at + std::min(k * kStep, size - kStep));
  }
  return below;
}

void CopySteps(char* to, std::string_view text, std::size_t steps) {
  const char* const from = text.data();
  const std::size_t size = text.size();
  if (size < kStep) {
    if (size >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
      return;
    }
    for (std::size_t i = 0; i < size; ++i) to[i] = from[i];
    return;
  }
  if (size <= 2 * kStep) {
    std::memcpy(to, from, kStep);
    std::memcpy(to + size - kStep, from + size - kStep, kStep);
    return;
  }
  for (std::size_t k = 0; k < steps; ++k) {
    const std::size_t at = std::min(k * kStep, size - kStep);
    std::memcpy(to + at, from + at, kStep);
  }
}

// Cells of one attribute from `count` characters, in blocks of cells built as words and
// copied at once; the last block ends with the last cell, over cells already laid.
void LayCells(Cell* cells, const char* characters, std::size_t count, std::uint8_t attribute) {
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, attribute) == 1);
  constexpr int kCharacterShift = std::endian::native == std::endian::little ? 0 : 8;
  constexpr std::size_t kBlock = 16;
  const auto word = [attribute](char c) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(c) << kCharacterShift |
                                      attribute << (8 - kCharacterShift));
  };
  if (count < kBlock) {
    for (std::size_t i = 0; i < count; ++i)
      cells[i] = {static_cast<std::uint8_t>(characters[i]), attribute};
    return;
  }
  for (std::size_t at = 0;; at += kBlock) {
    const std::size_t from = std::min(at, count - kBlock);
    std::array<std::uint16_t, kBlock> words;
    for (std::size_t k = 0; k < kBlock; ++k) words[k] = word(characters[from + k]);
    std::memcpy(static_cast<void*>(cells + from), words.data(), sizeof words);
    if (from == count - kBlock) return;
  }
}

}  // namespace

ProgressRows::ProgressRows(const UpdaterProfile& profile, Console& console)
    : profile_(profile),
      console_(console),
      column_(std::clamp(profile.progressColumn, 1, kColumns)),
      room_(static_cast<std::size_t>(kColumns + 1 - column_)),
      steps_((room_ + kStep - 1) / kStep) {
  const std::string blanks(static_cast<std::size_t>(profile.clearWidth), ' ');
  old_.row = kOldLineRow;
  old_.labelAndBlanks = std::string(kOldLabel) + blanks;
  new_.row = kNewLineRow;
  new_.labelAndBlanks = std::string(kNewLabel) + blanks;
  for (KeptRow* kept : {&old_, &new_}) {
    kept->labelAndBlanks.copy(kept->characters.data(), kLabelSize);
  }
}

// A pass ended by a failure leaves its last lines on the screen that tells of it.
ProgressRows::~ProgressRows() {
  if (keeping_) console_.KeepCellsLater(nullptr);
}

void ProgressRows::PassStarted() {
  DrawBackdrop(console_, profile_.backdropTitle);
  DrawBox(console_, profile_.progressBox);
  // Rows whose label and blanks alone would wrap are written step by step.
  if (kLabelSize + static_cast<std::size_t>(profile_.clearWidth) <= room_) {
    console_.KeepCellsLater(this);
    keeping_ = true;
  }
}

bool ProgressRows::Fits(std::size_t size) const {
  return keeping_ && kLabelSize + size <= room_;
}

// The steps of ShowLine leave a row that holds the line and its blanks whole, with no
// byte below 32 (where every code the console acts on lies), as its characters alone:
// those are kept for later.
void ProgressRows::Keep(KeptRow& kept, std::string_view start, std::string_view rest) {
  char* const line = kept.characters.data() + kLabelSize;
  const std::size_t size = start.size() + rest.size();
  const std::size_t width = kept.labelAndBlanks.size();
  if (kLabelSize + size < width) {
    CopySteps(line, std::string_view(kept.labelAndBlanks).substr(kLabelSize), steps_);
  }
  CopySteps(line, start, steps_);
  CopySteps(line + start.size(), rest, steps_);
  kept.due = std::max({kept.due, kLabelSize + size, width});
  console_.SetColour(kWhite, kLightBlue);
  console_.MoveTo(kept.row + 1, 1);
  console_.LaterCellsChanged();
}

void ProgressRows::Lay(ScreenState& screen) noexcept {
  for (KeptRow* kept : {&old_, &new_}) {
    LayCells(&screen.At(kept->row, column_), kept->characters.data(), kept->due,
             Attribute(kWhite, kLightBlue));
    kept->due = 0;
  }
}

void ProgressRows::ConferenceLine(std::string_view line) {
  plainLine_ = Fits(line.size()) && !AnyBelowSpace(line, steps_);
  if (plainLine_) {
    Keep(old_, {}, line);
  } else {
    ShowLine(profile_, console_, old_.row, old_.labelAndBlanks, {}, line);
  }
  // However fast the rest goes by, the box and its first line reach the screen.
  if (!firstLineShown_) {
    firstLineShown_ = true;
    console_.PresentNow();
  }
}

// A line rebuilt from a plain line is plain: its start is the line's own prefix and
// digits, its rest the line's own.
void ProgressRows::LineRebuilt(std::string_view start, std::string_view rest) {
  if (Fits(start.size() + rest.size()) &&
      (plainLine_ || (!AnyBelowSpace(start, steps_) && !AnyBelowSpace(rest, steps_)))) {
    Keep(new_, start, rest);
  } else {
    ShowLine(profile_, console_, new_.row, new_.labelAndBlanks, start, rest);
  }
}

void ProgressRows::PassFinished(const PassCounts&) {
  console_.PresentNow();
  if (keeping_) console_.KeepCellsLater(nullptr);
  keeping_ = false;
}

void ShowFinalScreen(const UpdaterProfile& profile, Console& console,
                     std::string_view directoryText) {
  DrawBackdrop(console, profile.backdropTitle);
  DrawBox(console, kFinalBox);
  PrintCentered(console, kSavedMessageRow, kWhite, kLightBlue, profile.savedMessage);
  PrintCentered(console, kNewFileRow, kYellow, kLightBlue,
                std::string(directoryText) + std::string(profile.outputDisplayName));
  PrintCentered(console, kCopyAdviceRow, kWhite, kLightBlue, profile.copyAdvice);
  PrintCentered(console, kStatusRow, kBlack, kLightGrey, kAnyKeyHint);
  WaitAnyKey(console);
}

}  // namespace updater
