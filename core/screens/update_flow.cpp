#include "update_flow.h"

#include <cstdio>
#include <new>
#include <string>

#include "failure.h"
#include "field_editor.h"
#include "line_rules.h"
#include "number_text.h"
#include "pass_screens.h"
#include "rewrite_pass.h"
#include "screen_kit.h"
#include "screen_layout.h"

namespace updater {

namespace {

// The states of a run. Each step is a function that returns the next one.
enum class FlowStep {
  kStart,
  kIntro,
  kDirectoryPrompt,
  kDirectoryInput,
  kDirectoryChecks,
  kFileNamePrompt,
  kFileNameInput,
  kFileNameChecks,
  kOpening,
  kPass,
  kFinal,
  kExit,
  kFailureTrap,
};

constexpr std::string_view kPromptStatus = "<ESC> = Quit     <Enter> = Continue";
constexpr int kFatalReportPauseMs = 500;

// The line numbers the fatal error report names for the part of the run that failed.
constexpr int kDirectoryPromptLine = 20;
constexpr int kFileNamePromptLine = 25;
constexpr int kFinalScreenLine = 998;
constexpr int kElsewhereLine = 999;

int ReportLine(FlowStep step) {
  switch (step) {
    case FlowStep::kDirectoryPrompt:
    case FlowStep::kDirectoryInput:
    case FlowStep::kDirectoryChecks:
      return kDirectoryPromptLine;
    case FlowStep::kFileNamePrompt:
    case FlowStep::kFileNameInput:
    case FlowStep::kFileNameChecks:
    case FlowStep::kOpening:
    case FlowStep::kPass:
      return kFileNamePromptLine;
    case FlowStep::kFinal:
      return kFinalScreenLine;
    default:
      return kElsewhereLine;
  }
}

// Everything a step works on.
struct FlowRun {
  const UpdaterProfile& profile;
  Console& console;
  FileSystem& fileSystem;
  FlowState& state;
};

// A subject wider than the screen keeps its end, the part that names the file.
std::string FitSubject(std::string_view subject) {
  if (subject.size() <= kColumns) return std::string(subject);
  return "..." + std::string(subject.substr(subject.size() - (kColumns - 3)));
}

void ShowNotice(Console& console, const Notice& notice) {
  NoticeScreen(console, kNoticeBottom, notice.subject, notice.message);
}

// The texts of one of the two prompts. The prefix stands before the field, in the
// box's colour; the field takes the rest of the row up to its right end.
struct Prompt {
  std::string_view question;
  std::string_view example;
  std::string_view prefix;
};

// One edit of a prompt's field, the question and example printed again first; the
// edit starts at the field's first character. Returns the key that ended the edit.
KeyCode EditPrompt(Console& console, const Prompt& prompt, std::string& answer) {
  PrintCentered(console, kQuestionRow, kYellow, kLightBlue, prompt.question);
  PrintCentered(console, kExampleRow, kWhite, kLightBlue, prompt.example);
  console.MoveTo(kFieldRow, kFieldLeft);
  if (!prompt.prefix.empty()) {
    console.SetColour(kWhite, kLightBlue);
    console.WriteLine(prompt.prefix);
  }
  const int left = kFieldLeft + static_cast<int>(prompt.prefix.size());
  console.MoveTo(kFieldRow, left);
  console.SetColour(kBlack, kLightGrey);
  return FieldEditor(console, answer, left, kFieldRight);
}

// Esc ends the run, Enter has the answer checked, any other key edits it again.
FlowStep AfterEdit(KeyCode key, FlowStep checks, FlowStep input) {
  if (key == key::kEsc) return FlowStep::kExit;
  if (key == key::kEnter) return checks;
  return input;
}

// The start of either prompt: an empty answer in a fresh box over the backdrop.
FlowStep StartPrompt(Console& console, std::string& answer, FlowStep input) {
  answer.clear();
  DrawBox(console, kPromptBox);
  ClearBar(console, kKeyHintRow);
  PrintCentered(console, kStatusRow, kBlack, kLightGrey, kPromptStatus);
  return input;
}

FlowStep Start(FlowRun& run) {
  const std::optional<Notice> notice = CheckMap(run.fileSystem, run.state);
  if (!notice) return FlowStep::kIntro;
  // No backdrop: the notice stands on a screen cleared in the start-up colour.
  run.console.ClearScreen();
  NoticeScreen(run.console, kMissingMapNoticeBottom, notice->subject, notice->message,
               run.profile.missingMapLines);
  return FlowStep::kExit;
}

FlowStep Intro(FlowRun& run) {
  Console& console = run.console;
  DrawBackdrop(console, run.profile.backdropTitle);
  DrawBox(console, run.profile.introBox);
  for (const IntroLine& line : run.profile.introLines) {
    console.MoveTo(line.row, line.column);
    console.SetColour(kWhite, kBlack);
    console.WriteLine(line.text);
  }
  ClearBar(console, kKeyHintRow);
  PrintCentered(console, kStatusRow, kBlack, kLightGrey, kAnyKeyHint);
  WaitAnyKey(console);
  DrawBackdrop(console, run.profile.backdropTitle);
  return FlowStep::kDirectoryPrompt;
}

FlowStep DirectoryPrompt(FlowRun& run) {
  return StartPrompt(run.console, run.state.directoryText, FlowStep::kDirectoryInput);
}

FlowStep DirectoryInput(FlowRun& run) {
  const Prompt prompt{run.profile.dirPrompt, run.profile.dirExample, ""};
  const KeyCode key = EditPrompt(run.console, prompt, run.state.directoryText);
  return AfterEdit(key, FlowStep::kDirectoryChecks, FlowStep::kDirectoryInput);
}

FlowStep DirectoryChecks(FlowRun& run) {
  if (IsBlankAnswer(run.state.directoryText)) return FlowStep::kDirectoryPrompt;
  if (const std::optional<Notice> notice = CheckDirectory(run.fileSystem, run.state)) {
    ShowNotice(run.console, *notice);
    return FlowStep::kDirectoryPrompt;
  }
  return FlowStep::kFileNamePrompt;
}

FlowStep FileNamePrompt(FlowRun& run) {
  return StartPrompt(run.console, run.state.fileNameText, FlowStep::kFileNameInput);
}

FlowStep FileNameInput(FlowRun& run) {
  const std::string prefix = run.state.directoryText + "\\";
  const Prompt prompt{run.profile.namePrompt, run.profile.nameExample, prefix};
  const KeyCode key = EditPrompt(run.console, prompt, run.state.fileNameText);
  return AfterEdit(key, FlowStep::kFileNameChecks, FlowStep::kFileNameInput);
}

FlowStep FileNameChecks(FlowRun& run) {
  if (IsBlankAnswer(run.state.fileNameText)) return FlowStep::kFileNamePrompt;
  if (const std::optional<Notice> notice = CheckFileName(run.fileSystem, run.state)) {
    ShowNotice(run.console, *notice);
    return FlowStep::kFileNamePrompt;
  }
  return FlowStep::kOpening;
}

FlowStep Opening(FlowRun& run) {
  OpenFiles(run.profile, run.fileSystem, run.state);
  return FlowStep::kPass;
}

FlowStep Pass(FlowRun& run) {
  FlowState& state = run.state;
  ProgressRows rows(run.profile, run.console);
  RunRewritePass(RuleFor(run.profile.lineRule), *state.map, *state.reader, *state.writer, rows);
  // The final screen says the file was saved: it must be, completely, first.
  CommitNewFile(state);
  return FlowStep::kFinal;
}

FlowStep Final(FlowRun& run) {
  ShowFinalScreen(run.profile, run.console, run.state.directoryText);
  return FlowStep::kExit;
}

// The trap's notice names the directory as it stands, empty before one was entered.
FlowStep FailureTrap(FlowRun& run) {
  NoticeScreen(run.console, kNoticeBottom, run.state.directoryText, "Path Not Found!");
  return FlowStep::kDirectoryPrompt;
}

FlowStep NextStep(FlowStep step, FlowRun& run) {
  switch (step) {
    case FlowStep::kStart:
      return Start(run);
    case FlowStep::kIntro:
      return Intro(run);
    case FlowStep::kDirectoryPrompt:
      return DirectoryPrompt(run);
    case FlowStep::kDirectoryInput:
      return DirectoryInput(run);
    case FlowStep::kDirectoryChecks:
      return DirectoryChecks(run);
    case FlowStep::kFileNamePrompt:
      return FileNamePrompt(run);
    case FlowStep::kFileNameInput:
      return FileNameInput(run);
    case FlowStep::kFileNameChecks:
      return FileNameChecks(run);
    case FlowStep::kOpening:
      return Opening(run);
    case FlowStep::kPass:
      return Pass(run);
    case FlowStep::kFinal:
      return Final(run);
    case FlowStep::kFailureTrap:
      return FailureTrap(run);
    case FlowStep::kExit:
      break;  // the loop ends the run itself: its exit print-out gives the status
  }
  return FlowStep::kExit;
}

}  // namespace

std::optional<Notice> CheckDirectory(FileSystem& fileSystem, const FlowState& state) {
  if (std::optional<Notice> notice = CheckDirectoryHoldsFile(fileSystem, state)) return notice;
  // No cell would be left for the file name: the user must give a shorter path.
  if (FileNameFieldLeft(state.directoryText) > kFieldRight) {
    return Notice{state.directoryText, "Path Too Long!"};
  }
  return std::nullopt;
}

void NoticeScreen(Console& console, int bottom, std::string_view subject, std::string_view message,
                  std::span<const std::string_view> extraLines) {
  DrawBox(console, {kNoticeLeft, kNoticeTop, kNoticeRight, bottom, kWhite, kLightBlue});
  ClearBar(console, kStatusRow);
  PrintCentered(console, kQuestionRow, kWhite, kLightBlue, FitSubject(subject));
  PrintCentered(console, kExampleRow, kYellow, kLightBlue, message);
  int row = kFieldRow;
  for (std::string_view line : extraLines) {
    console.MoveTo(row++, kFieldLeft);
    console.SetColour(kWhite, kLightBlue);
    console.WriteLine(line);
  }
  Alarm(console);
  // Row 24 is not cleared first: only the cells under the hint turn grey.
  PrintCentered(console, kKeyHintRow, kBlack, kLightGrey, kAnyKeyHint);
  WaitAnyKey(console);
}

int ExitPrintOut(const UpdaterProfile& profile, Console& console, FlowState& state) {
  CloseFiles(state);
  console.SetColour(kLightGrey, kBlack, kBlack);
  console.ClearScreen();
  // Enough empty lines to scroll the closing lines up to rows 22 and 23.
  for (int i = 0; i < kRows; ++i) console.WriteLine("");
  console.WriteLine(profile.exitTitle);
  console.WriteLine(profile.exitNotice);
  console.KeepAfterExit({std::string(profile.exitTitle), std::string(profile.exitNotice)});
  return 0;
}

int FatalErrorReport(const UpdaterProfile& profile, Console& console, FlowState& state,
                     std::string_view message, int line) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", 0x1000u, static_cast<unsigned>(line));
  const std::string report = std::string(message) + " in line " + std::to_string(line) +
                             " of module " + std::string(profile.moduleName) + " at address " +
                             address;
  console.WriteLine("");
  console.WriteLine(report);
  // A new file that was never completed is discarded rather than left half-written.
  CloseFiles(state);
  console.KeepAfterExit({report});
  if (!console.NobodyCanAnswerKeys()) {
    console.WriteLine("");
    console.WriteText("Hit any key to return to system");
    console.Pause(kFatalReportPauseMs);
    console.DiscardPendingKeys();
    console.ReadKey();
    console.WriteLine("");
  }
  return 255;
}

