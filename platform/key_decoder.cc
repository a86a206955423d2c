#include "platform/key_decoder.h"

#include "platform/console.h"
#include "platform/cp437.h"

namespace vord {
namespace {

// PC scan codes of the keys without a character.
constexpr int kF1 = 59;
constexpr int kHome = 71;
constexpr int kUp = 72;
constexpr int kPageUp = 73;
constexpr int kLeft = 75;
constexpr int kRight = 77;
constexpr int kEnd = 79;
constexpr int kDown = 80;
constexpr int kPageDown = 81;
constexpr int kInsert = 82;
constexpr int kDelete = 83;
constexpr int kF11 = 133;
constexpr int kF12 = 134;
constexpr int kShiftTab = 15;

// A key of the PC keyboard with its two ASCII characters (without and with
// Shift) and the code that Alt and the key gave after a 0.
struct AltKey {
  char plain;
  char shifted;
  int code;
};

// The letters and digits give the PC's own Alt codes; the signs give those of
// the later (enhanced) keyboards, which the first PC did not give at all.
constexpr AltKey kAltKeys[] = {
    {'1', '!', 120}, {'2', '@', 121}, {'3', '#', 122}, {'4', '$', 123}, {'5', '%', 124},
    {'6', '^', 125}, {'7', '&', 126}, {'8', '*', 127}, {'9', '(', 128}, {'0', ')', 129},
    {'-', '_', 130}, {'=', '+', 131}, {'q', 'Q', 16},  {'w', 'W', 17},  {'e', 'E', 18},
    {'r', 'R', 19},  {'t', 'T', 20},  {'y', 'Y', 21},  {'u', 'U', 22},  {'i', 'I', 23},
    {'o', 'O', 24},  {'p', 'P', 25},  {'[', '{', 26},  {']', '}', 27},  {'a', 'A', 30},
    {'s', 'S', 31},  {'d', 'D', 32},  {'f', 'F', 33},  {'g', 'G', 34},  {'h', 'H', 35},
    {'j', 'J', 36},  {'k', 'K', 37},  {'l', 'L', 38},  {';', ':', 39},  {'\'', '"', 40},
    {'`', '~', 41},  {'\\', '|', 43}, {'z', 'Z', 44},  {'x', 'X', 45},  {'c', 'C', 46},
    {'v', 'V', 47},  {'b', 'B', 48},  {'n', 'N', 49},  {'m', 'M', 50},  {',', '<', 51},
    {'.', '>', 52},  {'/', '?', 53},
};

constexpr int kAltBackspace = 14;
constexpr int kAltEnter = 28;
constexpr int kAltTab = 165;

// A sequence longer than this is garbage and is dropped.
constexpr size_t kMaxParams = 32;

void Extended(int scan, std::vector<int>& keys) {
  keys.push_back(0);
  keys.push_back(scan);
}

// The scan code of a cursor or F1..F4 key by the final byte its CSI or SS3
// sequence ends with, or 0 when the byte names none of them.
int ScanOfFinal(unsigned char final_byte) {
  switch (final_byte) {
    case 'A': return kUp;
    case 'B': return kDown;
    case 'C': return kRight;
    case 'D': return kLeft;
    case 'H': return kHome;
    case 'F': return kEnd;
    case 'P': return kF1;
    case 'Q': return kF1 + 1;
    case 'R': return kF1 + 2;
    case 'S': return kF1 + 3;
    case 'Z': return kShiftTab;
    default: return 0;
  }
}

// The scan code of a VT220 "CSI n ~" key, or 0 for an unknown n.
int ScanOfTilde(int n) {
  switch (n) {
    case 1: case 7: return kHome;
    case 2: return kInsert;
    case 3: return kDelete;
    case 4: case 8: return kEnd;
    case 5: return kPageUp;
    case 6: return kPageDown;
    case 11: case 12: case 13: case 14: case 15: return kF1 + (n - 11);
    case 17: case 18: case 19: case 20: case 21: return kF1 + 5 + (n - 17);
    case 23: return kF11;
    case 24: return kF12;
    default: return 0;
  }
}

}  // namespace

int AltCode(unsigned char byte) {
  switch (byte) {
    case 3:
    case 0x1B:
    case ' ':
      return -1;
    case 8:
    case 127:
      return kAltBackspace;
    case 9:
      return kAltTab;
    case 13:
      return kAltEnter;
    default:
      break;
  }
  if (byte >= 128) return -1;
  // A control code is the key that Ctrl made it from: 1 is A, 0 is @.
  const char ch = static_cast<char>(byte < 32 ? byte + 64 : byte);
  for (const AltKey& key : kAltKeys) {
    if (key.plain == ch || key.shifted == ch) return key.code;
  }
  return -1;
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  params_.clear();
  utf8_missing_ = 0;
  after_cr_ = false;
}

void KeyDecoder::Feed(std::string_view bytes, std::vector<int>& keys) {
  for (unsigned char byte : bytes) {
    switch (state_) {
      case State::kGround:
        Ground(byte, keys);
        break;
      case State::kEscape:
        if (byte == '[') {
          state_ = State::kCsi;
          params_.clear();
        } else if (byte == 'O') {
          state_ = State::kSs3;
          params_.clear();
        } else if (byte == 0x1B) {
          keys.push_back(27);  // the first Esc was a key; the second may start a sequence
        } else {
          state_ = State::kGround;
          AfterEscape(byte, keys);
        }
        break;
      case State::kCsi:
        if (byte == '[' && params_.empty()) {
          state_ = State::kLinuxFunction;
        } else if (byte >= 0x20 && byte <= 0x3F) {
          params_ += static_cast<char>(byte);
          if (params_.size() > kMaxParams) state_ = State::kGround;
        } else if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::kGround;
          FinishCsi(byte, keys);
        } else {
          state_ = State::kGround;  // a broken sequence; the byte stands alone
          Ground(byte, keys);
        }
        break;
      case State::kLinuxFunction:
        state_ = State::kGround;
        if (byte >= 'A' && byte <= 'E') {
          Extended(kF1 + (byte - 'A'), keys);
        } else if (byte < 0x20 || byte >= 0x7F) {
          Ground(byte, keys);
        }
        break;
      case State::kSs3:
        if (byte >= 0x30 && byte <= 0x3F) {
          params_ += static_cast<char>(byte);
          if (params_.size() > kMaxParams) state_ = State::kGround;
        } else if (byte >= 0x40 && byte <= 0x7E) {
          state_ = State::kGround;
          FinishSs3(byte, keys);
        } else {
          state_ = State::kGround;
          Ground(byte, keys);
        }
        break;
    }
  }
}

