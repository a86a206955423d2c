// Debug checks: the rules the code relies on, each held where it is relied
// on and stated with its reason in one line.

#pragma once

#include <cstdio>
#include <cstdlib>

// VORD_DCHECK(condition, "reason"): in builds with VORD_DEBUG_CHECKS (the
// test programs, the sanitizer and fuzzing builds, Debug), a condition that
// does not hold stops the program at once, naming the rule, its reason and
// its place; a run must not go on from a state its code calls impossible.
// Elsewhere (Release) the condition is not even evaluated: a check costs not
// one instruction, so it may stand on the paths that run for every word.
#if defined(VORD_DEBUG_CHECKS) && VORD_DEBUG_CHECKS
#define VORD_DCHECK(condition, reason) \
  (static_cast<bool>(condition) ? void(0) : ::vord::DebugCheckFailed(#condition, reason, __FILE__, __LINE__))
#else
#define VORD_DCHECK(condition, reason) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif

namespace vord {

[[noreturn]] inline void DebugCheckFailed(const char* condition, const char* reason, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: debug check failed: %s (%s)\n", file, line, condition, reason);
  std::fflush(stderr);
  std::abort();
}

}  // namespace vord
