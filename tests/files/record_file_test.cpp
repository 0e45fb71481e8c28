/*
 * Checks how RecordFile opens a file that is missing, held or free: when it pauses, when it asks
 * and what size it reports. The fixture puts FakeOpen, RecordPause and a message box sink in place
 * of the platform, so attempts, pauses and questions are counted without real locks or waiting.
 * FakeOpen decides each attempt from lock_, which a test sets up before it calls Open. The last
 * two tests do without the fixture, and the first of them opens real files.
 */
#include "files/record_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "files/settings.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/resource_library_builder.h"
#include "platform/message_box.h"

namespace {

constexpr int kSharingViolation = 32;

// What the fake platform sees and how long it keeps the file locked.
struct FakeLock {
  int attempts = 0;
  int locked_attempts = 0;         // attempts that fail before the file comes free
  bool readers_only_hold = false;  // others hold it for reading: only a shared read succeeds
  std::vector<int> modes;
};
// The hooks are free functions, so they reach the running test's state through these two pointers;
// both are null outside a fixture test.
FakeLock* fake = nullptr;
std::vector<unsigned>* pauses = nullptr;

int FakeOpen(const std::string& path, int mode, platform::File& file) {
  ++fake->attempts;
  fake->modes.push_back(mode);
  // Tested before the lock, so a missing file is never taken for a held one and gets no retries.
  if (!platform::PathExists(path)) return 2;
  // The current attempt is already counted: with locked_attempts = 11, attempts 1 to 11 are
  // refused and the 12th opens.
  const bool refused = fake->readers_only_hold ? mode != kRecordFileReadShared
                                               : fake->attempts <= fake->locked_attempts;
  if (refused) return kSharingViolation;
  return file.OpenRead(path) ? 0 : 5;
}
void RecordPause(unsigned ms) { pauses->push_back(ms); }

class RecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &lock_;
    pauses = &pauses_;
    SetRecordFileOpener(FakeOpen);
    SetRecordFileSleep(RecordPause);
    ASSERT_TRUE(fixtures::WriteStringLibrary(libraries_.Path("LANGCZ.DLL"),
                                             {{2128, u"Soubor"}, {2129, u"je obsazen"}}));
    ASSERT_TRUE(fixtures::WriteBytes(dir_.Path("VYSL.ZKB"), std::vector<std::uint8_t>(1234, 1)));
  }
  void TearDown() override {
    // The hooks go before the pointers they dereference are cleared, and the sink goes because it
    // captures this fixture.
    SetRecordFileOpener(nullptr);
    SetRecordFileSleep(nullptr);
    platform::SetMessageBoxSink({});
    fake = nullptr;
    pauses = nullptr;
  }
  // Answers the questions in order; records their texts.
  void Answer(std::vector<platform::BoxAnswer> answers) {
    // The number of questions recorded so far picks the answer; a question beyond the list gets
    // kCancel, so a retry loop ends.
    platform::SetMessageBoxSink([this, answers](const platform::MessageBoxCall& c) {
      questions_.push_back(c);
      const std::size_t n = questions_.size() - 1;
      return n < answers.size() ? answers[n] : platform::BoxAnswer::kCancel;
    });
  }
  [[nodiscard]] unsigned TotalPause() const {
    return std::accumulate(pauses_.begin(), pauses_.end(), 0u);
  }

  fixtures::TempDir dir_;
  fixtures::TempDir libraries_;
  // Must stay below libraries_, whose directory it takes: members are initialised in the order of
  // their declaration.
  fixtures::ResourceDirectoryScope scope_{libraries_.dir()};
  FakeLock lock_;
  std::vector<unsigned> pauses_;
  std::vector<platform::MessageBoxCall> questions_;
};

