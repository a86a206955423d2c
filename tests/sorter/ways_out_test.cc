// Every way out of a run removes the work files the run made, TEMP.$(( and
// the spill files, and nothing else; SORT.1 stays as far as it was written.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// The erase at the start of a run takes only what an earlier run of the same
// user left: the 27 spill names on the spill drive and TEMP.$(( here. Other
// names that end in ".$((" are the user's own files, and a file of another
// user stays whoever runs (root included); its spill name is a name taken,
// which ends the run with access denied before the run has touched it.
TEST_F(WaysOutTest, TheEraseTakesOnlyTheWorkFilesThatTheUserLeft) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  const bool root = geteuid() == 0;
  constexpr uid_t kOther = 65534;
  // A file of another user: made by root and given away.
  auto theirs = [&](const fs::path& name) {
    TempDir::WriteFile(name, "theirs\r\n");
    ASSERT_EQ(chown(name.c_str(), kOther, kOther), 0);
  };
  struct Row {
    const char* what;
    std::vector<std::string> args;
    fs::path spill;  // the folder of the spill files
    bool other_users_spill_name;
    int code;
  };
  const Row rows[] = {
      {"no buffer drive", {"IN.TXT", "2"}, ".", false, 0},
      {"a buffer drive", {"IN.TXT", "3", "D:"}, ramdisk, false, 0},
      {"another user's spill name on the buffer drive", {"IN.TXT", "3", "D:"}, ramdisk, true,
       dos::kAccessDenied},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    if ((row.other_users_spill_name) && !root) GTEST_SKIP() << "needs root to make another user's file";
    for (const auto& entry : fs::directory_iterator(ramdisk)) fs::remove(entry.path());
    fs::remove("SORT.1");
    // What the user's earlier run left, and the user's own files.
    for (const char* name : {"@.$((", "q.$((", "Z.$(("}) TempDir::WriteFile(row.spill / name, "left\r\n");
    TempDir::WriteFile("TEMP.$((", "left\r\n");
    std::vector<std::string> kept = {"NOTES.$((", "1.$((", "AB.$((", ".A.$(("};
    for (const std::string& name : kept) {
      TempDir::WriteFile(name, "mine\r\n");
      TempDir::WriteFile(fs::path(ramdisk) / name, "mine\r\n");
    }
    if (root) {
      theirs("DATA.$((");
      theirs(fs::path(ramdisk) / "DATA.$((");
      kept.push_back("DATA.$((");
    }
    if (row.other_users_spill_name) theirs(fs::path(ramdisk) / "M.$((");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Sort(row.args), row.code) << screen;
    const std::string err = ::testing::internal::GetCapturedStderr();

    std::vector<std::string> here = kept;
    here.insert(here.end(), {"IN.TXT", "SORT.1", "ramdisk"});
    std::vector<std::string> there = kept;
    if (row.other_users_spill_name) {
      here.erase(std::find(here.begin(), here.end(), "SORT.1"));
      there.push_back("M.$((");
      EXPECT_EQ(TempDir::ReadFile(fs::path(ramdisk) / "M.$(("), "theirs\r\n");
      EXPECT_EQ(err, "VORD-S: cannot create work files in " + ramdisk +
                         ": the name is taken by a file of user 65534\n");
    } else {
      EXPECT_EQ(TempDir::ReadFile("SORT.1"), row.args[1] == "2" ? "ab\r\nba \r\nbb \r\n"
                                                                  : "ab\r\nba\r\nbb \r\n");
    }
    if (row.args.size() == 3 && !row.other_users_spill_name) there.push_back("SORT.1");
    std::sort(here.begin(), here.end());
    std::sort(there.begin(), there.end());
    EXPECT_EQ(TempDir::Names(), here);
    EXPECT_EQ(TempDir::Names(ramdisk), there);
    for (const std::string& name : kept) {
      const std::string bytes = name == "DATA.$((" ? "theirs\r\n" : "mine\r\n";
      EXPECT_EQ(TempDir::ReadFile(name), bytes) << name;
      EXPECT_EQ(TempDir::ReadFile(fs::path(ramdisk) / name), bytes) << name;
    }
  }
}

}  // namespace
}  // namespace vord::testing
