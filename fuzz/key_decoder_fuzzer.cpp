// Terminal bytes split at any points decode to the same keys as all of them at once.
// Input: a count n, n piece sizes (used in turn), then the bytes.
#include <vector>

#include "fuzz_input.h"
#include "key_decoder.h"

namespace updater {
namespace {

std::vector<KeyPress> Decode(std::string_view bytes, const std::vector<std::size_t>& pieces) {
  KeyDecoder decoder;
  std::vector<KeyPress> keys;
  for (std::size_t turn = 0; !bytes.empty(); ++turn) {
    const std::size_t size = std::min(pieces[turn % pieces.size()], bytes.size());
    decoder.Feed(bytes.substr(0, size), 0, keys);
    bytes.remove_prefix(size);
  }
  decoder.Idle(KeyDecoder::kPasteWaitMs, keys);
  Check(!decoder.Deadline(), "bytes still held after the wait");
  for (const KeyPress key : keys) Check(key.code != 0, "a key with code 0");
  return keys;
}

}  // namespace
}  // namespace updater

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace updater;
  FuzzInput input(data, size);
  std::vector<std::size_t> pieces(static_cast<std::size_t>(input.Number(1, 8)));
  for (std::size_t& piece : pieces) piece = static_cast<std::size_t>(input.Number(1, 16));
  const std::string_view bytes = input.Rest();
  Check(Decode(bytes, pieces) == Decode(bytes, {bytes.size()}), "split bytes give other keys");
  return 0;
}
