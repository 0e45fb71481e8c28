/*
 * Checks how a settings record is read from disk, repaired, compared and written back, together
 * with its parameter blocks, colour schemes and machine profile. Most tests build a zeroed byte
 * image, put a few values at known offsets, write it into a temporary directory and load it with
 * that directory as the base. Results are then read back by offset, and the language index comes
 * out through a separate atomic. The fixture replaces two process-wide hooks, the retry sleep and
 * the message box sink, with recorders, so waits and boxes can be counted. SetUp must install them
 * before a load and TearDown must remove them, because both reach into the fixture object.
 */
#include "files/settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "files/language.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/resource_library_builder.h"
#include "platform/file.h"
#include "platform/message_box.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Widened to double without loss, so std::nextafter on it gives the first double beyond the float
// range.
constexpr double kFloatMax = std::numeric_limits<float>::max();

// RecordSleep is a free function with no state of its own, so it reaches the running test's vector
// through this pointer. It is null between tests, and a sleep reported then is dropped.
std::vector<unsigned>* recorded_sleeps = nullptr;
void RecordSleep(unsigned ms) {
  if (recorded_sleeps != nullptr) recorded_sleeps->push_back(ms);
}

// A settings file built in memory.
struct CfgBytes {
  // Full size and zero from the start. Put and Text therefore never resize, and a field that a
  // test does not mention is loaded as zero.
  std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(kCfgRecordBytes, 0);
  // The type decides how many bytes are written, so callers name it explicitly: Put<double> with 0
  // writes eight bytes, a plain int four. There is no bounds check; offset plus size must stay
  // inside bytes. Copying with memcpy also allows offsets that are not aligned for the type.
  template <typename T>
  CfgBytes& Put(std::size_t offset, T value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
    return *this;
  }
  // Writes the characters without a NUL. The terminator is the zero already in the buffer, so a
  // shorter text put over a longer one would keep the old tail.
  CfgBytes& Text(std::size_t offset, const std::string& text) {
    std::memcpy(bytes.data() + offset, text.data(), text.size());
    return *this;
  }
  // Parameter blocks valid, so that loading leaves them alone.
  CfgBytes& ValidBlocks() {
    // The int at offset 8 of a block is its validity marker. The rest of the block stays zero, so
    // a test can tell a kept block (0.0 at offset 16) from a reset one (20.0 there).
    for (std::size_t block : {cfg::kParamBlockA, cfg::kParamBlockB, cfg::kParamBlockC}) {
      Put<std::int32_t>(block + 8, 1);
    }
    return *this;
  }
};

// Gives each test its own settings directory and an empty resource directory, and records sleeps
// and message boxes instead of letting them happen.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the hook is installed, so that no wait goes unrecorded.
    recorded_sleeps = &sleeps_;
    SetCfgRetrySleep(RecordSleep);
    // The lambda captures this, so the sink must not outlive the fixture. It answers kOk at once,
    // which keeps a load that shows boxes from waiting for a user.
    old_sink_ = platform::SetMessageBoxSink([this](const platform::MessageBoxCall& c) {
      boxes_.push_back(c);
      return platform::BoxAnswer::kOk;
    });
  }
  // Undoes SetUp while the fixture is still alive. Leaving either hook in place would let a later
  // load write into destroyed vectors.
  void TearDown() override {
    platform::SetMessageBoxSink(old_sink_);
    SetCfgRetrySleep(nullptr);
    recorded_sleeps = nullptr;
  }
  // The language index of the test's run.
  std::atomic<std::int32_t> language_{0};
  // A failed ASSERT returns from this helper only. The calling test goes on, though it is already
  // marked as failed.
  void WriteCfg(const CfgBytes& cfg) {
    ASSERT_TRUE(fixtures::WriteBytes(dir_.Path(kCfgFileName), cfg.bytes));
  }
  // Fills the whole profile with one byte value, so a single byte read back tells which profile
  // was loaded. Creating the folder again for a second profile does no harm.
  void WriteProfile(const std::string& name, std::uint8_t fill, std::size_t size) {
    std::filesystem::create_directories(dir_.Path("FILTRYNEW"));
    ASSERT_TRUE(fixtures::WriteBytes(dir_.Path("FILTRYNEW/" + name),
                                     std::vector<std::uint8_t>(size, fill)));
  }
  // Reads from the profile area embedded in the record, not from the profile file.
  [[nodiscard]] std::uint8_t ProfileByte(const CfgRecord& record, std::size_t at) const {
    return record.Get<std::uint8_t>(cfg::kMachineProfile + at);
  }

  fixtures::TempDir dir_;
  // Must be declared before scope_, which takes its path during construction. Members are
  // destroyed in reverse order, so the directory also outlives the scope.
  fixtures::TempDir no_libraries_;
  fixtures::ResourceDirectoryScope scope_{no_libraries_.dir()};
  std::vector<unsigned> sleeps_;
  std::vector<platform::MessageBoxCall> boxes_;
  platform::MessageBoxSink old_sink_;
};

enum class Kind { kInt, kUnsigned, kDouble };
// Both values are held as double, which represents every 32-bit signed and unsigned integer
// exactly, so one table serves all three kinds.
struct ForceCase {
  std::size_t offset;
  Kind kind;
  double stored;
  double loaded;
};

