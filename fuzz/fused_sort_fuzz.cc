// The sort that finishes the run in its second pass against the sort that
// runs every pass on its own: for any text, depth and memory budget, SORT.1
// and the final screen must be the same. The first two bytes choose the
// depth and the budget; the rest are turned into text over a small alphabet
// (letters, case, an apostrophe, a ÿ, accents, blanks and line ends), so
// that the words share long prefixes and fall into groups of every size.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/console.h"
#include "platform/posix/posix_file_system.h"
#include "platform/program.h"
#include "sorter/sorter.h"
#include "support/scripted_keys.h"
#include "support/temp_dir.h"
#include "work_folder.h"

namespace {

using vord::fuzz::Fail;
using vord::testing::TempDir;

constexpr char kAlphabet[] = "aaabbbcAB'\x98\x82\x90  \r\n";

struct Result {
  int code;
  std::string sorted;
  std::string screen;
};

Result Sort(int depth, const vord::SorterSettings& settings) {
  vord::PosixFileSystem files;
  vord::testing::ScriptedKeys keys("Y");
  vord::Console console(nullptr, &keys);
  vord::Platform platform{console, files, vord::Arguments{{"IN.TXT", std::to_string(depth)}},
                          "VORD-S"};
  Result result;
  result.code = vord::SorterMain(platform, settings);
  result.sorted = TempDir::ReadFile("SORT.1");
  result.screen = console.screen().Text();
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static vord::fuzz::WorkFolder folder;
  const vord::fuzz::InFolder in_folder(folder.path());
  const int depth = 2 + data[0] % 15;
  vord::SorterSettings fused;
  fused.finish_budget = 256 + 64 * static_cast<size_t>(data[1]);
  std::string text;
  for (size_t i = 2; i < size; ++i) text += kAlphabet[data[i] % (sizeof kAlphabet - 1)];
  TempDir::WriteFile("IN.TXT", text);

  vord::SorterSettings by_pass;
  by_pass.finish_in_memory = false;
  const Result expected = Sort(depth, by_pass);
  const Result got = Sort(depth, fused);
  if (expected.code != 0) Fail("the sort pass by pass ended with an exit code");
  if (got.code != 0) Fail("the fused sort ended with an exit code");
  if (got.sorted != expected.sorted) Fail("SORT.1 differs from the sort pass by pass");
  if (got.screen != expected.screen) Fail("the screen differs from the sort pass by pass");
  return 0;
}
