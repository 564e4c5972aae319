/*
 * Converts between code page 437 bytes and UTF-8 through two fixed tables. Going out, each byte
 * becomes a code point, by its screen glyph or as plain text, and AppendUtf8 encodes it. Coming
 * back, Utf8ToText decodes and checks one sequence at a time and looks its code point up in the
 * high table. The tables are indexed by byte value, so the order of their entries is the mapping
 * itself.
 */
#include "cp437.h"

#include <array>

namespace updater {

namespace {

// Glyphs of the control range 0-31.
constexpr std::array<char32_t, 32> kLowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};

constexpr char32_t kHouse = 0x2302;  // 127

// Characters 128-255.
constexpr std::array<char32_t, 128> kHighGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Bytes below 0x80 pass through, control codes included; the rest index the table from its start,
// so 0x80 reads entry 0.
char32_t TextCodePoint(std::uint8_t code) {
  return code < 0x80 ? code : kHighGlyphs[code - 0x80];
}

}  // namespace

// Differs from TextCodePoint only for 0-31 and 127, so a newline byte comes out here as the symbol
// 0x25D9.
char32_t GlyphCodePoint(std::uint8_t code) {
  if (code < 0x20) return kLowGlyphs[code];
  if (code == 0x7F) return kHouse;
  return TextCodePoint(code);
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // The lead byte carries the length mark and the top bits, each later byte six more: 0xE9 gives
    // 0xC3 0xA9.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string GlyphsToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The cast comes first because char may be signed, and a negative value would not index the
  // tables.
  for (char c : text) AppendUtf8(out, GlyphCodePoint(static_cast<std::uint8_t>(c)));
  return out;
}

std::string TextToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendUtf8(out, TextCodePoint(static_cast<std::uint8_t>(c)));
  return out;
}

// Searches the high table only, so the symbols GlyphCodePoint gives for 1-31 and 127 find no byte:
// 0x263A yields nothing, not 1.
std::optional<std::uint8_t> CodePointToCp437(char32_t cp) {
  if (cp < 0x80) return static_cast<std::uint8_t>(cp);
  for (std::size_t i = 0; i < kHighGlyphs.size(); ++i) {
    if (kHighGlyphs[i] == cp) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::string Utf8ToText(std::string_view utf8, char replacement) {
  std::string out;
  // Enough for the whole result, as each round writes one byte and consumes at least one.
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[i]);
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    // A stray continuation byte, an impossible lead or a sequence cut off by the end costs one
    // byte, and decoding resumes at the next.
    if (length == 0 || i + static_cast<std::size_t>(length) > utf8.size()) {
      out += replacement;
      ++i;
      continue;
    }
    // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. Thus
    // 0xE2 0x96 0x88 builds 2, 0x96, then 0x2588, which is byte 0xDB.
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = true;
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(utf8[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (next & 0x3F);
    }
    // The smallest code point for each length, which turns away overlong forms: 0xC0 0x80 decodes
    // to 0 and becomes two replacements.
    constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += replacement;
      ++i;
      continue;
    }
    const auto byte = CodePointToCp437(cp);
    out += byte ? static_cast<char>(*byte) : replacement;
    i += static_cast<std::size_t>(length);
  }
  return out;
}

}  // namespace updater
