#include "pass_screens.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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
// label and blanks come as one text, `labelAndBlanks`. Out of the way of the kept
// rows' calls, which need none of what it keeps at hand.
[[gnu::cold]] void ShowLine(const UpdaterProfile& profile, Console& console, int row,
                            std::string_view labelAndBlanks, std::string_view start,
                            std::string_view rest) {
  console.MoveTo(row, profile.progressColumn);
  console.SetColour(kWhite, kLightBlue);
  console.WriteLine(labelAndBlanks);
  console.MoveTo(row, profile.progressColumn);
  console.WriteText(labelAndBlanks.substr(0, kLabelSize));
  if (!start.empty()) console.WriteText(start);
  console.WriteLine(rest);
}

// A kept row is changed in blocks of this many bytes, the same blocks whatever the
// line's length, so that lines of every length cost the same and no guess about it.
// GCC's vectors: one register each where the machine has them (SSE2), plain words on
// a PC without, where GCC warns that they would pass between functions unlike SSE's:
// these never leave this file.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SSE2__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
constexpr std::size_t kBlock = 16;
using Block = std::uint8_t __attribute__((vector_size(kBlock)));
constexpr std::size_t kMostBlocks = (kColumns - kLabelSize + kBlock - 1) / kBlock;

Block LoadBlock(const char* at) {
  Block block;
  std::memcpy(&block, at, kBlock);
  return block;
}

void StoreBlock(char* at, Block block) {
  std::memcpy(at, &block, kBlock);
}

bool AnySet(Block mask) {
  std::uint64_t words[kBlock / 8];
  std::memcpy(words, &mask, kBlock);
  std::uint64_t any = 0;
  for (std::uint64_t word : words) any |= word;
  return any != 0;
}

// Bytes all set, then as many clear: those from kAllSet - size on have the first `size`
// set.
constexpr std::size_t kAllSet = kMostBlocks * kBlock;
constexpr std::array<char, 2 * kAllSet> kSetThenClear = [] {
  std::array<char, 2 * kAllSet> bytes{};
  for (std::size_t i = 0; i < kAllSet; ++i) bytes[i] = '\xFF';
  return bytes;
}();

// Block `k` of a mask with all bits set in the first `size` bytes.
Block FirstBytes(std::size_t size, std::size_t k) {
  return LoadBlock(kSetThenClear.data() + kAllSet - size + k * kBlock);
}

// True when a byte of the first `size` at `text`, in `blocks` blocks, is below 32. A
// byte's high bit stays set less 32 only where it was below 32 or at least 128; the
// bytes subtract on their own, which plain words do as well as SSE2 does.
bool AnyBelowSpace(const char* text, std::size_t size, std::size_t blocks) {
  Block below{};
  for (std::size_t k = 0; k < blocks; ++k) {
    const Block bytes = LoadBlock(text + k * kBlock);
    below |= (bytes - 32) & ~bytes & FirstBytes(size, k);
  }
  return AnySet(below & 0x80);
}

// Lays the bytes at `text` from `from` up to `to` over those of a row's `line`, in
// `blocks` blocks; past the text's, the `blanks` first bytes become blanks.
void LayBytes(char* line, const char* text, std::size_t from, std::size_t to, std::size_t blanks,
              std::size_t blocks) {
  for (std::size_t k = from / kBlock; k < blocks; ++k) {
    const Block inText = FirstBytes(to, k) & ~FirstBytes(from, k);
    const Block inBlanks = FirstBytes(blanks, k);
    const Block under = (LoadBlock(line + k * kBlock) & ~inBlanks) | ((Block{} + ' ') & inBlanks);
    StoreBlock(line + k * kBlock, under ^ ((LoadBlock(text + k * kBlock) ^ under) & inText));
  }
}

