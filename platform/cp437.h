#pragma once

#include <string>
#include <string_view>

namespace vord {

// The Unicode character shown for a code page 437 byte: box-drawing, Greek
// letters and the glyphs of the control codes included. Byte 0 shows as a
// blank.
char32_t Cp437ToUnicode(unsigned char byte);
// The code page 437 byte of a Unicode character, or -1 when it has none.
int UnicodeToCp437(char32_t ch);

void AppendUtf8(std::string& out, char32_t ch);
// Code page 437 bytes as UTF-8 text.
std::string Cp437ToUtf8(std::string_view bytes);
// UTF-8 text (a program argument, say) as code page 437 bytes, for showing it
// on the console. A character without a code becomes '?'; a byte that is not
// valid UTF-8 is kept as it is.
std::string Utf8ToCp437(std::string_view text);

}  // namespace vord