int UpdateFlow(const UpdaterProfile& profile, Console& console, FileSystem& fileSystem) {
  FlowState state;
  FlowRun run{profile, console, fileSystem, state};
  FlowStep step = FlowStep::kStart;
  FlowStep trappedStep = FlowStep::kStart;  // the step whose failure the trap shows
  // Every way back is an assignment to `step`: nothing nests, retries are unlimited.
  // The trap abandons what failed and closes the files; a failure of its own notice
  // is the one it cannot take, and ends in the fatal error report.
  for (;;) {
    try {
      if (step == FlowStep::kExit) return ExitPrintOut(profile, console, state);
      step = NextStep(step, run);
    } catch (const Failure& failure) {
      CloseFiles(state);
      if (step == FlowStep::kFailureTrap) {
        return FatalErrorReport(profile, console, state, failure.what(), ReportLine(trappedStep));
      }
      trappedStep = step;
      step = FlowStep::kFailureTrap;
    } catch (const std::bad_alloc&) {
      CloseFiles(state);
      if (step == FlowStep::kFailureTrap) {
        return FatalErrorReport(profile, console, state, kOutOfMemory, ReportLine(trappedStep));
      }
      trappedStep = step;
      step = FlowStep::kFailureTrap;
    }
  }
}

}  // namespace updater
