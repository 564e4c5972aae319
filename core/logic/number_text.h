#pragma once
// How numbers are read out of text and written back, and the small text helpers the
// line rules and the prompts share. Texts are code page 437 byte strings.

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "ascii.h"

namespace updater {

// The value of the number a text begins with (0 when it begins with none).
// Throws Failure "Overflow" beyond the double range, "Type mismatch" for a type mark
// that does not fit the number ("@" also needs at most 15 digits before the point).
// "&H", "&O" and "&" forms: more than 32 bits of digits is "Overflow"; a sign after the
// prefix negates the magnitude as written ("&H-FFFF" is -65535), beyond -2^31 "Overflow".
double NumericPrefixValue(std::string_view text);
// The same value, and how many characters of `text` the number occupies: from the start
// through its last digit (of the mantissa or the exponent), so an exponent letter or a
// point with no digit after it and a type mark are not counted; 0 when the text holds
// no digit there. Throws as NumericPrefixValue.
struct NumericPrefix {
  double value = 0;
  std::size_t length = 0;
  // The text went on past the characters examined while the number was still being
  // read: the number may be longer than what was read.
  bool runsOn = false;
};
NumericPrefix ReadNumericPrefix(std::string_view text);
// The characters that may begin a number: those the readers take or pass over.
inline constexpr std::array<bool, 256> kMayBeginNumber = [] {
  std::array<bool, 256> may{};
  for (int c = '0'; c <= '9'; ++c) may[static_cast<std::size_t>(c)] = true;
  for (const char c : {' ', '\t', '\n', '\r', '+', '-', '.', '&'}) {
    may[static_cast<unsigned char>(c)] = true;
  }
  return may;
}();
// True when the text cannot begin a number: nothing the readers take or pass over
// stands first, so ReadNumericPrefix gives 0 and no character of it. With `readsPast`,
// its first byte may be read even when it is empty, and is, with no branch on that.
inline bool BeginsWithNoNumber(std::string_view text, bool readsPast = false) {
  if (!readsPast && text.empty()) return true;
  const bool may = kMayBeginNumber[static_cast<unsigned char>(text.data()[0])];
  return unsigned{text.empty()} + unsigned{!may} != 0;
}
// The digits a text of eight characters or more begins with, when there are one to
// seven of them: how many, and their value, read from one word at once, without a
// loop that ends wherever the number does. False for any other text. With
// `readsPast`, the text may be read eight bytes from its start whatever its size, and
// a shorter one is read so too: the bytes past it count as no digits.
inline bool FewDigitsAtOnce(std::string_view text, std::size_t& digits, std::int32_t& value,
                            bool readsPast = false) {
  if constexpr (std::endian::native != std::endian::little) return false;
  constexpr std::uint64_t kEachByte = 0x0101010101010101u;
  if (!readsPast && text.size() < 8) return false;
  std::uint64_t word;
  std::memcpy(&word, text.data(), 8);
  // Each digit's value in its byte; any other byte has its high bit set in one of the
  // two (a borrow or carry reaches only bytes after the first of those).
  std::uint64_t values = word - kEachByte * '0';
  // The bytes past a shorter text, with no branch on its size, which varies.
  const std::uint64_t past = ~std::uint64_t{0} << (8 * text.size() % 64) &
                             (std::uint64_t{0} - std::uint64_t{text.size() < 8});
  const std::uint64_t others =
      (values | (values + kEachByte * (0x80 - 10)) | past) & kEachByte * 0x80;
  const auto count = static_cast<std::size_t>(std::countr_zero(others)) / 8;
  if (others == 0 || count == 0) return false;
  // The digits moved to the high end, as an eight digit number with leading zeros.
  values <<= 8 * (8 - count);
  values = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FFu;
  values = (values * 100 + (values >> 16)) & 0x0000FFFF0000FFFFu;
  values = (values * 10000 + (values >> 32)) & 0xFFFFFFFFu;
  digits = count;
  value = static_cast<std::int32_t>(values);
  return true;
}

// What ReadNumericPrefix gives for a text that begins with one to five digits ended by
// the text's end or by a character no number takes (after at most one blank): the
// common conference number, read as an integer without a call. None for any other text,
// which ReadNumericPrefix reads.
// Letters other than the exponent letters, and the marks no reading takes: what ends a
// short number, by byte.
inline constexpr std::array<bool, 256> kEndsShortNumber = [] {
  std::array<bool, 256> ends{};
  for (int c = 'A'; c <= 'Z'; ++c) {
    if (c == 'D' || c == 'E') continue;
    ends[static_cast<std::size_t>(c)] = true;
    ends[static_cast<std::size_t>(c | 0x20)] = true;
  }
  for (const char c : {',', ';', '=', ':', '/', '"', ')', '('}) {
    ends[static_cast<unsigned char>(c)] = true;
  }
  return ends;
}();

// ReadShortNumber's number as the integer it is: the digits' value and how many there
// are. None where ReadShortNumber gives none.
struct ShortNumber {
  std::int32_t value = 0;
  std::size_t length = 0;
};
// `readsPast` as for FewDigitsAtOnce.
inline std::optional<ShortNumber> ReadShortInteger(std::string_view text, bool readsPast = false) {
  const auto ends = [](char c) { return kEndsShortNumber[static_cast<unsigned char>(c)]; };
  std::int32_t value = 0;
  std::size_t digits = 0;
  if (!FewDigitsAtOnce(text, digits, value, readsPast)) {
    // Read past its end, a text that fails there has no digit first, or eight.
    if (readsPast) return std::nullopt;
    for (; digits < text.size() && digits < 5; ++digits) {
      const auto digit = static_cast<unsigned>(static_cast<unsigned char>(text[digits]) - '0');
      if (digit > 9) break;
      value = value * 10 + static_cast<std::int32_t>(digit);
    }
  }
  if (digits == 0 || digits > 5) return std::nullopt;
  const ShortNumber number{value, digits};
  if (readsPast) {
    // What ends the number, looked at with no branch on where the text ends: summed,
    // not or-ed, so that no part becomes a branch of its own.
    const char next = text[digits];
    const unsigned blankThenEnd =
        unsigned{next == ' '} * (unsigned{digits + 1 == text.size()} +
                                 unsigned{digits + 1 < text.size()} * unsigned{ends(text[digits + 1])});
    if (unsigned{digits == text.size()} + unsigned{ends(next)} + blankThenEnd != 0) return number;
    return std::nullopt;
  }
  if (digits == text.size()) return number;
  if (ends(text[digits])) return number;
  if (text[digits] == ' ' && (digits + 1 == text.size() || ends(text[digits + 1]))) return number;
  return std::nullopt;
}
inline std::optional<NumericPrefix> ReadShortNumber(std::string_view text) {
  const std::optional<ShortNumber> number = ReadShortInteger(text);
  if (!number) return std::nullopt;
  return NumericPrefix{static_cast<double>(number->value), number->length};
}
// Nearest integer, halves to even. Throws Failure "Overflow" outside -32768..32767.
std::int16_t RoundToInt16(double value);
// The digits, after a "-" below 0; held in place, so making one never allocates.
class NumberDigits {
 public:
  explicit NumberDigits(int value);
  std::string_view text() const { return {bytes_.data(), size_}; }
  operator std::string_view() const { return text(); }
  friend bool operator==(const NumberDigits& digits, std::string_view text) {
    return digits.text() == text;
  }

 private:
  std::array<char, 12> bytes_{};  // "-2147483648" and more
  std::size_t size_ = 0;
};
NumberDigits TrimmedNumberText(int value);

std::string LeftTrim(std::string_view text);
std::string RightTrim(std::string_view text);
std::string Trim(std::string_view text);
// Throws Failure "Illegal function call" for a negative count.
std::string_view LeftPart(std::string_view text, int count);
// The text from a 1-based position on; empty past the end. Throws Failure
// "Illegal function call" for position 0.
std::string_view TextFrom(std::string_view text, std::size_t position);

}  // namespace updater
