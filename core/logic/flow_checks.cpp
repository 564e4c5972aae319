/*
 * Carries one run from its first check to the closing of its files, with every step reading or
 * filling the same FlowState. CheckMap forms the map's path and CheckFileName the input's, and the
 * openings rely on both. After the pass, CommitNewFile must come before CloseFiles, or the new
 * file is discarded.
 */
#include "flow_checks.h"

#include "failure.h"
#include "number_text.h"

namespace updater {

std::optional<Notice> CheckMap(FileSystem& fileSystem, FlowState& state) {
  // A current directory that cannot be read holds no map that could be found.
  try {
    state.startDirectory = fileSystem.CurrentDirectory();
  } catch (const Failure&) {
    // The bare name gives the notice a subject although no directory is known.
    state.mapPath = "UPDATE.DAT";
    return Notice{state.mapPath, "File Not Found!"};
  }
  state.mapPath = fileSystem.JoinName(state.startDirectory, "UPDATE.DAT");
  if (fileSystem.HasOrdinaryFile(state.mapPath)) return std::nullopt;
  return Notice{state.mapPath, "File Not Found!"};
}

bool IsBlankAnswer(std::string_view answer) {
  return Trim(answer).empty();
}

std::optional<Notice> CheckDirectoryHoldsFile(FileSystem& fileSystem, const FlowState& state) {
  // The search takes the directory as typed, leading blanks included.
  if (!fileSystem.HoldsOrdinaryFile(state.directoryText)) {
    return Notice{state.directoryText, "Path Not Found!"};
  }
  return std::nullopt;
}

std::optional<Notice> CheckFileName(FileSystem& fileSystem, FlowState& state) {
  const std::string& name = state.fileNameText;
  // Formed before the checks, so the path is set even when the name is refused.
  state.filePath = fileSystem.JoinName(state.directoryText, name);
  // Only the second character of the name as stored is looked at.
  if (name.size() >= 2 && name[1] == ':') {
    // For "C:X.TXT" the notice shows "C:".
    return Notice{name.substr(0, 2), "Can Not Start with a Drive Letter!"};
  }
  if (!fileSystem.HasOrdinaryFile(state.filePath)) return Notice{state.filePath, "File Not Found!"};
  return std::nullopt;
}

std::string NewFilePath(const UpdaterProfile& profile, const FileSystem& fileSystem,
                        std::string_view directoryText) {
  // JoinName supplies the separator, so the profile's leading one is dropped; the output name must
  // hold at least one character.
  return fileSystem.JoinName(directoryText, profile.outputFileName.substr(1));
}

void OpenInputs(FileSystem& fileSystem, FlowState& state) {
  state.map = OpenMap(fileSystem, state.mapPath);
  state.input = fileSystem.OpenInput(state.filePath);
  state.reader = std::make_unique<LineReader>(*state.input);
}

void OpenFiles(const UpdaterProfile& profile, FileSystem& fileSystem, FlowState& state) {
  // The inputs have to be open first: OpenOutput refuses a name that is one of them by looking at
  // those still open.
  OpenInputs(fileSystem, state);
  state.output = fileSystem.OpenOutput(NewFilePath(profile, fileSystem, state.directoryText),
                                       state.input.get());
  state.writer = std::make_unique<LineWriter>(*state.output);
}

void CommitNewFile(FlowState& state) {
  // Flushed first, so that lines still held by the writer are part of what Commit stores. Needs
  // OpenFiles before it, as OpenInputs leaves both pointers null.
  state.writer->Flush();
  state.output->Commit();
}

void CloseFiles(FlowState& state) {
  state.map.reset();
  // Reader and writer are built on the file objects, so each goes before its file.
  state.reader.reset();
  state.input.reset();
  state.writer.reset();
  state.output.reset();
}

}  // namespace updater
