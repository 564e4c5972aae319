// Any bytes as a compiled terminfo entry: the parser never reads outside them, its key
// strings are whole strings, and each one the decoder accepts decodes, fed alone, to the
// key of the first entry with those bytes.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "key_decoder.h"
#include "terminal_description.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace updater;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<TerminalDescription> description = ParseTerminfo(bytes);
  if (!description) return 0;
  Check(description->colours >= -1, "a colour count below -1");
  KeyDecoder decoder;
  std::vector<const TerminalDescription::KeyString*> accepted;
  for (const TerminalDescription::KeyString& key : description->keys) {
    Check(!key.bytes.empty() && key.bytes.size() < size, "a key string of impossible length");
    Check(key.bytes.find('\0') == std::string::npos, "a key string holding a NUL");
    if (decoder.AddKeyString(key.bytes, key.key)) accepted.push_back(&key);
  }
  for (const TerminalDescription::KeyString* key : accepted) {
    KeyPress expected = key->key;
    for (const TerminalDescription::KeyString* earlier : accepted) {
      if (earlier->bytes == key->bytes) {
        expected = earlier->key;
        break;
      }
    }
    KeyDecoder copy = decoder;
    std::vector<KeyPress> keys;
    copy.Feed(key->bytes, 0, keys);
    copy.Idle(KeyDecoder::kPasteWaitMs, keys);
    Check(keys.size() == 1 && keys[0] == expected, "an accepted key string decodes otherwise");
  }
  return 0;
}
