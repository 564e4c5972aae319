// Any bytes as a text: the number it begins with is a value or a Failure, never a crash,
// and the value, its length and its rounding keep their contracts.
#include <cmath>
#include <string>

#include "failure.h"
#include "fuzz_input.h"
#include "number_text.h"

namespace updater {
namespace {

void CheckRounding(double value) {
  try {
    const std::int16_t rounded = RoundToInt16(value);
    const double off = std::fabs(rounded - value);
    Check(off < 0.5 || (off == 0.5 && rounded % 2 == 0), "rounding: not nearest, halves to even");
    Check(NumericPrefixValue(TrimmedNumberText(rounded).text()) == rounded,
          "number text does not read back");
  } catch (const Failure& failure) {
    Check(failure.message() == kOverflow, "rounding fails other than with Overflow");
    Check(value < -32768.5 || value >= 32767.5, "Overflow for a value that rounds into 16 bits");
  }
}

void CheckText(std::string_view text) {
  double value = 0;
  NumericPrefix prefix;
  std::string valueFailure;
  std::string prefixFailure;
  try {
    value = NumericPrefixValue(text);
  } catch (const Failure& failure) {
    valueFailure = failure.message();
  }
  try {
    prefix = ReadNumericPrefix(text);
  } catch (const Failure& failure) {
    prefixFailure = failure.message();
  }
  Check(valueFailure == prefixFailure, "the two readings fail differently");
  if (!valueFailure.empty()) {
    Check(valueFailure == kOverflow || valueFailure == kTypeMismatch, "unexpected failure");
    return;
  }
  Check(std::isfinite(value) && prefix.value == value, "the two readings give other values");
  Check(prefix.length <= text.size(), "the number is longer than the text");
  Check(prefix.length > 0 || value == 0, "a value without a digit");
  // The characters the number occupies are the number on their own.
  const NumericPrefix alone = ReadNumericPrefix(text.substr(0, prefix.length));
  Check(alone.value == value && alone.length == prefix.length, "the number's own text differs");
  CheckRounding(value);
}

}  // namespace
}  // namespace updater

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  updater::CheckText(updater::FuzzInput(data, size).Rest());
  return 0;
}
