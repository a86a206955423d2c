#include "platform/cp437.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vord {
namespace {

// The glyphs of bytes 0x00..0x1F (byte 0 is a blank) and 0x80..0xFF.
constexpr char32_t kLow[32 + 1] =
    U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char32_t kHigh[128 + 1] =
    U"ÇüéâäàåçêëèïîìÄÅ"
    U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    U"áíóúñÑªº¿⌐¬½¼¡«»"
    U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    U"αßΓπΣσµτΦΘΩδ∞φε∩"
    U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

static_assert(kLow[32] == 0 && kHigh[128] == 0, "table sizes");

using Entry = std::pair<char32_t, unsigned char>;

// Unicode -> byte, sorted by code point: the glyphs of the table plus a few
// look-alike characters that keyboards and texts commonly produce instead.
struct ReverseTable {
  std::array<Entry, 256 + 32 + 4> entries{};
  size_t size = 0;

  ReverseTable() {
    for (int b = 0; b < 256; ++b) {
      Add(Cp437ToUnicode(static_cast<unsigned char>(b)), static_cast<unsigned char>(b));
    }
    // Control codes stand for themselves as well as for their glyphs.
    for (int b = 1; b < 32; ++b) Add(static_cast<char32_t>(b), static_cast<unsigned char>(b));
    Add(0x7F, 0x7F);
    Add(0x03B2, 0xE1);  // Greek beta, shown as sharp s
    Add(0x03BC, 0xE6);  // Greek mu, shown as micro sign
    Add(0x2126, 0xEA);  // ohm sign, shown as Omega
    std::sort(entries.begin(), entries.begin() + static_cast<long>(size));
  }
  void Add(char32_t ch, unsigned char byte) {
    // Byte 0 shows as a blank, but a blank is byte 32.
    if (byte == 0) return;
    entries[size++] = {ch, byte};
  }
  int Find(char32_t ch) const {
    const Entry* begin = entries.data();
    const Entry* end = begin + size;
    const Entry* it = std::lower_bound(begin, end, Entry{ch, 0});
    if (it == end || it->first != ch) return ch == 0 ? 0 : -1;
    return it->second;
  }
};

}  // namespace

char32_t Cp437ToUnicode(unsigned char byte) {
  if (byte < 0x20) return kLow[byte];
  if (byte < 0x7F) return byte;
  if (byte == 0x7F) return U'⌂';
  return kHigh[byte - 0x80];
}

int UnicodeToCp437(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<int>(ch);
  static const ReverseTable table;
  return table.Find(ch);
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) AppendUtf8(out, Cp437ToUnicode(b));
  return out;
}

std::string Utf8ToCp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int length = 0;
    char32_t ch = 0;
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      ch = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      ch = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      ch = lead & 0x07;
    }
    bool valid = length > 0 && i + static_cast<size_t>(length) <= text.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
      if ((next & 0xC0) != 0x80) valid = false;
      ch = (ch << 6) | (next & 0x3F);
    }
    if (!valid) {
      out += static_cast<char>(lead);
      ++i;
      continue;
    }
    const int byte = UnicodeToCp437(ch);
    out += byte < 0 ? '?' : static_cast<char>(byte);
    i += static_cast<size_t>(length);
  }
  return out;
}

}  // namespace vord
