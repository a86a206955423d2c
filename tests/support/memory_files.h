#pragma once

// A file system in memory for the unit tests of the sorter's store and
// finisher: output files and work files only, each kept as its bytes, with a
// model of the space a work file gives back.

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "support/unexpected_file_system.h"

namespace vord::testing {

// Serves Create and CreateWorkFile, under names taken as they are given;
// every other operation fails the test by throwing. A work file remembers,
// byte by byte, what was read and what was given back (Discard), and notes
// each read of a byte given back and each byte given back before it was
// read: a store must never do either.
class MemoryFiles : public UnexpectedFileSystem {
 public:
  // One Discard as the program asked for it, and whether it was accepted.
  struct Discard {
    std::string name;
    int64_t offset;
    int64_t length;
    bool accepted;
  };

  // Makes Discard accept its first `accepted` calls and refuse the rest, as
  // a file system that cannot punch holes (0) or whose first hole, the
  // store's probe, succeeded while the later ones fail (1).
  void AcceptDiscards(int64_t accepted) { discards_left_ = accepted; }

  // The bytes of a file made here; empty for one never made.
  std::string Bytes(std::string_view name) const {
    auto it = files_.find(std::string(name));
    return it != files_.end() ? it->second->data : std::string();
  }
  // The length of the file after each write to it (Write, Append), in order.
  std::vector<size_t> WriteEnds(std::string_view name) const {
    auto it = files_.find(std::string(name));
    return it != files_.end() ? it->second->write_ends : std::vector<size_t>();
  }
  const std::vector<Discard>& discards() const { return discards_; }
  // The Discards of one file since the last ForgetDiscards.
  std::vector<Discard> DiscardsOf(std::string_view name) const {
    std::vector<Discard> found;
    for (const Discard& d : discards_) {
      if (d.name == name) found.push_back(d);
    }
    return found;
  }
  void ForgetDiscards() { discards_.clear(); }
  // What the store did that it must not: "read of given-back bytes NAME at
  // OFFSET", "gave back unread bytes NAME at OFFSET". Empty when it did none.
  const std::vector<std::string>& faults() const { return faults_; }
  // True when every byte of the file from `from` to `to` has been given back.
  bool GivenBack(std::string_view name, int64_t from, int64_t to) const {
    const File& file = *files_.at(std::string(name));
    for (int64_t i = from; i < to; ++i) {
      if (!file.given_back[static_cast<size_t>(i)]) return false;
    }
    return true;
  }

  std::unique_ptr<OutputStream> Create(std::string_view name) override {
    return std::make_unique<Output>(Make(name));
  }
  std::unique_ptr<WorkFile> CreateWorkFile(std::string_view name) override {
    return std::make_unique<Work>(*this, Make(name), std::string(name));
  }


 private:
  struct File {
    std::string data;
    std::vector<bool> read;        // per byte: read since it was written
    std::vector<bool> given_back;  // per byte: in a hole
    std::vector<size_t> write_ends;
  };

  class Output : public OutputStream {
   public:
    explicit Output(File& file) : file_(file) {}
    void Write(const char* data, size_t size) override {
      file_.data.append(data, size);
      file_.write_ends.push_back(file_.data.size());
    }
    void Close() override {}
    FileId Id() const override { return FileId{}; }

   private:
    File& file_;
  };

  class Work : public WorkFile {
   public:
    Work(MemoryFiles& owner, File& file, std::string name)
        : owner_(owner), file_(file), name_(std::move(name)) {}
    void Append(const char* data, size_t size) override {
      file_.data.append(data, size);
      file_.write_ends.push_back(file_.data.size());
      file_.read.resize(file_.data.size(), false);
      file_.given_back.resize(file_.data.size(), false);
    }
    size_t ReadAt(int64_t offset, char* data, size_t size) override {
      const size_t from = static_cast<size_t>(offset);
      if (from >= file_.data.size()) return 0;
      const size_t n = std::min(size, file_.data.size() - from);
      for (size_t i = from; i < from + n; ++i) {
        if (file_.given_back[i]) {
          owner_.faults_.push_back("read of given-back bytes " + name_ + " at " + std::to_string(i));
          break;
        }
      }
      std::fill(file_.read.begin() + static_cast<ptrdiff_t>(from),
                file_.read.begin() + static_cast<ptrdiff_t>(from + n), true);
      std::copy_n(file_.data.data() + from, n, data);
      return n;
    }
    void Truncate(int64_t size) override {
      const size_t keep = std::min(static_cast<size_t>(size), file_.data.size());
      file_.data.resize(keep);
      file_.read.resize(keep);
      file_.given_back.resize(keep);
    }
    bool Discard(int64_t offset, int64_t length) override {
      const bool accepted = owner_.discards_left_ != 0;
      if (owner_.discards_left_ > 0) --owner_.discards_left_;
      owner_.discards_.push_back({name_, offset, length, accepted});
      if (!accepted) return false;
      const size_t from = std::min(static_cast<size_t>(offset), file_.data.size());
      const size_t to = std::min(static_cast<size_t>(offset + length), file_.data.size());
      for (size_t i = from; i < to; ++i) {
        if (!file_.read[i]) {
          owner_.faults_.push_back("gave back unread bytes " + name_ + " at " + std::to_string(i));
          break;
        }
      }
      std::fill(file_.given_back.begin() + static_cast<ptrdiff_t>(from),
                file_.given_back.begin() + static_cast<ptrdiff_t>(to), true);
      return true;
    }
    void Close() override {}
    FileId Id() const override { return FileId{}; }

   private:
    MemoryFiles& owner_;
    File& file_;
    std::string name_;
  };

  File& Make(std::string_view name) {
    auto& file = files_[std::string(name)];
    // A file made anew leaves the old one to the handles still open on it.
    if (file != nullptr) gone_.push_back(std::move(file));
    file = std::make_unique<File>();
    return *file;
  }

  std::map<std::string, std::unique_ptr<File>> files_;
  std::vector<std::unique_ptr<File>> gone_;
  std::vector<Discard> discards_;
  std::vector<std::string> faults_;
  int64_t discards_left_ = -1;  // -1: every Discard is accepted
};

}  // namespace vord::testing
