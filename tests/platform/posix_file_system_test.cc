/*
 * Runs the POSIX file system on real files and checks that it behaves like a DOS one: names match
 * in any case, drive letters lead to directories, and failures carry DOS codes. The tests place
 * files with TempDir or plain system calls, act through files_ with DOS-style names, then look at
 * the disk directly, so a wrong name or a leftover shows. ErrorOf yields the RunError of a failing
 * action, while the shell commands report through a CommandResult. Two tests wrap files_ in a
 * FaultyFileSystem, which injects failures and records calls. Resource limits belong to the whole
 * process, so a test that lowers one restores it.
 */
#include "platform/posix/posix_file_system.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "support/posix_file_system_fixture.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"

namespace vord {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

TEST_F(PosixFileSystemTest, MatchesEveryPartOfANameWithoutRegardToCase) {
  TempDir::WriteFile("vord.exe", "lower");
  TempDir::WriteFile("SORT.1", "upper");
  fs::create_directory("Sub");
  TempDir::WriteFile("Sub/Words.Txt", "nested");

  EXPECT_EQ(ReadAll("VORD.EXE"), "lower");
  EXPECT_EQ(ReadAll("sort.1"), "upper");
  EXPECT_EQ(ReadAll("sub\\WORDS.TXT"), "nested");
  EXPECT_EQ(ReadAll("C:SUB/words.txt"), "nested");
}

TEST_F(PosixFileSystemTest, PrefersTheExactNameAndElseChoosesOneMatchFixedly) {
  // Two names that differ in case alone need a case-sensitive file system. Neither a.TXT nor A.txt
  // exists exactly, so both fall to A.TXT, because 'A' (0x41) sorts before 'a' (0x61).
  TempDir::WriteFile("a.txt", "lower");
  TempDir::WriteFile("A.TXT", "upper");
  EXPECT_EQ(ReadAll("a.txt"), "lower");
  EXPECT_EQ(ReadAll("A.TXT"), "upper");
  EXPECT_EQ(ReadAll("a.TXT"), "upper");  // the least name in byte order
  EXPECT_EQ(ReadAll("A.txt"), "upper");
}

TEST_F(PosixFileSystemTest, CreatesNewNamesInCapitalsAndReplacesAnExistingNameInAnyCase) {
  // SORT.1 is new and so gets capitals, while temp.$(( is already on disk and keeps its small
  // letters when TEMP.$(( is written. Rename and copy follow the rule for new names: SORT.1
  // becomes RESULT.TXT, and its copy COPY.TXT.
  WriteAll("sort.1", "new");
  TempDir::WriteFile("temp.$((", "old");
  WriteAll("TEMP.$((", "replaced");
  files_.Rename("SORT.1", "result.txt");
  EXPECT_EQ(files_.CopyFile("result.txt", "copy.txt", {}).message, "");
  WriteAll("d:spill.$((", "on d");

  EXPECT_EQ(CurrentNames(), (std::vector<std::string>{"COPY.TXT", "RESULT.TXT", "temp.$(("}));
  EXPECT_EQ(TempDir::ReadFile("temp.$(("), "replaced");
  EXPECT_EQ(TempDir::ReadFile("COPY.TXT"), "new");
  EXPECT_EQ(TempDir::Names(drive_d_), std::vector<std::string>{"SPILL.$(("});
}

TEST_F(PosixFileSystemTest, DriveLettersNameTheirDirectories) {
  WriteAll("C:one", "1");
  EXPECT_EQ(ReadAll("ONE"), "1");
  EXPECT_EQ(ReadAll((temp_.path() / "ONE").string()), "1");  // an absolute name
  // Turns the folder's own path into DOS form: /tmp/t/one, say, becomes c:\tmp\t\one. A backslash
  // after the colon thus starts at the system's root, whereas C:one above is relative to the
  // current folder.
  std::string absolute = "c:" + (temp_.path() / "one").string();
  std::replace(absolute.begin(), absolute.end(), '/', '\\');
  EXPECT_EQ(ReadAll(absolute), "1");

  WriteAll("D:two", "2");
  EXPECT_EQ(TempDir::ReadFile(drive_d_ / "TWO"), "2");
  EXPECT_EQ(ReadAll("d:\\two"), "2");
  EXPECT_FALSE(TempDir::Exists("TWO"));

  std::string cwd = "C:" + temp_.path().string();
  std::replace(cwd.begin(), cwd.end(), '/', '\\');
  EXPECT_EQ(files_.CurrentDirectory(), cwd);
}

// Messages name files as the system does: absolute paths without "." and
// "..", each part as on disk where it exists.
TEST_F(PosixFileSystemTest, SystemPathNamesAFileAsTheSystemDoes) {
  TempDir::WriteFile("SORT.1", "s");
  fs::create_directory("Sub");
  TempDir::WriteFile("Sub/Words.Txt", "w");
  const std::string here = temp_.path().string();
  // The expected path joins parts found on disk with parts that are not: sub/new.txt gives
  // Sub/new.txt, the folder as stored and the missing file as typed, not in the capitals that
  // creating it would use.
  struct Row {
    const char* name;
    std::string path;
  } rows[] = {
      {"sort.1", here + "/SORT.1"},
      {"C:SUB\\words.txt", here + "/Sub/Words.Txt"},
      {"sub/new.txt", here + "/Sub/new.txt"},
      {"", here},
      {"sub/", here + "/Sub"},
      {"d:", drive_d_.string()},
      {"D:\\a.$((", drive_d_.string() + "/a.$(("},
      {"C:\\x\\y", "/x/y"},
      {"E:x", ""},  // a drive that does not exist
      {"sub/../sort.1", here + "/SORT.1"},
      {"./sub/./words.txt", here + "/Sub/Words.Txt"},
      {"none/../sort.1", here + "/SORT.1"},
      {"link/../sort.1", here + "/Sub/sort.1"},  // ".." after the link, as the system takes it
      {"C:\\x\\..\\..\\y", "/y"},
      {"sub\\..\\", here},
  };
  // The link must exist before the loop, not before the table, which holds strings alone. Since
  // link leads to Sub/Deep, link/.. is Sub; no sort.1 lives there, so the last part stays as typed
  // instead of becoming the current folder's SORT.1.
  fs::create_directory("Sub/Deep");
  fs::create_directory_symlink("Sub/Deep", "link");
  for (const Row& row : rows) {
    EXPECT_EQ(files_.SystemPath(row.name), row.path) << row.name;
  }
}

TEST_F(PosixFileSystemTest, ADriveWithoutDirectoryDoesNotExist) {
  // A letter without a directory, and prefixes that are no letter at all.
  TempDir::WriteFile("SRC", "s");
  // In ASCII, @ stands just before A and [ just after Z, so a letter check that is off by one at
  // either end would let them in.
  for (std::string drive : {"E:", "1:", "[:", "@:"}) {
    SCOPED_TRACE(drive);
    RunError error = ErrorOf([&] { files_.Create(drive + "A.$(("); });
    EXPECT_EQ(error.code, dos::kPathNotFound);
    EXPECT_EQ(error.op, FileOp::kCreate);
    EXPECT_EQ(error.name, drive + "A.$((");
    EXPECT_EQ(ErrorOf([&] { files_.CreateWorkFile(drive + "A.$(("); }).code,
              dos::kPathNotFound);
    EXPECT_EQ(ErrorOf([&] { files_.OpenRead(drive + "\\x"); }).code, dos::kPathNotFound);
    EXPECT_EQ(ErrorOf([&] { files_.LockFolder(drive); }).code, dos::kPathNotFound);
    EXPECT_TRUE(files_.FindAll(drive + "*.*").empty());
    EXPECT_EQ(files_.FolderFree(drive), -1);
    EXPECT_EQ(files_.EraseFiles(drive + "*.$((").message, "Invalid drive");
    EXPECT_EQ(files_.CopyFile(drive + "SORT.1", "SORT.1", {}).message, "Invalid drive");
    EXPECT_EQ(files_.CopyFile("SRC", drive + "SORT.1", {}).message, "Invalid drive");
  }
  // A refused drive must not fall back to the current folder, where an A.$(( or a SORT.1 would now
  // show beside SRC.
  EXPECT_EQ(CurrentNames(), std::vector<std::string>{"SRC"});

  // Numbers run from 1 for A, so E is 'E' - 'A' + 1 = 5, and 27 is one more than Z's 26. Both give
  // -1, which no amount of free space can be.
  EXPECT_EQ(files_.DiskFree(5), -1);   // E
  EXPECT_EQ(files_.DiskFree(27), -1);  // beyond Z
  for (int drive : {0, 3, 4}) {        // current, C, D
    SCOPED_TRACE(drive);
    EXPECT_GT(files_.DiskFree(drive), 0);
  }
}

TEST_F(PosixFileSystemTest, FolderFreeNamesTheFolderByItsPrefix) {
  fs::create_directory("sub");
  for (const std::string& prefix : std::vector<std::string>
       {"", "C:", "d:", "sub/", "SUB\\", (temp_.path() / "sub").string() + "/"}) {
    SCOPED_TRACE(prefix);
    EXPECT_GT(files_.FolderFree(prefix), 0);
  }
  for (std::string prefix : {"nodir/", "/no/such/folder/", "E:"}) {
    SCOPED_TRACE(prefix);
    EXPECT_EQ(files_.FolderFree(prefix), -1);
  }
}

TEST_F(PosixFileSystemTest, TheDefaultDrivesComeFromTheEnvironment) {
  // The variables are set before files is constructed, so a constructor that reads them once sees
  // them. R is cleared so that a value inherited from outside cannot give it a directory; its
  // number is 'R' - 'A' + 1 = 18.
  setenv("VORD_DRIVE_Q", drive_d_.c_str(), 1);
  unsetenv("VORD_DRIVE_R");
  PosixFileSystem files;
  auto stream = files.Create("q:env");
  stream->Close();
  EXPECT_TRUE(TempDir::Exists(drive_d_ / "ENV"));
  EXPECT_EQ(files.DiskFree('R' - 'A' + 1), -1);
  unsetenv("VORD_DRIVE_Q");
}

TEST_F(PosixFileSystemTest, FailuresCarryTheirDosCode) {
  // The path is that of the file at fault, not always the first argument: a rename onto OTHER
  // reports other, the file in the way, while a rename of a missing file reports the source. Names
  // found in another case appear as stored, so DIR gives dir.
  struct Row {
    const char* what;
    std::function<void()> action;
    int code;
    FileOp op;
    const char* path;  // in the current folder, as the system names the file
  };
  TempDir::WriteFile("here", "x");
  TempDir::WriteFile("other", "y");
  fs::create_directory("dir");
  const Row rows[] = {
      {"open a missing file", [&] { files_.OpenRead("missing"); }, dos::kFileNotFound,
       FileOp::kOpenRead, "missing"},
      {"open in a missing directory", [&] { files_.OpenRead("nodir\\x"); }, dos::kPathNotFound,
       FileOp::kOpenRead, "nodir/x"},
      {"create below a file", [&] { files_.Create("HERE\\x"); }, dos::kPathNotFound,
       FileOp::kCreate, "here/x"},
      {"append to a missing file", [&] { files_.Append("missing"); }, dos::kFileNotFound,
       FileOp::kAppend, "missing"},
      {"open a directory", [&] { files_.OpenRead("DIR"); }, dos::kAccessDenied,
       FileOp::kOpenRead, "dir"},
      {"delete a missing file", [&] { files_.Delete("missing"); }, dos::kFileNotFound,
       FileOp::kDelete, "missing"},
      {"rename a missing file", [&] { files_.Rename("missing", "new"); }, dos::kFileNotFound,
       FileOp::kRename, "missing"},
      {"rename onto another case", [&] { files_.Rename("here", "OTHER"); }, dos::kAccessDenied,
       FileOp::kRename, "other"},
      {"rename onto itself", [&] { files_.Rename("here", "HERE"); }, dos::kAccessDenied,
       FileOp::kRename, "here"},
      {"read-write a missing file", [&] { files_.OpenReadWrite("vord.exe"); },
       dos::kFileNotFound, FileOp::kOpenReadWrite, "vord.exe"},
      {"create over a directory", [&] { files_.Create("DIR"); }, dos::kAccessDenied,
       FileOp::kCreate, "dir"},
      {"create a work file over a directory", [&] { files_.CreateWorkFile("dir"); },
       dos::kAccessDenied, FileOp::kCreate, "dir"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    RunError error = ErrorOf(row.action);
    EXPECT_EQ(error.code, row.code);
    EXPECT_EQ(error.op, row.op);
    EXPECT_FALSE(error.detail.empty());
    EXPECT_EQ(error.path, temp_.File(row.path));
  }
  // POSIX rename replaces an existing target without complaint, so a plain call for the row that
  // renames here onto OTHER would have left x in other.
  EXPECT_EQ(TempDir::ReadFile("here"), "x");
  EXPECT_EQ(TempDir::ReadFile("other"), "y");
}

TEST_F(PosixFileSystemTest, AReadOnlyFileIsAccessDeniedEvenForRoot) {
  TempDir::WriteFile("VORD.EXE", "image");
  TempDir::MakeReadOnly("VORD.EXE");
  for (auto action : std::initializer_list<std::function<void()>>{
           [&] { files_.OpenReadWrite("vord.exe"); },
           [&] { files_.Create("vord.exe"); },
           [&] { files_.CreateWorkFile("vord.exe"); },
           [&] { files_.Append("vord.exe"); },
           [&] { files_.Delete("vord.exe"); },
       }) {
    EXPECT_EQ(ErrorOf(action).code, dos::kAccessDenied);
  }
  EXPECT_EQ(ReadAll("vord.exe"), "image");  // reading is allowed
  EXPECT_EQ(TempDir::ReadFile("VORD.EXE"), "image");
}

// Read-only means no write permission bit at all, whoever the bits are for:
// a write bit for the group or for others alone leaves the file writable.
TEST_F(PosixFileSystemTest, ReadOnlyMeansNoWriteBitAtAll) {
  // Root may write any file the kernel's way; the refusals are the program's.
  if (geteuid() != 0) GTEST_SKIP() << "needs root, whom the kernel lets write every mode";
  struct Operation {
    const char* what;
    std::function<void()> action;
  };
  const Operation operations[] = {
      {"open for writing", [&] { files_.OpenReadWrite("vord.exe")->Close(); }},
      {"delete", [&] { files_.Delete("vord.exe"); }},
      {"create", [&] { files_.Create("vord.exe")->Close(); }},
  };
  // Of these modes 0444 alone has none of the bits in 0222. 0464 and 0020 let the group write but
  // not the owner, so a check of the owner's bit would wrongly refuse them.
  for (mode_t mode : {0444, 0644, 0464, 0020}) {
    const bool read_only = mode == 0444;
    for (const Operation& operation : operations) {
      char tag[64];
      std::snprintf(tag, sizeof tag, "mode %04o, %s", static_cast<unsigned>(mode), operation.what);
      SCOPED_TRACE(tag);
      // Delete removes the file and create empties it, so a new one is made for each operation.
      // chmod then sets the exact mode, which the umask does not touch.
      TempDir::WriteFile("VORD.EXE", "image");
      ASSERT_EQ(chmod("VORD.EXE", mode), 0);
      if (read_only) {
        EXPECT_EQ(ErrorOf(operation.action).code, dos::kAccessDenied);
        EXPECT_EQ(TempDir::ReadFile("VORD.EXE"), "image");
      } else {
        EXPECT_NO_THROW(operation.action());
      }
      // After a successful delete the file is already gone; fs::remove then returns false and does
      // not throw.
      fs::remove("VORD.EXE");
    }
  }
}

TEST_F(PosixFileSystemTest, RenameMovesTheFileAndRefusesAnExistingName) {
  TempDir::WriteFile("SORT.1", "result");
  files_.Rename("sort.1", "TEMP.$((");
  EXPECT_EQ(CurrentNames(), std::vector<std::string>{"TEMP.$(("});
  TempDir::WriteFile("SORT.1", "next");
  // An existing name counts in any case: temp.$(( meets TEMP.$(( and is refused. POSIX rename by
  // itself would have created temp.$(( beside it.
  EXPECT_EQ(ErrorOf([&] { files_.Rename("SORT.1", "temp.$(("); }).code, dos::kAccessDenied);
  EXPECT_EQ(TempDir::ReadFile("TEMP.$(("), "result");
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "next");
}

TEST_F(PosixFileSystemTest, ByteFileReadsAndOverwritesTheStartWithoutShortening) {
  TempDir::WriteFile("vord.exe", "0123456789");
  auto file = files_.OpenReadWrite("VORD.EXE");
  char buffer[64];
  ASSERT_EQ(file->ReadStart(buffer, 4), 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // A second ReadStart begins at offset 0 again: given room for 64 bytes it returns all 10, not
  // the 6 that followed the first read.
  ASSERT_EQ(file->ReadStart(buffer, sizeof buffer), 10u);
  // Two bytes replace the first two and the other eight stay, so the length remains 10. Truncating
  // on open or on write would leave just ab.
  file->WriteStart("ab", 2);
  file->Close();
  EXPECT_EQ(TempDir::ReadFile("vord.exe"), "ab23456789");
}

TEST_F(PosixFileSystemTest, AFullDiskIsADiskWriteError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // /dev/full can be opened but fails writes with ENOSPC, so the error arises in Write and not in
  // Append.
  auto stream = files_.Append("C:\\dev\\full");
  RunError error = ErrorOf([&] { stream->Write("x", 1); });
  EXPECT_EQ(error.code, dos::kDiskWriteError);
  EXPECT_EQ(error.op, FileOp::kWrite);
  EXPECT_EQ(error.name, "C:\\dev\\full");
}

TEST(DosCodeFromErrno, MapsSystemErrorsToDosCodes) {
  // The expected codes are plain numbers, so the table does not move with the dos constants. The
  // operation counts as well as the error: EIO is 100 for a read but 101 for a write.
  struct Row {
    int error;
    FileOp op;
    int code;
  };
  const Row rows[] = {
      {ENOENT, FileOp::kOpenRead, 2},  {ENOTDIR, FileOp::kCreate, 3},
      {EMFILE, FileOp::kOpenRead, 4},  {ENFILE, FileOp::kCreate, 4},
      {EACCES, FileOp::kCreate, 5},    {EPERM, FileOp::kDelete, 5},
      {EROFS, FileOp::kCreate, 5},     {EISDIR, FileOp::kOpenRead, 5},
      {EEXIST, FileOp::kRename, 5},    {EBADF, FileOp::kRead, 6},
      {EIO, FileOp::kRead, 100},       {EIO, FileOp::kWrite, 101},
      {ENOSPC, FileOp::kWrite, 101},   {EDQUOT, FileOp::kClose, 101},
      {EFBIG, FileOp::kWrite, 101},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(strerror(row.error)) + " op " +
                 std::to_string(static_cast<int>(row.op)));
    EXPECT_EQ(DosCodeFromErrno(row.error, row.op), row.code);
  }
}

// A wildcard finds ordinary files alone, as the DOS attribute mask 32 did; a
// name finds its file, hidden or a pipe too, but never a folder.
TEST_F(PosixFileSystemTest, FindFirstSeesOrdinaryFilesOrTheFileNamedWithTheirSize) {
  // DIR.$((, .hidden.$(( and the pipe all match the pattern by name. The first two also sort
  // before b.$(( in byte order, so a search that let them through could return one of them first.
  fs::create_directory("DIR.$((");
  ASSERT_EQ(mkfifo("pipe.$((", 0600), 0);
  TempDir::WriteFile(".hidden.$((", "h");
  TempDir::WriteFile("b.$((", "12345");
  TempDir::WriteFile("other.txt", "o");
  TempDir::WriteFile(drive_d_ / "a.$((", "");

  DirEntry entry;
  ASSERT_TRUE(files_.FindFirst("*.$((", &entry));
  EXPECT_EQ(entry.name, "b.$((");
  EXPECT_EQ(entry.size, 5);
  ASSERT_TRUE(files_.FindFirst("D:*.$((", &entry));
  EXPECT_EQ(entry.name, "a.$((");
  EXPECT_EQ(entry.size, 0);
  EXPECT_TRUE(files_.FindFirst("OTHER.TXT", &entry));
  EXPECT_TRUE(files_.FindFirst("*.*", &entry));
  EXPECT_FALSE(files_.FindFirst("dir.$((", &entry));
  EXPECT_TRUE(files_.FindFirst(".HIDDEN.$((", &entry));
  EXPECT_EQ(entry.name, ".hidden.$((");
  EXPECT_TRUE(files_.FindFirst("PIPE.$((", &entry));
  ASSERT_EQ(files_.FindAll("*.$((").size(), 1u) << "b.$(( alone";
  EXPECT_FALSE(files_.FindFirst("*.1", &entry));
  // A search in a missing folder finds nothing and does not throw, unlike OpenRead, which reports
  // kPathNotFound for such a path.
  EXPECT_FALSE(files_.FindFirst("nodir\\*.*", &entry));
}

TEST_F(PosixFileSystemTest, FindFirstGivesSizesBeyondFourGigabytes) {
  TempDir::WriteFile("big.txt", "");
  // Cut to 32 bits, 5,000,000,000 would come out as 705,032,704, so the size must stay in 64 bits
  // all the way to the entry.
  fs::resize_file("big.txt", 5'000'000'000);  // sparse: takes no room
  DirEntry entry;
  ASSERT_TRUE(files_.FindFirst("BIG.TXT", &entry));
  EXPECT_EQ(entry.size, 5'000'000'000);
}

TEST_F(PosixFileSystemTest, IsSameFileComparesTheFileOnDisk) {
  TempDir::WriteFile("SORT.1", "s");
  TempDir::WriteFile("input.txt", "i");
  // A hard link gives one file a second name in another folder, so comparing paths could not show
  // that they are the same. A wildcard stands for the file it finds: *.1 is SORT.1, and D:*.$(( is
  // the link.
  fs::create_hard_link("SORT.1", drive_d_ / "LINK.$((");
  EXPECT_TRUE(files_.IsSameFile("sort.1", "C:SORT.1"));
  EXPECT_TRUE(files_.IsSameFile("*.1", "sort.1"));
  EXPECT_TRUE(files_.IsSameFile("D:*.$((", "sort.1"));
  EXPECT_FALSE(files_.IsSameFile("input.txt", "sort.1"));
  EXPECT_FALSE(files_.IsSameFile("sort.1", "missing"));
}

TEST_F(PosixFileSystemTest, TheFaultWrapperFailsChosenOperationsAndRecordsWhatWasDone) {
  testing::FaultyFileSystem faulty(files_);
  // Rules match names in any case, and for a rename this one matches the new name: TEMP.$((
  // catches SORT.1 going to temp.$((.
  faulty.FailOn(FileOp::kRename, "TEMP.$((", dos::kAccessDenied);
  faulty.FailOn(FileOp::kOpenRead, "*.TXT", dos::kTooManyOpenFiles);
  faulty.FailCommand("copy", "Insufficient disk space");
  faulty.SetDiskFree(4, 1000);
  TempDir::WriteFile("SORT.1", "s");

  auto a = faulty.OpenRead("sort.1");
  auto b = faulty.Create("d:a.$((");
  b->Close();
  auto c = faulty.Append("D:A.$((");
  // a and c are open here. b was closed before c was opened; had it stayed open, the maximum below
  // would be 3.
  EXPECT_EQ(faulty.open_files(), 2);
  a.reset();  // destroyed without Close: no longer open
  c->Close();
  EXPECT_EQ(faulty.open_files(), 0);
  EXPECT_EQ(faulty.max_open_files(), 2);

  EXPECT_EQ(ErrorOf([&] { faulty.Rename("SORT.1", "temp.$(("); }).code, dos::kAccessDenied);
  EXPECT_EQ(ErrorOf([&] { faulty.OpenRead("in.txt"); }).code, dos::kTooManyOpenFiles);
  EXPECT_EQ(faulty.CopyFile("SORT.1", "D:SORT.1", {}).message, "Insufficient disk space");
  EXPECT_EQ(faulty.DiskFree(4), 1000);
  EXPECT_TRUE(TempDir::Exists("SORT.1"));
  EXPECT_FALSE(TempDir::Exists(drive_d_ / "SORT.1"));

  using Call = testing::FaultyFileSystem::Call;
  // The log keeps names as typed, in call order, and includes calls that failed. Destroying a
  // without Close still counts as a Close of sort.1, and the two names of a rename or copy are
  // joined by >.
  EXPECT_EQ(faulty.calls(), (std::vector<Call>{{"OpenRead", "sort.1"},
                                               {"Create", "d:a.$(("},
                                               {"Close", "d:a.$(("},
                                               {"Append", "D:A.$(("},
                                               {"Close", "sort.1"},
                                               {"Close", "D:A.$(("},
                                               {"Rename", "SORT.1>temp.$(("},
                                               {"OpenRead", "in.txt"},
                                               {"Copy", "SORT.1>D:SORT.1"},
                                               {"DiskFree", "4"}}));
  EXPECT_TRUE(faulty.Did("Create", "*a.$(("));
  EXPECT_FALSE(faulty.Did("Delete"));
}

TEST_F(PosixFileSystemTest, FindAllListsOrdinaryMatchesInByteOrder) {
  for (const char* name : {"b.$((", "B.$((", "a.$((", "@.$((", "SORT.1", ".h.$(("}) {
    TempDir::WriteFile(name, name);
  }
  fs::create_directory("dir.$((");
  std::vector<std::string> names;
  for (const DirEntry& entry : files_.FindAll("*.$((")) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.size, static_cast<int64_t>(entry.name.size()));
  }
  // Byte order puts @ (0x40) before B (0x42), and both before a (0x61). The wildcard leaves out
  // the dot file and the folder, though both names end in .$((.
  EXPECT_EQ(names, (std::vector<std::string>{"@.$((", "B.$((", "a.$((", "b.$(("}));
  EXPECT_TRUE(files_.FindAll("nodir\\*.*").empty());
  EXPECT_TRUE(files_.FindAll("*.txt").empty());
}

TEST_F(PosixFileSystemTest, AFolderThatCannotBeReadIsAnErrorNotAnEmptyResult) {
  TempDir::WriteFile("WORDS.TXT", "w");
  RunError error{0, FileOp::kOpenRead, "", ""};
  {
    // No descriptor left: the folder cannot be opened for reading.
    rlimit saved;
    getrlimit(RLIMIT_NOFILE, &saved);
    // open returns the lowest free descriptor number, so every number below lowest is taken. With
    // the limit set to lowest no new descriptor can be had, and opening the folder fails with
    // EMFILE.
    int lowest = open("/dev/null", O_RDONLY);
    close(lowest);
    rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(lowest);
    setrlimit(RLIMIT_NOFILE, &limit);
    // The outcomes are stored under the limit and compared once it is restored, when files can be
    // opened again. Had the unreadable folder passed for an empty one, the search would return an
    // empty list and erase would say File not found.
    error = ErrorOf([&] { files_.FindAll("*.txt"); });
    DirEntry entry;
    RunError first = ErrorOf([&] { files_.FindFirst("*.txt", &entry); });
    CommandResult erase = files_.EraseFiles("*.txt");
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(first.code, dos::kTooManyOpenFiles);
    EXPECT_EQ(erase.message, "Too many open files");
  }
  EXPECT_EQ(error.code, dos::kTooManyOpenFiles);
  EXPECT_EQ(error.op, FileOp::kFindFirst);
  EXPECT_EQ(error.name, "*.txt");
  EXPECT_TRUE(TempDir::Exists("WORDS.TXT"));
}

TEST_F(PosixFileSystemTest, TheFaultWrapperFailsWorkFilesSearchesAndLocks) {
  testing::FaultyFileSystem faulty(files_);
  // Work files on drive D take 4 bytes and then fail, so appending 6 must throw and still leave
  // the first 4 readable.
  faulty.FailWriteAfter("D:*.$((", 4);
  faulty.FailOn(FileOp::kCreate, "*B.$((", dos::kTooManyOpenFiles);
  // A rule with kFileNotFound turns a search into an empty result, even though IN.TXT is there,
  // while kDiskReadError comes out as an exception.
  faulty.FailOn(FileOp::kFindFirst, "*.TXT", dos::kFileNotFound);
  faulty.FailOn(FileOp::kFindFirst, "*.1", dos::kDiskReadError);
  faulty.LockedElsewhere("D:");
  faulty.SetFolderFree("d:", 77);
  TempDir::WriteFile("IN.TXT", "i");
  TempDir::WriteFile("SORT.1", "s");

  auto file = faulty.CreateWorkFile("D:A.$((");
  EXPECT_EQ(faulty.open_files(), 1);
  RunError full = ErrorOf([&] { file->Append("123456", 6); });
  EXPECT_EQ(full.code, dos::kDiskWriteError);
  char buffer[8];
  EXPECT_EQ(file->ReadAt(0, buffer, sizeof buffer), 4u);  // what fitted was written
  file->Close();
  EXPECT_EQ(faulty.open_files(), 0);
  EXPECT_EQ(ErrorOf([&] { faulty.CreateWorkFile("D:B.$(("); }).code, dos::kTooManyOpenFiles);

  EXPECT_TRUE(faulty.FindAll("*.txt").empty());
  EXPECT_EQ(ErrorOf([&] { faulty.FindAll("SORT.1"); }).code, dos::kDiskReadError);
  EXPECT_FALSE(faulty.LockFolder("d:"));
  EXPECT_TRUE(faulty.LockFolder(""));
  EXPECT_EQ(faulty.FolderFree("D:"), 77);
  EXPECT_TRUE(faulty.Did("LockFolder", "d:"));
  EXPECT_TRUE(faulty.Did("FindAll", "SORT.1"));
}

// Lowers the file size limit for one test; writes beyond it fail with EFBIG
// (PosixFileSystem ignores SIGXFSZ).
class FileSizeLimit {
 public:
  // Lowers the soft limit and leaves the hard one alone, so an unprivileged process may raise it
  // again in the destructor. The limit holds for the whole process, so a larger file must be
  // written before this object exists.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_;
};

TEST_F(PosixFileSystemTest, WritesBeyondTheFileSizeLimitAreADiskWriteError) {
  TempDir::WriteFile("BIG", std::string(1 << 20, 'b'));
  TempDir::WriteFile("TARGET", "kept");
  // BIG, at 1 MiB, is already written here; from now on a write past 65,536 bytes fails. limit is
  // declared before stream, so stream is destroyed first, still under the limit.
  FileSizeLimit limit(64 * 1024);

  CommandResult full = files_.CopyFile("big", "target", {});
  EXPECT_EQ(full.message, "Insufficient disk space");
  EXPECT_EQ(full.code, 101);
  EXPECT_EQ(TempDir::ReadFile("TARGET"), "kept");
  EXPECT_EQ(CurrentNames(), (std::vector<std::string>{"BIG", "TARGET"}));

  auto stream = files_.Create("out");
  std::string block(100 * 1024, 'o');
  // The block of 102,400 bytes crosses the limit, so the system may first write a part and return
  // a short count. Write must go on to the error and not take that count for success.
  RunError error = ErrorOf([&] { stream->Write(block.data(), block.size()); });
  EXPECT_EQ(error.code, dos::kDiskWriteError);
  EXPECT_EQ(error.op, FileOp::kWrite);
}

}  // namespace
}  // namespace vord
