#pragma once

// Fakes and image builders shared by the installer's unit tests.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <map>
#include <stdexcept>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/installer_state.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/program.h"
#include "support/scripted_keys.h"
#include "support/unexpected_file_system.h"

namespace vord::installer::testing {

using vord::testing::ScriptedKeys;

// One file of bytes kept in memory.
struct MemoryFile {
  std::vector<uint8_t> bytes;
  bool read_only = false;
  int writes = 0;  // calls of WriteStart
  int closes = 0;
  std::function<void()> on_read = nullptr;  // runs at each ReadStart, when set
};

// A file system holding a few files of bytes in memory, each under its own
// name, as a folder on a disk that tells case apart. Only OpenReadWrite and
// FindAll are served; the open fails as the real layer does (2 for a missing
// file, 5 for a read-only one), and SystemPath gives a file's name as held.
// Names are matched without regard to case, and patterns hold no wildcards.
// Every other operation fails the test by throwing.
class MemoryFileSystem : public vord::testing::UnexpectedFileSystem {
 public:
  MemoryFile& Add(std::string name, std::vector<uint8_t> bytes) {
    MemoryFile& file = files_[name];
    file.bytes = std::move(bytes);
    return file;
  }
  // The first file, in byte order of the names, that `name` matches.
  MemoryFile* Find(std::string_view name) {
    for (auto& [own_name, file] : files_) {
      if (Fold(own_name) == Fold(name)) return &file;
    }
    return nullptr;
  }
  int opens() const { return opens_; }

  std::unique_ptr<ByteFile> OpenReadWrite(std::string_view name) override {
    ++opens_;
    MemoryFile* file = Find(name);
    if (file == nullptr) {
      throw RunError{dos::kFileNotFound, FileOp::kOpenReadWrite, std::string(name), "missing"};
    }
    if (file->read_only) {
      throw RunError{dos::kAccessDenied, FileOp::kOpenReadWrite, std::string(name), "read-only"};
    }
    return std::make_unique<Handle>(*file);
  }

  std::vector<DirEntry> FindAll(std::string_view pattern) override {
    std::vector<DirEntry> found;
    for (const auto& [name, file] : files_) {
      if (Fold(name) == Fold(pattern)) {
        found.push_back({name, static_cast<int64_t>(file.bytes.size())});
      }
    }
    return found;
  }
  // A folder in memory has no path: a file is named as it is held.
  std::string SystemPath(std::string_view name) override {
    if (files_.count(std::string(name)) != 0) return std::string(name);
    for (const auto& [own_name, file] : files_) {
      if (Fold(own_name) == Fold(name)) return own_name;
    }
    return std::string(name);
  }

 private:
  class Handle : public ByteFile {
   public:
    explicit Handle(MemoryFile& file) : file_(file) {}
    size_t ReadStart(char* data, size_t size) override {
      if (file_.on_read) file_.on_read();
      const size_t n = std::min(size, file_.bytes.size());
      std::copy_n(file_.bytes.begin(), n, data);
      return n;
    }
    void WriteStart(const char* data, size_t size) override {
      ++file_.writes;
      if (file_.bytes.size() < size) file_.bytes.resize(size);
      std::copy_n(data, size, file_.bytes.begin());
    }
    void Close() override { ++file_.closes; }

   private:
    MemoryFile& file_;
  };

  static std::string Fold(std::string_view name) {
    std::string folded(name);
    for (char& ch : folded) {
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return folded;
  }

  std::map<std::string, MemoryFile> files_;
  int opens_ = 0;
};

// Filler for synthetic images: a repeating pattern that holds neither a
// language record nor a table marker.
inline std::vector<uint8_t> Filler(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(0xF0 + i % 7);
  return bytes;
}

inline void Place(std::vector<uint8_t>& bytes, size_t at, std::initializer_list<uint8_t> run) {
  std::copy(run.begin(), run.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Places a table as VORD.EXE holds it, with the byte for code 130 (the
// marker's first byte) at index `marker`: each code's byte is the code itself
// for the codes that fit in `bytes`.
inline void PlaceTable(std::vector<uint8_t>& bytes, size_t marker) {
  for (int code = 0; code < 256; ++code) {
    const size_t at = marker + static_cast<size_t>(code) - 130;
    if (at < bytes.size()) bytes[at] = static_cast<uint8_t>(code);
  }
}

// The opening screen's rows above the "Selection ? " prompt.
inline const std::vector<std::string> kMenu = {
    "Language install program for VORD.EXE, version 2.00.",
    "",
    "This program changes the default language.",
    "",
    "Usage: INSTALL CURRENTLANGUAGE NEWLANGUAGE",
    "",
    "",
    "",
    "    Menu :  1  Install default language.",
    "            2  Install additional characters.",
    "            0  Quit.",
    "",
};

}  // namespace vord::installer::testing
