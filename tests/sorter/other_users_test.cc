// The built VORD-S as scripts and other users meet it: a slow input and the
// signals that end it, the stderr line of every failure, hidden inputs, and
// a run of a user who is not root through a link of root's.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/process.h"
#include "tests/sorter/sorter_fixture.h"
#include "support/temp_dir.h"

namespace vord::testing {
namespace {

namespace fs = std::filesystem;

// The last line of a text, without its line end.
std::string LastLine(const std::string& text) {
  std::string body = text;
  if (!body.empty() && body.back() == '\n') body.pop_back();
  const size_t start = body.rfind('\n');
  return start == std::string::npos ? body : body.substr(start + 1);
}

// Waits until `condition` holds, up to `bound`; true when it does. The bound
// is generous: it is there for what never happens, not to time what does on
// a loaded machine.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::seconds bound = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits until `run` has ended, up to `bound`, and kills it outright after
// that. True when it ended by itself. The bound is generous: it is there for
// a run that never ends, not to time one on a loaded machine.
bool EndsWithin(ChildProcess& run, std::chrono::seconds bound, ProcessResult* result) {
  std::atomic<bool> ended = false;
  std::atomic<bool> killed = false;
  std::thread guard([&, pid = run.pid()] {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!ended) {
      killed = true;
      kill(pid, SIGKILL);
    }
  });
  *result = run.Wait();
  ended = true;
  guard.join();
  return !killed;
}

class OtherUsersTest : public ::testing::Test {
 protected:
  OtherUsersTest() { fs::create_directory("ramdisk"); }
  std::string DriveD() const { return "VORD_DRIVE_D=" + (dir.path() / "ramdisk").string(); }
  TempDir dir;
};

// A slow input (a pipe whose writer stalls) holds the run in a read; every
// signal that ends a busy run ends that wait as well, and the run removes
// its work files on its way out.
TEST_F(OtherUsersTest, ASignalEndsAReadThatWaitsForASlowInput) {
  ASSERT_EQ(mkfifo("IN.TXT", 0600), 0);
  struct Row {
    const char* what;
    int signal;
    int code;
    const char* err;  // the line on stderr that says why
  };
  const Row rows[] = {
      {"SIGTERM", SIGTERM, 128 + SIGTERM, "VORD-S: ended by SIGTERM\n"},
      {"SIGHUP", SIGHUP, 128 + SIGHUP, "VORD-S: ended by SIGHUP (the terminal was closed)\n"},
      {"SIGPIPE", SIGPIPE, 128 + SIGPIPE,
       "VORD-S: ended by SIGPIPE (the reader of its output went away)\n"},
      {"SIGINT, the break key", SIGINT, 255, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The writer's end, held open by the test: the input never ends.
    const int writer = open("IN.TXT", O_RDWR);
    ASSERT_GE(writer, 0);
    const std::string words = "ab ba bb ca\r\n";
    ASSERT_EQ(write(writer, words.data(), words.size()), static_cast<ssize_t>(words.size()));
    ChildProcess run({VORD_S_PATH, "IN.TXT", "3", "D:"}, "", {DriveD()});
    // Until the run has made its spill files and waits for more input.
    ASSERT_TRUE(WaitUntil([] { return TempDir::Exists("ramdisk/Z.$(("); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(run.pid(), row.signal);
    ProcessResult result;
    EXPECT_TRUE(EndsWithin(run, std::chrono::seconds(60), &result)) << "the signal was ignored";
    close(writer);
    EXPECT_EQ(result.code, row.code) << result.out << result.err;
    EXPECT_EQ(result.err, row.err);
    // The result, on the buffer drive, stays as far as it was written.
    EXPECT_EQ(TempDir::Names("ramdisk"), std::vector<std::string>{"SORT.1"})
        << "no work file left";
    EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"IN.TXT", "ramdisk"}));
    if (row.signal == SIGINT) {
      EXPECT_NE(result.out.find("^C"), std::string::npos) << result.out;
    }
  }
}

// A run that reads a text without a line end (/dev/zero: the rest of a line
// over 255 characters is skipped without a word, and so without a write to
// the screen) or waits to open its input (a pipe that no program writes)
// still sees every signal that ends it, and removes its work files.
TEST_F(OtherUsersTest, ASignalEndsARunThatReadsNoLineEndOrWaitsToOpenItsInput) {
  ASSERT_EQ(mkfifo("PIPE", 0600), 0);
  struct Row {
    const char* what;
    const char* input;
    int signal;
    int code;
  };
  const Row rows[] = {
      {"SIGTERM in a line without end", "/dev/zero", SIGTERM, 128 + SIGTERM},
      {"SIGINT in a line without end", "/dev/zero", SIGINT, 255},
      {"SIGHUP in a line without end", "/dev/zero", SIGHUP, 128 + SIGHUP},
      {"SIGTERM in the open of a pipe without a writer", "PIPE", SIGTERM, 128 + SIGTERM},
      {"SIGINT in the open of a pipe without a writer", "PIPE", SIGINT, 255},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ChildProcess run({VORD_S_PATH, row.input, "38", "D:"}, "", {DriveD()});
    // Until the run reads, or waits in the open (where no file is made yet).
    const bool reads = std::string(row.input) == "/dev/zero";
    const std::string wchan = "/proc/" + std::to_string(run.pid()) + "/wchan";
    if (reads) {
      ASSERT_TRUE(WaitUntil([] { return TempDir::Exists("ramdisk/Z.$(("); }));
    } else {
      // Where the kernel does not name the wait so, the signal comes a little
      // later: it must end the run however far it got.
      WaitUntil([&] { return TempDir::ReadFile(wchan) == "wait_for_partner"; },
                std::chrono::seconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(run.pid(), row.signal);
    ProcessResult result;
    EXPECT_TRUE(EndsWithin(run, std::chrono::seconds(60), &result)) << "the signal was ignored";
    EXPECT_EQ(result.code, row.code) << result.out << result.err;
    EXPECT_EQ(TempDir::Names("ramdisk"),
              reads ? std::vector<std::string>{"SORT.1"} : std::vector<std::string>{})
        << "no work file left";
    EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"PIPE", "ramdisk"}));
    for (const auto& entry : fs::directory_iterator("ramdisk")) fs::remove(entry.path());
  }
}

// Every exit but 0 ends with its line on stderr, the last one, which names
// what went wrong; the screen is as it was.
TEST_F(OtherUsersTest, EveryFailureEndsWithItsLineOnStderr) {
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  const std::string here = dir.path().string();
  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::string keys;
    int code;
    std::string last_line;
  };
  const Row rows[] = {
      {"a drive that does not exist, the question met by the end of the input",
       {"IN.TXT", "3", "Q:"}, "", 255,
       "VORD-S: drive Q: does not exist: no answer to the free-space question"},
      {"a drive with a path after it", {"IN.TXT", "3", "C:\\tmp\\x"}, "", 1,
       "VORD-S: C:\\tmp\\x: not a drive or a folder"},
      {"an input not found", {"NONE.TXT", "3"}, "", 1, "VORD-S: " + here + "/NONE.TXT: not found"},
      {"an error in depth", {"IN.TXT", "x"}, "", 1, "VORD-S: x: error in depth"},
      {"N at the question", {"IN.TXT", "3", "Q:"}, "n", 1,
       "VORD-S: " + here + "/IN.TXT: less free space on drive Q: than 1.15 times its size"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> argv = {VORD_S_PATH};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    const ProcessResult result = RunProcess(argv, row.keys);
    EXPECT_EQ(result.code, row.code) << result.out;
    EXPECT_EQ(LastLine(result.err), row.last_line);
    EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"IN.TXT", "ramdisk"}));
  }
}

