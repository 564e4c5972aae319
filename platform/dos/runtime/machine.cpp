#include "machine.h"

#include "real_mode.h"

namespace dos {

void CallInterrupt(std::uint8_t number, RealModeRegisters& registers) {
  RealModeBlock& block = dos_real_mode_block;
  block.eax = registers.eax;
  block.ebx = registers.ebx;
  block.ecx = registers.ecx;
  block.edx = registers.edx;
  block.esi = registers.esi;
  block.edi = registers.edi;
  block.ebp = registers.ebp;
  block.ds = registers.ds;
  block.es = registers.es;
  // The vector is read at each call: a resident program may have hooked it since.
  block.vectorOffset = PeekWord(number * 4u);
  block.vectorSegment = PeekWord(number * 4u + 2);
  dos_real_mode_call();
  registers.eax = block.eax;
  registers.ebx = block.ebx;
  registers.ecx = block.ecx;
  registers.edx = block.edx;
  registers.esi = block.esi;
  registers.edi = block.edi;
  registers.ebp = block.ebp;
  registers.ds = block.ds;
  registers.es = block.es;
  registers.flags = block.flags;
}

FarPointer ToFar(const void* object) {
  const std::uint32_t linear = dos_image_base + reinterpret_cast<std::uint32_t>(object);
  return {static_cast<std::uint16_t>(linear >> 4), static_cast<std::uint16_t>(linear & 15)};
}

// GS holds a data segment based at 0 for the whole run (startup.s).
std::uint8_t PeekByte(std::uint32_t linear) {
  std::uint8_t value;
  asm volatile("movb %%gs:(%1), %0" : "=q"(value) : "r"(linear) : "memory");
  return value;
}

std::uint16_t PeekWord(std::uint32_t linear) {
  std::uint16_t value;
  asm volatile("movw %%gs:(%1), %0" : "=r"(value) : "r"(linear) : "memory");
  return value;
}

void PokeByte(std::uint32_t linear, std::uint8_t value) {
  asm volatile("movb %0, %%gs:(%1)" : : "q"(value), "r"(linear) : "memory");
}

void PokeWord(std::uint32_t linear, std::uint16_t value) {
  asm volatile("movw %0, %%gs:(%1)" : : "r"(value), "r"(linear) : "memory");
}

void CopyToLinear(std::uint32_t linear, const void* source, std::size_t size) {
  // MOVS writes through ES only, so ES borrows the linear segment for the copy.
  asm volatile(
      "push %%es\n\t"
      "push %%gs\n\t"
      "pop %%es\n\t"
      "rep movsb\n\t"
      "pop %%es"
      : "+D"(linear), "+S"(source), "+c"(size)
      :
      : "memory");
}

void CopyFromLinear(void* target, std::uint32_t linear, std::size_t size) {
  asm volatile("rep movsb %%gs:(%%esi), %%es:(%%edi)"
               : "+D"(target), "+S"(linear), "+c"(size)
               :
               : "memory");
}

std::uint16_t PspSegment() {
  return dos_psp_segment;
}

bool TakeBreakRequest() {
  if (dos_break_pending == 0) return false;
  dos_break_pending = 0;
  return true;
}

int TakeCriticalError() {
  if (dos_critical_pending == 0) return -1;
  dos_critical_pending = 0;
  return (dos_critical_code & 0xff) + 19;
}

void ExitProcess(int status) {
  FlushStandardStreams();
  // DOS restores int 22h-24h from the PSP; int 1Bh is the BIOS's and is ours to restore.
  RealModeRegisters registers;
  registers.eax = 0x251b;
  registers.edx = dos_old_break_vector & 0xffff;
  registers.ds = static_cast<std::uint16_t>(dos_old_break_vector >> 16);
  CallInterrupt(0x21, registers);
  registers = {};
  registers.eax = 0x4c00 | (static_cast<std::uint32_t>(status) & 0xff);
  CallInterrupt(0x21, registers);
  __builtin_unreachable();
}

}  // namespace dos