TEST_F(SettingsTest, LoadForcesValuesOutsideTheirLimits) {
  // Rows sit on both sides of each limit: kSize1 keeps 2 and 100000, while 1, 100001 and -7 become
  // 3000. For kLength56 only zero is replaced, and -1.0 stays. NaN passes through kLength56,
  // kFactor1368 and kAngle1376 but becomes 0 in kDefaultThickness, so a range check rewritten with
  // its comparison turned round would change which rows pass.
  const std::vector<ForceCase> cases = {
      {cfg::kSize1, Kind::kInt, 1, 3000},
      {cfg::kSize1, Kind::kInt, 2, 2},
      {cfg::kSize1, Kind::kInt, 100000, 100000},
      {cfg::kSize1, Kind::kInt, 100001, 3000},
      {cfg::kSize1, Kind::kInt, -7, 3000},
      {cfg::kSize2, Kind::kInt, 1, 1500},
      {cfg::kSize2, Kind::kInt, 100000, 100000},
      {cfg::kSetting1440, Kind::kInt, 99, 200},
      {cfg::kSetting1440, Kind::kInt, 100, 100},
      {cfg::kSetting1440, Kind::kInt, 900, 900},
      {cfg::kSetting1440, Kind::kInt, 901, 200},
      {cfg::kLength56, Kind::kDouble, 0.0, 500.0},
      {cfg::kLength56, Kind::kDouble, -1.0, -1.0},
      {cfg::kLength56, Kind::kDouble, kNaN, kNaN},
      {cfg::kLength24, Kind::kDouble, 0.0, 20.0},
      {cfg::kLength24, Kind::kDouble, 1e-300, 1e-300},
      {cfg::kLength32, Kind::kDouble, 0.0, 20.0},
      {cfg::kLength40, Kind::kDouble, 0.0, 30.0},
      {cfg::kFactor1368, Kind::kDouble, 10.0, 10.0},
      {cfg::kFactor1368, Kind::kDouble, 10.5, 2.0},
      {cfg::kFactor1368, Kind::kDouble, -0.1, 2.0},
      {cfg::kFactor1368, Kind::kDouble, kNaN, kNaN},
      {cfg::kAngle1376, Kind::kDouble, 360.0, 360.0},
      {cfg::kAngle1376, Kind::kDouble, 360.5, 45.0},
      {cfg::kAngle1376, Kind::kDouble, -360.0, -360.0},
      {cfg::kAngle1376, Kind::kDouble, kNaN, kNaN},
      {cfg::kLength1384, Kind::kDouble, 1000.0, 1000.0},
      {cfg::kLength1384, Kind::kDouble, 1000.1, 20.0},
      {cfg::kValue1392, Kind::kDouble, -10.0, -10.0},
      {cfg::kValue1392, Kind::kDouble, 100.5, 0.0},
      {cfg::kAngle1400, Kind::kDouble, -361.0, 135.0},
      {cfg::kLength1408, Kind::kDouble, -1.0, 10.0},
      {cfg::kSwitch1424, Kind::kUnsigned, 1, 1},
      {cfg::kSwitch1424, Kind::kUnsigned, 7, 1},
      {cfg::kSwitch33072, Kind::kUnsigned, 2, 1},
      {cfg::kSwitch33072, Kind::kUnsigned, 0, 0},
      {cfg::kSwitch33276, Kind::kUnsigned, 4294967295.0, 1},
      {cfg::kChoice33272, Kind::kUnsigned, 3, 3},
      {cfg::kChoice33272, Kind::kUnsigned, 4, 0},
      {cfg::kSwitch33280, Kind::kUnsigned, 5, 1},
      {cfg::kSwitch33284, Kind::kUnsigned, 2, 1},
      // The default thickness goes into plan headers as a float: what a float cannot hold is
      // 0, every other value stays as it is.
      {cfg::kDefaultThickness, Kind::kDouble, 12.5, 12.5},
      {cfg::kDefaultThickness, Kind::kDouble, 0.0, 0.0},
      {cfg::kDefaultThickness, Kind::kDouble, 1000.5, 1000.5},
      {cfg::kDefaultThickness, Kind::kDouble, -4.0, -4.0},
      {cfg::kDefaultThickness, Kind::kDouble, -1.43e17, -1.43e17},
      {cfg::kDefaultThickness, Kind::kDouble, 1e-300, 1e-300},
      {cfg::kDefaultThickness, Kind::kDouble, kFloatMax, kFloatMax},
      {cfg::kDefaultThickness, Kind::kDouble, -kFloatMax, -kFloatMax},
      {cfg::kDefaultThickness, Kind::kDouble, std::nextafter(kFloatMax, 1e300), 0.0},
      {cfg::kDefaultThickness, Kind::kDouble, -std::nextafter(kFloatMax, 1e300), 0.0},
      {cfg::kDefaultThickness, Kind::kDouble, kNaN, 0.0},
      {cfg::kDefaultThickness, Kind::kDouble, -std::numeric_limits<double>::infinity(), 0.0},
      {cfg::kDefaultThickness, Kind::kDouble, 1e300, 0.0},
      {cfg::kLanguage, Kind::kInt, 9, 9},
      {cfg::kLanguage, Kind::kInt, 10, 0},
      {cfg::kLanguage, Kind::kInt, -1, 0},
      // Carried as stored: a byte this system does not know.
      {100, Kind::kInt, 123456, 123456},
  };
  for (const ForceCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " stored " << c.stored);
    // A new image per case keeps one case's value from affecting the next. All other fields are
    // zero and go through the repairs as well.
    CfgBytes bytes;
    switch (c.kind) {
      case Kind::kInt:
        bytes.Put<std::int32_t>(c.offset, static_cast<std::int32_t>(c.stored));
        break;
      case Kind::kUnsigned:
        // Needs its own branch: 4294967295.0 fits an unsigned int, but converting it to a signed
        // one would be undefined.
        bytes.Put<std::uint32_t>(c.offset, static_cast<std::uint32_t>(c.stored));
        break;
      case Kind::kDouble:
        bytes.Put<double>(c.offset, c.stored);
        break;
    }
    WriteCfg(bytes);
    CfgRecord record;
    record.Load(language_, dir_.dir());
    switch (c.kind) {
      case Kind::kInt:
        EXPECT_EQ(record.Get<std::int32_t>(c.offset), static_cast<std::int32_t>(c.loaded));
        break;
      case Kind::kUnsigned:
        EXPECT_EQ(record.Get<std::uint32_t>(c.offset), static_cast<std::uint32_t>(c.loaded));
        break;
      case Kind::kDouble: {
        const double got = record.Get<double>(c.offset);
        // NaN is unequal to itself, so EXPECT_EQ would fail even when the value was kept
        // correctly.
        if (std::isnan(c.loaded)) {
          EXPECT_TRUE(std::isnan(got));
        } else {
          EXPECT_EQ(got, c.loaded);
        }
        break;
      }
    }
  }
  // Replacing values is silent: no box and no retry wait, because every file could be opened.
  EXPECT_TRUE(boxes_.empty());
  EXPECT_TRUE(sleeps_.empty());
}

