#include "batch_run.h"

#include <new>
#include <optional>

#include "command_line.h"
#include "failure.h"
#include "line_rules.h"
#include "rewrite_pass.h"
#include "unified_diff.h"
#include "update_flow.h"

namespace updater {

namespace {

// A pass with nobody watching: its counts are all a batch run reports.
class Unwatched final : public PassObserver {
 public:
  void ConferenceLine(std::string_view) override {}
  void LineRebuilt(const RebuiltLine&) override {}
  void PassFinished(const PassCounts&) override {}
};

// Where a preview's pass writes: nowhere.
class Discarded final : public OutputFile {
 public:
  void Write(const char*, std::size_t) override {}
  void Commit() override {}
};

std::string Counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

struct BatchRun {
  const UpdaterProfile& profile;
  FileSystem& fileSystem;
  const BatchStreams& streams;
  FlowState state;
};

int Complain(const BatchRun& run, std::string_view text) {
  run.streams.error(ProgramName(run.profile) + ": " + run.streams.hostText(text) + "\n");
  return kExitBatchFailed;
}

// A notice as one line: its subject, then its message.
int Refuse(const BatchRun& run, std::string_view subject, std::string_view message) {
  return Complain(run, std::string(subject) + ": " + std::string(message));
}

int Update(BatchRun& run) {
  FlowState& state = run.state;
  OpenFiles(run.profile, run.fileSystem, state);
  Unwatched nobody;
  const PassCounts counts = RunRewritePass(RuleFor(run.profile.lineRule), *state.map, *state.reader,
                                           *state.writer, nobody);
  CommitNewFile(state);
  CloseFiles(state);
  // The new file named as the final screen names it.
  const std::string newFile = state.directoryText + std::string(run.profile.outputDisplayName);
  run.streams.out(
      Counted(counts.linesRead, "line read, ", "lines read, ") +
      Counted(counts.renumbered, "conference line renumbered, ", "conference lines renumbered, ") +
      std::to_string(counts.keptUnlisted) + " kept (not in the map), new file " +
      run.streams.hostText(newFile) + "\n");
  return 0;
}

int Preview(BatchRun& run) {
  FlowState& state = run.state;
  OpenInputs(run.fileSystem, state);
  const LineRule& rule = RuleFor(run.profile.lineRule);
  // Besides the pass's own: a reading judged ahead of the pass, and the old side's bytes.
  const auto reading = [&run, &state] { return run.fileSystem.OpenInput(state.filePath); };
  const std::unique_ptr<InputFile> aheadReading = reading();
  const std::unique_ptr<InputFile> oldBytes = reading();
  PassAhead ahead(rule, *state.map, *aheadReading, reading);
  Discarded nowhere;
  LineWriter writer(nowhere);
  const std::string newFile = state.directoryText + std::string(run.profile.outputDisplayName);
  UnifiedDiff diff(run.streams.hostText(state.filePath), run.streams.hostText(newFile),
                   *state.reader, ahead, *oldBytes, run.streams.out);
  RunRewritePass(rule, *state.map, *state.reader, writer, diff);
  CloseFiles(state);
  return 0;
}

// The checks in the interactive flow's order, each refusal a line on `error`. The
// field of the screen does not limit a path here, so "Path Too Long!" never applies.
int CheckAndRun(BatchRun& run, BatchMode mode, std::string_view directory,
                std::string_view fileName) {
  FlowState& state = run.state;
  if (const std::optional<Notice> notice = CheckMap(run.fileSystem, state)) {
    return Refuse(run, notice->subject, notice->message);
  }
  state.directoryText = directory;
  if (IsBlankAnswer(state.directoryText)) return Complain(run, "DIR is blank");
  if (const std::optional<Notice> notice = CheckDirectoryHoldsFile(run.fileSystem, state)) {
    return Refuse(run, notice->subject, notice->message);
  }
  state.fileNameText = fileName;
  if (IsBlankAnswer(state.fileNameText)) return Complain(run, "FILE is blank");
  if (const std::optional<Notice> notice = CheckFileName(run.fileSystem, state)) {
    return Refuse(run, notice->subject, notice->message);
  }
  return mode == BatchMode::kUpdate ? Update(run) : Preview(run);
}

}  // namespace

int RunBatch(const UpdaterProfile& profile, FileSystem& fileSystem, BatchMode mode,
             std::string_view directory, std::string_view fileName, const BatchStreams& streams) {
  BatchRun run{profile, fileSystem, streams, {}};
  // The trap's notice, with what actually failed in brackets, for whoever reads the log.
  std::string failure;
  try {
    return CheckAndRun(run, mode, directory, fileName);
  } catch (const Failure& caught) {
    failure = caught.what();
  } catch (const std::bad_alloc&) {
    failure = kOutOfMemory;
  }
  CloseFiles(run.state);
  return Refuse(run, run.state.directoryText, "Path Not Found! (" + failure + ")");
}

}  // namespace updater
