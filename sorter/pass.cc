// The run's passes: each a Level at its key position over the run's
// buckets, reading its input to the end and draining its last group.

#include <stdexcept>
#include <string>

#include "sorter/sorter.h"

namespace vord {
namespace {

// The count on screen is brought up to date after this many input lines, and
// always at the end of the pass; the picture of the screen is coalesced
// anyway, and a line costs less than a screen update.
constexpr int kLinesPerCountUpdate = 1024;

}  // namespace

Sorter::Sorter(Platform& p, const RunSettings& run, const SorterSettings& settings)
    : console(p.console),
      files(p.files),
      Run(run),
      Depth(run.Depth),
      Finishing(settings.finish_in_memory && !run.SplitMode && run.Depth >= 2),
      LetterBuckets(settings.finish_budget) {}

PassResult Sorter::RunPass(int position, std::string_view in_name, std::string_view out_name) {
  LetterBuckets.StartPass(files, out_name, Finishing, static_cast<size_t>(Depth));
  if (!PassInput.IsOpen()) PassInput.Open(files, in_name);
  // Pass 1 alone reads the user's text, whose encoding it notes.
  PassInput.WatchEncoding(position == 1);
  Level pass(LetterBuckets, *this, position, Depth, Finishing);
  CountingWritten = false;
  // Pass 1 shows its own position while it reads, and Depth while it
  // finishes (EndInput).
  ShowProgressHeader(Finishing && position >= 2 ? Depth : position);
  ReadInput(pass);
  EndInput(pass);
  // Every word read is written once; a pass that lost or made up a word
  // must not hand on its output as a result.
  const int64_t written = LetterBuckets.WordsWritten();
  if (written != pass.WordCount()) {
    throw std::logic_error("the pass wrote " + std::to_string(written) + " words of the " +
                           std::to_string(pass.WordCount()) + " it read");
  }
  LetterBuckets.EndPass();
  if (position > 1) files.Delete(kTempName);
  return PassResult{pass.WordCount(), written, !Finishing || LetterBuckets.LeftForNextPass(),
                    LetterBuckets.Output()};
}

void Sorter::ReadInput(Level& pass) {
  try {
    int lines = 0;
    do {
      // Pass 1 takes the lines a buffer holds whole at once where it can.
      const std::string_view whole =
          pass.Position() == 1 ? PassInput.ReadWholeLines() : std::string_view();
      if (!whole.empty()) {
        pass.ScanPassOneLines(whole);
        lines = kLinesPerCountUpdate - 1;  // the count is shown after it
      } else {
        pass.ScanLine(PassInput.ReadLine());
      }
      if (++lines == kLinesPerCountUpdate || BreakPending()) {
        ShowWordCount(pass);
        lines = 0;
      }
    } while (!PassInput.Eof());
  } catch (const RunError&) {
    ShowWordCount(pass);  // the screen shows how far the pass came
    throw;
  }
  ShowWordCount(pass);
  PassInput.Close();
  PassInput.WatchEncoding(false);
  CutWordCount += pass.CutWords();
}

// The buckets of pass 1 are the groups of pass 2, word for word and in the
// same order: pass 2 reads them back from TEMP.$(( as pass 1 drained them
// there, and at position 2 every word of a bucket has the bucket's first key
// character. So a finishing pass 1 drains each bucket in its final lines, at
// position 1 as the group of pass 1 that holds them all, which writes what
// pass 2 and every pass after it would write, and TEMP.$(( is never needed.
// The count on screen then counts the words written.
void Sorter::EndInput(Level& pass) {
  if (Run.SplitMode) {
    LetterBuckets.DrainSplit(files, Run.SplitLetters);
    return;
  }
  const bool finishing_pass_one = Finishing && pass.Position() == 1;
  if (finishing_pass_one) {
    ShowProgressHeader(Depth);
    CountingWritten = true;
    ShowWordCount(pass);
  }
  pass.EndGroup(true);
  if (finishing_pass_one) ShowWordCount(pass);
}

void Sorter::ShowWordCount(const Level& pass) {
  const int64_t count = CountingWritten ? LetterBuckets.WordsWritten() : pass.WordCount();
  console.GotoXY(11, 6);
  console.WriteInt(count, 6);
}

void Sorter::ShowProgressHeader(int position) {
  ShowPosition(position);
  console.WriteLn();
  console.Write("Words: ");
  // A count shown before may stand further right than the one to come.
  console.ClrEol();
}

void Sorter::ShowPosition(int position) {
  console.GotoXY(1, 5);
  console.Write("Position:     ");
  console.WriteInt(position, 2);
}

void Sorter::Replayed(const Level& pass, int64_t words) {
  const int64_t before = ReplayedWords;
  ReplayedWords += words;
  if ((before ^ ReplayedWords) >= kWordsPerBreakCheck &&
      (ReplayedWords / kWordsPerCountUpdate != before / kWordsPerCountUpdate || BreakPending())) {
    ShowWordCount(pass);
  }
}

void Sorter::Drained(const Level& pass) {
  if (CountingWritten) ShowWordCount(pass);
}

}  // namespace vord
