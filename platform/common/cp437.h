#pragma once
// Code page 437, the PC's character set, against Unicode (UTF-8).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// The Unicode code point of the glyph the PC screen shows for `code`, the graphic
// symbols of 1-31 and 127 included (0 shows as a blank).
char32_t GlyphCodePoint(std::uint8_t code);
// The glyphs of `text` as UTF-8, as they appear on screen.
std::string GlyphsToUtf8(std::string_view text);
// Plain text conversion, as for file names: 0-127 stand for themselves.
std::string TextToUtf8(std::string_view text);
// The code page 437 byte for a code point: 0-127 themselves, the rest from the table.
std::optional<std::uint8_t> CodePointToCp437(char32_t codePoint);
// UTF-8 to code page 437; a character with no equivalent, or a byte that is not
// valid UTF-8, becomes `replacement`.
std::string Utf8ToText(std::string_view utf8, char replacement = '?');
// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);

}  // namespace updater
