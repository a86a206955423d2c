// Every way out of a run removes the work files the run made, TEMP.$(( and
// the spill files, and nothing else; SORT.1 stays as far as it was written.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "support/faulty_file_system.h"
#include "tests/sorter/sorter_fixture.h"

namespace vord::testing {
namespace {

namespace fs = std::filesystem;

// Does `then` once, right after the run has created a work file whose name
// matches `created`, or renamed a file to a name that matches `renamed`.
class After : public FaultyFileSystem {
 public:
  After(FileSystem& inner, std::string created, std::string renamed, std::function<void()> then)
      : FaultyFileSystem(inner),
        created_(std::move(created)),
        renamed_(std::move(renamed)),
        then_(std::move(then)) {}
  std::unique_ptr<WorkFile> CreateWorkFile(std::string_view name) override {
    auto file = FaultyFileSystem::CreateWorkFile(name);
    if (!created_.empty() && WildcardMatch(created_, name)) Then();
    return file;
  }
  void Rename(std::string_view from, std::string_view to) override {
    FaultyFileSystem::Rename(from, to);
    if (!renamed_.empty() && WildcardMatch(renamed_, to)) Then();
  }

 private:
  void Then() {
    if (then_) std::exchange(then_, nullptr)();
  }
  std::string created_;
  std::string renamed_;
  std::function<void()> then_;
};

class WaysOutTest : public SorterTest {};

TEST_F(WaysOutTest, EveryWayOutRemovesTheWorkFilesOfTheRunAndNothingElse) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "ba bb ab ca\r\n";
  TempDir::WriteFile("IN.TXT", text);
  // Another program's file of the work files' kind, made while the run goes on.
  auto plant = [&] { TempDir::WriteFile(fs::path(ramdisk) / "OTHER.$((", "not the run's"); };
  struct Row {
    const char* what;
    std::vector<std::string> args;
    const char* created;  // after the creation of this work file,
    const char* renamed;  // or after this rename,
    bool with_break;      // the break key, and the planted file
    bool further_pass;    // holes refused, so that a second pass runs
    FileOp fail_op;       // or this operation fails on the next name
    const char* fail_name;
    int code;
    std::vector<std::string> here;     // what the current folder holds afterwards
    std::vector<std::string> ramdisk;  // and the buffer folder
  };
  const Row rows[] = {
      {"a break in pass 1", {"IN.TXT", "3"}, "Z.$((", "", true, false, FileOp::kRead, "", 255,
       {"IN.TXT", "SORT.1", "ramdisk"}, {"OTHER.$(("}},
      // Pass 1 writes the result where the last pass does, on the buffer drive.
      {"a break in pass 1, spilling on D:", {"IN.TXT", "3", "D:"}, "D:Z.$((", "", true, false,
       FileOp::kRead, "", 255, {"IN.TXT", "ramdisk"}, {"OTHER.$((", "SORT.1"}},
      {"a break in pass 2", {"IN.TXT", "3"}, "", "TEMP.$((", true, true, FileOp::kRead, "", 255,
       {"IN.TXT", "SORT.1", "ramdisk"}, {"OTHER.$(("}},
      {"a run-time error as the result is written", {"IN.TXT", "3", "D:"}, "", "", false, false,
       FileOp::kWrite, "D:SORT.1", dos::kDiskWriteError, {"IN.TXT", "ramdisk"}, {"SORT.1"}},
      {"a run-time error in the spill files", {"IN.TXT", "3", "D:"}, "", "", false, false,
       FileOp::kCreate, "D:Q.$((", dos::kAccessDenied, {"IN.TXT", "ramdisk"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const auto& entry : fs::directory_iterator(ramdisk)) fs::remove(entry.path());
    fs::remove("SORT.1");
    After after(real_files, row.created, row.renamed, [&] {
      if (!row.with_break) return;
      plant();
      RequestBreak();
    });
    if (*row.fail_name != '\0') after.FailOn(row.fail_op, row.fail_name, row.code);
    settings.finish_budget = row.further_pass ? 4096 : SpillStore::kArenaSize;
    if (row.further_pass) after.RefuseDiscard();
    files = &after;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Sort(row.args), row.code) << screen;
    ::testing::internal::GetCapturedStderr();
    files = &real_files;
    EXPECT_EQ(TempDir::Names(), row.here);
    EXPECT_EQ(TempDir::Names(ramdisk), row.ramdisk);
    if (row.with_break) {
      EXPECT_NE(screen.find("^C\n"), std::string::npos) << screen;
    }
  }
}

// The question answered N ends the run before it has made any file: what an
// earlier run left stays for the next run to remove.
TEST_F(WaysOutTest, NoAtTheQuestionLeavesTheFilesOfAnEarlierRun) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  TempDir::WriteFile("TEMP.$((", "earlier\r\n");
  TempDir::WriteFile(fs::path(ramdisk) / "A.$((", "earlier\r\n");
  const std::vector<std::string> here = TempDir::Names();
  FaultyFileSystem faulty(real_files);
  faulty.SetDiskFree(0, 1);
  files = &faulty;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Sort({"IN.TXT", "3", "D:"}, "n"), 1);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(TempDir::Names(), here);
  EXPECT_EQ(TempDir::ReadFile(fs::path(ramdisk) / "A.$(("), "earlier\r\n");
}

}  // namespace
}  // namespace vord::testing
