#pragma once
// The screens of the pass: the progress box that watches it, and the final screen
// after it.

#include <string_view>

#include "console.h"
#include "profile.h"
#include "rewrite_pass.h"

namespace updater {

// The progress box of the pass: the backdrop and box first, then each conference line
// on the Old Line row and its rebuilt line on the New Line row. The first frame with
// a line in it and the rows' last state are put on the screen at once, however short
// the file.
class ProgressRows final : public PassObserver {
 public:
  ProgressRows(const UpdaterProfile& profile, Console& console);
  void PassStarted() override;
  void ConferenceLine(std::string_view line) override;
  void LineRebuilt(const RebuiltLine& rebuilt) override;
  void PassFinished(const PassCounts& counts) override;

 private:
  const UpdaterProfile& profile_;
  Console& console_;
  std::string oldLabelAndBlanks_;
  std::string newLabelAndBlanks_;
  bool firstLineShown_ = false;
};

// Names the new file and waits for a key.
void ShowFinalScreen(const UpdaterProfile& profile, Console& console,
                     std::string_view directoryText);

}  // namespace updater
