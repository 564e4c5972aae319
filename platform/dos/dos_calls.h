#pragma once
// Every BIOS and DOS call of the platform goes through here, so a Ctrl-Break or Ctrl-C
// that reached the program is acted on right after the call it came during.

#include <cstdint>
#include <string>
#include <string_view>

#include "dos_paths.h"
#include "machine.h"

namespace updater {

// The exit status of a run that a break ended: 128 + SIGINT, as a POSIX shell reports
// an interrupted program.
inline constexpr int kExitBreak = 130;

// Runs `int number` with `registers`, then, if a break came meanwhile and breaks end
// the run, ends it: the emergency clean-ups first (the unfinished new file goes), then
// whatever restores the screen, then the process with kExitBreak.
dos::RealModeRegisters Interrupt(std::uint8_t number, dos::RealModeRegisters registers);

// Whether a break ends the run from now on; until then one is taken and forgotten.
void SetBreaksEndRun(bool end) noexcept;
// What gives the screen back before a break ends the run (null: nothing to give back).
using ScreenRestore = void (*)() noexcept;
void SetScreenRestore(ScreenRestore restore) noexcept;

// An int 21h call. Carry set means it failed: then the error code is the critical
// error's, when one came during the call, or AX's.
struct DosResult {
  dos::RealModeRegisters registers;
  bool failed = false;
  int error = 0;
};
DosResult CallDos(const dos::RealModeRegisters& registers);
// Throws the Failure of the call's error class when it failed; its registers otherwise.
dos::RealModeRegisters CallDosOrFail(const dos::RealModeRegisters& registers);
[[noreturn]] void FailWithDosError(int error);

// A name as int 21h takes it: NUL-terminated, in a buffer of the program's memory,
// repeated separators made one. Throws Failure("Bad file name") for one that cannot go to a call.
struct DosName {
  explicit DosName(std::string_view name);
  char text[kDosNameBuffer];
};

// The device information word of int 21h AX=4400h for `handle`; none when it fails.
bool DeviceInfo(std::uint16_t handle, std::uint16_t& info);

// Points a register pair at an object of the program, for the calls that take one.
inline void PointDsDx(dos::RealModeRegisters& registers, const void* object) {
  const dos::FarPointer far = dos::ToFar(object);
  registers.ds = far.segment;
  registers.edx = far.offset;
}
inline void PointDsSi(dos::RealModeRegisters& registers, const void* object) {
  const dos::FarPointer far = dos::ToFar(object);
  registers.ds = far.segment;
  registers.esi = far.offset;
}
inline void PointEsDi(dos::RealModeRegisters& registers, const void* object) {
  const dos::FarPointer far = dos::ToFar(object);
  registers.es = far.segment;
  registers.edi = far.offset;
}

// Parts of a register, as the real-mode calls use them.
inline std::uint16_t Low16(std::uint32_t value) {
  return static_cast<std::uint16_t>(value & 0xFFFF);
}
inline std::uint8_t High8(std::uint32_t value) {
  return static_cast<std::uint8_t>((value >> 8) & 0xFF);
}
inline std::uint8_t Low8(std::uint32_t value) {
  return static_cast<std::uint8_t>(value & 0xFF);
}

}  // namespace updater
