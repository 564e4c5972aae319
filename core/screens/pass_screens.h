#pragma once
// The screens of the pass: the progress box that watches it, and the final screen
// after it.

#include <array>
#include <string>
#include <string_view>

#include "console.h"
#include "profile.h"
#include "rewrite_pass.h"

namespace updater {

// The progress box of the pass: the backdrop and box first, then each conference line
// on the Old Line row and its rebuilt line on the New Line row. The first frame with
// a line in it and the rows' last state are put on the screen at once, however short
// the file. A line that stays in its row as plain characters is kept for later: the
// screen is only ever seen as writing each line would leave it.
class ProgressRows final : public PassObserver, private LaterCells {
 public:
  ProgressRows(const UpdaterProfile& profile, Console& console);
  ~ProgressRows();
  ProgressRows(const ProgressRows&) = delete;
  ProgressRows& operator=(const ProgressRows&) = delete;

  void PassStarted() override;
  void ConferenceLine(std::string_view line, LineFacts facts) override;
  void LineRebuilt(std::string_view start, std::string_view rest, LineFacts facts) override;
  void PassFinished(const PassCounts& counts) override;
  void BeforeBufferReuse() noexcept override;

 private:
  // A row's characters, and room past them to change them in whole blocks.
  using RowBytes = std::array<char, kColumns + 32>;
  // One row's characters from its label on, as the lines kept for later leave them,
  // then the lines held since where they lie, not yet laid over them: each held for
  // as long as the pass lets it lie there. The pass puts most of them in hand itself.
  struct KeptRow {
    std::string labelAndBlanks;
    RowBytes characters{};
    std::size_t due = 0;  // how many of them the screen is still to get
    LinesInHand* held = nullptr;
  };
  // True when a line of `size` characters stays in its row with its label.
  bool Fits(std::size_t size) const;
  bool BlanksHidden(std::size_t size, bool plain) const;
  void Hold(KeptRow& kept, const char* text, std::size_t size);
  int RowOf(const KeptRow& kept) const;
  void CursorAfter(const KeptRow& kept) noexcept;
  void RowKept(const KeptRow& kept);
  void CursorAfterLinesInHand() noexcept;
  void NoteLinesInHand();
  void Show(KeptRow& kept, std::string_view start, std::string_view rest, LineFacts facts);
  void ForgetCovered(KeptRow& kept, std::size_t size) noexcept;
  void LayLine(KeptRow& kept, const char* text, std::size_t size) noexcept;
  void Settle(KeptRow& kept) noexcept;
  void Lay(ScreenState& screen) noexcept override;

  const UpdaterProfile& profile_;
  Console& console_;
  KeptRow old_;
  KeptRow new_;
  RowBytes copy_{};    // a line that cannot be held where it lies
  int column_;         // where the labels start
  std::size_t room_;   // cells from there to the row's end
  std::size_t blanks_;  // cells blanked after the label
  std::size_t blocks_;  // blocks that cover the longest line a row keeps
  std::size_t shortestHeld_;  // lines shorter cannot be read in whole blocks where they lie
  std::size_t heldSpan_;      // lines longer than shortestHeld_ by more do not fit
  bool keeping_ = false;
  bool firstLineShown_ = false;
};

// Names the new file and waits for a key.
void ShowFinalScreen(const UpdaterProfile& profile, Console& console,
                     std::string_view directoryText);

}  // namespace updater
