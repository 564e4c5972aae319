/*
 * Wraps interrupt calls so that breaks and errors are dealt with in one place. CallDos goes
 * through Interrupt and sorts success from failure, and CallDosOrFail turns a failure into an
 * exception. Whether a break ends the run, and what restores the screen first, is state shared
 * through the two setters.
 */
#include "dos_calls.h"

#include <cstring>

#include "dos_errors.h"
#include "dos_paths.h"
#include "emergency_cleanup.h"
#include "failure.h"

namespace updater {

namespace {

constexpr std::uint8_t kDosInterrupt = 0x21;

bool breaksEndRun = false;
// Set while the run ends, so the calls of the clean-ups do not end it again.
bool ending = false;
ScreenRestore screenRestore = nullptr;

[[noreturn]] void EndForBreak() {
  ending = true;
  RunEmergencyCleanups();
  if (screenRestore != nullptr) screenRestore();
  dos::ExitProcess(kExitBreak);
}

}  // namespace

dos::RealModeRegisters Interrupt(std::uint8_t number, dos::RealModeRegisters registers) {
  dos::CallInterrupt(number, registers);
  // The request is taken before the flags are tested, so it is used up even when they say to
  // ignore it.
  if (dos::TakeBreakRequest() && breaksEndRun && !ending) EndForBreak();
  return registers;
}

void SetBreaksEndRun(bool end) noexcept {
  breaksEndRun = end;
}

void SetScreenRestore(ScreenRestore restore) noexcept {
  screenRestore = restore;
}

DosResult CallDos(const dos::RealModeRegisters& registers) {
  // One left by a call of the runtime's (standard output on a full disk) is not ours.
  dos::TakeCriticalError();
  DosResult result{Interrupt(kDosInterrupt, registers), false, 0};
  const int critical = dos::TakeCriticalError();
  if (result.registers.flags & dos::kCarryFlag) {
    result.failed = true;
    // A negative value means no critical error came; 0 counts as one and still wins over AX.
    result.error = critical >= 0 ? critical : Low16(result.registers.eax);
  }
  return result;
}

dos::RealModeRegisters CallDosOrFail(const dos::RealModeRegisters& registers) {
  const DosResult result = CallDos(registers);
  if (result.failed) FailWithDosError(result.error);
  return result.registers;
}

[[noreturn]] void FailWithDosError(int error) {
  throw Failure(DosErrorMessage(error));
}

DosName::DosName(std::string_view name) : text{} {
  const std::string collapsed = CollapseSeparators(name);
  if (!FitsDosCall(collapsed)) throw Failure(kBadFileName);
  // The copy brings no terminator: the NUL comes from the zeroed buffer, so FitsDosCall must leave
  // room for it.
  std::memcpy(text, collapsed.data(), collapsed.size());
}

bool DeviceInfo(std::uint16_t handle, std::uint16_t& info) {
  dos::RealModeRegisters registers;
  registers.eax = 0x4400;
  registers.ebx = handle;
  const DosResult result = CallDos(registers);
  if (result.failed) return false;
  info = Low16(result.registers.edx);
  return true;
}

}  // namespace updater
