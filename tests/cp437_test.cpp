#include "cp437.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

TEST(Cp437, GlyphsOfTheKitAndTheControlRange) {
  struct Case {
    std::uint8_t code;
    char32_t glyph;
  };
  const Case cases[] = {{32, U' '},   {176, U'░'}, {196, U'─'}, {179, U'│'}, {218, U'┌'},
                        {191, U'┐'},  {192, U'└'}, {217, U'┘'}, {1, U'☺'},   {7, U'•'},
                        {27, U'←'},   {31, U'▼'},  {127, U'⌂'}, {0, U' '},   {255, U'\u00A0'},
                        {0x9E, U'₧'}, {0xE1, U'ß'}};
  for (const auto& c : cases) EXPECT_EQ(GlyphCodePoint(c.code), c.glyph) << int(c.code);
}

TEST(Cp437, EveryByteRoundTripsThroughUtf8AsText) {
  for (int b = 1; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToText(TextToUtf8(one)), one) << b;
  }
}

TEST(Cp437, Utf8WithoutEquivalentOrMalformedBecomesReplacement) {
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
    for (unsigned char c : utf8) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << b;
  }
}

}  // namespace
}  // namespace updater
