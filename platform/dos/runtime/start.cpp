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
extern const char* dos_environment;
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

// The environment's strings lie below the image, out of the program's reach: getenv reads
// a copy. Returns where the strings end (at their closing empty string), or 0.
std::uint32_t CopyEnvironment() {
  const std::uint32_t environment = dos::PeekWord(PspLinear(0x2c)) * 16u;
  if (environment == 0) return 0;
  constexpr std::uint32_t kMaxEnvironment = 32768;
  std::uint32_t at = environment;
  while (at - environment < kMaxEnvironment && dos::PeekByte(at) != 0) {
    while (at - environment < kMaxEnvironment && dos::PeekByte(at) != 0) ++at;
    ++at;
  }
  const std::size_t size = at - environment;
  char* copy = static_cast<char*>(std::malloc(size + 1));
  if (copy == nullptr) return 0;
  dos::CopyFromLinear(copy, environment, size);
  copy[size] = '\0';
  dos_environment = copy;
  return at;
}

// DOS 3 and later put the program's path after the environment's closing empty string.
char* ProgramPath(std::uint32_t environmentEnd) {
  if (dos_version_major < 3 || environmentEnd == 0) return nullptr;
  const std::uint32_t at = environmentEnd + 3;  // the empty string's zero and a word count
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
  char* path = ProgramPath(CopyEnvironment());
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