void KeyDecoder::Timeout(std::vector<int>& keys) {
  const State state = state_;
  state_ = State::kGround;
  if (state == State::kEscape) {
    keys.push_back(27);
  } else if (state == State::kCsi && params_.empty()) {
    AfterEscape('[', keys);  // Alt+[, or Esc and then '[' from a pipe
  } else if (state == State::kSs3 && params_.empty()) {
    AfterEscape('O', keys);
  }
  params_.clear();
}

void KeyDecoder::AfterEscape(unsigned char byte, std::vector<int>& keys) {
  if (source_ == KeySource::kTerminal) {
    if (const int code = AltCode(byte); code >= 0) {
      Extended(code, keys);
      return;
    }
    if (byte != 3) {
      Ground(byte, keys);  // the blank or a character beyond ASCII, without its Alt
      return;
    }
  }
  keys.push_back(27);
  Ground(byte, keys);
}

void KeyDecoder::Ground(unsigned char byte, std::vector<int>& keys) {
  const bool after_cr = after_cr_;
  after_cr_ = false;
  if (utf8_missing_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      utf8_char_ = (utf8_char_ << 6) | (byte & 0x3F);
      if (--utf8_missing_ == 0) {
        const int code = UnicodeToCp437(utf8_char_);
        if (code > 0) keys.push_back(code);
      }
      return;
    }
    utf8_missing_ = 0;  // an incomplete character is dropped; the byte stands alone
  }
  if (byte >= 0x80) {
    if ((byte & 0xE0) == 0xC0) {
      utf8_char_ = byte & 0x1F;
      utf8_missing_ = 1;
    } else if ((byte & 0xF0) == 0xE0) {
      utf8_char_ = byte & 0x0F;
      utf8_missing_ = 2;
    } else if ((byte & 0xF8) == 0xF0) {
      utf8_char_ = byte & 0x07;
      utf8_missing_ = 3;
    }
    return;  // a stray continuation byte or an invalid lead byte is dropped
  }
  switch (byte) {
    case 0:
      Extended(3, keys);  // Ctrl-@, as the PC gave it
      return;
    case 3:
      keys.push_back(KeyInput::kBreak);
      return;
    case 8:
    case 127:
      keys.push_back(8);
      return;
    case 10:
      if (source_ == KeySource::kTerminal) {
        keys.push_back(10);
      } else if (!after_cr) {
        keys.push_back(13);
      }
      return;
    case 13:
      after_cr_ = source_ == KeySource::kPipe;
      keys.push_back(13);
      return;
    case 0x1B:
      state_ = State::kEscape;
      return;
    default:
      keys.push_back(byte);
      return;
  }
}

void KeyDecoder::FinishCsi(unsigned char final_byte, std::vector<int>& keys) {
  // Private forms (mouse reports and the like, "<", "=", ">", "?") are no keys.
  if (!params_.empty() && params_[0] >= '<') return;
  if (final_byte == '~') {
    int n = 0;
    for (char c : params_) {
      if (c < '0' || c > '9') break;
      n = n * 10 + (c - '0');
      if (n > 1000) return;
    }
    if (const int scan = ScanOfTilde(n); scan != 0) Extended(scan, keys);
    return;
  }
  if (const int scan = ScanOfFinal(final_byte); scan != 0) Extended(scan, keys);
}

void KeyDecoder::FinishSs3(unsigned char final_byte, std::vector<int>& keys) {
  if (final_byte == 'Z') return;
  if (const int scan = ScanOfFinal(final_byte); scan != 0) Extended(scan, keys);
}

}  // namespace vord
