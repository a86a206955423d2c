#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/dos_names.h"
#include "platform/file_system.h"
#include "platform/file_system_wrapper.h"
#include "platform/program.h"

namespace vord::testing {

// A FileSystem that forwards to another one, records what the program does
// with it and fails chosen operations as the system would.
//
// Names in the rules are DOS wildcard patterns matched against the whole name
// as the program gives it, without regard to case ("*SORT.1" matches "sort.1"
// and "D:SORT.1"); an empty pattern matches every name.
class FaultyFileSystem : public FileSystemWrapper {
 public:
  // One operation as the program asked for it. `kind` is the operation's name
  // ("OpenRead", "Create", "CreateNew", "CreateWorkFile", "Append",
  // "OpenReadWrite", "Delete", "Rename", "FindAll", "FindFirst", "IsSameFile",
  // "CurrentDirectory", "DiskFree", "FolderFree", "LockFolder", "Erase",
  // "Copy", "Close"); `name` the file name (for Rename "FROM>TO", for Copy
  // "SOURCE>TARGET", for DiskFree the drive number, for FolderFree and
  // LockFolder the prefix).
  struct Call {
    std::string kind;
    std::string name;
    bool operator==(const Call&) const = default;
  };

  explicit FaultyFileSystem(FileSystem& inner) : FileSystemWrapper(inner) {}

  // Makes `op` on a matching name fail with the DOS `code`. For kRename the
  // rule matches the old or the new name; kRead, kWrite and kClose act on the
  // files opened under a matching name (a work file's Truncate is a kWrite).
  // For kFindFirst (FindFirst and FindAll) the codes 2 and 3 make the search
  // find nothing; any other code is thrown, as for a folder that cannot be
  // read. kCreate covers CreateNew and CreateWorkFile, and LockFolder on a
  // matching prefix.
  void FailOn(FileOp op, std::string name_pattern, int code) {
    rules_.push_back({op, std::move(name_pattern), code});
  }
  // Makes writes to a matching file fail with `code` (a full disk by default)
  // once `bytes` bytes have been written to it; the bytes up to that point are
  // written, as on a disk that has just filled up. A file of bytes, which is
  // written from its start each time, has room for its first `bytes` bytes:
  // a write that reaches past them writes those and fails.
  void FailWriteAfter(std::string name_pattern, int64_t bytes,
                      int code = dos::kDiskWriteError) {
    write_limits_.push_back({std::move(name_pattern), bytes, code});
  }
  // Makes the shell command "erase" or "copy" fail with `message` and the
  // DOS `code` without doing anything.
  void FailCommand(std::string command, std::string message, int code = dos::kDiskWriteError) {
    command_messages_[UpperAscii(command)] = {code, std::move(message)};
  }
  // Makes DiskFree report `bytes` for a drive number.
  void SetDiskFree(int drive, int64_t bytes) { disk_free_[drive] = bytes; }
  // Makes FolderFree report `bytes` for a prefix (matched without regard to
  // case).
  void SetFolderFree(std::string prefix, int64_t bytes) {
    folder_free_[UpperAscii(prefix)] = bytes;
  }
  // Makes LockFolder on a matching prefix return false, as when another run
  // holds the folder.
  void LockedElsewhere(std::string prefix_pattern) {
    locked_elsewhere_.push_back(std::move(prefix_pattern));
  }

  // Makes the n-th operation that can fail (1-based; 0 for none) fail with
  // the DOS `code`. Counted are opens, creations, reads, writes, closes,
  // deletions, renames (once per name), searches, folder locks and the shell
  // commands, which report the failure as their result.
  void FailNth(int64_t n, int code = dos::kAccessDenied) {
    fail_nth_ = n;
    fail_nth_code_ = code;
  }
  // The operations counted so far.
  int64_t operations() const { return operations_; }

  const std::vector<Call>& calls() const { return calls_; }
  // True when an operation of this kind was done on a name matching the
  // pattern.
  bool Did(std::string_view kind, std::string_view name_pattern = "") const {
    return std::any_of(calls_.begin(), calls_.end(), [&](const Call& call) {
      return call.kind == kind && Matches(name_pattern, call.name);
    });
  }
  // Files open now, and the most that were open at once.
  int open_files() const { return open_files_; }
  int max_open_files() const { return max_open_files_; }

