#pragma once
// The record of one run and the checks and openings it goes through, in the order a
// run makes them, as plain functions without screens: the screens show each refusal
// as a notice, a run without screens prints it as a line.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "conference_map.h"
#include "file_system.h"
#include "profile.h"
#include "text_file.h"

namespace updater {

// The one record of a run, with the three files a run opens: the conference map, the
// file to update and the new file. They stay open until the run ends or fails.
struct FlowState {
  std::string startDirectory;
  std::string mapPath;
  std::string directoryText;
  std::string fileNameText;
  std::string filePath;  // directoryText, "\" and fileNameText: the file to update
  std::optional<ConferenceMap> map;
  std::unique_ptr<InputFile> input;
  std::unique_ptr<LineReader> reader;
  std::unique_ptr<OutputFile> output;
  std::unique_ptr<LineWriter> writer;
};

// Why a check refused: the two texts its notice shows, centred on rows 10 and 12.
struct Notice {
  std::string subject;
  std::string message;
  friend bool operator==(const Notice&, const Notice&) = default;
};

// The checks, in the order a run makes them. Each gives the notice that refuses,
// or nothing when the run may go on.

// Reads the start-up directory into `state` and forms mapPath; refuses when no
// ordinary file is found under mapPath.
std::optional<Notice> CheckMap(FileSystem& fileSystem, FlowState& state);
// An answer of nothing but blanks is refused before any check, without a notice.
bool IsBlankAnswer(std::string_view answer);
// The directory must hold an ordinary file.
std::optional<Notice> CheckDirectoryHoldsFile(FileSystem& fileSystem, const FlowState& state);
// Forms filePath, then refuses a name with a drive letter or one that names no file.
std::optional<Notice> CheckFileName(FileSystem& fileSystem, FlowState& state);

// Where the new file goes: the profile's output name in `directoryText`.
std::string NewFilePath(const UpdaterProfile& profile, const FileSystem& fileSystem,
                        std::string_view directoryText);
// Opens the map and the file to update, in that order. Throws Failure.
void OpenInputs(FileSystem& fileSystem, FlowState& state);
// OpenInputs, then the new file. Throws Failure.
void OpenFiles(const UpdaterProfile& profile, FileSystem& fileSystem, FlowState& state);
// After the pass: every byte of the new file stored under its name. Throws Failure.
void CommitNewFile(FlowState& state);
// A new file never committed is discarded; a file that is not open is passed over.
void CloseFiles(FlowState& state);

}  // namespace updater
