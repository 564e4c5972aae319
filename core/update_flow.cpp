/*
 * Runs the interactive updater as a state machine: one loop holds the current step, each step does
 * its screen or file work and then assigns the step to follow. Paths, typed texts and open files
 * live in one FlowState that the steps share, so the prompts must fill in the directory and file
 * name before the opening step joins them into paths, and the opening must succeed before the pass
 * uses the files. A failure in a step closes the files and leads through a notice back to the
 * directory prompt; a second failure during that notice ends the run with status 255. Orderly ends
 * meet in the exit step, which returns 0.
 */
#include "update_flow.h"

#include <cstdio>
#include <new>
#include <string>

#include "failure.h"
#include "field_editor.h"
#include "number_text.h"
#include "rewrite_pass.h"
#include "screen_kit.h"

namespace updater {

namespace {

// Each prompt is split in two: the Prompt step empties the text and draws the frame, the Input
// step only edits. Input can therefore repeat without losing what was typed, while a failed check
// goes back to Prompt and starts with an empty field.
enum class FlowStep {
  kStart,
  kMissingMap,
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
constexpr std::string_view kAnyKey = "Hit Any Key to Continue";
constexpr BoxSpec kPromptBox = {3, 9, 75, 15, 15, 9};
constexpr int kFieldRow = 14;
// Columns 5 to 72 inclusive, so the directory field is 68 cells wide.
constexpr int kFieldLeft = 5;
constexpr int kFieldRight = 72;

// The line numbers the fatal error report names for the step that failed.
int ReportLine(FlowStep step) {
  // The argument is the step that failed first, never kFailureTrap, because Trap returns before
  // recording that one. The default takes start-up, the missing-map notice, the intro and the
  // exit.
  switch (step) {
    case FlowStep::kDirectoryPrompt:
    case FlowStep::kDirectoryInput:
    case FlowStep::kDirectoryChecks:
      return 20;
    case FlowStep::kFileNamePrompt:
    case FlowStep::kFileNameInput:
    case FlowStep::kFileNameChecks:
    case FlowStep::kOpening:
    case FlowStep::kPass:
      return 25;
    case FlowStep::kFinal:
      return 998;
    default:
      return 999;
  }
}

void CloseSlots(FlowState& state) {
  // Reader and writer hold references to the input and output files, so each goes before the file
  // it refers to. Lines still in the writer's buffer are dropped here, since only Flush hands them
  // on. Resetting an empty slot does nothing, so a second call is harmless.
  state.map.reset();
  state.reader.reset();
  state.input.reset();
  state.writer.reset();
  state.output.reset();
}

// Abandons whatever failed and sends the flow to the trap's notice. A failure while
// that notice is shown is the one the trap cannot take: false then.
bool Trap(FlowState& state, FlowStep& step, FlowStep& trappedStep) {
  // Closing comes first on both paths, so neither the retry nor the fatal report begins with files
  // open from the failed attempt.
  CloseSlots(state);
  if (step == FlowStep::kFailureTrap) return false;
  trappedStep = step;
  step = FlowStep::kFailureTrap;
  return true;
}

void DrawPromptFrame(Console& console) {
  DrawBox(console, kPromptBox);
  // Row 24 may still carry the any-key line of a notice; the prompt's own hint goes on row 25.
  // NoticeScreen does the reverse, clearing 25 and writing on 24.
  ClearBar(console, 24);
  PrintCentered(console, 25, 0, 7, kPromptStatus);
}

void ShowIntro(const UpdaterProfile& profile, Console& console) {
  DrawBackdrop(console, profile.backdropTitle);
  DrawBox(console, profile.introBox);
  for (const IntroLine& line : profile.introLines) {
    console.MoveTo(line.row, line.column);
    console.SetColour(15, 0);
    console.WriteLine(line.text);
  }
  ClearBar(console, 24);
  PrintCentered(console, 25, 0, 7, kAnyKey);
  WaitAnyKey(console);
  DrawBackdrop(console, profile.backdropTitle);
}

// The file-name field starts right after "<directory>\" on row 14; a directory of 67
// or more characters leaves it no cell.
int FileNameFieldLeft(const std::string& directoryText) {
  // The 1 is for the backslash. With 66 characters the field starts at 5 + 66 + 1 = 72, the last
  // column, and has one cell; with 67 it would start at 73, past kFieldRight.
  return kFieldLeft + static_cast<int>(directoryText.size()) + 1;
}

// A subject wider than the screen keeps its end, the part that names the file.
std::string FitSubject(std::string_view subject) {
  if (subject.size() <= kColumns) return std::string(subject);
  // Three dots plus the last kColumns - 3 characters come to exactly kColumns.
  return "..." + std::string(subject.substr(subject.size() - (kColumns - 3)));
}

}  // namespace

void NoticeScreen(Console& console, int bottom, std::string_view subject, std::string_view message,
                  std::span<const std::string_view> extraLines) {
  DrawBox(console, {3, 9, 75, bottom, 15, 9});
  ClearBar(console, 25);
  PrintCentered(console, 10, 15, 9, FitSubject(subject));
  PrintCentered(console, 12, 14, 9, message);
  // Extra lines run downwards from row 14, so the caller must pass a bottom that lies below the
  // last of them: a bottom of 17 has room for rows 14 to 16.
  int row = 14;
  for (std::string_view line : extraLines) {
    console.MoveTo(row++, 5);
    console.SetColour(15, 9);
    console.WriteLine(line);
  }
  Alarm(console);
  PrintCentered(console, 24, 0, 7, kAnyKey);
  WaitAnyKey(console);
}

int ExitPrintOut(const UpdaterProfile& profile, Console& console, FlowState& state) {
  CloseSlots(state);
  console.SetColour(7, 0, 0);
  console.ClearScreen();
  for (int i = 0; i < kRows; ++i) console.WriteLine("");
  console.WriteLine(profile.exitTitle);
  console.WriteLine(profile.exitNotice);
  console.host().KeepAfterExit({std::string(profile.exitTitle), std::string(profile.exitNotice)});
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
  CloseSlots(state);
  console.host().KeepAfterExit({report});
  // With redirected streams the wait for a key is skipped and the status is returned at once.
  if (!console.host().StandardStreamsRedirected()) {
    console.WriteLine("");
    console.WriteText("Hit any key to return to system");
    console.host().Pause(500);
    // Keys pressed before the message appeared are thrown away, so that they cannot dismiss it
    // unread.
    console.host().DiscardPendingKeys();
    console.ReadKey();
    console.WriteLine("");
  }
  return 255;
}

int UpdateFlow(const UpdaterProfile& profile, Console& console, FileSystem& fileSystem) {
  FlowState state;
  FlowStep step = FlowStep::kStart;
  FlowStep trappedStep = FlowStep::kStart;  // the step whose failure the trap shows
  // Every way back is an assignment to `step`: nothing nests, retries are unlimited.
  for (;;) {
    try {
      switch (step) {
        case FlowStep::kStart:
          // A current directory that cannot be read holds no map that could be found.
          try {
            // The inner try keeps this failure from the outer trap, which would lead to the
            // directory prompt instead of the missing-map notice.
            state.startDirectory = fileSystem.CurrentDirectory();
            state.mapPath = state.startDirectory + "\\UPDATE.DAT";
          } catch (const Failure&) {
            state.mapPath = "UPDATE.DAT";
            step = FlowStep::kMissingMap;
            break;
          }
          step =
              fileSystem.HasOrdinaryFile(state.mapPath) ? FlowStep::kIntro : FlowStep::kMissingMap;
          break;

        case FlowStep::kMissingMap:
          console.ClearScreen();
          NoticeScreen(console, 17, state.mapPath, "File Not Found!", profile.missingMapLines);
          step = FlowStep::kExit;
          break;

        case FlowStep::kIntro:
          ShowIntro(profile, console);
          step = FlowStep::kDirectoryPrompt;
          break;

        case FlowStep::kDirectoryPrompt:
          state.directoryText.clear();
          DrawPromptFrame(console);
          step = FlowStep::kDirectoryInput;
          break;

        case FlowStep::kDirectoryInput: {
          PrintCentered(console, 10, 14, 9, profile.dirPrompt);
          PrintCentered(console, 12, 15, 9, profile.dirExample);
          console.MoveTo(kFieldRow, kFieldLeft);
          console.SetColour(0, 7);
          const KeyCode key = FieldEditor(console, state.directoryText, kFieldLeft, kFieldRight);
          // Any other key that ends the editor leaves the step as it is, so the loop comes back
          // here with the text kept.
          if (key == key::kEsc) step = FlowStep::kExit;
          if (key == key::kEnter) step = FlowStep::kDirectoryChecks;
          break;
        }

        case FlowStep::kDirectoryChecks:
          // The order matters: blank input returns to the prompt without a notice, and the length
          // is judged only once the path is found. A directory that passes leaves the file-name
          // field at least one cell.
          if (Trim(state.directoryText).empty()) {
            step = FlowStep::kDirectoryPrompt;
          } else if (!fileSystem.HasOrdinaryFile(state.directoryText + "\\*.*")) {
            NoticeScreen(console, 14, state.directoryText, "Path Not Found!");
            step = FlowStep::kDirectoryPrompt;
          } else if (FileNameFieldLeft(state.directoryText) > kFieldRight) {
            // No cell would be left for the file name: the user must give a shorter path.
            NoticeScreen(console, 14, state.directoryText, "Path Too Long!");
            step = FlowStep::kDirectoryPrompt;
          } else {
            step = FlowStep::kFileNamePrompt;
          }
          break;

        case FlowStep::kFileNamePrompt:
          state.fileNameText.clear();
          DrawPromptFrame(console);
          step = FlowStep::kFileNameInput;
          break;

        case FlowStep::kFileNameInput: {
          PrintCentered(console, 10, 14, 9, profile.namePrompt);
          PrintCentered(console, 12, 15, 9, profile.nameExample);
          console.MoveTo(kFieldRow, kFieldLeft);
          console.SetColour(15, 9);
          console.WriteLine(state.directoryText + "\\");
          const int left = FileNameFieldLeft(state.directoryText);
          console.MoveTo(kFieldRow, left);
          console.SetColour(0, 7);
          const KeyCode key = FieldEditor(console, state.fileNameText, left, kFieldRight);
          if (key == key::kEsc) step = FlowStep::kExit;
          if (key == key::kEnter) step = FlowStep::kFileNameChecks;
          break;
        }

        case FlowStep::kFileNameChecks: {
          const std::string fullName = state.directoryText + "\\" + state.fileNameText;
          if (Trim(state.fileNameText).empty()) {
            step = FlowStep::kFileNamePrompt;
          } else if (state.fileNameText.size() >= 2 && state.fileNameText[1] == ':') {
            NoticeScreen(console, 14, state.fileNameText.substr(0, 2),
                         "Can Not Start with a Drive Letter!");
            step = FlowStep::kFileNamePrompt;
          } else if (!fileSystem.HasOrdinaryFile(fullName)) {
            NoticeScreen(console, 14, fullName, "File Not Found!");
            step = FlowStep::kFileNamePrompt;
          } else {
            step = FlowStep::kOpening;
          }
          break;
        }

        case FlowStep::kOpening: {
          state.map = OpenMap(fileSystem, state.mapPath);
          state.recordCount = state.map->recordCount();
          state.input = fileSystem.OpenInput(state.directoryText + "\\" + state.fileNameText);
          state.reader = std::make_unique<LineReader>(*state.input);
          InputFile* const openInputs[] = {state.map->file(), state.input.get()};
          // No separator is added here, unlike for the input path, so profile.outputFileName has
          // to bring its own. Both inputs must already be open, as their handles are passed along.
          state.output = fileSystem.OpenOutput(
              state.directoryText + std::string(profile.outputFileName), openInputs);
          state.writer = std::make_unique<LineWriter>(*state.output);
          step = FlowStep::kPass;
          break;
        }

        case FlowStep::kPass: {
          ProgressRows rows(profile, console);
          RunRewritePass(RuleFor(profile.lineRule), *state.map, *state.reader, *state.writer, rows);
          // The final screen says the file was saved: it must be, completely, first.
          state.writer->Flush();
          state.output->Commit();
          step = FlowStep::kFinal;
          break;
        }

        case FlowStep::kFinal:
          ShowFinalScreen(profile, console, state.directoryText);
          step = FlowStep::kExit;
          break;

        case FlowStep::kExit:
          return ExitPrintOut(profile, console, state);

        case FlowStep::kFailureTrap:
          // Every trapped failure shows this same notice, whatever its cause; a failure's own
          // message appears only in the fatal report.
          NoticeScreen(console, 14, state.directoryText, "Path Not Found!");
          step = FlowStep::kDirectoryPrompt;
          break;
      }
    } catch (const Failure& failure) {
      if (!Trap(state, step, trappedStep)) {
        return FatalErrorReport(profile, console, state, failure.message(),
                                ReportLine(trappedStep));
      }
    } catch (const std::bad_alloc&) {
      if (!Trap(state, step, trappedStep)) {
        return FatalErrorReport(profile, console, state, kOutOfMemory, ReportLine(trappedStep));
      }
    }
  }
}

}  // namespace updater