// Random bytes for settings: whatever they hold, the values a plan or the language layer takes are
// usable, and what was replaced is named.
TEST_F(SettingsTest, ReplacedValuesAreNamed) {
  CfgBytes bytes;
  bytes.Put<double>(cfg::kDefaultThickness, -std::numeric_limits<double>::infinity());
  bytes.Put<std::int32_t>(cfg::kLanguage, 123456);
  WriteCfg(bytes);
  CfgRecord record;
  // Starts at a value other than the expected 0, so the check below shows that Load wrote the
  // index.
  language_.store(3);
  record.Load(language_, dir_.dir());
  // The text holds the stored value, the value used instead and a fixed order, thickness before
  // language. All of it is compared exactly.
  EXPECT_EQ(record.Replaced(),
            "default thickness -inf (0 is used), language index 123456 (0 is used)");
  EXPECT_EQ(language_.load(), 0);

  WriteCfg(
      CfgBytes().Put<double>(cfg::kDefaultThickness, 8.0).Put<std::int32_t>(cfg::kLanguage, 1));
  // The same record is loaded again on purpose: text left over from the first load would show up
  // here.
  record.Load(language_, dir_.dir());
  EXPECT_EQ(record.Replaced(), "") << "a later load that replaces nothing says so";
  EXPECT_EQ(language_.load(), 1);

  // A fixed seed makes this engine give the same sequence on every run and platform, so a failing
  // round can be repeated.
  std::mt19937 random(11);
  for (int round = 0; round < 50; ++round) {
    CfgBytes noise;
    for (std::uint8_t& b : noise.bytes) b = static_cast<std::uint8_t>(random());
    WriteCfg(noise);
    record.Load(language_, dir_.dir());
    const double thickness = record.DefaultThickness();
    // One comparison covers three cases: it is false for NaN, for either infinity and for finite
    // values beyond the float range.
    EXPECT_TRUE(std::fabs(thickness) <= std::numeric_limits<float>::max()) << thickness;
    // The index must lie in 0 to kLanguageCount - 1 whatever bytes the file held.
    EXPECT_GE(language_.load(), 0);
    EXPECT_LT(language_.load(), kLanguageCount);
  }
}

TEST_F(SettingsTest, MissingFileIsTriedThreeTimesThenDefaultsAreUsed) {
  const auto cwd_before = std::filesystem::current_path();
  CfgRecord record;
  record.Load(language_, dir_.dir());
  EXPECT_EQ(std::filesystem::current_path(), cwd_before);  // never changes the process's directory

  // Three waits of 100 ms are expected, so there is one even after the last failed attempt.
  EXPECT_EQ(sleeps_, (std::vector<unsigned>{100, 100, 100}));
  // An ASSERT, because the lines below index boxes_ and would read past its end if a box were
  // missing. The first box names the directory that was searched, the second the text CFG.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, dir_.dir());
  EXPECT_EQ(boxes_[1].text, "CFG");
  for (const auto& box : boxes_) {
    EXPECT_EQ(box.caption, " Skeldan");
    EXPECT_EQ(box.kind, platform::BoxKind::kInformation);
  }
  EXPECT_TRUE(record.HoldsDefaults());
  EXPECT_EQ(record.Get<std::int32_t>(cfg::kSwitch8), 1);
  EXPECT_EQ(record.Get<std::int32_t>(cfg::kSwitch12), 1);
  EXPECT_EQ(record.LanguageSetting(), 0);
  EXPECT_EQ(record.Get<double>(cfg::kTolerance48), 0.05);
  // The separator is a backslash whatever the platform uses, since this is the stored form of the
  // path.
  EXPECT_EQ(record.ImportFolder(), dir_.dir() + "\\import");
  EXPECT_EQ(record.Get<std::int32_t>(cfg::kSwitch2452), 1);
  EXPECT_EQ(record.DefaultThickness(), 0.0);
  const char* extensions[] = {"DXF", "NCP", "CUT", "SZO", "CNC"};
  const char* filters[] = {"DXF", "KERBO", "PLOTR", "SZO", "PIERCE"};
  // Extensions are 5 bytes apart and filters 20, so slot 2 lies at +10 and +40. Each width
  // includes room for the NUL.
  for (std::size_t slot = 0; slot < 5; ++slot) {
    EXPECT_EQ(record.Text(cfg::kSlotExtensions + 5 * slot, 5), extensions[slot]);
    EXPECT_EQ(record.Text(cfg::kSlotFilters + 20 * slot, 20), filters[slot]);
  }
  EXPECT_EQ(record.Get<std::uint32_t>(cfg::kSwitch33072), 1u);
  EXPECT_EQ(record.Get<std::uint32_t>(cfg::kSwitch33280), 1u);
  EXPECT_EQ(record.Get<std::uint32_t>(cfg::kSwitch33284), 1u);
  // The repairs still run over the defaults.
  EXPECT_EQ(record.Get<std::int32_t>(cfg::kSize1), 3000);
  // The defaults leave this field at zero, and the repair turns zero into 500. A default changed
  // to another value would bypass that repair.
  EXPECT_EQ(record.Get<double>(cfg::kLength56), 500.0);
  // The defaults do not fill in valid block markers, so the blocks are reset during the same load.
  EXPECT_EQ(record.Get<std::int32_t>(cfg::kBlockWasReset), 1);
  EXPECT_EQ(record.MachineProfilePath(), dir_.dir() + "\\FILTRYNEW\\KERBO.QPX");
  // The directory has no profile folder, so the default path is set but no bytes are read and the
  // area stays zero.
  EXPECT_EQ(ProfileByte(record, 0), 0);

  // Without a directory the current directory is meant.
  boxes_.clear();
  CfgRecord here;
  here.Load(language_);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, std::filesystem::current_path().string());
}

