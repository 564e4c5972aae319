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
  void ConferenceLine(std::string_view line) override;
  void LineRebuilt(std::string_view start, std::string_view rest) override;
  void PassFinished(const PassCounts& counts) override;

 private:
  // One row's characters from its label on, as the lines kept for later leave them.
  struct KeptRow {
    int row = 0;
    std::string labelAndBlanks;
    std::array<char, kColumns> characters{};
    std::size_t due = 0;  // how many of them the screen is still to get
  };
  // True when a line of `size` characters stays in its row with its label.
  bool Fits(std::size_t size) const;
  void Keep(KeptRow& kept, std::string_view start, std::string_view rest);
  void Lay(ScreenState& screen) noexcept override;

  const UpdaterProfile& profile_;
  Console& console_;
  KeptRow old_;
  KeptRow new_;
  int column_;         // where the labels start
  std::size_t room_;   // cells from there to the row's end
  std::size_t steps_;  // steps that cover the longest line a row keeps
  bool keeping_ = false;
  bool plainLine_ = false;  // the last conference line has no byte below 32
  bool firstLineShown_ = false;
};

// Names the new file and waits for a key.
void ShowFinalScreen(const UpdaterProfile& profile, Console& console,
                     std::string_view directoryText);

}  // namespace updater
