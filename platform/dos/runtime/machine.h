#pragma once
// What the DOS programs see of the PC beneath them. The program runs in 32-bit protected
// mode in one flat space whose segment bases all equal the image's load address, so a
// pointer is an offset from there; the start-up code drops to real mode for each BIOS or
// DOS call. The whole image, stack and heap lie in conventional memory, below 1 MB, so
// any object of the program can be handed to a real-mode call as segment:offset.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace dos {

// The registers a real-mode interrupt sees and leaves. On return, `flags` holds the
// flags the interrupt handler returned (carry set: the DOS call failed, error in ax).
struct RealModeRegisters {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0, esi = 0, edi = 0, ebp = 0;
  std::uint16_t ds = 0, es = 0;
  std::uint16_t flags = 0;
};
constexpr std::uint16_t kCarryFlag = 0x0001;
constexpr std::uint16_t kZeroFlag = 0x0040;

// Runs `int number` in real mode with `registers` loaded (ds and es too), then stores
// what the handler left. Interrupts are enabled during the call and disabled again after it.
void CallInterrupt(std::uint8_t number, RealModeRegisters& registers);

// A real-mode address of an object of the program, valid for up to 64 KB from it.
struct FarPointer {
  std::uint16_t segment;
  std::uint16_t offset;
};
FarPointer ToFar(const void* object);

// The first megabyte by its physical address (0xB8000 text memory, 0x400 the BIOS data).
std::uint8_t PeekByte(std::uint32_t linear);
std::uint16_t PeekWord(std::uint32_t linear);
void PokeByte(std::uint32_t linear, std::uint8_t value);
void PokeWord(std::uint32_t linear, std::uint16_t value);
void CopyToLinear(std::uint32_t linear, const void* source, std::size_t size);
void CopyFromLinear(void* target, std::uint32_t linear, std::size_t size);

// The program segment prefix: its command tail at offset 0x80 is the command line.
std::uint16_t PspSegment();

// True, once, when Ctrl-Break or Ctrl-C reached the program (int 1Bh or int 23h) since
// the last call. The handlers only record it: DOS goes on with the call it was in.
bool TakeBreakRequest();

// The DOS error code (the int 24h code + 19, as int 21h AX=5900h would give it) of the
// last critical error since the last call, or -1. The start-up's int 24h handler fails
// every such call, so the int 21h call returns with carry set and nothing is shown.
int TakeCriticalError();

// Whether a text stream turns "\n" into CR LF as it writes (the default for stdout and
// stderr, as DOS text output expects); a diff that describes bytes turns it off.
void SetTextTranslation(std::FILE* stream, bool crlf);

// Ends the process through int 21h AH=4Ch with `status`, after the streams are flushed.
[[noreturn]] void ExitProcess(int status);

}  // namespace dos
