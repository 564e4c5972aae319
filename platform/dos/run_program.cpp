#include "run_program.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "command_tail.h"
#include "device_info.h"
#include "dos_calls.h"
#include "dos_console_host.h"
#include "dos_file_system.h"
#include "machine.h"
#include "program_run.h"

namespace updater {

namespace {

bool HandleIs(std::uint16_t handle, bool (*test)(std::uint16_t)) {
  std::uint16_t info = 0;
  return DeviceInfo(handle, info) && test(info);
}

// The operands are DOS names already, in code page 437 as the streams show them; a
// break ends a run without screens as it ends the screens, its unfinished file gone.
class DosSide : public PlatformSide {
 public:
  CommandLine ReadCommandLine() override {
    std::uint8_t tail[kCommandTailSize];
    dos::CopyFromLinear(tail, std::uint32_t{dos::PspSegment()} * 16 + kCommandTailOffset,
                        sizeof tail);
    const std::vector<std::string> texts = SplitCommandTail(CommandTailText(tail));
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    return ParseCommandLine(views);
  }
  bool OnTerminal() override { return HandleIs(0, IsConsoleInput) && HandleIs(1, IsConsoleOutput); }
  // Every PC display adapter has an 80x25 text mode, which the host sets if need be.
  std::optional<ScreenSize> TerminalSize() override { return ScreenSize{kColumns, kRows}; }
  std::unique_ptr<ConsoleHost> TakeTerminal() override {
    auto host = std::make_unique<DosConsoleHost>();
    if (!host->Start()) return nullptr;
    return host;
  }
  std::unique_ptr<FileSystem> OpenFileSystem(NameStyle names) override {
    return std::make_unique<DosFileSystem>(names);
  }
  std::string StreamText(std::string_view text) override { return std::string(text); }
  void GuardBatch() override { SetBreaksEndRun(true); }
  void EndBatchGuard() override { SetBreaksEndRun(false); }
  // The streams end their lines with CR LF unless told otherwise.
  void KeepBytesAsWritten(std::FILE* stream) override { dos::SetTextTranslation(stream, false); }
};

}  // namespace

int RunProgram(const UpdaterProfile& profile, int, char**) {
  DosSide side;
  return RunProgramWith(profile, side);
}

}  // namespace updater