TEST_F(SettingsTest, ShortFileIsReadAndRepaired) {
  CfgBytes bytes;
  bytes.Put<std::int32_t>(cfg::kLanguage, 3);
  // Cuts the file to 20 bytes. The language index still comes from it, and whatever the file no
  // longer covers reads as zero.
  bytes.bytes.resize(20);
  WriteCfg(bytes);
  // Differs from the stored 3, so the check below shows that the index came from the file.
  language_ = 7;
  CfgRecord record;
  record.Load(language_, dir_.dir());
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(record.HoldsDefaults());
  EXPECT_EQ(language_.load(), 3);
  // The missing bytes count as zero, which is below the lower limit, so the ordinary repair
  // supplies 1500.
  EXPECT_EQ(record.Get<std::int32_t>(cfg::kSize2), 1500);
  EXPECT_EQ(record.Get<double>(cfg::kTolerance48), 0.0);  // defaults are for a missing file only
  EXPECT_EQ(record.ImportFolder(), "");
}

TEST_F(SettingsTest, EmptyOutputSlotsZeroToTwoAreRefilled) {
  CfgBytes bytes;
  // Slot 2 is filled and the others are left empty. Both of its texts are shorter than their
  // fields, so they end at a zero of the buffer.
  bytes.Text(cfg::kSlotExtensions + 5 * 2, "XYZ").Text(cfg::kSlotFilters + 20 * 2, "MINE");
  WriteCfg(bytes);
  CfgRecord record;
  record.Load(language_, dir_.dir());
  // Slots 0 and 1 each get their own pair, slot 2 keeps what the file held, and slots 3 and 4 stay
  // empty. These refills differ from the defaults for a missing file: slot 1 becomes CNC here but
  // NCP there.
  EXPECT_EQ(record.Text(cfg::kSlotExtensions, 5), "DXF");
  EXPECT_EQ(record.Text(cfg::kSlotFilters, 20), "DXF");
  EXPECT_EQ(record.Text(cfg::kSlotExtensions + 5, 5), "CNC");
  EXPECT_EQ(record.Text(cfg::kSlotFilters + 20, 20), "BROSET_PRO");
  EXPECT_EQ(record.Text(cfg::kSlotExtensions + 10, 5), "XYZ");
  EXPECT_EQ(record.Text(cfg::kSlotFilters + 40, 20), "MINE");
  EXPECT_EQ(record.Text(cfg::kSlotExtensions + 15, 5), "");
  EXPECT_EQ(record.Text(cfg::kSlotExtensions + 20, 5), "");
  EXPECT_EQ(record.Text(cfg::kSlotFilters + 80, 20), "");

  // An empty slot 2 gets its own pair.
  CfgRecord empty_slots;
  WriteCfg(CfgBytes{});
  empty_slots.Load(language_, dir_.dir());
  EXPECT_EQ(empty_slots.Text(cfg::kSlotExtensions + 10, 5), "PRG");
  EXPECT_EQ(empty_slots.Text(cfg::kSlotFilters + 40, 20), "KERBOBaR");
}

TEST(ParamBlock, ResetsOnlyBlocksWithoutAValidMarker) {
  for (const std::int32_t marker : {-1, 0, 1, 2}) {
    SCOPED_TRACE(marker);
    std::array<std::uint8_t, kParamBlockBytes> block{};
    // A filler that is not zero makes every byte Reset leaves alone recognisable afterwards.
    block.fill(0xAB);
    std::memcpy(block.data() + 8, &marker, 4);
    const auto before = block;
    // Only 1 and -1 are accepted. Both 0 and 2 cause a reset, so neither "not zero" nor "positive"
    // would be an equivalent test.
    const bool valid = marker == 1 || marker == -1;
    EXPECT_EQ(ParamBlock::Reset(block), !valid);
    if (valid) {
      EXPECT_EQ(block, before);
      continue;
    }
    // Copies the bytes out instead of casting the pointer, because a byte array promises no
    // alignment for wider types.
    const auto int_at = [&](std::size_t at) {
      std::int32_t v;
      std::memcpy(&v, block.data() + at, 4);
      return v;
    };
    const auto double_at = [&](std::size_t at) {
      double v;
      std::memcpy(&v, block.data() + at, 8);
      return v;
    };
    EXPECT_EQ(int_at(0), 1);
    EXPECT_EQ(int_at(4), 1);
    EXPECT_EQ(int_at(8), 1);
    // Nine doubles fill offsets 16 to 87, right up to the int at 88, and 12 to 15 is a gap after
    // the marker. They are compared exactly, so the stored constants must match to the last bit.
    const double expected[] = {20.0, 90.0, 6.366197723675814, 180.0, 5.0, 90.0, 3.183098861837907,
                               90.0, 2.5};
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(double_at(16 + 8 * i), expected[i]) << i;
    EXPECT_EQ(int_at(88), 0);
    EXPECT_EQ(block[12], 0xAB);  // bytes outside the fields stay
    EXPECT_EQ(block[92], 0xAB);
  }
}

