#include "dos_console_host.h"

#include <cstdio>
#include <cstring>

#include "bios_keys.h"
#include "bios_timer.h"
#include "device_info.h"
#include "dos_calls.h"

namespace updater {

namespace {

constexpr std::uint8_t kVideoInterrupt = 0x10;
constexpr std::uint8_t kSystemInterrupt = 0x15;
constexpr std::uint8_t kKeyboardInterrupt = 0x16;
constexpr std::uint8_t kDosIdleInterrupt = 0x28;
constexpr std::size_t kRowBytes = kColumns * 2;

DosConsoleHost* activeHost = nullptr;

dos::RealModeRegisters Video(std::uint32_t eax, std::uint32_t ebx = 0, std::uint32_t ecx = 0,
                             std::uint32_t edx = 0) {
  dos::RealModeRegisters registers;
  registers.eax = eax;
  registers.ebx = ebx;
  registers.ecx = ecx;
  registers.edx = edx;
  return Interrupt(kVideoInterrupt, registers);
}

// AH=0Fh: the mode in AL, its columns in AH, the page shown in BH.
struct VideoMode {
  std::uint8_t mode;
  std::uint8_t columns;
  std::uint8_t page;
};
VideoMode CurrentMode() {
  const dos::RealModeRegisters registers = Video(0x0F00);
  // Bit 7 of the mode only says whether the last mode set kept text memory.
  return {static_cast<std::uint8_t>(Low8(registers.eax) & 0x7F), High8(registers.eax),
          High8(registers.ebx)};
}

bool On80x25Text() {
  const VideoMode mode = CurrentMode();
  return Is80x25Text(mode.mode, mode.columns, dos::PeekByte(kScreenRowsLess1));
}

void SetCursorType(std::uint16_t type) {
  Video(0x0100, 0, type);
}

void SetCursorCell(std::uint8_t page, BiosCell cell) {
  Video(0x0200, static_cast<std::uint32_t>(page) << 8, 0,
        static_cast<std::uint32_t>((cell.row << 8) | cell.column));
}

std::uint32_t BiosTicks() {
  // Read twice over in case the timer interrupt carried into the high word meanwhile.
  for (;;) {
    const std::uint16_t high = dos::PeekWord(kBiosTickCount + 2);
    const std::uint16_t low = dos::PeekWord(kBiosTickCount);
    if (dos::PeekWord(kBiosTickCount + 2) == high) return (std::uint32_t{high} << 16) | low;
  }
}

bool HandleIsConsole(std::uint16_t handle, bool (*test)(std::uint16_t)) {
  std::uint16_t info = 0;
  return DeviceInfo(handle, info) && test(info);
}

}  // namespace

DosConsoleHost::DosConsoleHost()
    : pacer_([this](const ScreenState& screen) { return Draw(screen); }) {}

DosConsoleHost::~DosConsoleHost() {
  Restore();
}

bool DosConsoleHost::Start() {
  if (active_ || activeHost != nullptr) return false;
  const VideoMode found = CurrentMode();
  foundMode_ = found.mode;
  foundPage_ = found.page;
  foundCursorType_ = Low16(Video(0x0300, static_cast<std::uint32_t>(found.page) << 8).ecx);
  monochrome_ = IsMonochromeAdapter(dos::PeekByte(kCrtPortLow));
  modeChanged_ = !On80x25Text();
  if (modeChanged_) {
    Video(TextModeFor(monochrome_));
    if (!On80x25Text()) {
      Video(foundMode_);
      SetCursorType(foundCursorType_);
      return false;
    }
    // A mode set may change the adapter the BIOS reports.
    monochrome_ = IsMonochromeAdapter(dos::PeekByte(kCrtPortLow));
  }
  pageChanged_ = !modeChanged_ && found.page != 0;
  if (pageChanged_) Video(0x0500);
  textMemory_ = TextMemoryOf(monochrome_);
  enhancedKeys_ = HasEnhancedKeyboard(dos::PeekByte(kKeyboardFlags3));
  shownValid_ = false;
  cursorType_.reset();
  cursorCell_.reset();
  exitCell_.reset();
  closing_ = false;
  keptLines_.clear();
  active_ = true;
  activeHost = this;
  SetScreenRestore(RestoreForBreak);
  SetBreaksEndRun(true);
  return true;
}

void DosConsoleHost::RestoreForBreak() noexcept {
  if (activeHost != nullptr) activeHost->Restore();
}

// Where the mode or page was changed the screen shows what it showed before, so the
// closing lines are written again after it; otherwise they are on it already.
void DosConsoleHost::Restore() noexcept {
  if (!active_) return;
  active_ = false;
  activeHost = nullptr;
  SetScreenRestore(nullptr);
  // The run is over: a break now has nothing left to stop.
  SetBreaksEndRun(false);
  if (modeChanged_) {
    Video(foundMode_);
  } else if (pageChanged_) {
    Video(0x0500u | foundPage_);
  } else if (exitCell_) {
    SetCursorCell(0, *exitCell_);
  }
  SetCursorType(foundCursorType_);
  if (modeChanged_ || pageChanged_) {
    for (const std::string& line : keptLines_) {
      std::fputs(line.c_str(), stdout);
      std::fputs("\n", stdout);
    }
    std::fflush(stdout);
  }
  keptLines_.clear();
}

bool DosConsoleHost::Draw(const ScreenState& screen) {
  FillTextMemoryImage(screen, image_);
  // Only the rows that changed go to text memory; a row is the unit the pass changes.
  for (std::size_t row = 0; row < kRows; ++row) {
    const std::size_t at = row * kRowBytes;
    if (shownValid_ && std::memcmp(&shown_[at], &image_[at], kRowBytes) == 0) continue;
    dos::CopyToLinear(textMemory_ + static_cast<std::uint32_t>(at), &image_[at], kRowBytes);
    std::memcpy(&shown_[at], &image_[at], kRowBytes);
  }
  shownValid_ = true;
  // A hidden cursor still follows the text position, as on the PC, where hiding it
  // changes its shape only.
  const BiosCell cell = CursorCellOf(screen);
  if (cursorCell_ != cell) SetCursorCell(0, cell);
  cursorCell_ = cell;
  const std::uint16_t type = CursorTypeFor(screen);
  if (cursorType_ != type) SetCursorType(type);
  cursorType_ = type;
  exitCell_ = ExitCursorCell(screen);
  return true;
}

void DosConsoleHost::Present(const ScreenState& screen, Urgency urgency) {
  if (active_) pacer_.Present(screen, closing_ ? Urgency::kNow : urgency);
}

// The video BIOS's teletype output sounds the bell without DOS, which would look for
// Ctrl-C on its way.
void DosConsoleHost::Bell() {
  if (active_) Video(0x0E07);
}

bool DosConsoleHost::KeyWaiting() {
  dos::RealModeRegisters registers;
  registers.eax = enhancedKeys_ ? 0x1100 : 0x0100;
  registers = Interrupt(kKeyboardInterrupt, registers);
  return (registers.flags & dos::kZeroFlag) == 0;
}

std::uint16_t DosConsoleHost::TakeKeyWord() {
  dos::RealModeRegisters registers;
  registers.eax = enhancedKeys_ ? 0x1000 : 0x0000;
  return Low16(Interrupt(kKeyboardInterrupt, registers).eax);
}

// A blocking wait is the BIOS's own: it idles until a key arrives, and a Ctrl-Break
// ends it with an empty word, after which the break ends the run.
std::optional<KeyPress> DosConsoleHost::NextKey(KeyWait wait) {
  if (!active_) return std::nullopt;
  if (wait == KeyWait::kBlock) pacer_.DrawOwed();
  for (;;) {
    if (wait == KeyWait::kPoll && !KeyWaiting()) return std::nullopt;
    if (const std::optional<KeyPress> key = KeyFromBiosWord(TakeKeyWord())) return key;
  }
}

bool DosConsoleHost::NobodyCanAnswerKeys() {
  return !HandleIsConsole(0, IsConsoleInput) || !HandleIsConsole(1, IsConsoleOutput);
}

void DosConsoleHost::DiscardPendingKeys() {
  if (!active_) return;
  while (KeyWaiting()) TakeKeyWord();
}

// The AT BIOS waits by itself; without it the tick count is watched, DOS told each
// time round that the program is idle.
void DosConsoleHost::Pause(int milliseconds) {
  if (!active_) return;
  pacer_.DrawOwed();
  if (milliseconds <= 0) return;
  const std::uint32_t microseconds = static_cast<std::uint32_t>(milliseconds) * 1000u;
  dos::RealModeRegisters wait;
  wait.eax = 0x8600;
  wait.ecx = microseconds >> 16;
  wait.edx = microseconds & 0xFFFF;
  if ((Interrupt(kSystemInterrupt, wait).flags & dos::kCarryFlag) == 0) return;
  const std::uint32_t ticks = TicksCovering(milliseconds);
  const std::uint32_t start = BiosTicks();
  while (TicksBetween(start, BiosTicks()) < ticks) {
    Interrupt(kDosIdleInterrupt, dos::RealModeRegisters{});
  }
}

void DosConsoleHost::KeepAfterExit(const std::vector<std::string>& lines) {
  keptLines_ = lines;
  closing_ = true;
  pacer_.DrawOwed();
}

}  // namespace updater