  // Makes every WorkFile::Discard refuse, as on a file system that cannot
  // punch holes: the bytes stay.
  void RefuseDiscard() { discards_left_ = 0; }
  // Makes WorkFile::Discard give back the first `accepted` ranges asked for
  // and refuse every later one: a file system whose first hole, the
  // sorter's probe, is punched, and whose later holes fail.
  void AcceptDiscards(int64_t accepted) { discards_left_ = accepted; }
  // The most disk that the files the program made held at once, in whole
  // blocks of 4096 bytes, on the buffer drive D: or elsewhere (the current
  // folder). A file holds the blocks up to its size that no hole given back
  // covers whole. Files the program did not make (its input) are not counted.
  int64_t PeakHeld(bool buffer_drive) const { return peak_held_[buffer_drive ? 1 : 0]; }
  // Each read of a work file that reached into bytes given back before:
  // "NAME at OFFSET". Empty when every range given back stayed unread.
  const std::vector<std::string>& ReadsOfGivenBack() const { return reads_of_given_back_; }

  std::unique_ptr<InputStream> OpenRead(std::string_view name) override {
    Record("OpenRead", name);
    Check(FileOp::kOpenRead, name);
    auto stream = target().OpenRead(name);
    Opened();
    return std::make_unique<Input>(*this, std::move(stream), std::string(name));
  }
  std::unique_ptr<OutputStream> Create(std::string_view name) override {
    Record("Create", name);
    Check(FileOp::kCreate, name);
    auto stream = target().Create(name);
    disk_.Make(name);
    return WrapOutput(std::move(stream), name);
  }
  std::unique_ptr<OutputStream> CreateNew(std::string_view name) override {
    Record("CreateNew", name);
    Check(FileOp::kCreate, name);
    auto stream = target().CreateNew(name);
    return stream ? WrapOutput(std::move(stream), name) : nullptr;
  }
  std::unique_ptr<WorkFile> CreateWorkFile(std::string_view name) override {
    Record("CreateWorkFile", name);
    Check(FileOp::kCreate, name);
    auto file = target().CreateWorkFile(name);
    disk_.Make(name);
    Opened();
    return std::make_unique<Work>(*this, std::move(file), std::string(name));
  }
  std::unique_ptr<OutputStream> Append(std::string_view name) override {
    Record("Append", name);
    Check(FileOp::kAppend, name);
    return WrapOutput(target().Append(name), name);
  }
  std::unique_ptr<ByteFile> OpenReadWrite(std::string_view name) override {
    Record("OpenReadWrite", name);
    Check(FileOp::kOpenReadWrite, name);
    auto file = target().OpenReadWrite(name);
    Opened();
    return std::make_unique<Bytes>(*this, std::move(file), std::string(name));
  }
  void Delete(std::string_view name) override {
    Record("Delete", name);
    Check(FileOp::kDelete, name);
    target().Delete(name);
    disk_.Remove(name);
  }
  void Rename(std::string_view from, std::string_view to) override {
    Record("Rename", std::string(from) + ">" + std::string(to));
    Check(FileOp::kRename, from);
    Check(FileOp::kRename, to);
    target().Rename(from, to);
    disk_.Move(from, to);
  }
  std::vector<DirEntry> FindAll(std::string_view pattern) override {
    Record("FindAll", pattern);
    if (SearchFails(pattern)) return {};
    return target().FindAll(pattern);
  }
  bool FindFirst(std::string_view pattern, DirEntry* entry) override {
    Record("FindFirst", pattern);
    if (SearchFails(pattern)) return false;
    return target().FindFirst(pattern, entry);
  }
  bool IsSameFile(std::string_view pattern, std::string_view name) override {
    Record("IsSameFile", std::string(pattern) + ">" + std::string(name));
    return target().IsSameFile(pattern, name);
  }
  std::string CurrentDirectory() override {
    Record("CurrentDirectory", "");
    return target().CurrentDirectory();
  }
  int64_t DiskFree(int drive) override {
    Record("DiskFree", std::to_string(drive));
    auto it = disk_free_.find(drive);
    return it != disk_free_.end() ? it->second : target().DiskFree(drive);
  }
  int64_t FolderFree(std::string_view prefix) override {
    Record("FolderFree", prefix);
    auto it = folder_free_.find(UpperAscii(prefix));
    return it != folder_free_.end() ? it->second : target().FolderFree(prefix);
  }
  bool LockFolder(std::string_view prefix) override {
    Record("LockFolder", prefix);
    Check(FileOp::kCreate, prefix);
    for (const std::string& pattern : locked_elsewhere_) {
      if (Matches(pattern, prefix)) return false;
    }
    return target().LockFolder(prefix);
  }
  CommandResult EraseFiles(std::string_view pattern) override {
    Record("Erase", pattern);
    if (++operations_ == fail_nth_) return {fail_nth_code_, "injected failure"};
    auto it = command_messages_.find("ERASE");
    if (it != command_messages_.end()) return it->second;
    disk_.RemoveMatching(pattern);
    return target().EraseFiles(pattern);
  }
  CommandResult CopyFile(std::string_view source, std::string_view target,
                         std::optional<FileId> source_id) override {
    Record("Copy", std::string(source) + ">" + std::string(target));
    if (++operations_ == fail_nth_) return {fail_nth_code_, "injected failure"};
    auto it = command_messages_.find("COPY");
    if (it != command_messages_.end()) return it->second;
    CommandResult result = FileSystemWrapper::CopyFile(source, target, source_id);
    if (result.code == 0) disk_.Copy(source, target);
    return result;
  }

