/*
 * Checks the conversions between code page 437 bytes and Unicode. One byte can be read two ways:
 * as a glyph, where codes below 32 are pictures, or as text, which must survive a trip to UTF-8
 * and back. The fixed table covers single glyphs, and the loops cover the byte range.
 */
#include "cp437.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(Cp437, GlyphsOfTheKitAndTheControlRange) {
  struct Case {
    std::uint8_t code;
    char32_t glyph;
  };
  const Case cases[] = {{32, U' '},
                        {176, U'░'},
                        {196, U'─'},
                        {179, U'│'},
                        {218, U'┌'},
                        {191, U'┐'},
                        {192, U'└'},
                        {217, U'┘'},
                        {1, U'☺'},
                        {7, U'•'},
                        {27, U'←'},
                        {31, U'▼'},
                        {127, U'⌂'},
                        {0, U' '},
                        {255, U'\u00A0'},
                        {0x9E, U'₧'},
                        {0xE1, U'ß'},
                        // One from each run of the upper half, against the published table.
                        {0x80, U'Ç'},
                        {0x82, U'é'},
                        {0x90, U'É'},
                        {0x9B, U'¢'},
                        {0xA0, U'á'},
                        {0xA8, U'¿'},
                        {0xA9, U'⌐'},
                        {0xB1, U'▒'},
                        {0xB2, U'▓'},
                        {0xBA, U'║'},
                        {0xC5, U'┼'},
                        {0xC9, U'╔'},
                        {0xCD, U'═'},
                        {0xD8, U'╪'},
                        {0xDB, U'█'},
                        {0xDF, U'▀'},
                        {0xE0, U'α'},
                        {0xE3, U'π'},
                        {0xEC, U'∞'},
                        {0xF0, U'≡'},
                        {0xF8, U'°'},
                        {0xFB, U'√'},
                        {0xFD, U'²'},
                        {0xFE, U'■'}};
  // The code is streamed as an int because a std::uint8_t would print as a character, unreadable
  // for codes such as 7.
  for (const auto& c : cases) EXPECT_EQ(GlyphCodePoint(c.code), c.glyph) << int(c.code);
}

TEST(Cp437, EveryByteRoundTripsThroughUtf8AsText) {
  // Starts at 1, so the zero byte is not part of this promise.
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToText(TextToUtf8(one)), one) << b;
  }
}

TEST(Cp437, Utf8WithoutEquivalentOrMalformedBecomesReplacement) {
  // The literal is split because a hex escape takes every hex digit after it, so "\xA8b" would be
  // one escape. The three bytes of the character give a single "?".
  EXPECT_EQ(Utf8ToText("a\xE7\x94\xA8"
                       "b"),
            "a?b");                           // a CJK character
  EXPECT_EQ(Utf8ToText("\xC3\xA9"), "\x82");  // é
  EXPECT_EQ(Utf8ToText("\xC3"), "?");         // cut short
  EXPECT_EQ(Utf8ToText("\xC0\x80"), "??");    // overlong: each byte refused
  EXPECT_EQ(Utf8ToText("\xFFx", '_'), "_x");
}

TEST(Cp437, GlyphsOfControlCodesAreNeverRawControlBytes) {
  for (int b = 0; b < 256; ++b) {
    const std::string utf8 = GlyphsToUtf8(std::string(1, static_cast<char>(b)));
    // The loop variable is unsigned so that UTF-8 bytes from 0x80 up compare as large values; as
    // signed chars they would be negative and fail the 0x20 bound.
    for (unsigned char c : utf8) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << b;
  }
}

}  // namespace
}  // namespace updater
