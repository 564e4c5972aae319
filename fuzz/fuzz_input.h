#pragma once
// What every harness shares: its input read from the front (a few small numbers, then
// texts), so a seed is written as plain bytes, and a check that stops the run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace updater {

// A broken property stops the fuzzer at once; the input that broke it is kept.
inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken property: %s\n", property);
  std::abort();
}

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  // One byte mapped onto low..high; low once the input is used up.
  int Number(int low, int high) {
    if (bytes_.empty()) return low;
    const int byte = static_cast<unsigned char>(bytes_.front());
    bytes_.remove_prefix(1);
    return low + byte % (high - low + 1);
  }
  // Up to `count` bytes, fewer when the input ends first.
  std::string_view Bytes(std::size_t count) {
    const std::string_view taken = bytes_.substr(0, std::min(count, bytes_.size()));
    bytes_.remove_prefix(taken.size());
    return taken;
  }
  std::string_view Rest() { return Bytes(bytes_.size()); }

 private:
  std::string_view bytes_;
};

}  // namespace updater
