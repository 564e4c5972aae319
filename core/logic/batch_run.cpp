#include "batch_run.h"

#include <new>
#include <optional>

#include "ascii.h"
#include "command_line.h"
#include "failure.h"
#include "flow_checks.h"
#include "line_rules.h"
#include "rewrite_pass.h"
#include "unified_diff.h"

namespace updater {

namespace {

// A pass with nobody watching: its counts are all a batch run reports.
class Unwatched final : public PassObserver {
 public:
  void ConferenceLine(std::string_view, LineFacts) override {}
  void LineRebuilt(std::string_view, std::string_view, LineFacts) override {}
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

// A name as the streams show it, on one line.
std::string Shown(const BatchRun& run, std::string_view name) {
  return run.streams.hostText(EscapeControls(name));
}

void Tell(const BatchRun& run, std::string_view text) {
  run.streams.error(ProgramName(run.profile) + ": " + std::string(text) + "\n");
}

int Complain(const BatchRun& run, std::string_view text) {
  Tell(run, run.streams.hostText(text));
  return kExitBatchFailed;
}

// A notice as one line: its subject, then its message.
int Refuse(const BatchRun& run, std::string_view subject, std::string_view message) {
  Tell(run, Shown(run, subject) + ": " + run.streams.hostText(message));
  return kExitBatchFailed;
}

// A file read as one line that holds line feeds has Unix line ends, which DOS text
// rules cannot split.
bool OneLineWithLineFeeds(const PassCounts& counts, const LineReader& reader) {
  return counts.linesRead == 1 && reader.AnyLineHeldLineFeed();
}

void WarnOfLineEnds(const BatchRun& run, bool oneLineWithLineFeeds) {
  if (!oneLineWithLineFeeds) return;
  Tell(run, Shown(run, run.state.filePath) + " has no CR LF line ends; it is read as one line");
}

int Update(BatchRun& run) {
  FlowState& state = run.state;
  OpenFiles(run.profile, run.fileSystem, state);
  Unwatched nobody;
  const PassCounts counts = RunRewritePass(RuleFor(run.profile.lineRule), *state.map, *state.reader,
                                           *state.writer, nobody);
  CommitNewFile(state);
  const bool unixLineEnds = OneLineWithLineFeeds(counts, *state.reader);
  CloseFiles(state);
  WarnOfLineEnds(run, unixLineEnds);
  // Scripts take the new file's name from here: it is the name on disk.
  const std::string newFile = NewFilePath(run.profile, run.fileSystem, state.directoryText);
  run.streams.out(
      Counted(counts.linesRead, "line read, ", "lines read, ") +
      Counted(counts.renumbered, "conference line renumbered, ", "conference lines renumbered, ") +
      std::to_string(counts.keptUnlisted) + " kept (not in the map), new file " +
      Shown(run, newFile) + "\n");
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
  const std::string newFile = NewFilePath(run.profile, run.fileSystem, state.directoryText);
  UnifiedDiff diff(run.streams.hostText(state.filePath), run.streams.hostText(newFile),
                   *state.reader, ahead, *oldBytes, run.streams.out);
  const PassCounts counts = RunRewritePass(rule, *state.map, *state.reader, writer, diff);
  const bool unixLineEnds = OneLineWithLineFeeds(counts, *state.reader);
  CloseFiles(state);
  WarnOfLineEnds(run, unixLineEnds);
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
  // The trap's notice, with what actually failed in brackets, for whoever reads the log;
  // a failure that knows what it concerns names that instead.
  std::string failure;
  std::string subject;
  try {
    return CheckAndRun(run, mode, directory, fileName);
  } catch (const LineFailure& caught) {
    failure = caught.what();
    subject = run.state.filePath + ":" + std::to_string(caught.lineNumber());
  } catch (const Failure& caught) {
    failure = caught.what();
    subject = caught.subject();
  } catch (const std::bad_alloc&) {
    failure = kOutOfMemory;
  }
  CloseFiles(run.state);
  if (!subject.empty()) return Refuse(run, subject, failure);
  return Refuse(run, run.state.directoryText, "Path Not Found! (" + failure + ")");
}

std::string EscapeControls(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!IsControlCode(c)) {
      escaped.push_back(c);
    } else if (c == '\n') {
      escaped.append("\\n");
    } else if (c == '\r') {
      escaped.append("\\r");
    } else if (c == '\t') {
      escaped.append("\\t");
    } else {
      const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                            static_cast<char>('0' + ((byte >> 3) & 7)),
                            static_cast<char>('0' + (byte & 7)), '\0'};
      escaped.append(octal);
    }
  }
  return escaped;
}

}  // namespace updater
