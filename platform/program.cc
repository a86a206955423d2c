// What both programs share: the way out with an exit code, the run-time
// error report, and the answers to --help and --version.

#include "platform/program.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "platform/console.h"

namespace vord {
namespace {

// The code address of each file operation in the run-time error report.
uint16_t CodeOffset(FileOp op) {
  switch (op) {
    case FileOp::kOpenRead:
      return 0x0A10;
    case FileOp::kCreate:
      return 0x0A34;
    case FileOp::kAppend:
      return 0x0A58;
    case FileOp::kOpenReadWrite:
      return 0x0A7C;
    case FileOp::kRead:
      return 0x0B20;
    case FileOp::kWrite:
      return 0x0B44;
    case FileOp::kClose:
      return 0x0B68;
    case FileOp::kRename:
      return 0x0C10;
    case FileOp::kDelete:
      return 0x0C34;
    case FileOp::kFindFirst:
      return 0x0C58;
    case FileOp::kCopy:
      return 0x0C7C;
  }
  // Reached only if `op` holds a value outside the cases above. With no default label, a compiler
  // that checks enum switches can point out a newly added FileOp that has no address here.
  return 0x0FFF;
}

// Writes `text` and a line end to stderr, at once. Through stdio, not the
// C++ streams: the program then starts without their locale and its pages.
void StderrLine(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace

std::string RunErrorReport(const RunError& error) {
  // The longest int takes 11 characters, which makes the text at most 39 plus the terminator, so
  // 64 bytes hold it. Code 2 from kOpenRead gives "Runtime error 002 at 0000:0A10."
  char text[64];
  std::snprintf(text, sizeof text, "Runtime error %03d at 0000:%04X.", error.code,
                static_cast<unsigned>(CodeOffset(error.op)));
  return text;
}

int RunProgram(Platform& platform, const std::function<void()>& body,
               const std::vector<std::string>& notes) {
  Console& console = platform.console;
  int code = 0;
  std::string error_line;  // for stderr, once the picture is final
  // Two levels are needed because a catch clause does not cover its sibling handlers: what the
  // RunError handler itself throws, such as std::bad_alloc, lands in the outer clauses.
  try {
    try {
      body();
    } catch (const ProgramExit& exit) {
      code = exit.code;
      if (!exit.complaint.empty()) error_line = platform.program_name + ": " + exit.complaint;
    } catch (const RunError& error) {
      code = error.code;
      // Without this inner try, a ProgramExit thrown by the console would reach the outer catch
      // (...) and be reported as an internal error.
      try {
        if (console.screen().column() != 1) console.WriteLn();
        console.Write(RunErrorReport(error));
        console.WriteLn();
      } catch (const ProgramExit& exit) {
        // The break key, pending while the report was written, ends the
        // program with its own code.
        code = exit.code;
      }
      error_line = platform.program_name + ": ";
      // The path is preferred and the name stands in for it; when both are empty, the line goes
      // straight from the program's name to the detail.
      const std::string& file = error.path.empty() ? error.name : error.path;
      if (!file.empty()) error_line += file + ": ";
      error_line += error.detail;
    }
  } catch (const std::exception& unexpected) {
    // Replaces a code already taken from a RunError when writing its report failed.
    code = kInternalErrorExit;
    error_line = platform.program_name + ": internal error: " + unexpected.what();
  } catch (...) {
    code = kInternalErrorExit;
    error_line = platform.program_name + ": internal error";
  }
  // Must come before the stderr lines: on a shared terminal they would otherwise land in a screen
  // that is still being drawn.
  console.Finish();
  for (const std::string& note : notes) StderrLine(platform.program_name + ": " + note);
  if (!error_line.empty()) StderrLine(error_line);
  std::fflush(stderr);
  return code;
}

InfoRequest InfoRequestOf(const Arguments& args) {
  if (args.Count() != 1) return InfoRequest::kNone;
  const std::string arg = args.Str(1);
  if (arg == "-h" || arg == "--help") return InfoRequest::kHelp;
  if (arg == "--version") return InfoRequest::kVersion;
  return InfoRequest::kNone;
}

int WriteInfo(std::string_view program_name, std::string_view text) {
  // fwrite may only fill stdio's buffer, so a full disk can first show at fflush; both must
  // succeed. An empty text passes, since 0 equals 0.
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) {
    return 0;
  }
  // Saved first, because building the message and writing it can change errno.
  const int error = errno;
  StderrLine(std::string(program_name) + ": cannot write to stdout: " + std::strerror(error));
  return 1;
}

std::string VersionText(const std::string& name, const ProgramInfo& info) {
  // VORD_VERSION has to be a string literal, as it is joined to its neighbours at compile time.
  return name + " (vord) " VORD_VERSION "\n"
         "Copyright (C) 2026 The vord developers.\n"
         "License MIT: the MIT License <https://spdx.org/licenses/MIT.html>.\n"
         "This is free software: you are free to change and redistribute it.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n"
         "\n"
         "The DOS program's own version line, \"" +
         std::string(info.screen_version) + "\", stays on\n" + std::string(info.screen) +
         " as it was; " VORD_VERSION " is the version of this port and its package.\n";
}

std::optional<int> AnswerInfoRequest(const Arguments& args, const char* argv0, const ProgramInfo& info) {
  const std::string name = InvokedName(argv0, info.fallback_name);
  // An answered request returns a value even when that value is 0, so callers must test whether
  // there is one, not what it is.
  switch (InfoRequestOf(args)) {
    case InfoRequest::kHelp:
      return WriteInfo(name, info.help(name));
    case InfoRequest::kVersion:
      return WriteInfo(name, VersionText(name, info));
    case InfoRequest::kNone:
      break;
  }
  return std::nullopt;
}

std::string InvokedName(const char* argv0, std::string_view fallback) {
  // A string_view must not be built from a null pointer, so null becomes the empty name.
  std::string_view name = argv0 != nullptr ? argv0 : "";
  // In "build/install" the last slash is at index 5, so 6 characters go and "install" remains;
  // "build/" leaves nothing and yields the fallback.
  if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return std::string(name.empty() ? fallback : name);
}

}  // namespace vord
