// The default-language patch on any image and any two answers. The records
// must have the documented form, and the patch must give what a plain scan
// gives: each copy of the current record, found from the start in the image
// as already patched, replaced by the new one, and no other byte changed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "installer/installer_state.h"
#include "installer/language_patch.h"

namespace {

using vord::installer::LanguageRecord;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void CheckRecord(std::string_view answer, const LanguageRecord& record) {
  const size_t kept = std::min<size_t>(answer.size(), 3);
  if (record[0] != kept + 1 || record[1] != '.') Fail("the length or the full stop of a record");
  for (size_t i = 0; i < kept; ++i) {
    unsigned char ch = static_cast<unsigned char>(answer[i]);
    if (ch >= 'a' && ch <= 'z') ch = static_cast<unsigned char>(ch - 'a' + 'A');
    if (record[2 + i] != ch) Fail("a character of a record");
  }
  for (size_t i = 2 + kept; i < record.size(); ++i) {
    if (record[i] != 0) Fail("the padding of a record");
  }
}

int PlainReplace(std::vector<uint8_t>& image, const LanguageRecord& from, const LanguageRecord& to) {
  int count = 0;
  for (size_t i = 0; i + from.size() <= image.size(); ++i) {
    if (std::equal(from.begin(), from.end(), image.begin() + static_cast<std::ptrdiff_t>(i))) {
      std::copy(to.begin(), to.end(), image.begin() + static_cast<std::ptrdiff_t>(i));
      ++count;
    }
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two length bytes, the two answers, then the image (at most 64000 bytes).
  if (size < 2) return 0;
  const size_t current_length = std::min<size_t>(data[0] % 8, size - 2);
  const size_t new_length = std::min<size_t>(data[1] % 8, size - 2 - current_length);
  const char* text = reinterpret_cast<const char*>(data + 2);
  const std::string_view current_answer(text, current_length);
  const std::string_view new_answer(text + current_length, new_length);
  const size_t image_start = 2 + current_length + new_length;
  std::vector<uint8_t> image(data + image_start,
                             data + std::min<size_t>(size, image_start + vord::installer::kImageCapacity));

  const LanguageRecord current = vord::installer::MakeLanguageRecord(current_answer);
  const LanguageRecord replacement = vord::installer::MakeLanguageRecord(new_answer);
  CheckRecord(current_answer, current);
  CheckRecord(new_answer, replacement);

  std::vector<uint8_t> expected = image;
  const int expected_count = PlainReplace(expected, current, replacement);
  const int count = vord::installer::ReplaceLanguageRecords(std::span<uint8_t>(image), current, replacement);
  if (count != expected_count) Fail("the number of records replaced");
  if (image != expected) Fail("the patched image");
  return 0;
}
