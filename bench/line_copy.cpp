// The floor for any line-by-line rewrite: each line found with memchr and copied into
// an output buffer, as a pass that changes nothing would at best. Timed beside the
// pass by bench/compare.sh.
// Usage: line_copy IN OUT [--fsync]

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The pass's own buffer sizes, so the floor makes the same calls to the file.
constexpr std::size_t kReadSize = 64 * 1024;
constexpr std::size_t kWriteSize = 256 * 1024;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "line_copy: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail("write");
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool sync = argc == 4 && std::string_view(argv[3]) == "--fsync";
  if (argc != 3 && !sync) {
    std::fprintf(stderr, "usage: line_copy IN OUT [--fsync]\n");
    return 2;
  }
  const int in = open(argv[1], O_RDONLY);
  if (in < 0) Fail(argv[1]);
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) Fail(argv[2]);
  std::vector<char> input(kReadSize);
  std::vector<char> output(kWriteSize);
  std::size_t used = 0;
  for (;;) {
    const ssize_t got = read(in, input.data(), input.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail("read");
    if (got == 0) break;
    const char* next = input.data();
    const char* const end = next + got;
    while (next < end) {
      const void* lineFeed = std::memchr(next, '\n', static_cast<std::size_t>(end - next));
      const char* const lineEnd =
          lineFeed != nullptr ? static_cast<const char*>(lineFeed) + 1 : end;
      const auto size = static_cast<std::size_t>(lineEnd - next);
      if (size > output.size() - used) {
        WriteAll(out, output.data(), used);
        used = 0;
      }
      std::memcpy(output.data() + used, next, size);
      used += size;
      next = lineEnd;
    }
  }
  WriteAll(out, output.data(), used);
  if (sync && fsync(out) != 0) Fail("fsync");
  if (close(out) != 0) Fail("close");
  close(in);
  return 0;
}
