// The key decoder on any bytes, from a terminal and from a pipe. The keys
// must not depend on how the bytes are cut into reads; every key is a code 0..255 or the break; after a
// timeout nothing is pending; and after a reset, printable ASCII gives its
// own codes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/key_decoder.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the source and the cuts; the rest is what the
  // terminal or the pipe sent.
  const vord::KeySource source = data[0] & 1 ? vord::KeySource::kPipe : vord::KeySource::kTerminal;
  const unsigned cut_seed = data[0] >> 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<int> whole;
  vord::KeyDecoder one(source);
  one.Feed(bytes, whole);
  one.Timeout(whole);
  if (one.Pending()) Fail("pending after a timeout");

  std::vector<int> pieces;
  vord::KeyDecoder many(source);
  for (size_t at = 0, n = 0; at < bytes.size(); at += n) {
    n = 1 + (cut_seed * (at + 7)) % 5;
    many.Feed(bytes.substr(at, n), pieces);
  }
  many.Timeout(pieces);
  if (pieces != whole) Fail("the keys depend on how the bytes were cut");

  for (int key : whole) {
    if ((key < 0 || key > 255) && key != vord::KeyInput::kBreak) Fail("a key out of range");
  }

  std::vector<int> ascii;
  many.Reset();
  many.Feed("Az 09~!", ascii);
  if (ascii != std::vector<int>{'A', 'z', ' ', '0', '9', '~', '!'}) Fail("ASCII after a reset");
  return 0;
}
