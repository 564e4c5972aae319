#pragma once
// Where the screens put things: the rows, field edges and boxes that the flow, the
// pass's screens and the tests share. Rows and columns count from 1.

#include <string_view>

#include "console.h"
#include "screen_data.h"

namespace updater {

// Every screen's bottom rows: the key hint on row 24, the status bar on row 25.
inline constexpr int kKeyHintRow = 24;
inline constexpr int kStatusRow = 25;
inline constexpr std::string_view kAnyKeyHint = "Hit Any Key to Continue";

// The prompts: a question, an example and the field, in one box.
inline constexpr BoxSpec kPromptBox = {3, 9, 75, 15, kWhite, kLightBlue};
inline constexpr int kQuestionRow = 10;
inline constexpr int kExampleRow = 12;
inline constexpr int kFieldRow = 14;
inline constexpr int kFieldLeft = 5;
inline constexpr int kFieldRight = 72;

// A notice: its subject on the question's row, its message on the example's.
inline constexpr int kNoticeLeft = 3;
inline constexpr int kNoticeTop = 9;
inline constexpr int kNoticeRight = 75;
inline constexpr int kNoticeBottom = 14;
inline constexpr int kMissingMapNoticeBottom = 17;

// The progress box's two rows.
inline constexpr int kOldLineRow = 10;
inline constexpr int kNewLineRow = 12;

// The final screen.
inline constexpr BoxSpec kFinalBox = {13, 9, 69, 15, kWhite, kLightBlue};
inline constexpr int kSavedMessageRow = 10;
inline constexpr int kNewFileRow = 12;
inline constexpr int kCopyAdviceRow = 14;

// The file-name field starts right after "<directory>\" on the field row.
constexpr int FileNameFieldLeft(std::string_view directoryText) {
  return kFieldLeft + static_cast<int>(directoryText.size()) + 1;
}

// Where PrintCentered starts `text` on an 80-column row.
constexpr int CentredColumn(std::string_view text) {
  return (kColumns + 2 - static_cast<int>(text.size())) / 2;
}

}  // namespace updater