TEST_F(SettingsTest, LoadResetsInvalidBlocksAndMarksIt) {
  CfgBytes bytes;
  // ValidBlocks sets all three markers to 1, then block A gets -1, the other accepted value.
  // Nothing should be reset.
  bytes.ValidBlocks().Put<std::int32_t>(cfg::kParamBlockA + 8, -1);
  WriteCfg(bytes);
  CfgRecord record;
  record.Load(language_, dir_.dir());
  EXPECT_EQ(record.Get<std::int32_t>(cfg::kBlockWasReset), 0);
  EXPECT_EQ(record.Get<double>(cfg::kParamBlockA + 16), 0.0);

  // Only block C becomes invalid, and the image keeps -1 in block A. This shows that each block is
  // judged alone while kBlockWasReset is shared by all three.
  bytes.Put<std::int32_t>(cfg::kParamBlockC + 8, 2);
  WriteCfg(bytes);
  record.Load(language_, dir_.dir());
  EXPECT_EQ(record.Get<std::int32_t>(cfg::kBlockWasReset), 1);
  EXPECT_EQ(record.Get<double>(cfg::kParamBlockC + 16), 20.0);
  EXPECT_EQ(record.Get<double>(cfg::kParamBlockB + 16), 0.0);
  // An accepted -1 is carried as stored and not turned into 1.
  EXPECT_EQ(record.Get<std::int32_t>(cfg::kParamBlockA + 8), -1);
}

// The colours of a scheme as stored at 1700 + 4k.
std::vector<std::uint32_t> Colours(const CfgRecord& record) {
  std::vector<std::uint32_t> colours;
  for (std::size_t k = 0; k < 16; ++k)
    colours.push_back(record.Get<std::uint32_t>(cfg::kColours + 4 * k));
  return colours;
}
// The number in each table's name is the string id under which ColourSchemeTest stores that
// scheme's name. These are the colours expected when the language's default scheme applies.
const std::vector<std::uint32_t> kScheme1546 = {
    0xDCDCDC, 0x0000FF, 0,        0,        0xA00000, 0x808000, 0xFFFFFF, 0xFFFF00,
    0x0000FF, 0xFFFFFF, 0x0000FF, 0xFF0000, 0,        0x909090, 0x0000BE, 0x00BE00};
const std::vector<std::uint32_t> kScheme1547 = {
    0,        0xFF0000, 0xFFFFFF, 0x00FFFF, 0xFFFF00, 0xC0C000, 0xFFFF00, 0x00FF00,
    0x0000FF, 0xFFFFFF, 0x0000FF, 0xFF0000, 0,        0,        0x0000BE, 0x00BE00};
// Expected for the user's own scheme only when its saved block brings no colours.
const std::vector<std::uint32_t> kScheme1548 = {
    0xBEBE00, 0xFF0000, 0,        0x000080, 0x804000, 0xFFFFFF, 0xFFFFFF, 0xFF0000,
    0x0000FF, 0xFFFFFF, 0x0000FF, 0xFF0000, 0,        0,        0x0000BE, 0x00BE00};

TEST_F(SettingsTest, WithoutLanguageLibraryEverySchemeMatchesAndTheDefaultOneRemains) {
  // The zeroed file has an empty scheme name, and the fixture's resource directory offers no
  // library to take a name from. The name stays empty but the colours are still set.
  WriteCfg(CfgBytes{});
  CfgRecord record;
  record.Load(language_, dir_.dir());
  EXPECT_EQ(record.Text(cfg::kSchemeName, 20), "");
  EXPECT_EQ(record.Get<std::int32_t>(cfg::kColourFlag), 1);
  EXPECT_EQ(Colours(record), kScheme1546);
}

// Adds string libraries for two languages, so that scheme names can be looked up.
class ColourSchemeTest : public SettingsTest {
 protected:
  void SetUp() override {
    // This override replaces the base version, so the hooks are installed only because it is
    // called here.
    SettingsTest::SetUp();
    // Serves language index 0. The library below serves index 1 and has only the default scheme's
    // name, 33 characters long.
    ASSERT_TRUE(fixtures::WriteStringLibrary(
        libraries_.Path("LANGCZ.DLL"),
        {{1545, u"Bila"}, {1546, u"Standard"}, {1547, u"Cerna"}, {1548, u"Vlastni"}}));
    ASSERT_TRUE(fixtures::WriteStringLibrary(libraries_.Path("LANGAN.DLL"),
                                             {{1546, u"A name far too long for the field"}}));
  }
  fixtures::TempDir libraries_;
  // Base members are built first, so this scope takes effect after the one for the empty directory
  // and is destroyed before it.
  fixtures::ResourceDirectoryScope libraries_scope_{libraries_.dir()};
};

TEST_F(ColourSchemeTest, EmptyNameGetsTheDefaultSchemeOfTheLanguage) {
  WriteCfg(CfgBytes{});
  CfgRecord record;
  record.Load(language_, dir_.dir());
  EXPECT_EQ(record.Text(cfg::kSchemeName, 20), "Standard");
  EXPECT_EQ(Colours(record), kScheme1546);

  // A name longer than the field is cut and then names no scheme: the colours stay unset.
  WriteCfg(CfgBytes{}.Put<std::int32_t>(cfg::kLanguage, 1));
  language_ = 1;
  CfgRecord cut;
  cut.Load(language_, dir_.dir());
  // The field has 20 bytes, so 19 characters and the NUL remain. The cut text no longer equals the
  // library's name, hence no scheme is applied.
  EXPECT_EQ(cut.Text(cfg::kSchemeName, 20), "A name far too long");
  EXPECT_EQ(cut.Get<std::int32_t>(cfg::kColourFlag), 0);
  EXPECT_EQ(Colours(cut), std::vector<std::uint32_t>(16, 0));
}

