// A small program on the process console, driven by the terminal tests.
//
//   console_demo interactive DUMP  draws a screen, reads a line and keys, and
//                                  writes the screen model's 25 rows as UTF-8
//                                  lines to DUMP
//                                  before its last key read and at its end
//   console_demo rows N            writes N rows "Row i" with trailing blanks
//   console_demo clear             writes rows, clears the screen, writes more
//   console_demo silent            uses no console operation at all
//   console_demo readline          reads a line, shows it in brackets, then
//                                  shows every key code until input ends
//   console_demo keys              the same behind the prompts "Name: " and
//                                  "Keys: ", which show when it is ready
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/process_console.h"
#include "platform/program.h"

namespace {

void Dump(const vord::Console& console, const char* path) {
  std::ofstream out(path, std::ios::trunc);
  for (int row = 1; row <= vord::Screen::kRows; ++row) {
    out << vord::Cp437ToUtf8(console.screen().RowText(row)) << '\n';
  }
}

void Interactive(vord::Console& c, const char* dump) {
  c.ClrScr();
  for (int i = 1; i <= 30; ++i) {
    c.Write("Line ");
    c.WriteInt(i, 3);
    c.WriteLn();
  }
  c.GotoXY(20, 3);
  c.Write(vord::Utf8ToCp437("╔════════════╗"));
  c.GotoXY(20, 4);
  c.Write(vord::Utf8ToCp437("║ café ñ Σ ½ ║"));
  c.GotoXY(20, 5);
  c.Write(vord::Utf8ToCp437("╚════════════╝"));
  c.GotoXY(1, 10);
  c.ClrEol();
  c.Write("Name: ");
  const std::string name = c.ReadLine();
  c.Write("Hello, ");
  c.Write(name);
  c.WriteLn();
  c.Write("Key: ");
  const int first = c.ReadKey();
  c.WriteInt(first, 0);
  if (first == 0) {
    c.Write(" ");
    c.WriteInt(c.ReadKey(), 0);
  }
  c.WriteLn();
  c.Write(std::string(85, '='));  // wraps at column 80
  c.WriteLn();
  c.WriteReal(2.5, 6, 2);
  c.WriteLn();
  c.Write("Press Ctrl-C");
  Dump(c, dump);
  for (;;) c.ReadKey();
}

void Rows(vord::Console& c, int count) {
  c.ClrScr();
  for (int i = 1; i <= count; ++i) {
    c.Write("Row ");
    c.WriteInt(i, 0);
    c.Write("   ");
    if (i < count) c.WriteLn();
  }
}

void Clear(vord::Console& c) {
  c.Write("a");
  c.WriteLn();
  c.WriteLn();
  c.Write("b  ");
  c.ClrScr();
  c.GotoXY(3, 2);
  c.Write("c");
}

void ReadLines(vord::Console& c, bool prompts) {
  if (prompts) c.Write("Name: ");
  const std::string line = c.ReadLine();
  c.Write("[");
  c.Write(line);
  c.Write("]");
  c.WriteLn();
  if (prompts) c.Write("Keys: ");
  for (;;) {
    c.WriteInt(c.ReadKey(), 0);
    c.Write(" ");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  vord::ProcessConsole process;
  vord::Console& c = process.console();
  int code = 0;
  try {
    if (mode == "interactive" && argc > 2) {
      Interactive(c, argv[2]);
    } else if (mode == "rows" && argc > 2) {
      Rows(c, std::atoi(argv[2]));
    } else if (mode == "clear") {
      Clear(c);
    } else if (mode == "readline" || mode == "keys") {
      ReadLines(c, mode == "keys");
    } else if (mode != "silent") {
      return 2;
    }
  } catch (const vord::ProgramExit& exit) {
    code = exit.code;
  }
  c.Finish();
  if (mode == "interactive") Dump(c, argv[2]);
  return code;
}