 private:
  // The blocks that the files the program made hold, per drive, and where
  // each drive's total stood at its highest.
  class DiskModel {
   public:
    static constexpr int64_t kBlock = 4096;
    explicit DiskModel(int64_t* peaks) : peaks_(peaks) {}
    void Make(std::string_view name) { Set(Key(name), File{}); }
    void Remove(std::string_view name) { Set(Key(name), std::nullopt); }
    void Move(std::string_view from, std::string_view to) {
      auto it = files_.find(Key(from));
      if (it == files_.end()) return;
      File file = it->second;
      Set(Key(from), std::nullopt);
      Set(Key(to), file);
    }
    void Copy(std::string_view from, std::string_view to) {
      auto it = files_.find(Key(from));
      File copy;
      copy.size = it != files_.end() ? it->second.size : 0;
      Set(Key(to), copy);
    }
    void RemoveMatching(std::string_view pattern) {
      std::vector<std::string> gone;
      for (const auto& [name, file] : files_) {
        if (WildcardMatch(UpperAscii(pattern), name)) gone.push_back(name);
      }
      for (const std::string& name : gone) Set(name, std::nullopt);
    }
    void Grow(std::string_view name, int64_t bytes) {
      Change(name, [&](File& file) { file.size += bytes; });
    }
    void Truncate(std::string_view name, int64_t size) {
      Change(name, [&](File& file) {
        file.size = size;
        // Holes past the end go with it.
        auto it = file.holes.lower_bound(size);
        file.holes.erase(it, file.holes.end());
        if (!file.holes.empty()) {
          auto last = std::prev(file.holes.end());
          last->second = std::min(last->second, size);
          if (last->second <= last->first) file.holes.erase(last);
        }
      });
    }
    void Hole(std::string_view name, int64_t offset, int64_t length) {
      Change(name, [&](File& file) {
        int64_t begin = offset;
        int64_t end = std::min(offset + length, file.size);
        if (end <= begin) return;
        // Merges with every hole it touches.
        auto it = file.holes.upper_bound(begin);
        if (it != file.holes.begin() && std::prev(it)->second >= begin) --it;
        while (it != file.holes.end() && it->first <= end) {
          begin = std::min(begin, it->first);
          end = std::max(end, it->second);
          it = file.holes.erase(it);
        }
        file.holes[begin] = end;
      });
    }
    // True when bytes from `offset` on, `length` of them, reach into a hole.
    bool InHole(std::string_view name, int64_t offset, int64_t length) const {
      auto file = files_.find(Key(name));
      if (file == files_.end()) return false;
      const auto& holes = file->second.holes;
      auto it = holes.upper_bound(offset);
      if (it != holes.begin() && std::prev(it)->second > offset) return true;
      return it != holes.end() && it->first < offset + length;
    }

   private:
    struct File {
      int64_t size = 0;
      std::map<int64_t, int64_t> holes;  // begin -> end, merged
      int64_t Held() const {
        int64_t blocks = (size + kBlock - 1) / kBlock;
        for (const auto& [begin, end] : holes) {
          blocks -= std::max<int64_t>(0, end / kBlock - (begin + kBlock - 1) / kBlock);
        }
        return blocks * kBlock;
      }
    };
    static std::string Key(std::string_view name) { return UpperAscii(name); }
    static int Drive(const std::string& key) { return key.rfind("D:", 0) == 0 ? 1 : 0; }
    void Set(const std::string& key, std::optional<File> file) {
      auto it = files_.find(key);
      if (it != files_.end()) {
        held_[Drive(key)] -= it->second.Held();
        files_.erase(it);
      }
      if (file) {
        held_[Drive(key)] += file->Held();
        files_[key] = std::move(*file);
      }
      Note(key);
    }
    template <class Edit>
    void Change(std::string_view name, Edit edit) {
      const std::string key = Key(name);
      auto it = files_.find(key);
      if (it == files_.end()) return;
      held_[Drive(key)] -= it->second.Held();
      edit(it->second);
      held_[Drive(key)] += it->second.Held();
      Note(key);
    }
    void Note(const std::string& key) {
      const int drive = Drive(key);
      peaks_[drive] = std::max(peaks_[drive], held_[drive]);
    }

