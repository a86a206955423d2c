// The spill store on its own, over work files in memory: what is spilled is
// drained or read back whole and in order, levels keep the lines below them,
// and the space of the lines read is given back in steps, never before they
// are read, and no longer once the file system refuses. Its memory is lent
// by leases that spills respect.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/text_file.h"
#include "sorter/line_rules.h"
#include "sorter/spill_store.h"
#include "support/memory_files.h"

namespace vord::testing {
namespace {

// A word of 2 to 9 letters 'a'..'z' that spells `n`.
std::string NumberWord(uint64_t n) {
  std::string word;
  do {
    word += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n != 0 || word.size() < 2);
  return word;
}

// The bucket lines of a letter's spill: `count` lines of 20 words each, the
// words spelling the letter, the seed and their place, so that the lines of
// the letters and seeds a test uses differ.
struct SpillLines {
  std::vector<std::string> lines;  // each with its last blank, without CR LF
  std::vector<std::string> words;
  std::string text;  // the lines as a drain writes them
};
SpillLines MakeLines(int letter, size_t count, uint64_t seed = 0) {
  SpillLines made;
  for (size_t i = 0; i < count; ++i) {
    std::string line;
    for (uint64_t k = 0; k < 20; ++k) {
      const std::string word = NumberWord((seed * 1000003 + static_cast<uint64_t>(letter) * 7919 + i) * 20 + k);
      made.words.push_back(word);
      line += word + " ";
    }
    made.lines.push_back(line);
    made.text += line + "\r\n";
  }
  return made;
}

class SpillStoreTest : public ::testing::Test {
 protected:
  // Makes the spill files; the file system accepts the first `accepted`
  // holes (-1: all of them).
  void Create(int64_t accepted = -1) {
    files.AcceptDiscards(accepted);
    store.CreateFiles(files, "D:");
    out.Create(files, "OUT");
  }
  static std::string Name(int letter) { return std::string("D:") + static_cast<char>('@' + letter) + ".$(("; }

  void Spill(int letter, const SpillLines& lines) {
    for (const std::string& line : lines.lines) store.Spill(letter, line, 20);
  }
  // Drains the letter and returns what the drain wrote.
  std::string Drain(int letter, int64_t* words = nullptr) {
    out.Create(files, "OUT");
    const int64_t drained = store.Drain(letter, out);
    if (words != nullptr) *words = drained;
    out.Close();
    return files.Bytes("OUT");
  }
  // The Discards of a letter's file, but for the probe of CreateFiles.
  std::vector<MemoryFiles::Discard> GiveBacks(int letter) {
    std::vector<MemoryFiles::Discard> found = files.DiscardsOf(Name(letter));
    if (letter == 0 && !found.empty()) found.erase(found.begin());
    return found;
  }

