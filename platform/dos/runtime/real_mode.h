#pragma once
// What the start-up code (startup.s) shares with the C++ side of the runtime. The block
// and the flags lie in the image's first 64 KB, where the real-mode code reaches them.

#include <cstddef>
#include <cstdint>

extern "C" {

struct RealModeBlock {
  std::uint32_t eax, ebx, ecx, edx, esi, edi, ebp;
  std::uint16_t ds, es, flags, unused;
  std::uint16_t vectorOffset, vectorSegment;
};
static_assert(sizeof(RealModeBlock) == 40);

extern RealModeBlock dos_real_mode_block;
void dos_real_mode_call();

extern std::uint32_t dos_image_base;
extern std::uint32_t dos_old_break_vector;
extern std::uint16_t dos_psp_segment;
extern volatile std::uint16_t dos_critical_code;
extern volatile std::uint8_t dos_break_pending;
extern volatile std::uint8_t dos_critical_pending;
extern std::uint8_t dos_version_major;

// The ends of the image, from the linker script.
extern char __image_end[];
extern char __eh_frame_start[];
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];
}

namespace dos {

// The C library's parts the start-up drives.
void InitializeHeap(char* start, char* end);
void FlushStandardStreams();
// For the self-test and the start-up figures: what one malloc could get now.
std::size_t LargestFreeBlock();

}  // namespace dos