// Cells of one attribute from `count` characters, in blocks of cells built as words and
// copied at once; the last block ends with the last cell, over cells already laid.
void LayCells(Cell* cells, const char* characters, std::size_t count, std::uint8_t attribute) {
  static_assert(sizeof(Cell) == 2 && offsetof(Cell, attribute) == 1);
  constexpr int kCharacterShift = std::endian::native == std::endian::little ? 0 : 8;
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
      blanks_(static_cast<std::size_t>(std::max(profile.clearWidth, 0))),
      blocks_((room_ - std::min(room_, kLabelSize) + kBlock - 1) / kBlock) {
  static_assert(kLabelSize + kMostBlocks * kBlock <= std::tuple_size_v<RowBytes>);
  const std::string blanks(blanks_, ' ');
  old_.row = kOldLineRow;
  old_.labelAndBlanks = std::string(kOldLabel) + blanks;
  new_.row = kNewLineRow;
  new_.labelAndBlanks = std::string(kNewLabel) + blanks;
  for (KeptRow* kept : {&old_, &new_}) {
    kept->labelAndBlanks.copy(kept->characters.data(), kLabelSize);
    kept->held.resize(kMostHeld);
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
  if (kLabelSize + blanks_ <= room_) {
    console_.KeepCellsLater(this);
    keeping_ = true;
  }
}

bool ProgressRows::Fits(std::size_t size) const {
  return keeping_ && kLabelSize + size <= room_;
}

// The steps of ShowLine leave a row that holds the line and its blanks whole, with no
// byte below 32 (where every code the console acts on lies), as its characters alone:
// those are kept for later. `text` holds the line's `size` bytes and may be read for
// blocks_ blocks. False, with nothing kept, for a line with a byte below 32, unless
// `plain` says it has none.
bool ProgressRows::KeepIfPlain(KeptRow& kept, const char* text, std::size_t size, bool plain) {
  if (!plain && AnyBelowSpace(text, size, blocks_)) return false;
  // A line where it lies is only held: most are hidden by the next before any frame.
  const bool liesInBuffer = text != copy_.data();
  if (!liesInBuffer || kept.heldCount == kept.held.size()) Settle(kept);
  if (liesInBuffer) {
    kept.held[kept.heldCount++] = {text, size};
  } else {
    LayLine(kept, text, size);
  }
  console_.SetColour(kWhite, kLightBlue);
  console_.MoveTo(kept.row + 1, 1);
  console_.LaterCellsChanged();
  return true;
}

// Lays one line over the row as ShowLine leaves it: the line, the blanks past it, and
// past both what longer lines before left.
void ProgressRows::LayLine(KeptRow& kept, const char* text, std::size_t size) noexcept {
  LayBytes(kept.characters.data() + kLabelSize, text, 0, size, blanks_, blocks_);
  kept.due = std::max({kept.due, kLabelSize + size, kLabelSize + blanks_});
}

// Lays the lines held, as laying each in turn would: the last whole, then of each line
// before it, newest first, what lies past every later one and the blanks.
void ProgressRows::Settle(KeptRow& kept) noexcept {
  if (kept.heldCount == 0) return;
  const HeldLine last = kept.held[kept.heldCount - 1];
  LayLine(kept, last.text, last.size);
  std::size_t covered = std::max(last.size, blanks_);
  // Held in locals: the bytes laid could be any of these as far as the compiler knows.
  const std::size_t widest = room_ - kLabelSize;
  const std::size_t blocks = blocks_;
  char* const characters = kept.characters.data() + kLabelSize;
  const HeldLine* const held = kept.held.data();
  for (std::size_t i = kept.heldCount - 1; i-- > 0 && covered < widest;) {
    if (held[i].size <= covered) continue;
    LayBytes(characters, held[i].text, covered, held[i].size, 0, blocks);
    covered = held[i].size;
  }
  kept.due = std::max(kept.due, kLabelSize + covered);
  kept.heldCount = 0;
}

void ProgressRows::BeforeBufferReuse() noexcept {
  Settle(old_);
  Settle(new_);
}

// The line as a text that may be read for blocks_ blocks: where it lies when that far
// is read ahead, else a copy.
inline const char* ProgressRows::Readable(std::string_view start, std::string_view rest,
                                          bool readsAhead) {
  if (readsAhead && rest.empty() && blocks_ * kBlock <= start.size() + kReadAhead) {
    return start.data();
  }
  return Copied(start, rest);
}

// Only a line that fits comes here: within a row.
[[gnu::cold]] const char* ProgressRows::Copied(std::string_view start, std::string_view rest) {
  start.copy(copy_.data(), start.size());
  rest.copy(copy_.data() + start.size(), rest.size());
  return copy_.data();
}

void ProgressRows::Lay(ScreenState& screen) noexcept {
  for (KeptRow* kept : {&old_, &new_}) {
    Settle(*kept);
    LayCells(&screen.At(kept->row, column_), kept->characters.data(), kept->due,
             Attribute(kWhite, kLightBlue));
    kept->due = 0;
  }
}

void ProgressRows::ConferenceLine(std::string_view line, bool readsAhead) {
  plainLine_ =
      Fits(line.size()) && KeepIfPlain(old_, Readable(line, {}, readsAhead), line.size(), false);
  if (!plainLine_) ShowLine(profile_, console_, old_.row, old_.labelAndBlanks, {}, line);
  // However fast the rest goes by, the box and its first line reach the screen.
  if (!firstLineShown_) {
    firstLineShown_ = true;
    console_.PresentNow();
  }
}

// A line rebuilt from a plain line is plain: its start is the line's own prefix and
// digits, its rest the line's own.
void ProgressRows::LineRebuilt(std::string_view start, std::string_view rest, bool readsAhead) {
  const std::size_t size = start.size() + rest.size();
  if (!Fits(size) || !KeepIfPlain(new_, Readable(start, rest, readsAhead), size, plainLine_)) {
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