    std::map<std::string, File> files_;
    int64_t held_[2] = {0, 0};
    int64_t* peaks_;
  };

  struct Rule {
    FileOp op;
    std::string pattern;
    int code;
  };
  struct WriteLimit {
    std::string pattern;
    int64_t bytes;
    int code;
  };

  static bool Matches(std::string_view pattern, std::string_view name) {
    return pattern.empty() || WildcardMatch(pattern, name);
  }

  const Rule* FindRule(FileOp op, std::string_view name) const {
    for (const Rule& rule : rules_) {
      if (rule.op == op && Matches(rule.pattern, name)) return &rule;
    }
    return nullptr;
  }
  void Check(FileOp op, std::string_view name) const {
    if (++operations_ == fail_nth_) {
      throw RunError{fail_nth_code_, op, std::string(name), "injected failure"};
    }
    if (const Rule* rule = FindRule(op, name)) {
      throw RunError{rule->code, op, std::string(name), "injected failure"};
    }
  }
  // True when a search for `pattern` is to find nothing; throws the failure
  // of a folder that cannot be read.
  bool SearchFails(std::string_view pattern) const {
    if (++operations_ == fail_nth_) {
      throw RunError{fail_nth_code_, FileOp::kFindFirst, std::string(pattern), "injected failure"};
    }
    const Rule* rule = FindRule(FileOp::kFindFirst, pattern);
    if (rule == nullptr) return false;
    if (rule->code == dos::kFileNotFound || rule->code == dos::kPathNotFound) return true;
    throw RunError{rule->code, FileOp::kFindFirst, std::string(pattern), "injected failure"};
  }
  void Record(std::string kind, std::string_view name) {
    calls_.push_back({std::move(kind), std::string(name)});
  }
  void Opened() {
    ++open_files_;
    max_open_files_ = std::max(max_open_files_, open_files_);
  }
  void Closed(const std::string& name) {
    --open_files_;
    Record("Close", name);
  }

  // The write limit for a file, or -1 with none.
  std::pair<int64_t, int> LimitFor(std::string_view name) const {
    for (const WriteLimit& limit : write_limits_) {
      if (Matches(limit.pattern, name)) return {limit.bytes, limit.code};
    }
    return {-1, 0};
  }

  // What the three wrapped kinds of file share: the file they forward to,
  // the name it was opened under, and the count of open files kept right
  // however the file ends.
  template <typename File>
  class Wrapped : public File {
   public:
    Wrapped(FaultyFileSystem& owner, std::unique_ptr<File> inner, std::string name)
        : owner_(owner), inner_(std::move(inner)), name_(std::move(name)) {}
    ~Wrapped() override {
      if (inner_) owner_.Closed(name_);
    }
    void Close() override {
      auto inner = std::move(inner_);
      owner_.Closed(name_);
      owner_.Check(FileOp::kClose, name_);
      inner->Close();
    }

   protected:
    FaultyFileSystem& owner_;
    std::unique_ptr<File> inner_;
    std::string name_;
  };

  class Input : public Wrapped<InputStream> {
   public:
    using Wrapped::Wrapped;
    size_t Read(char* data, size_t size) override {
      owner_.Check(FileOp::kRead, name_);
      return inner_->Read(data, size);
    }
  };

  class Output : public Wrapped<OutputStream> {
   public:
    Output(FaultyFileSystem& owner, std::unique_ptr<OutputStream> inner, std::string name)
        : Wrapped(owner, std::move(inner), std::move(name)) {
      std::tie(limit_, code_) = owner_.LimitFor(name_);
    }
    void Write(const char* data, size_t size) override {
      owner_.Check(FileOp::kWrite, name_);
      if (limit_ >= 0 && written_ + static_cast<int64_t>(size) > limit_) {
        size_t room = static_cast<size_t>(limit_ - written_);
        inner_->Write(data, room);
        written_ += static_cast<int64_t>(room);
        owner_.disk_.Grow(name_, static_cast<int64_t>(room));
        throw RunError{code_, FileOp::kWrite, name_, "injected failure: disk full"};
      }
      inner_->Write(data, size);
      written_ += static_cast<int64_t>(size);
      owner_.disk_.Grow(name_, static_cast<int64_t>(size));
    }
    FileId Id() const override { return inner_ ? inner_->Id() : FileId{}; }