// An input is found by its name, whatever that begins with.
TEST_F(OtherUsersTest, AHiddenInputIsFound) {
  TempDir::WriteFile(".notes.txt", "ba bb ab\r\n");
  const ProcessResult result = RunProcess({VORD_S_PATH, ".notes.txt", "2"});
  EXPECT_EQ(result.code, 0) << result.out << result.err;
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "ab\r\nba \r\nbb \r\n");
}

// A user who is not root reaches a buffer folder through a link that root
// made in a sticky folder of a third user: the kernel would follow it, and so
// does the sorter.
TEST_F(OtherUsersTest, AUserWhoIsNotRootFollowsRootsLinkToABufferFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the users' folders";
  constexpr uid_t kUser = 65534;  // the user who runs the sorter
  constexpr uid_t kThird = 65533;  // the owner of the shared folder
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  fs::create_directory("work");
  fs::create_directory("buffer");
  fs::create_directory("shared");
  ASSERT_EQ(chown("work", kUser, kUser), 0);
  ASSERT_EQ(chown("buffer", kUser, kUser), 0);
  ASSERT_EQ(chmod("buffer", 0700), 0);
  ASSERT_EQ(chown("shared", kThird, kThird), 0);
  ASSERT_EQ(chmod("shared", 01777), 0);
  fs::create_symlink(dir.path() / "buffer", "shared/buf");  // root's
  TempDir::WriteFile("work/IN.TXT", "ba bb ab\r\n");
  ASSERT_EQ(chown("work/IN.TXT", kUser, kUser), 0);
  fs::current_path("work");
  const ProcessResult result =
      RunProcess({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VORD_S_PATH,
                  "IN.TXT", "2", (dir.path() / "shared/buf").string()});
  fs::current_path(dir.path());
  EXPECT_EQ(result.code, 0) << result.out << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(TempDir::ReadFile("work/SORT.1"), "ab\r\nba \r\nbb \r\n");
  EXPECT_EQ(TempDir::Names("buffer"), std::vector<std::string>{"SORT.1"});
}