TEST_F(ColourSchemeTest, NamedSchemesAndTheUsersOwnSavedBlock) {
  CfgRecord record;
  ASSERT_TRUE(record.SetText(cfg::kSchemeName, 20, "Cerna"));
  // Called directly on a constructed record, without Load, so only the scheme step touches the
  // zeroed colours.
  record.ApplyColourScheme(language_);
  EXPECT_EQ(Colours(record), kScheme1547);

  // The user's scheme brings its saved block back and keeps its colours.
  CfgRecord user;
  ASSERT_TRUE(user.SetText(cfg::kSchemeName, 20, "Vlastni"));
  // The saved block has the same layout as the display block, so a colour's place in it is its
  // distance from kDisplayBlock.
  user.Set<std::uint32_t>(cfg::kSavedDisplayBlock + (cfg::kColours - cfg::kDisplayBlock), 0x123456);
  user.Set<std::int32_t>(cfg::kSavedDisplayBlock + 16, 0);
  // A byte away from the colours, which shows that the block comes back as a whole.
  user.Set<std::uint8_t>(cfg::kSavedDisplayBlock + 200, 0x77);
  user.ApplyColourScheme(language_);
  EXPECT_EQ(user.Get<std::uint32_t>(cfg::kColours), 0x123456u);
  // Stays 0 although the fixed scheme has 0xFF0000 here: one saved colour is enough to keep the
  // fixed colours out.
  EXPECT_EQ(user.Get<std::uint32_t>(cfg::kColours + 4), 0u);
  EXPECT_EQ(user.Get<std::uint8_t>(cfg::kDisplayBlock + 200), 0x77);
  EXPECT_EQ(user.Get<std::int32_t>(cfg::kColourFlag), 0);
  EXPECT_EQ(user.Text(cfg::kSchemeName, 20), "Vlastni");
  // The field was empty before, so applying the scheme also records the name next to the saved
  // block.
  EXPECT_EQ(user.Text(cfg::kSavedSchemeName, 20), "Vlastni");

  // A saved block without colours 0 and 2 gets the scheme's fixed colours.
  CfgRecord fresh;
  // Nothing is saved in this record, so the block that is brought back is all zero and the scheme
  // falls back to its fixed colours.
  ASSERT_TRUE(fresh.SetText(cfg::kSchemeName, 20, "Vlastni"));
  fresh.ApplyColourScheme(language_);
  EXPECT_EQ(Colours(fresh), kScheme1548);
  EXPECT_EQ(fresh.Get<std::int32_t>(cfg::kColourFlag), 1);
  EXPECT_EQ(fresh.Text(cfg::kSchemeName, 20), "Vlastni");

  // A name of no scheme changes nothing.
  CfgRecord other;
  ASSERT_TRUE(other.SetText(cfg::kSchemeName, 20, "Jina"));
  other.ApplyColourScheme(language_);
  EXPECT_EQ(Colours(other), std::vector<std::uint32_t>(16, 0));
}

TEST_F(SettingsTest, ProfilePathIsRebasedUnderTheBaseDirectory) {
  // The two fill bytes tell the profiles apart: 0x5A is the full-size one named in the settings,
  // 0x4B the default one.
  WriteProfile("M1.QPX", 0x5A, kMachineProfileBytes);
  WriteProfile("KERBO.QPX", 0x4B, 100);  // a short profile is accepted
  struct Case {
    const char* stored;
    const char* expected_path;
    std::uint8_t first_byte;
  };
  const Case cases[] = {
      {"D:\\other\\FILTRYNEW\\M1.QPX", "\\FILTRYNEW\\M1.QPX", 0x5A},
      {"/elsewhere\\FILTRYNEW\\M1.QPX", "\\FILTRYNEW\\M1.QPX", 0x5A},
      {"/elsewhere/FILTRYNEW/M1.QPX", "\\FILTRYNEW\\KERBO.QPX", 0x4B},  // the stored form only
      // Leaving the profile folder is refused: the default profile is used.
      {"C:\\x\\FILTRYNEW\\..\\..\\M1.QPX", "\\FILTRYNEW\\KERBO.QPX", 0x4B},
      {"C:\\x\\FILTRYNEW\\a\\..\\..\\M1.QPX", "\\FILTRYNEW\\KERBO.QPX", 0x4B},
      {"C:\\x\\filtrynew\\M1.QPX", "\\FILTRYNEW\\KERBO.QPX", 0x4B},  // the folder name is exact
      {"C:\\x\\FILTRYNEW\\MISSING.QPX", "\\FILTRYNEW\\KERBO.QPX", 0x4B},
      {"", "\\FILTRYNEW\\KERBO.QPX", 0x4B},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    WriteCfg(CfgBytes{}.Text(cfg::kProfilePath, c.stored));
    CfgRecord record;
    record.Load(language_, dir_.dir());
    EXPECT_EQ(record.MachineProfilePath(), dir_.dir() + c.expected_path);
    EXPECT_EQ(ProfileByte(record, 0), c.first_byte);
    EXPECT_EQ(ProfileByte(record, 99), c.first_byte);
    // Byte 99 is the last one of the short default profile. Byte 100 lies beyond it and keeps the
    // zero from the settings file, while the full-size profile still supplies 0x5A.
    EXPECT_EQ(ProfileByte(record, 100), c.first_byte == 0x4B ? 0 : 0x5A);
  }
}

