#pragma once

#include <utility>

namespace vord::posix {

// The owner of one open file descriptor: it is closed exactly once, when the
// owner goes or when Close or Reset is called, and never by anyone else.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  // The descriptor, or -1 when none is held.
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it; the caller then owns it.
  int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (a failure of that close is not reported) and
  // holds `fd` instead.
  void Reset(int fd = -1);
  // Closes the descriptor held; returns 0, or the errno value of a failed
  // close. The descriptor is gone either way.
  int Close();

 private:
  int fd_ = -1;
};

}  // namespace vord::posix
