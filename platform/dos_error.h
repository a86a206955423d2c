#pragma once

#include <cstdint>
#include <string>

namespace vord {

// DOS error codes as the run-time error report shows them.
namespace dos {
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyOpenFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kInvalidDrive = 15;
constexpr int kDiskReadError = 100;
constexpr int kDiskWriteError = 101;
constexpr int kFileNotOpen = 103;
}  // namespace dos

// The file operations that can fail; each has its own code address in the
// run-time error report, so the report tells them apart.
enum class FileOp : uint16_t {
  kOpenRead,
  kCreate,
  kAppend,
  kOpenReadWrite,
  kRead,
  kWrite,
  kClose,
  kRename,
  kDelete,
  kFindFirst,
  kCopy,  // the copy command, where its failure must end the run
};

// A failed file operation. Thrown by the file layer; RunProgram turns it into
// the run-time error report and the exit code.
struct RunError {
  int code;             // DOS error code, also the exit code
  FileOp op;            // the operation that failed
  std::string name;     // the file name as the program gave it
  std::string detail;   // the system's own message, for stderr
  // The file as the system names it, an absolute path, for stderr; empty
  // when the file layer cannot tell (then `name` stands in for it).
  std::string path = {};
};

}  // namespace vord