   private:
    int64_t limit_ = -1;
    int code_ = 0;
    int64_t written_ = 0;
  };

  class Bytes : public Wrapped<ByteFile> {
   public:
    Bytes(FaultyFileSystem& owner, std::unique_ptr<ByteFile> inner, std::string name)
        : Wrapped(owner, std::move(inner), std::move(name)) {
      std::tie(limit_, code_) = owner_.LimitFor(name_);
    }
    size_t ReadStart(char* data, size_t size) override {
      owner_.Check(FileOp::kRead, name_);
      return inner_->ReadStart(data, size);
    }
    void WriteStart(const char* data, size_t size) override {
      owner_.Check(FileOp::kWrite, name_);
      if (limit_ >= 0 && static_cast<int64_t>(size) > limit_) {
        inner_->WriteStart(data, static_cast<size_t>(limit_));
        throw RunError{code_, FileOp::kWrite, name_, "injected failure: disk full"};
      }
      inner_->WriteStart(data, size);
    }

   private:
    int64_t limit_ = -1;
    int code_ = 0;
  };

  class Work : public Wrapped<WorkFile> {
   public:
    Work(FaultyFileSystem& owner, std::unique_ptr<WorkFile> inner, std::string name)
        : Wrapped(owner, std::move(inner), std::move(name)) {
      std::tie(limit_, code_) = owner_.LimitFor(name_);
    }
    FileId Id() const override { return inner_ ? inner_->Id() : FileId{}; }
    void Append(const char* data, size_t size) override {
      owner_.Check(FileOp::kWrite, name_);
      if (limit_ >= 0 && written_ + static_cast<int64_t>(size) > limit_) {
        size_t room = static_cast<size_t>(limit_ - written_);
        inner_->Append(data, room);
        written_ += static_cast<int64_t>(room);
        owner_.disk_.Grow(name_, static_cast<int64_t>(room));
        throw RunError{code_, FileOp::kWrite, name_, "injected failure: disk full"};
      }
      inner_->Append(data, size);
      written_ += static_cast<int64_t>(size);
      owner_.disk_.Grow(name_, static_cast<int64_t>(size));
    }
    size_t ReadAt(int64_t offset, char* data, size_t size) override {
      owner_.Check(FileOp::kRead, name_);
      if (owner_.disk_.InHole(name_, offset, static_cast<int64_t>(size))) {
        owner_.reads_of_given_back_.push_back(name_ + " at " + std::to_string(offset));
      }
      return inner_->ReadAt(offset, data, size);
    }
    void Truncate(int64_t size) override {
      owner_.Check(FileOp::kWrite, name_);
      inner_->Truncate(size);
      owner_.disk_.Truncate(name_, size);
    }
    bool Discard(int64_t offset, int64_t length) override {
      if (owner_.discards_left_ == 0 || !inner_->Discard(offset, length)) return false;
      if (owner_.discards_left_ > 0) --owner_.discards_left_;
      owner_.disk_.Hole(name_, offset, length);
      return true;
    }

   private:
    int64_t limit_ = -1;
    int code_ = 0;
    int64_t written_ = 0;  // in all, across truncations: the disk's own count
  };

  std::unique_ptr<OutputStream> WrapOutput(std::unique_ptr<OutputStream> stream,
                                           std::string_view name) {
    Opened();
    return std::make_unique<Output>(*this, std::move(stream), std::string(name));
  }

  std::vector<Rule> rules_;
  std::vector<WriteLimit> write_limits_;
  std::map<std::string, CommandResult> command_messages_;
  std::map<int, int64_t> disk_free_;
  std::map<std::string, int64_t> folder_free_;
  std::vector<std::string> locked_elsewhere_;
  std::vector<Call> calls_;
  int open_files_ = 0;
  int max_open_files_ = 0;
  int64_t fail_nth_ = 0;
  int fail_nth_code_ = 0;
  mutable int64_t operations_ = 0;
  int64_t discards_left_ = -1;  // -1: every Discard is passed on
  int64_t peak_held_[2] = {0, 0};
  DiskModel disk_{peak_held_};
  std::vector<std::string> reads_of_given_back_;
};

}  // namespace vord::testing