TEST_F(SettingsTest, UnreadableProfileLeavesTheAreaAsStored) {
  CfgBytes bytes;
  // No profile file exists in this test, so neither the stored path nor the default can be read.
  // The marker byte would change if a failed read cleared the area.
  bytes.Put<std::uint8_t>(cfg::kMachineProfile + 10, 0x99);
  WriteCfg(bytes);
  CfgRecord record;
  record.Load(language_, dir_.dir());
  EXPECT_EQ(ProfileByte(record, 10), 0x99);
  EXPECT_EQ(record.MachineProfilePath(), dir_.dir() + "\\FILTRYNEW\\KERBO.QPX");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(SettingsTest, ProfilePathTooLongForItsFieldIsNotUsed) {
  std::array<std::uint8_t, kMachineProfileBytes> profile{};
  std::array<char, kCfgPathChars> path{};
  // 257 characters, which the array still holds as stored. Replacing C: with the temporary
  // directory makes the path too long for its field.
  const std::string stored = "C:\\FILTRYNEW\\" + std::string(240, 'a') + ".QPX";
  std::memcpy(path.data(), stored.data(), stored.size());
  EXPECT_FALSE(MachineProfile::Load(profile, path, dir_.dir()));
  // Without the folder only the base directory remains, which is no profile.
  path.fill(0);
  // Nine characters without a NUL; the zeros filled in above end the text.
  std::memcpy(path.data(), "C:\\M1.QPX", 9);
  EXPECT_FALSE(MachineProfile::Load(profile, path, dir_.dir()));
  // Load rewrites the path in place even when it returns false, so a caller must not expect the
  // stored text afterwards.
  EXPECT_EQ(std::string(path.data()), dir_.dir());
}

TEST_F(SettingsTest, MachineProfileSaveAndLoadRoundTrip) {
  std::filesystem::create_directories(dir_.Path("FILTRYNEW"));
  std::array<std::uint8_t, kMachineProfileBytes> profile{};
  // The cast keeps the low eight bits, so byte 37 is 259 - 256 = 3. Neighbouring bytes differ,
  // which makes shifted data show up in the comparison.
  for (std::size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<std::uint8_t>(i * 7);
  // A name without an extension gets .QPX, while the .BIN below is kept.
  MachineProfile::Save(profile, dir_.Path("FILTRYNEW/M2"));
  EXPECT_EQ(fixtures::ReadBytes(dir_.Path("FILTRYNEW/M2.QPX")).size(), kMachineProfileBytes);
  MachineProfile::Save(profile, dir_.Path("FILTRYNEW/M3.BIN"));
  EXPECT_EQ(fixtures::ReadBytes(dir_.Path("FILTRYNEW/M3.BIN")).size(), kMachineProfileBytes);
  MachineProfile::Save(profile, dir_.Path("no/such/folder/M4"));  // skipped without harm

  std::array<std::uint8_t, kMachineProfileBytes> loaded{};
  std::array<char, kCfgPathChars> path{};
  // The X: drive need not exist, because Load replaces everything before the profile folder. The
  // array's remaining zeros end the 19 characters.
  std::memcpy(path.data(), "X:\\FILTRYNEW\\M2.QPX", 19);
  ASSERT_TRUE(MachineProfile::Load(loaded, path, dir_.dir()));
  EXPECT_EQ(loaded, profile);
}

TEST_F(SettingsTest, SaveReplacesAnExistingFileOnlyAndNeverCreatesOne) {
  // Missing file: nothing is written, whether the record holds defaults or not.
  CfgRecord defaults;
  defaults.Load(language_, dir_.dir());
  ASSERT_TRUE(defaults.HoldsDefaults());
  // Save opens an existing file only, so a missing one makes it return false.
  EXPECT_FALSE(defaults.Save(language_, dir_.dir()));
  CfgRecord blank;
  EXPECT_FALSE(blank.Save(language_, dir_.dir()));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path(kCfgFileName)));

  // A record holding defaults never replaces an existing file.
  WriteCfg(CfgBytes{}.Put<std::int32_t>(100, 5));
  EXPECT_FALSE(defaults.Save(language_, dir_.dir()));
  CfgRecord reread;
  reread.Load(language_, dir_.dir());
  EXPECT_EQ(reread.Get<std::int32_t>(100), 5);

  // A record read from the file is written back, with the current language index.
  reread.Set<std::int32_t>(100, 6);
  // Save takes the index from this argument, not from the value the record was loaded with.
  language_ = 4;
  EXPECT_TRUE(reread.Save(language_, dir_.dir()));
  const std::vector<std::uint8_t> written = fixtures::ReadBytes(dir_.Path(kCfgFileName));
  ASSERT_EQ(written.size(), kCfgRecordBytes);
  // The new index is put into the record before writing, so memory and file agree byte for byte.
  EXPECT_EQ(std::memcmp(written.data(), reread.data(), kCfgRecordBytes), 0);
  EXPECT_EQ(reread.LanguageSetting(), 4);
  // It also shows that saving to a missing file fails without retrying.
  EXPECT_TRUE(sleeps_.size() == 3u);  // only the defaults load above waited
}

TEST_F(SettingsTest, WritersWaitForAnotherHolderAndThenLeaveTheFileAsItIs) {
  WriteCfg(CfgBytes{}.Put<std::int32_t>(100, 5));
  CfgRecord record;
  record.Load(language_, dir_.dir());
  record.Set<std::int32_t>(100, 6);
  WriteProfile("M5.QPX", 0x11, kMachineProfileBytes);
  // All zero, against 0x11 in the file, so even a partial write would be seen.
  const std::array<std::uint8_t, kMachineProfileBytes> profile{};
  {
    // Readers that keep writers out hold both files.
    platform::File cfg_reader;
    platform::File profile_reader;
    // Other readers may still open the file, but a writer cannot until this handle is closed.
    // OpenExisting returns 0 on success.
    ASSERT_EQ(cfg_reader.OpenExisting(dir_.Path(kCfgFileName), platform::File::Share::kShareRead),
              0);
    ASSERT_EQ(profile_reader.OpenExisting(dir_.Path("FILTRYNEW/M5.QPX"),
                                          platform::File::Share::kShareRead),
              0);
    // Drops anything recorded so far, so the count below belongs to Save alone.
    sleeps_.clear();
    EXPECT_FALSE(record.Save(language_, dir_.dir()));
    EXPECT_EQ(sleeps_, (std::vector<unsigned>{100, 100, 100}));
    MachineProfile::Save(profile, dir_.Path("FILTRYNEW/M5.QPX"));
  }
  CfgRecord reread;
  // The block above has ended and closed both handles. The old 5 is therefore what the file really
  // holds, not the effect of a lock.
  reread.Load(language_, dir_.dir());
  EXPECT_EQ(reread.Get<std::int32_t>(100), 5);
  EXPECT_EQ(fixtures::ReadBytes(dir_.Path("FILTRYNEW/M5.QPX")),
            std::vector<std::uint8_t>(kMachineProfileBytes, 0x11));

  // Once they are gone both are written.
  EXPECT_TRUE(record.Save(language_, dir_.dir()));
  reread.Load(language_, dir_.dir());
  EXPECT_EQ(reread.Get<std::int32_t>(100), 6);
  MachineProfile::Save(profile, dir_.Path("FILTRYNEW/M5.QPX"));
  EXPECT_EQ(fixtures::ReadBytes(dir_.Path("FILTRYNEW/M5.QPX")),
            std::vector<std::uint8_t>(kMachineProfileBytes, 0));
}