  MemoryFiles files;
  SpillStore store;
  TextWriter out;
};

TEST_F(SpillStoreTest, ADrainWritesWhatWasSpilledInOrder) {
  // Lines of about 140 bytes: a buffer of the store holds some 230.
  struct Row {
    const char* name;
    size_t count;
  } rows[] = {
      {"one line, in memory", 1},
      {"lines that all wait in memory", 120},
      {"lines past the buffer, on disk and in memory", 400},
      {"lines over several steps of give-back", 8000},
  };
  Create();
  uint64_t seed = 1;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Two letters spilled turn about, so that neither's lines follow each
    // other on disk by chance.
    const SpillLines a = MakeLines(1, row.count, seed++);
    const SpillLines z = MakeLines(26, row.count, seed++);
    for (size_t i = 0; i < row.count; ++i) {
      store.Spill(1, a.lines[i], 20);
      store.Spill(26, z.lines[i], 20);
    }
    EXPECT_FALSE(store.SpillClean(1));
    EXPECT_EQ(store.SpilledBytes(1), a.text.size());
    int64_t words = 0;
    EXPECT_EQ(Drain(1, &words), a.text);
    EXPECT_EQ(words, static_cast<int64_t>(a.words.size()));
    std::string lines;
    store.TEST_DrainLines(26, [&](const char* data, size_t size) { lines.append(data, size); });
    EXPECT_EQ(lines, z.text);
    for (int letter : {1, 26}) {
      EXPECT_TRUE(store.SpillClean(letter));
      EXPECT_EQ(store.SpilledBytes(letter), 0u);
      EXPECT_EQ(files.Bytes(Name(letter)), "") << "the drain cuts the file back";
    }
    EXPECT_EQ(store.DirtyLetters(), 0u);
  }
  EXPECT_EQ(files.faults(), std::vector<std::string>{});
}

TEST_F(SpillStoreTest, ADrainIntoAWriterWithLessRoomThanARead) {
  Create();
  const SpillLines lines = MakeLines(2, 600, 11);  // on disk and in memory
  Spill(2, lines);
  TextWriter small(SpillStore::kBufferSize / 2);
  small.Create(files, "SMALL");
  EXPECT_EQ(store.Drain(2, small), static_cast<int64_t>(lines.words.size()));
  small.Close();
  EXPECT_EQ(files.Bytes("SMALL"), lines.text);
}

TEST_F(SpillStoreTest, SpillsAreAppendedInBlocksThatEndAtMultiplesOfTheBuffer) {
  // A line that crosses a block's end is cut there; a level's flush ends
  // where its last line ends, and the next append ends on a block's end
  // again. The lines read back are the lines spilled, the cut ones whole.
  Create();
  auto expect_blocks = [&](int letter, size_t from, const char* when) {
    const std::vector<size_t> ends = files.WriteEnds(Name(letter));
    ASSERT_GT(ends.size(), from + 2) << when;
    for (size_t i = from; i < ends.size(); ++i) {
      EXPECT_EQ(ends[i] % SpillStore::kBufferSize, 0u) << when << ", append " << i << " ends at " << ends[i];
    }
  };
  const SpillLines below_a = MakeLines(2, 700, 21);
  const SpillLines below_b = MakeLines(7, 700, 22);
  for (size_t i = 0; i < below_a.lines.size(); ++i) {
    store.Spill(2, below_a.lines[i], 20);
    store.Spill(7, below_b.lines[i], 20);
  }
  expect_blocks(2, 0, "below");
  expect_blocks(7, 0, "below");
  SpillStore::LevelBelow below;
  store.OpenLevel(&below);
  const size_t flushed = files.WriteEnds(Name(7)).size();
  EXPECT_NE(files.WriteEnds(Name(7)).back() % SpillStore::kBufferSize, 0u) << "the flush ends with its last line";
  const SpillLines above = MakeLines(7, 700, 23);
  Spill(7, above);
  expect_blocks(7, flushed, "above");
  EXPECT_EQ(Drain(7), above.text);
  // After a drain that ended with a cut line, lines that wait in memory
  // only are whole, whichever way they are drained.
  const SpillLines few = MakeLines(7, 3, 24);
  Spill(7, few);
  std::string lines;
  store.TEST_DrainLines(7, [&](const char* data, size_t size) { lines.append(data, size); });
  EXPECT_EQ(lines, few.text);

  std::string replayed;
  store.ReadBelow(7, below, [&](const unsigned char* word, size_t length) {
    replayed.append(reinterpret_cast<const char*>(word), length);
  });
  std::string spilled;
  for (const std::string& word : below_b.words) spilled += word;
  EXPECT_EQ(replayed, spilled);
  store.CloseLevel(below, 7);
  EXPECT_EQ(Drain(2), below_a.text);
  EXPECT_EQ(files.faults(), std::vector<std::string>{});
}

TEST_F(SpillStoreTest, ADrainGivesBackWhatItHasReadInSteps) {
  Create();
  const SpillLines lines = MakeLines(5, 15000);  // about 1.8 MB, some 7 steps
  Spill(5, lines);
  const size_t on_disk = files.Bytes(Name(5)).size();
  ASSERT_GT(on_disk, 5 * SpillStore::kGiveBackStep);
  EXPECT_EQ(Drain(5), lines.text);
  const std::vector<MemoryFiles::Discard> given = GiveBacks(5);
  // Once a step has been read, not after every read, and never more than
  // has been read (see faults): the rest goes when the file is cut back.
  EXPECT_GE(given.size(), 1u);
  EXPECT_LE(given.size(), on_disk / SpillStore::kGiveBackStep);
  for (const MemoryFiles::Discard& d : given) {
    EXPECT_GE(d.length, static_cast<int64_t>(SpillStore::kGiveBackStep)) << "at " << d.offset;
    EXPECT_LT(d.length, static_cast<int64_t>(SpillStore::kGiveBackStep + SpillStore::kBufferSize + 4096))
        << "at " << d.offset;
  }
  EXPECT_EQ(files.faults(), std::vector<std::string>{});

  // A drain told not to give back cuts the file back only.
  store.GiveBackDrained(false);
  files.ForgetDiscards();
  Spill(5, lines);
  EXPECT_EQ(Drain(5), lines.text);
  EXPECT_TRUE(GiveBacks(5).empty());
}

TEST_F(SpillStoreTest, ALevelReadsBackTheLinesBelowItAndKeepsTheRest) {
  Create();
  // Below: the letter replayed, and one that waits for its own drain; the
  // lines above start in the middle of a block of its file.
  const SpillLines replayed = MakeLines(3, 3000, 1);  // more than a step
  const SpillLines waiting = MakeLines(4, 33, 2);
  Spill(3, replayed);
  Spill(4, waiting);
  SpillStore::LevelBelow below;
  store.OpenLevel(&below);
  EXPECT_EQ(store.DirtyLetters(), 0u);

  // The level above spills into the waiting letter's file after its lines,
  // more than a step, and drains it while the replay reads.
  const SpillLines above = MakeLines(4, 3000, 3);
  std::vector<std::string> peeked;
  store.PeekBelow(3, below, [&](const unsigned char* word, size_t length) {
    peeked.emplace_back(reinterpret_cast<const char*>(word), length);
    return peeked.size() < 50;
  });
  EXPECT_EQ(peeked, std::vector<std::string>(replayed.words.begin(), replayed.words.begin() + 50));
  EXPECT_TRUE(GiveBacks(3).empty()) << "a peek gives nothing back";

  std::vector<std::string> read;
  std::string drained_above;
  store.ReadBelow(3, below, [&](const unsigned char* word, size_t length) {
    read.emplace_back(reinterpret_cast<const char*>(word), length);
    if (read.size() == 100) {
      Spill(4, above);
      drained_above = Drain(4);
    }
  });
  EXPECT_EQ(read, replayed.words);
  EXPECT_EQ(drained_above, above.text);
  const int64_t replayed_end = static_cast<int64_t>(replayed.text.size());
  EXPECT_TRUE(files.GivenBack(Name(3), 0, replayed_end)) << "a replay gives back all it has read";
  // In steps, as a drain does; the last gives back the rest.
  const std::vector<MemoryFiles::Discard> given = GiveBacks(3);
  ASSERT_GE(given.size(), 2u);
  for (size_t i = 0; i + 1 < given.size(); ++i) {
    EXPECT_GE(given[i].length, static_cast<int64_t>(SpillStore::kGiveBackStep)) << "at " << given[i].offset;
  }

  store.CloseLevel(below, 3);
  EXPECT_TRUE(store.SpillClean(3));
  EXPECT_EQ(files.Bytes(Name(3)), "");
  EXPECT_FALSE(store.SpillClean(4));
  EXPECT_EQ(Drain(4), waiting.text);
  EXPECT_EQ(files.faults(), std::vector<std::string>{});
}

TEST_F(SpillStoreTest, AReplayWhoseReaderDrainsReadsOnFromItsFile) {
  // The drain in the middle of the replay reads a buffer's worth of other
  // lines into the memory the replay's words stand in.
  Create();
  const SpillLines replayed = MakeLines(7, 300, 4);
  const SpillLines other = MakeLines(8, 300, 5);
  Spill(7, replayed);
  SpillStore::LevelBelow below;
  store.OpenLevel(&below);
  std::vector<std::string> read;
  store.ReadBelow(7, below, [&](const unsigned char* word, size_t length) {
    read.emplace_back(reinterpret_cast<const char*>(word), length);
    if (read.size() == 5) {
      Spill(8, other);
      store.FlushAll();
      EXPECT_EQ(Drain(8), other.text);
    }
  });
  EXPECT_EQ(read, replayed.words);
  store.CloseLevel(below, 7);
  EXPECT_EQ(files.faults(), std::vector<std::string>{});
}

TEST_F(SpillStoreTest, ALevelReadsTheLinesBelowWholeWhileItSpillsAbove) {
  Create();
  const SpillLines replayed = MakeLines(3, 3000, 6);  // more than a step
  Spill(3, replayed);
  SpillStore::LevelBelow below;
  store.OpenLevel(&below);
  // Each call gets whole lines, the words' slack readable after them; the
  // level above spills into the same file meanwhile.
  const SpillLines above = MakeLines(3, 3000, 7);
  std::string read;
  size_t calls = 0;
  store.ReadBelowLines(3, below, [&](const char* data, size_t size) {
    ASSERT_GE(size, 2u);
    EXPECT_EQ(std::string(data + size - 2, 2), "\r\n") << "call " << calls;
    read.append(data, size);
    store.Spill(3, above.lines[calls], 20);
    ++calls;
  });
  EXPECT_EQ(read, replayed.text);
  EXPECT_GE(calls, replayed.text.size() / SpillStore::kBufferSize);
  EXPECT_TRUE(files.GivenBack(Name(3), 0, static_cast<int64_t>(replayed.text.size())))
      << "a replay gives back all it has read";
  store.FlushAll();
  std::string spilled_above;
  for (size_t i = 0; i < calls; ++i) spilled_above += above.lines[i] + "\r\n";
  EXPECT_EQ(Drain(3), spilled_above) << "the lines above stay whole";
  store.CloseLevel(below, 3);
  EXPECT_EQ(files.faults(), std::vector<std::string>{});

  // The lines handed on stand in the memory that TEST_DrainLines reads into: one
  // while they are in use is an internal error. (Drain reads into the
  // writer's buffer, and may.)
  Spill(3, replayed);
  store.OpenLevel(&below);
  Spill(4, MakeLines(4, 400, 8));  // past the letter's buffer, on disk
  EXPECT_THROW(store.ReadBelowLines(3, below,
                                    [&](const char*, size_t) {
                                      store.TEST_DrainLines(4, [](const char*, size_t) {});
                                    }),
               std::logic_error);
}

TEST_F(SpillStoreTest, ALevelClosedBeforeItsDrainsIsAnInternalError) {
  Create();
  Spill(2, MakeLines(2, 3));
  SpillStore::LevelBelow below;
  store.OpenLevel(&below);
  Spill(9, MakeLines(9, 1));
  store.ReadBelow(2, below, [](const unsigned char*, size_t) {});
  EXPECT_THROW(store.CloseLevel(below, 2), std::logic_error);
}

TEST_F(SpillStoreTest, TheArenaIsLentWithNothingWaitingAndNoSpillWhileLent) {
  Create();
  // Lines of two letters wait in memory, those of one of them on disk too.
  const SpillLines first = MakeLines(11, 400, 7);
  const SpillLines waiting = MakeLines(12, 30, 8);
  Spill(11, first);
  Spill(12, waiting);
  ASSERT_LT(files.Bytes(Name(11)).size(), first.text.size());
  ASSERT_EQ(files.Bytes(Name(12)), "");
  const SpillLines later = MakeLines(11, 50, 9);
  {
    const SpillStore::ArenaLease arena = store.LendArena();
    EXPECT_TRUE(store.TEST_ArenaLent());
    // Lending flushed what waited: the files hold every line.
    EXPECT_EQ(files.Bytes(Name(11)), first.text);
    EXPECT_EQ(files.Bytes(Name(12)), waiting.text);
    std::memset(arena.memory(), 'x', SpillStore::ArenaLease::size());
    EXPECT_THROW(store.Spill(11, later.lines[0], 20), std::logic_error);
    EXPECT_THROW(store.Spill(0, later.lines[0], 20), std::logic_error);
    EXPECT_THROW(store.LendArena(), std::logic_error);
    EXPECT_EQ(store.SpilledBytes(11), first.text.size()) << "a refused spill changes nothing";
  }
  EXPECT_FALSE(store.TEST_ArenaLent());
  // Given back, the memory takes spills again, after the lines before.
  Spill(11, later);
  EXPECT_EQ(Drain(11), first.text + later.text);
  EXPECT_EQ(Drain(12), waiting.text);
  // A lease moved on ends where it ends; an empty one lends nothing.
  {
    SpillStore::ArenaLease outer;
    {
      SpillStore::ArenaLease inner = store.LendArena();
      outer = std::move(inner);
    }
    EXPECT_TRUE(store.TEST_ArenaLent());
    { const SpillStore::ArenaLease empty; }
    EXPECT_TRUE(store.TEST_ArenaLent());
  }
  EXPECT_FALSE(store.TEST_ArenaLent());
  EXPECT_EQ(files.faults(), std::vector<std::string>{});
}

TEST_F(SpillStoreTest, TheSpareIsNeverWrittenBySpills) {
  Create();
  const SpillStore::SpareLease spare = store.LendSpare();
  ASSERT_EQ(spare.size, SpillStore::kSpareSize);
  std::vector<unsigned char> pattern(spare.size);
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<unsigned char>(i * 7 + 3);
  std::memcpy(spare.memory, pattern.data(), pattern.size());
  // Every letter's buffer filled past full, so that each is flushed and
  // filled again.
  std::vector<SpillLines> spilled;
  for (int letter = 0; letter < kBucketCount; ++letter) {
    spilled.push_back(MakeLines(letter, 300, 10));
    Spill(letter, spilled.back());
  }
  EXPECT_EQ(std::memcmp(spare.memory, pattern.data(), pattern.size()), 0);
  for (int letter = 0; letter < kBucketCount; ++letter) {
    EXPECT_EQ(Drain(letter), spilled[static_cast<size_t>(letter)].text) << "letter " << letter;
  }
}

struct RefusalRow {
  const char* name;
  int64_t accepted;  // holes the file system accepts before it refuses
  bool after_probe;  // GivesBack() once the files are made
};

class WhereHolesAreRefused : public SpillStoreTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(WhereHolesAreRefused, TheStoreStopsAskingAndDrainsAllTheSame) {
  Create(GetParam().accepted);
  EXPECT_EQ(store.GivesBack(), GetParam().after_probe);
  const SpillLines lines = MakeLines(6, 15000, 6);
  for (int drain = 0; drain < 2; ++drain) {
    Spill(6, lines);
    EXPECT_EQ(Drain(6), lines.text) << "drain " << drain;
    EXPECT_FALSE(store.GivesBack()) << "drain " << drain;
  }
  // One refusal is asked for at most: then the store asks no more.
  const std::vector<MemoryFiles::Discard> asked = GiveBacks(6);
  EXPECT_LE(asked.size(), GetParam().after_probe ? 1u : 0u);
  for (const MemoryFiles::Discard& d : asked) EXPECT_FALSE(d.accepted);
  EXPECT_EQ(files.faults(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Refusals, WhereHolesAreRefused,
                         ::testing::Values(RefusalRow{"FromTheProbeOn", 0, false},
                                           RefusalRow{"AfterTheProbe", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vord::testing
