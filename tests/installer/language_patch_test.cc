/*
 * Follows a language change from the typed answer to the patched bytes. An answer is put in
 * capitals and packed into a five-byte record, and the copies of one record in an image are then
 * replaced by another. The first tests work on plain strings and vectors, with the number of
 * replacements as the result. The fixture runs the same replacement through InstallerState, where
 * ImageLength bounds the bytes in TargetImage, and reads the outcome from PatchFound, the screen
 * and ProgramExit.
 */
#include "installer/language_patch.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "installer_test_support.h"

namespace vord::installer {
namespace {

using testing::Filler;
using testing::Place;
using testing::ScriptedKeys;

TEST(UpperCaseTest, CapitalisesOnlyTheLettersAToZ) {
  EXPECT_EQ(UpperCase("nl"), "NL");
  // The characters just outside both letter ranges, such as '@', '[', '`' and '{', catch a bound
  // that is off by one.
  EXPECT_EQ(UpperCase("a z`{@[Az"), "A Z`{@[AZ");
  // é (130) and ä (132) stay as they are.
  EXPECT_EQ(UpperCase("\x82t\x84"), "\x82T\x84");
  EXPECT_EQ(UpperCase(""), "");
}

TEST(UpperCaseTest, KeepsAtMost255Characters) {
  EXPECT_EQ(UpperCase(std::string(300, 'q')), std::string(255, 'Q'));
}

struct RecordCase {
  std::string answer;
  LanguageRecord record;
  // GoogleTest finds PrintTo through the argument's type, so a failing case is shown by its answer
  // and not as raw bytes.
  friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << '"' << c.answer << '"'; }
};

class MakeLanguageRecordTest : public ::testing::TestWithParam<RecordCase> {};

TEST_P(MakeLanguageRecordTest, BuildsFullStopAndCapitalsPaddedWithZeros) {
  EXPECT_EQ(MakeLanguageRecord(GetParam().answer), GetParam().record);
}

// The first byte counts the full stop and the letters kept, so it stops at 4: "abcdef" gives 4,
// '.', 'A', 'B', 'C'. A leading blank takes a letter's place and is not trimmed.
INSTANTIATE_TEST_SUITE_P(
    Answers, MakeLanguageRecordTest,
    ::testing::Values(RecordCase{"nl", {3, '.', 'N', 'L', 0}},
                      RecordCase{"uk", {3, '.', 'U', 'K', 0}},
                      RecordCase{"d", {2, '.', 'D', 0, 0}},
                      RecordCase{"abc", {4, '.', 'A', 'B', 'C'}},
                      RecordCase{"abcd", {4, '.', 'A', 'B', 'C'}},
                      RecordCase{"abcdef", {4, '.', 'A', 'B', 'C'}},
                      RecordCase{" nl", {4, '.', ' ', 'N', 'L'}},
                      RecordCase{"\x82q", {3, '.', 0x82, 'Q', 0}}));

constexpr LanguageRecord kNl = {3, '.', 'N', 'L', 0};
constexpr LanguageRecord kUk = {3, '.', 'U', 'K', 0};
constexpr LanguageRecord kD = {2, '.', 'D', 0, 0};

TEST(ReplaceLanguageRecordsTest, ReplacesEveryCopyAndNothingElse) {
  std::vector<uint8_t> image = Filler(1000);
  Place(image, 10, {3, '.', 'N', 'L', 0});
  Place(image, 500, {3, '.', 'N', 'L', 0});
  std::vector<uint8_t> expected = image;
  Place(expected, 10, {3, '.', 'U', 'K', 0});
  Place(expected, 500, {3, '.', 'U', 'K', 0});

  EXPECT_EQ(ReplaceLanguageRecords(image, kNl, kUk), 2);
  EXPECT_EQ(image, expected);
}

TEST(ReplaceLanguageRecordsTest, FindsRecordAsFirstAndAsLastFiveBytes) {
  std::vector<uint8_t> image = Filler(12);
  Place(image, 0, {3, '.', 'N', 'L', 0});
  // Index 7 is the last start at which five bytes fit in twelve.
  Place(image, 7, {3, '.', 'N', 'L', 0});
  EXPECT_EQ(ReplaceLanguageRecords(image, kNl, kD), 2);
  EXPECT_EQ(image[7], 2);
  EXPECT_EQ(image[9], 'D');
  EXPECT_EQ(image[11], 0);
}

TEST(ReplaceLanguageRecordsTest, NeedsAllFiveBytesToMatch) {
  std::vector<uint8_t> image = Filler(100);
  // Length 2, full stop, D, then a non-zero byte where the record has zero.
  Place(image, 20, {2, '.', 'D', 'X', 0});
  // The length byte 2 covers only '.' and 'D', so a search that ignored the padding would wrongly
  // match here.
  Place(image, 40, {2, '.', 'D', 0, 7});
  // The record cut short by the end of the image.
  Place(image, 96, {2, '.', 'D', 0});
  const std::vector<uint8_t> before = image;
  EXPECT_EQ(ReplaceLanguageRecords(image, kD, kUk), 0);
  EXPECT_EQ(image, before);
}

// With 4 or 0 bytes, an unsigned size minus the record's five would wrap round to a huge bound.
TEST(ReplaceLanguageRecordsTest, ImageShorterThanARecordHoldsNone) {
  std::vector<uint8_t> image = {3, '.', 'N', 'L'};
  EXPECT_EQ(ReplaceLanguageRecords(image, kNl, kUk), 0);
  std::vector<uint8_t> empty;
  EXPECT_EQ(ReplaceLanguageRecords(empty, kNl, kUk), 0);
}

class PatchDefaultLanguageTest : public ::testing::Test {
 protected:
  // The bytes must fit in TargetImage, since std::copy checks nothing, and their number must fit
  // in 16 bits.
  void Load(const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), state_.TargetImage.begin());
    state_.ImageLength = static_cast<uint16_t>(bytes.size());
  }

  InstallerState state_;
  ScriptedKeys keys_;
  // The console is given a pointer to keys_, so keys_ is declared before it and outlives it.
  Console console_{nullptr, &keys_};
};

