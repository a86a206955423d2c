#pragma once

#include "platform/dos_error.h"

namespace vord {

// The DOS error code for an errno value of a failed operation: the one place
// where system errors become DOS codes.
int DosCodeFromErrno(int error, FileOp op);

}  // namespace vord
