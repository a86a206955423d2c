#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/file_system.h"
#include "platform/posix/atomic_copy.h"
#include "platform/posix/dos_path.h"

namespace vord {

// The shell commands "erase" and "copy" as a DOS shell carries them out, with
// its messages. These are the only operations of the file layer that return
// their failures instead of throwing: a CommandResult with the DOS code and
// the message the shell would print.

// Removes every ordinary file of the running user's that matches `pattern`.
// A read-only file, and a file of another user (whoever runs, root too), is
// kept ("Access denied - NAME") and the others are still removed.
CommandResult EraseCommand(const DriveDirectories& drives, std::string_view pattern);

// Copies `source` to `target`, a file or a folder (or a bare drive) that then
// receives the file under the source's name; see posix::AtomicCopy. With
// `source_id`, only from that very file (see FileSystem::CopyFile). The copy
// gets the modes of `sharing`.
CommandResult CopyCommand(const DriveDirectories& drives, const posix::CopyCalls& calls,
                          std::string_view source, std::string_view target,
                          std::optional<FileId> source_id,
                          posix::Sharing sharing = posix::Sharing::kUmask);

// The message of a DOS shell for a failure with this errno value in `op` on
// the file `name`.
std::string ShellMessage(int error, FileOp op, std::string_view name);

}  // namespace vord