TEST_F(RecordFileTest, MissingFileFailsAtOnce) {
  Answer({});
  for (const int mode : {kRecordFileReadWrite, kRecordFileReadShared}) {
    RecordFile file(dir_.Path("MISSING.ZKB"));
    // A value other than 0 shows that a failed Open writes the size itself.
    std::uint32_t size = 77;
    EXPECT_FALSE(file.Open(mode, &size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(lock_.attempts, 2);
  EXPECT_TRUE(pauses_.empty());
  EXPECT_TRUE(questions_.empty());
}

TEST_F(RecordFileTest, FileThatComesFreeIsOpenedWithoutAQuestion) {
  Answer({});
  lock_.locked_attempts = 11;
  RecordFile file(dir_.Path("VYSL.ZKB"));
  std::uint32_t size = 0;
  ASSERT_TRUE(file.Open(kRecordFileReadWrite, &size));
  EXPECT_EQ(lock_.attempts, 12);
  // One pause for each refused attempt, 10 longer each time: 50 + 10 * 10 = 150 after the 11th.
  EXPECT_EQ(pauses_, (std::vector<unsigned>{50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150}));
  EXPECT_EQ(TotalPause(), 1100u);
  EXPECT_TRUE(questions_.empty());
  EXPECT_EQ(size, 1234u);
  EXPECT_EQ(file.Size(), 1234u);
  file.Close();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Size(), 0u);
}

TEST_F(RecordFileTest, LockedFileAsksAfterTwentyAttemptsAndCancelGivesUp) {
  Answer({platform::BoxAnswer::kCancel});
  lock_.locked_attempts = 1000;
  RecordFile file(dir_.Path("VYSL.ZKB"));
  std::uint32_t size = 5;
  EXPECT_FALSE(file.Open(kRecordFileReadWrite, &size));
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(lock_.attempts, 20);
  // The 20th refusal is followed by a pause too, of 50 + 19 * 10 = 240, although Cancel allows no
  // further attempt.
  ASSERT_EQ(pauses_.size(), 20u);
  EXPECT_EQ(pauses_.front(), 50u);
  EXPECT_EQ(pauses_.back(), 240u);
  EXPECT_EQ(TotalPause(), 2900u);
  ASSERT_EQ(questions_.size(), 1u);
  EXPECT_EQ(questions_[0].kind, platform::BoxKind::kRetryCancel);
  EXPECT_EQ(questions_[0].caption, " Skeldan");
  EXPECT_EQ(questions_[0].text, "Soubor   >> " + dir_.Path("VYSL.ZKB") + " << je obsazen(32)  ");
}

TEST_F(RecordFileTest, RetryAllowsNineteenMoreAttemptsWithGrowingPauses) {
  Answer({platform::BoxAnswer::kRetry, platform::BoxAnswer::kCancel});
  lock_.locked_attempts = 1000;
  RecordFile file(dir_.Path("VYSL.ZKB"));
  EXPECT_FALSE(file.Open(kRecordFileReadWrite));
  // 20 attempts before the first question and 19 between it and the second.
  EXPECT_EQ(lock_.attempts, 39);
  EXPECT_EQ(questions_.size(), 2u);
  ASSERT_EQ(pauses_.size(), 39u);
  // The pauses do not start again at 50 after a Retry: index 20 gives 50 + 20 * 10 = 250.
  EXPECT_EQ(pauses_[20], 250u);
  EXPECT_EQ(pauses_[38], 430u);

  // A file that comes free during the retries is opened.
  questions_.clear();
  // Both counters start afresh: old attempts would use up locked_attempts, and old questions would
  // shift the index into the new answers.
  lock_ = FakeLock{};
  lock_.locked_attempts = 25;
  Answer({platform::BoxAnswer::kRetry});
  ASSERT_TRUE(file.Open(kRecordFileReadWrite));
  // 20 refusals, the question, 5 more refusals, then the 26th attempt opens.
  EXPECT_EQ(lock_.attempts, 26);
  EXPECT_EQ(questions_.size(), 1u);
}

TEST_F(RecordFileTest, WithoutAnAnswerTheQuestionCancels) {
  lock_.locked_attempts = 1000;
  RecordFile file(dir_.Path("VYSL.ZKB"));
  EXPECT_FALSE(file.Open(kRecordFileReadWrite));
  EXPECT_EQ(lock_.attempts, 20);
}

TEST_F(RecordFileTest, SharedReadSucceedsBesideReadersAndExclusiveOpenRetries) {
  Answer({platform::BoxAnswer::kCancel});
  lock_.readers_only_hold = true;
  RecordFile reader(dir_.Path("VYSL.ZKB"));
  ASSERT_TRUE(reader.Open(kRecordFileReadShared));
  EXPECT_EQ(lock_.attempts, 1);
  RecordFile writer(dir_.Path("VYSL.ZKB"));
  EXPECT_FALSE(writer.Open(7));  // any mode but 1 is the exclusive read and write
  // The reader's single attempt plus the writer's 20, as both count in the same lock_.
  EXPECT_EQ(lock_.attempts, 21);
  EXPECT_EQ(lock_.modes.back(), 7);
}

TEST(RecordFile, PlatformOpenNeedsAnExistingFileAndKeepsItsSize) {
  fixtures::TempDir dir;
  // No opener is installed here, so the retries meet real sharing rules; only their pauses are cut
  // out.
  SetRecordFileSleep([](unsigned) {});
  const std::string path = dir.Path("DATA.ZKB");
  RecordFile missing(path);
  EXPECT_FALSE(missing.Open(kRecordFileReadWrite));
  EXPECT_FALSE(std::filesystem::exists(path));  // never created

  ASSERT_TRUE(fixtures::WriteBytes(path, std::vector<std::uint8_t>(300, 9)));
  {
    RecordFile file(path);
    std::uint32_t size = 0;
    ASSERT_TRUE(file.Open(kRecordFileReadWrite, &size));
    EXPECT_EQ(size, 300u);
    EXPECT_EQ(file.Handle().Write("ab", 2), 2);
    // The writer holds the file alone: a reader beside it is refused (after its retries).
    RecordFile refused(path);
    EXPECT_FALSE(refused.Open(kRecordFileReadShared));
  }
  {
    RecordFile reader(path);
    ASSERT_TRUE(reader.Open(kRecordFileReadShared));
    EXPECT_EQ(reader.Size(), 300u);
    RecordFile second_reader(path);
    EXPECT_TRUE(second_reader.Open(kRecordFileReadShared));
  }
  // The write replaced the first bytes in place, which is why the reader above still saw 300
  // bytes.
  EXPECT_EQ(fixtures::ReadBytes(path)[0], 'a');
  SetRecordFileSleep(nullptr);
}

TEST(RecordFile, PathIsBoundedToItsField) {
  RecordFile file;
  EXPECT_EQ(file.Path(), "");
  EXPECT_TRUE(file.SetPath(std::string(259, 'p')));
  EXPECT_EQ(file.Path().size(), 259u);
  // One character too many is refused, not cut off, and the path set before is lost as well, so
  // the Open below has nothing to open.
  EXPECT_FALSE(file.SetPath(std::string(260, 'p')));
  EXPECT_EQ(file.Path(), "");
  EXPECT_FALSE(file.Open(kRecordFileReadShared));
}

}  // namespace
