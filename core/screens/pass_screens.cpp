#include "pass_screens.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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
// label and blanks come as one text, `labelAndBlanks`; with `blanksHidden`, the line
// covers them and the row, and they are not written. The host hears of the row once.
// Out of the way of the kept rows' calls, which need none of what it keeps at hand.
[[gnu::cold]] void ShowLine(const UpdaterProfile& profile, Console& console, int row,
                            std::string_view labelAndBlanks, std::string_view start,
                            std::string_view rest, bool blanksHidden) {
  console.MoveTo(row, profile.progressColumn);
  console.SetColour(kWhite, kLightBlue);
  if (!blanksHidden) console.WriteStep(labelAndBlanks, true);
  console.MoveTo(row, profile.progressColumn);
  console.WriteStep(labelAndBlanks.substr(0, kLabelSize), false);
  if (!start.empty()) console.WriteStep(start, false);
  console.WriteLine(rest);
}

bool NoByteBelowSpace(std::string_view text) {
  return FindControlRange(text.data(), 0, text.size()) == text.size();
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

bool AnySet(Block mask) {
  std::uint64_t words[kBlock / 8];
  std::memcpy(words, &mask, kBlock);
  std::uint64_t any = 0;
  for (std::uint64_t word : words) any |= word;
  return any != 0;
}

// The index of the last of the first `count` sizes above `covered`, or `count` when
// none is: a block of sizes at a time, from the newest.
std::size_t LastAbove(const std::uint8_t* sizes, std::size_t count, std::uint8_t covered) {
  for (std::size_t end = count; end > 0;) {
    const std::size_t from = end > kBlock ? end - kBlock : 0;
    const Block above =
        reinterpret_cast<Block>(LoadBlock(reinterpret_cast<const char*>(sizes + from)) > covered) &
        FirstBytes(end - from, 0);
    if (AnySet(above)) {
      std::size_t k = end - from;
      while (above[--k] == 0) {
      }
      return from + k;
    }
    end = from;
  }
  return count;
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
      blocks_((room_ - std::min(room_, kLabelSize) + kBlock - 1) / kBlock),
      shortestHeld_(blocks_ * kBlock - std::min(blocks_ * kBlock, kReadAhead)),
      heldSpan_(room_ - std::min(room_, kLabelSize + shortestHeld_)) {
  static_assert(kLabelSize + kMostBlocks * kBlock <= std::tuple_size_v<RowBytes>);
  const std::string blanks(blanks_, ' ');
  old_.labelAndBlanks = std::string(kOldLabel) + blanks;
  new_.labelAndBlanks = std::string(kNewLabel) + blanks;
  for (KeptRow* kept : {&old_, &new_}) {
    kept->labelAndBlanks.copy(kept->characters.data(), kLabelSize);
  }
  old_.held = &conferenceLinesInHand_;
  new_.held = &rebuiltLinesInHand_;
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

// A plain line too long for its row covers the row from its label on, and so the
// blanks, which lie within the row where rows are kept.
bool ProgressRows::BlanksHidden(std::size_t size, bool plain) const {
  return keeping_ && plain && kLabelSize + size > room_;
}

// Known where the row is known: the compiler folds it.
inline int ProgressRows::RowOf(const KeptRow& kept) const {
  return &kept == &old_ ? kOldLineRow : kNewLineRow;
}

// The steps of ShowLine leave a row that holds a plain line and its blanks whole as
// its characters alone: those are kept for later, and the console is left as ShowLine
// leaves it. A line held where it lies is laid once the screen is read or its buffer
// is about to be used again: most are hidden by the next before either.
void ProgressRows::Hold(KeptRow& kept, const char* text, std::size_t size) {
  if (kept.held->count == LinesInHand::kMost) Settle(kept);
  kept.held->Put(text, size);
  RowKept(kept);
}

// Where ShowLine leaves the colour and the cursor after a line that fits its row.
void ProgressRows::CursorAfter(const KeptRow& kept) noexcept {
  console_.SetColour(kWhite, kLightBlue);
  console_.MoveTo(RowOf(kept) + 1, 1);
}

void ProgressRows::RowKept(const KeptRow& kept) {
  CursorAfter(kept);
  console_.LaterCellsChanged();
}

// The pass puts a plain line that the rows would hold in their hands itself, where
// the rows take its size: Hold's steps for it are made when they are next called.
void ProgressRows::CursorAfterLinesInHand() noexcept {
  if (linesPutInHand_ == 0) return;
  CursorAfter(rebuiltLinePutLast_ ? new_ : old_);
  console_.LaterCellsChangedUntold();
}

void ProgressRows::NoteLinesInHand() {
  if (linesPutInHand_ == 0) return;
  CursorAfterLinesInHand();
  const auto changes = static_cast<int>(linesPutInHand_);
  linesPutInHand_ = 0;
  console_.LaterCellsChanged(changes);
}

// Every line that is not held: a plain one that fits is copied and laid at once, any
// other written as ShowLine writes it. `facts.plain` may be false for a line that is.
[[gnu::cold]] void ProgressRows::Show(KeptRow& kept, std::string_view start, std::string_view rest,
                                      LineFacts facts) {
  const std::size_t size = start.size() + rest.size();
  const bool plain = facts.plain || (NoByteBelowSpace(start) && NoByteBelowSpace(rest));
  if (!plain || !Fits(size)) {
    const bool covers = BlanksHidden(size, plain);
    if (covers) ForgetCovered(kept, size);
    ShowLine(profile_, console_, RowOf(kept), kept.labelAndBlanks, start, rest, covers);
    return;
  }
  if (facts.readsAhead && rest.empty() && size >= shortestHeld_) {
    Hold(kept, start.data(), size);
    return;
  }
  // The copy is read in whole blocks, and the next copy goes where it lies.
  start.copy(copy_.data(), start.size());
  rest.copy(copy_.data() + start.size(), rest.size());
  Settle(kept);
  LayLine(kept, copy_.data(), size);
  RowKept(kept);
}

// A plain line too long for its row writes over all of it from the label on, and over
// every row below that it wraps into whole: what those rows kept is never seen, and
// need not be laid before the line is written. Past the rows' end, the screen scrolls
// only once those rows are written over.
void ProgressRows::ForgetCovered(KeptRow& kept, std::size_t size) noexcept {
  const auto forget = [](KeptRow& row) {
    row.held->count = 0;
    row.due = 0;
  };
  forget(kept);
  const std::size_t reach = static_cast<std::size_t>(column_ - 1) + kLabelSize + size;
  const auto rowsBelow = static_cast<std::size_t>(kNewLineRow - kOldLineRow);
  if (&kept == &old_ && reach >= (rowsBelow + 1) * static_cast<std::size_t>(kColumns)) {
    forget(new_);
  }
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
  LinesInHand& held = *kept.held;
  if (held.count == 0) return;
  const std::size_t last = held.count - 1;
  LayLine(kept, held.texts[last], held.sizes[last]);
  std::size_t covered = std::max<std::size_t>(held.sizes[last], blanks_);
  char* const characters = kept.characters.data() + kLabelSize;
  // Within the loop, covered is less than the widest line and so fits a size.
  for (std::size_t end = last; covered < room_ - kLabelSize;) {
    const std::size_t longer =
        LastAbove(held.sizes.data(), end, static_cast<std::uint8_t>(covered));
    if (longer == end) break;
    LayBytes(characters, held.texts[longer], covered, held.sizes[longer], 0, blocks_);
    covered = held.sizes[longer];
    end = longer;
  }
  kept.due = std::max(kept.due, kLabelSize + covered);
  held.count = 0;
}

void ProgressRows::BeforeBufferReuse() noexcept {
  CursorAfterLinesInHand();
  Settle(old_);
  Settle(new_);
}

void ProgressRows::Lay(ScreenState& screen) noexcept {
  for (KeptRow* kept : {&old_, &new_}) {
    Settle(*kept);
    LayCells(&screen.At(RowOf(*kept), column_), kept->characters.data(), kept->due,
             Attribute(kWhite, kLightBlue));
    kept->due = 0;
  }
}

void ProgressRows::ConferenceLine(std::string_view line, LineFacts facts) {
  NoteLinesInHand();
  Show(old_, {}, line, facts);
  // However fast the rest goes by, the box and its first line reach the screen.
  if (!firstLineShown_) {
    firstLineShown_ = true;
    if (keeping_ && kLabelSize + shortestHeld_ <= room_) {
      for (LinesInHand* held : {old_.held, new_.held}) {
        held->TakeSizes(shortestHeld_, shortestHeld_ + heldSpan_);
      }
    }
    console_.PresentNow();
  }
}

void ProgressRows::LineRebuilt(std::string_view start, std::string_view rest, LineFacts facts) {
  NoteLinesInHand();
  Show(new_, start, rest, facts);
}

void ProgressRows::PassFinished(const PassCounts&) {
  NoteLinesInHand();
  console_.PresentNow();
  if (keeping_) console_.KeepCellsLater(nullptr);
  keeping_ = false;
  for (LinesInHand* held : {old_.held, new_.held}) held->TakeNone();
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