// Root's run in a shared sticky buffer folder while another user's run works
// there: root's erase leaves the other run's spill files, whose names are
// then taken, so root's run ends with access denied having touched none of
// them, and the other run goes on to its right result.
TEST_F(OtherUsersTest, RootsRunLeavesTheSpillFilesOfAnotherUsersLiveRun) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  constexpr uid_t kUser = 65534;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  fs::create_directory("shared");
  ASSERT_EQ(chmod("shared", 01777), 0);
  fs::create_directory("theirs");
  ASSERT_EQ(chown("theirs", kUser, kUser), 0);
  ASSERT_EQ(mkfifo("theirs/IN.TXT", 0600), 0);
  ASSERT_EQ(chown("theirs/IN.TXT", kUser, kUser), 0);
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  const std::string shared = (dir.path() / "shared").string();
  // The other user's input: a pipe that the test holds open, so that the run
  // waits for more words with its spill files made.
  int writer = open("theirs/IN.TXT", O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  fs::current_path("theirs");
  ChildProcess theirs({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", VORD_S_PATH,
                       "IN.TXT", "3", shared});
  fs::current_path(dir.path());
  // However the test ends, the other run reads to its end, so that the
  // test's wait for it ends too.
  struct Closer {
    int& fd;
    ~Closer() {
      if (fd >= 0) close(fd);
    }
  } closer{writer};
  ASSERT_TRUE(WaitUntil([] { return TempDir::Exists("shared/Z.$(("); }));
  // Its 27 spill files and its result, which pass 1 writes there.
  const std::vector<std::string> spill_files = TempDir::Names("shared");
  EXPECT_EQ(spill_files.size(), 28u);

  const ProcessResult root = RunProcess({VORD_S_PATH, "IN.TXT", "3", shared});
  EXPECT_EQ(root.code, dos::kAccessDenied) << root.out << root.err;
  EXPECT_EQ(LastLine(root.err), "VORD-S: cannot create work files in " + shared +
                                    ": the name is taken by a file of user 65534");
  EXPECT_EQ(TempDir::Names("shared"), spill_files);
  for (const std::string& name : spill_files) {
    struct stat st;
    ASSERT_EQ(stat(("shared/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kUser) << name;
  }

  const std::string words = "ca ab ba\r\n";
  ASSERT_EQ(write(writer, words.data(), words.size()), static_cast<ssize_t>(words.size()));
  close(std::exchange(writer, -1));
  const ProcessResult result = theirs.Wait();
  EXPECT_EQ(result.code, 0) << result.out << result.err;
  EXPECT_EQ(TempDir::ReadFile("theirs/SORT.1"), "ab\r\nba\r\nca \r\n");
  EXPECT_EQ(TempDir::Names("shared"), std::vector<std::string>{"SORT.1"});
}

// Another user who holds a lock on a shared buffer folder, and has put a file
// there under the name of the running user's lock file, keeps no run out.
TEST_F(OtherUsersTest, AnotherUserCannotKeepARunOutOfASharedFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to lock as another user";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  fs::create_directory("shared");
  ASSERT_EQ(chmod("shared", 01777), 0);
  const std::string planted = "shared/.vord-lock." + std::to_string(geteuid());
  TempDir::WriteFile(planted, "");
  ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
  // The other user's lock on the folder, held until the test ends it.
  ChildProcess locker({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "flock",
                       "-n", "-F", "shared", "sleep", "600"});
  struct Ender {
    pid_t pid;
    ~Ender() { kill(pid, SIGTERM); }
  } ender{locker.pid()};
  struct stat shared;
  ASSERT_EQ(stat("shared", &shared), 0);
  const std::string lock = ":" + std::to_string(shared.st_ino) + " ";
  ASSERT_TRUE(WaitUntil([&] { return TempDir::ReadFile("/proc/locks").find(lock) != std::string::npos; }))
      << "not locked";
  TempDir::WriteFile("IN.TXT", "ba bb ab\r\n");
  const ProcessResult result =
      RunProcess({VORD_S_PATH, "IN.TXT", "3", (dir.path() / "shared").string()});
  EXPECT_EQ(result.code, 0) << result.out << result.err;
  EXPECT_EQ(TempDir::ReadFile("SORT.1"), "ab\r\nba\r\nbb \r\n");
  EXPECT_EQ(TempDir::Names("shared"),
            (std::vector<std::string>{".vord-lock." + std::to_string(geteuid()), "SORT.1"}));
}

// The copy of the result back from a buffer folder on another file system
// reads and writes it; a read that ends before the end of the file (the file
// cut meanwhile, a network file system; here strace makes the second read of
// it return nothing) is a read fault: no "Ready", nothing put in place here,
// and the result stays whole on the buffer drive.
TEST_F(OtherUsersTest, ACopyBackThatEndsEarlyIsAReadFault) {
  if (system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  std::string text;
  for (int i = 0; i < 40000; ++i) text += "wort" + std::to_string(i) + " liste zu ordnen\r\n";
  TempDir::WriteFile("IN.TXT", text);
  const std::string buffer = (dir.path() / "ramdisk").string();
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::vector<std::string> environment = {
      std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0"};
  ASSERT_EQ(RunProcess({VORD_S_PATH, "IN.TXT", "38", buffer}, "", environment).code, 0);
  const std::string expected = TempDir::ReadFile("SORT.1");
  ASSERT_GT(expected.size(), size_t{3} << 17);
  fs::remove("SORT.1");
  // The kernel copy refused, as between two file systems.
  const ProcessResult result = RunProcess(
      {"strace", "-f", "-qq", "-o", "/dev/null", "-P", buffer + "/SORT.1", "-e",
       "inject=copy_file_range:error=EXDEV", "-e", "inject=read:retval=0:when=2", VORD_S_PATH,
       "IN.TXT", "38", buffer},
      "", environment);
  EXPECT_EQ(result.code, dos::kDiskReadError) << result.out << result.err;
  EXPECT_EQ(result.out.find("Ready"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("Runtime error 100 at "), std::string::npos) << result.out;
  EXPECT_EQ(LastLine(result.err), "VORD-S: " + buffer + "/SORT.1: the source ended after 131072 of its " +
                                      std::to_string(expected.size()) + " bytes");
  EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"IN.TXT", "ramdisk"}));
  EXPECT_EQ(TempDir::ReadFile(buffer + "/SORT.1"), expected);
}

// Where holes cannot be punched, SORT.1 becomes TEMP.$(( for a further pass.
// It is made private before it takes that name, never after, and when that
// fails (a file system without Unix modes refuses the chmod) the run ends
// with SORT.1 as pass 1 wrote it and no TEMP.$(( left behind.
TEST_F(OtherUsersTest, TempIsPrivateBeforeItHasItsNameAndNeverOutlivesAFailedStep) {
  if (system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  // One bucket too big for memory, so that a further pass runs.
  std::string text;
  for (int i = 0; i < 150000; ++i) {
    const int n = i * 7919 % 100003;
    text += {'s', static_cast<char>('a' + n % 26), static_cast<char>('a' + n / 26 % 26),
             static_cast<char>('a' + n / 676 % 26), 't', 'e', 'm', ' ', 'w', 'o', 'r', 't', '\r', '\n'};
  }
  TempDir::WriteFile("IN.TXT", text);
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::vector<std::string> environment = {
      std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0"};
  auto run = [&](const std::vector<std::string>& strace) {
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-e", "inject=fallocate:error=EOPNOTSUPP"};
    argv.insert(argv.end(), strace.begin(), strace.end());
    argv.insert(argv.end(), {VORD_S_PATH, "IN.TXT", "3"});
    return RunProcess(argv, "", environment);
  };
  // A clean run: the chmod to 0600 comes before the rename.
  ProcessResult clean = run({"-o", "trace.log", "-e", "trace=fallocate,fchmod,renameat2"});
  ASSERT_EQ(clean.code, 0) << clean.out << clean.err;
  const std::string trace = TempDir::ReadFile("trace.log");
  const size_t chmod = trace.find("fchmod(");
  const size_t rename = trace.find("\"TEMP.$((\"");
  ASSERT_NE(rename, std::string::npos) << "no further pass: " << trace;
  EXPECT_LT(chmod, rename) << trace;
  const std::string expected = TempDir::ReadFile("SORT.1");
  fs::remove("trace.log");
  fs::remove("SORT.1");

  ProcessResult refused = run({"-o", "/dev/null", "-e", "inject=fchmod:error=EPERM"});
  EXPECT_EQ(refused.code, dos::kAccessDenied) << refused.out << refused.err;
  EXPECT_EQ(LastLine(refused.err), "VORD-S: " + dir.path().string() + "/SORT.1: Operation not permitted");
  EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"IN.TXT", "SORT.1", "ramdisk"}));
  // Pass 1's result as it wrote it: every word, not yet in the final order.
  EXPECT_NE(TempDir::ReadFile("SORT.1"), expected);
  EXPECT_EQ(WordsLostOrMadeUp(text, TempDir::ReadFile("SORT.1")), "");
}

// A file is the run's own from the moment it is created: a check right after
// the creation that fails (strace fails the system call) ends the run, and
// the file goes with the others.
TEST_F(OtherUsersTest, AFileIsTheRunsOwnFromItsCreation) {
  if (system("strace -V > /dev/null 2>&1") != 0) GTEST_SKIP() << "needs strace";
  std::string text;
  for (int i = 0; i < 3000; ++i) {
    text += "stem" + std::string(30, static_cast<char>('a' + i % 3)) +
            static_cast<char>('a' + i % 26) + "\r\n";
  }
  TempDir::WriteFile("IN.TXT", text);
  const std::vector<std::string> run = {VORD_S_PATH, "IN.TXT", "38", "D:"};
  // The leak checker of a sanitized build does not work under strace.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::vector<std::string> environment = {
      DriveD(), std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                    ":detect_leaks=0"};
  // Which of the run's looks at files (newfstatat) follows a creation.
  std::vector<std::string> traced = {"strace", "-f", "-qq", "-o", "trace.log", "-e",
                                     "trace=openat,newfstatat"};
  traced.insert(traced.end(), run.begin(), run.end());
  ASSERT_EQ(RunProcess(traced, "", environment).code, 0);
  std::vector<int> checks;
  int looks = 0;
  bool created = false;
  for (const std::string& line : Split(TempDir::ReadFile("trace.log"), "\n")) {
    if (line.find("newfstatat(") != std::string::npos) {
      ++looks;
      if (created) checks.push_back(looks);
      created = false;
    } else if (line.find("O_EXCL") != std::string::npos &&
               line.find("= -1") == std::string::npos) {
      created = true;
    }
  }
  fs::remove("trace.log");
  fs::remove("SORT.1");
  for (const auto& entry : fs::directory_iterator("ramdisk")) fs::remove(entry.path());
  ASSERT_GE(checks.size(), 27u) << "the spill files at least";
  for (int check : checks) {
    SCOPED_TRACE("look " + std::to_string(check) + " fails");
    std::vector<std::string> failing = {
        "strace", "-f", "-qq", "-o", "/dev/null", "-e",
        "inject=newfstatat:error=EIO:when=" + std::to_string(check)};
    failing.insert(failing.end(), run.begin(), run.end());
    const ProcessResult result = RunProcess(failing, "", environment);
    EXPECT_NE(result.code, 0);
    EXPECT_EQ(TempDir::Names(), (std::vector<std::string>{"IN.TXT", "ramdisk"}));
    EXPECT_EQ(TempDir::Names("ramdisk"), std::vector<std::string>{});
    for (const auto& entry : fs::directory_iterator("ramdisk")) fs::remove(entry.path());
  }
}

}  // namespace
}  // namespace vord::testing