TEST_F(PatchDefaultLanguageTest, WritesALinePerCopyAndSetsPatchFound) {
  std::vector<uint8_t> image = Filler(300);
  Place(image, 100, {3, '.', 'N', 'L', 0});
  Place(image, 295, {3, '.', 'N', 'L', 0});
  Load(image);
  state_.CurrentLanguage = kNl;
  state_.NewLanguage = kUk;

  PatchDefaultLanguage(state_, console_);

  EXPECT_TRUE(state_.PatchFound);
  EXPECT_EQ(console_.screen().Text(), "Changing to .UK\nChanging to .UK\n");
  EXPECT_EQ(state_.TargetImage[296], '.');
  EXPECT_EQ(state_.TargetImage[297], 'U');
}

// Finding the record is what counts: PatchFound must not depend on a byte having changed.
TEST_F(PatchDefaultLanguageTest, SameRecordIsReportedAndLeftAsItWas) {
  std::vector<uint8_t> image = Filler(50);
  Place(image, 5, {3, '.', 'N', 'L', 0});
  Load(image);
  state_.CurrentLanguage = kNl;
  state_.NewLanguage = kNl;

  PatchDefaultLanguage(state_, console_);

  EXPECT_TRUE(state_.PatchFound);
  EXPECT_EQ(console_.screen().Text(), "Changing to .NL\n");
  EXPECT_TRUE(std::equal(image.begin(), image.end(), state_.TargetImage.begin()));
}

TEST_F(PatchDefaultLanguageTest, LooksOnlyWithinImageLength) {
  std::vector<uint8_t> image = Filler(50);
  Place(image, 45, {3, '.', 'N', 'L', 0});
  Load(image);
  state_.ImageLength = 49;  // the record's last byte lies behind the data
  state_.CurrentLanguage = kNl;
  state_.NewLanguage = kUk;

  try {
    PatchDefaultLanguage(state_, console_);
    // FAIL leaves the test at once, so the checks below the catch run only after a ProgramExit.
    FAIL() << "the program should have ended";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, 1);
    EXPECT_EQ(exit.complaint, "language record .NL not found");
  }
  EXPECT_FALSE(state_.PatchFound);
  EXPECT_EQ(console_.screen().Text(), "Error !!! .NL not found in VORD.EXE\n");
  EXPECT_EQ(state_.TargetImage[47], 'N');
}

TEST_F(PatchDefaultLanguageTest, EmptyImageEndsWithTheErrorLine) {
  state_.CurrentLanguage = kD;
  state_.NewLanguage = kUk;
  EXPECT_THROW(PatchDefaultLanguage(state_, console_), ProgramExit);
  // The name shown ends where the record's length byte says, without the padding zeros.
  EXPECT_EQ(console_.screen().Text(), "Error !!! .D not found in VORD.EXE\n");
}

}  // namespace
}  // namespace vord::installer
