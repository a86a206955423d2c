#pragma once

// A folder of the fuzz targets' own for the files a sort writes.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace vord::fuzz {

[[noreturn]] inline void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// A temporary folder for the sort's files, removed at the end. It is the
// current folder only while a sort runs, so that the fuzzer's own relative
// paths (its corpus, its artifacts) keep their meaning.
class WorkFolder {
 public:
  WorkFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vord-fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder");
    path_ = pattern;
  }
  ~WorkFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Makes a folder the current one for as long as it lives.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& folder) : back_(open(".", O_RDONLY | O_DIRECTORY)) {
    if (back_ < 0 || chdir(folder.c_str()) != 0) Fail("cannot enter the work folder");
  }
  ~InFolder() {
    if (fchdir(back_) != 0) Fail("cannot return from the work folder");
    close(back_);
  }

 private:
  int back_;
};

}  // namespace vord::fuzz