TEST(CfgRecord, DiffersComparesTheViewSettings) {
  struct Case {
    std::size_t offset;
    bool is_double;
    bool differs;
    int flag;
  };
  // The offsets 33296, 33304 and kDefaultThickness are left out of the comparison. Of these rows
  // only kSetting1440 sets the flag to 1; other differences report 0.
  const Case cases[] = {
      {cfg::kCompared33292, false, true, 0},
      {cfg::kCompared33308, false, true, 0},
      {33348, false, true, 0},
      {33296, false, false, 0},
      {33304, false, false, 0},
      {cfg::kSetting1440, false, true, 1},
      {cfg::kCompared33352, false, true, 0},
      {33428, false, true, 0},
      {cfg::kSetting1456, true, true, 0},
      {cfg::kDefaultThickness, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    CfgRecord a;
    CfgRecord b;
    if (c.is_double) {
      b.Set<double>(c.offset, 1.5);
    } else {
      b.Set<std::int32_t>(c.offset, 9);
    }
    // Starts at a value Differs is not expected to give, which shows that the flag is written even
    // when the records are equal.
    int flag = -1;
    EXPECT_EQ(CfgRecord::Differs(a, b, flag), c.differs);
    EXPECT_EQ(flag, c.flag);
  }
  // The words before 1440 decide first; NaN never equals itself.
  CfgRecord a;
  CfgRecord b;
  // Alone this difference would give flag 1. The word at 33320 differs too and is looked at
  // earlier, so the result is 0.
  b.Set<std::int32_t>(cfg::kSetting1440, 300);
  b.Set<std::int32_t>(33320, 1);
  int flag = -1;
  EXPECT_TRUE(CfgRecord::Differs(a, b, flag));
  EXPECT_EQ(flag, 0);
  CfgRecord n1;
  CfgRecord n2;
  n1.Set<double>(cfg::kSetting1456, std::numeric_limits<double>::quiet_NaN());
  n2.Set<double>(cfg::kSetting1456, std::numeric_limits<double>::quiet_NaN());
  // Both records hold the same NaN and still differ, so the doubles are compared as numbers and
  // not as bytes.
  EXPECT_TRUE(CfgRecord::Differs(n1, n2, flag));
  EXPECT_FALSE(CfgRecord::Differs(a, a, flag));
}

TEST(CfgRecord, ConstructedZeroWithBoundedAccess) {
  CfgRecord record;
  // Stops the test here if the record has no usable storage, since the loop below reads through
  // data().
  ASSERT_TRUE(record.valid());
  ASSERT_EQ(record.size(), kCfgRecordBytes);
  for (std::size_t i = 0; i < kCfgRecordBytes; ++i) ASSERT_EQ(record.data()[i], 0) << i;
  // A double at this offset would need four bytes beyond the record.
  EXPECT_EQ(record.Get<double>(kCfgRecordBytes - 4), 0.0);  // past the end reads as zero
  record.Set<double>(kCfgRecordBytes - 4, 1.0);             // and is not written
  EXPECT_EQ(record.Get<std::int32_t>(kCfgRecordBytes - 4), 0);
  // Twenty characters leave no room for the NUL, so the text is refused and the field stays empty
  // instead of being cut.
  EXPECT_FALSE(record.SetText(cfg::kSchemeName, 20, std::string(20, 'n')));
  EXPECT_EQ(record.Text(cfg::kSchemeName, 20), "");
  EXPECT_TRUE(record.SetText(cfg::kSchemeName, 20, std::string(19, 'n')));
  // Overwrites the NUL that SetText left in the last byte, so only the field width can end the
  // text.
  record.Set<char>(cfg::kSchemeName + 19, 'm');  // a field without NUL reads to its end only
  EXPECT_EQ(record.Text(cfg::kSchemeName, 20), std::string(19, 'n') + "m");
}

TEST(NestParamBlock, StartUpValuesAndStoredLayout) {
  // Default construction gives the start-up values; a block read out of a record does not get
  // them.
  const NestParamBlock params;
  EXPECT_EQ(params.GridBase, 2.0);
  EXPECT_EQ(params.SmallPartMaxCols, 8);
  EXPECT_EQ(params.SmallPartMaxRows, 8);
  EXPECT_EQ(params.GridParam16, 5.0);
  EXPECT_EQ(params.LargePartMaxCols, 3);
  EXPECT_EQ(params.LargePartMaxRows, 3);
  EXPECT_EQ(params.GridParam32, 10.0);
  EXPECT_EQ(params.GridParam40, 0.0);
  EXPECT_EQ(params.GridParam48, 0.0);
  EXPECT_EQ(params.GridParam56, 0.0);
  EXPECT_EQ(params.GridParam64, 3.0);
  EXPECT_EQ(params.GridParam72, 0.0);
  EXPECT_EQ(params.GridTag, 0);
  EXPECT_EQ(params.NoPatternSmall, 0);
  EXPECT_EQ(params.NoPatternLarge, 0);

  CfgRecord record;  // the embedded block of a constructed record is all zero
  // A copy of the stored bytes taken at this moment. The later Set calls do not reach it, so the
  // block is fetched again below.
  const NestParamBlock zero = record.StoredNestParams();
  EXPECT_EQ(zero.GridBase, 0.0);
  EXPECT_EQ(zero.SmallPartMaxCols, 0);
  // Ties two members to their stored places, NoPatternLarge at 92 and GridParam64 at 64.
  // Reordering the members would break files already written.
  record.Set<std::int32_t>(cfg::kStoredNestParams + 92, 1);
  record.Set<double>(cfg::kStoredNestParams + 64, 7.5);
  EXPECT_EQ(record.StoredNestParams().NoPatternLarge, 1);
  EXPECT_EQ(record.StoredNestParams().GridParam64, 7.5);
}

}  // namespace
