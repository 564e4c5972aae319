// The C++ side of the start-up: the heap, the unwinder's tables, the constructors and the
// arguments, before startup.S calls main.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine.h"
#include "real_mode.h"

extern "C" {
void __register_frame_info(const void* begin, void* object);
int dos_argc;
char** dos_argv;
void DosPrepare();
[[noreturn]] void DosCpuException(int vector);
}

namespace {

// The unwinder's bookkeeping for our one .eh_frame (struct object of unwind-dw2-fde.h).
void* frameObject[8];

constexpr char kFallbackName[] = "PROGRAM";

std::uint32_t PspLinear(std::uint32_t offset) {
  return dos::PspSegment() * 16u + offset;
}

// DOS 3 and later put the program's path after the environment's closing empty string.
char* ProgramPath() {
  if (dos_version_major < 3) return nullptr;
  const std::uint32_t environment = dos::PeekWord(PspLinear(0x2c)) * 16u;
  if (environment == 0) return nullptr;
  std::uint32_t at = environment;
  for (int strings = 0; strings < 32768 && dos::PeekByte(at) != 0; ++strings) {
    while (dos::PeekByte(at) != 0) ++at;
    ++at;
  }
  at += 3;  // the empty string's zero and a word count
  std::size_t length = 0;
  while (length < 128 && dos::PeekByte(at + length) != 0) ++length;
  char* path = static_cast<char*>(std::malloc(length + 1));
  if (path == nullptr) return nullptr;
  dos::CopyFromLinear(path, at, length);
  path[length] = '\0';
  return path;
}

// Blanks and tabs separate the arguments; a double quote starts or ends a part in which
// they do not, and is itself dropped.
void SplitCommandTail(char* tail, int& argc, char** argv) {
  char* out = tail;
  char* at = tail;
  while (*at != '\0') {
    while (*at == ' ' || *at == '\t') ++at;
    if (*at == '\0') break;
    argv[argc++] = out;
    bool quoted = false;
    while (*at != '\0' && (quoted || (*at != ' ' && *at != '\t'))) {
      if (*at == '"') {
        quoted = !quoted;
      } else {
        *out++ = *at;
      }
      ++at;
    }
    if (*at != '\0') ++at;
    *out++ = '\0';
  }
}

}  // namespace

void DosPrepare() {
  const std::uint32_t blockEnd = dos::PeekWord(PspLinear(2)) * 16u;
  dos::InitializeHeap(__image_end, reinterpret_cast<char*>(blockEnd - dos_image_base));
  __register_frame_info(__eh_frame_start, frameObject);
  for (Constructor* constructor = __init_array_start; constructor != __init_array_end;
       ++constructor) {
    (*constructor)();
  }

  static char tail[128];
  const std::size_t length = dos::PeekByte(PspLinear(0x80)) & 0x7f;
  dos::CopyFromLinear(tail, PspLinear(0x81), length);
  tail[length] = '\0';
  if (char* end = std::strchr(tail, '\r')) *end = '\0';
  // Every argument takes at least two characters of the tail, the last one one.
  static char* argv[2 + sizeof tail / 2 + 1];
  char* path = ProgramPath();
  argv[0] = path != nullptr ? path : const_cast<char*>(kFallbackName);
  dos_argc = 1;
  SplitCommandTail(tail, dos_argc, argv);
  argv[dos_argc] = nullptr;
  dos_argv = argv;
}

void DosCpuException(int vector) {
  std::fprintf(stderr, "CPU exception %d: the program stops.\n", vector);
  dos::ExitProcess(255);
}
