// Feeds arbitrary bytes to the settings load as "NewCFG.CFG", with a language library that names
// the colour schemes and two machine profiles in the profile folder. After the load every forced
// field holds an allowed value, the bytes the load does not own come through unchanged, and the
// profile area holds one of the profile files, never bytes from elsewhere.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "files/language.h"
#include "fixtures/resource_library_builder.h"
#include "fuzz_common.h"
#include "platform/string_resources.h"

namespace {

// The pattern adds 7 per byte and wraps at 256: seed 1 gives 1, 8, 15 and seed 2 gives 2, 9, 16.
// The two profiles therefore differ at every position, and a profile area mixed from both files
// matches neither.
std::vector<std::uint8_t> ProfileBytes(std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(kMachineProfileBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return bytes;
}

// Built once and kept, so the bytes written to the profile file at start-up are the same ones each
// input is compared with later.
const std::vector<std::uint8_t>& DefaultProfile() {
  static const std::vector<std::uint8_t> bytes = ProfileBytes(1);
  return bytes;
}
const std::vector<std::uint8_t>& OtherProfile() {
  static const std::vector<std::uint8_t> bytes = ProfileBytes(2);
  return bytes;
}

// Byte ranges of the record that no load rule touches.
struct Range {
  // The range is half open: {20, 24} covers bytes 20 to 23.
  std::size_t from;
  std::size_t to;
};
// The gaps are where a load rule may write. The gap from 1368 to 1415, for instance, holds the six
// doubles checked further down as 1368 to 1408. A new load rule needs its bytes taken out of this
// list, or the check of carried bytes fails.
constexpr Range kCarried[] = {
    {20, 24},       {64, 324},      {584, 844},     {1364, 1368},   {1416, 1424},
    {1428, 1440},   {1444, 1448},   {1456, 1472},   {1568, 1664},   {2208, 2452},
    {2456, 3008},   {3268, 3272},   {30120, 31388}, {31392, 32108}, {32133, 32158},
    {32258, 32712}, {32716, 33072}, {33076, 33272}, {33288, 33432}, {33624, kCfgRecordBytes}};

// Copies the value out because an offset in a byte buffer need not be aligned for T. A read that
// would pass the end gives zero instead.
template <typename T>
T At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  T value{};
  if (offset + sizeof(T) <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

// Works out from the input what the load must leave. Both limits are allowed values: with limits 2
// and 100000 and the replacement 3000, a stored 1 becomes 3000 and a stored 100000 stays. A NaN is
// neither below nor above a limit, so it is expected back unchanged; comparing bytes lets it match
// itself, which == would not.
template <typename T>
void CheckForced(const CfgRecord& record, const std::vector<std::uint8_t>& input,
                 std::size_t offset, T low, T high, T value, const char* what) {
  const T stored = At<T>(input, offset);
  const T loaded = record.Get<T>(offset);
  const bool outside = stored < low || stored > high;
  const T expected = outside ? value : stored;
  fuzzing::Check(std::memcmp(&loaded, &expected, sizeof(T)) == 0, what);
}

// Only zero, of either sign, is replaced. Negative numbers and NaN are expected back bit for bit.
void CheckNonZero(const CfgRecord& record, const std::vector<std::uint8_t>& input,
                  std::size_t offset, double value, const char* what) {
  const double stored = At<double>(input, offset);
  const double loaded = record.Get<double>(offset);
  const double expected = stored == 0.0 ? value : stored;
  fuzzing::Check(std::memcmp(&loaded, &expected, sizeof(double)) == 0, what);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::QuietEngine();
  const std::string profiles = fuzzing::WorkPath("FILTRYNEW");
  // The folder must exist before the profiles are written into it; one left by an earlier run is
  // no error.
  std::filesystem::create_directories(profiles);
  (void)fuzzing::WriteFile(profiles + "/KERBO.QPX", DefaultProfile());
  (void)fuzzing::WriteFile(profiles + "/M1.QPX", OtherProfile());
  (void)fixtures::WriteStringLibrary(fuzzing::WorkPath("LANGCZ.DLL"),
                                     {{kStringColourScheme1545, u"Contrast"},
                                      {kStringDefaultColourScheme, u"Standard"},
                                      {kStringColourScheme1547, u"Dark"},
                                      {kStringUserColourScheme, u"Own"}});
  platform::SetResourceDirectory(fuzzing::WorkDir());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Files of up to twice the record size are let through, so that short, exact and overlong files
  // are all tried.
  if (size > 2 * kCfgRecordBytes) return -1;
  if (!fuzzing::WriteFile(fuzzing::WorkPath(kCfgFileName), data, size)) return 0;
  // The model of what the load should see: bytes past the record are ignored and a short file
  // counts as filled up with zeros. An empty file thus gives 3000 for the size at 0 and 20.0 for
  // the length at 24.
  std::vector<std::uint8_t> input(data, data + std::min(size, kCfgRecordBytes));
  input.resize(kCfgRecordBytes, 0);

  CfgRecord record;
  std::atomic<std::int32_t> language{0};
  record.Load(language, fuzzing::WorkDir());
  fuzzing::Check(record.valid() && !record.HoldsDefaults(), "the file was read");

  for (const Range& r : kCarried) {
    fuzzing::Check(std::memcmp(record.data() + r.from, input.data() + r.from, r.to - r.from) == 0,
                   "a byte the load does not own was changed");
  }
  CheckForced<std::int32_t>(record, input, cfg::kSize1, 2, 100'000, 3000, "size at 0");
  CheckForced<std::int32_t>(record, input, cfg::kSize2, 2, 100'000, 1500, "size at 4");
  CheckForced<std::int32_t>(record, input, cfg::kSetting1440, 100, 900, 200, "setting at 1440");
  // The default thickness reaches the plans as a float: one that a float cannot hold (not a
  // number, infinite, past the float range) is 0, every other is kept; the language index is one
  // of the libraries or 0.
  const double thickness = At<double>(input, cfg::kDefaultThickness);
  // The comparison is false for NaN, so NaN falls to 0 along with infinities and values past the
  // limit.
  const double expected_thickness = std::fabs(thickness) <= kMostDefaultThickness ? thickness : 0.0;
  const double loaded_thickness = record.Get<double>(cfg::kDefaultThickness);
  fuzzing::Check(std::memcmp(&loaded_thickness, &expected_thickness, sizeof(double)) == 0,
                 "default thickness");
  CheckForced<std::int32_t>(record, input, cfg::kLanguage, 0, kLanguageCount - 1, 0,
                            "language index");
  CheckNonZero(record, input, cfg::kLength24, 20.0, "length at 24");
  CheckNonZero(record, input, cfg::kLength32, 20.0, "length at 32");
  CheckNonZero(record, input, cfg::kLength40, 30.0, "length at 40");
  CheckNonZero(record, input, cfg::kLength56, 500.0, "length at 56");
  CheckForced<double>(record, input, cfg::kFactor1368, 0.0, 10.0, 2.0, "factor at 1368");
  CheckForced<double>(record, input, cfg::kAngle1376, -360.0, 360.0, 45.0, "angle at 1376");
  CheckForced<double>(record, input, cfg::kLength1384, 0.0, 1000.0, 20.0, "length at 1384");
  CheckForced<double>(record, input, cfg::kValue1392, -10.0, 100.0, 0.0, "value at 1392");
  CheckForced<double>(record, input, cfg::kAngle1400, -360.0, 360.0, 135.0, "angle at 1400");
  CheckForced<double>(record, input, cfg::kLength1408, 0.0, 1000.0, 10.0, "length at 1408");
  // Read as unsigned, so a negative value left in a switch would fail too.
  for (const std::size_t offset : {cfg::kSwitch1424, cfg::kSwitch33072, cfg::kSwitch33276,
                                   cfg::kSwitch33280, cfg::kSwitch33284}) {
    fuzzing::Check(record.Get<std::uint32_t>(offset) <= 1, "a switch above 1");
  }
  fuzzing::Check(record.Get<std::uint32_t>(cfg::kChoice33272) <= 3, "the choice above 3");
  for (std::size_t slot = 0; slot < 3; ++slot) {
    fuzzing::Check(record.Get<char>(cfg::kSlotExtensions + slot * cfg::kSlotExtensionChars) != '\0',
                   "an empty output slot");
  }
  bool reset = false;
  // Each block carries its marker 8 bytes in, and only 1 and -1 are valid. One bad marker in the
  // input is enough to expect the reset mark.
  for (const std::size_t block : {cfg::kParamBlockA, cfg::kParamBlockB, cfg::kParamBlockC}) {
    const std::int32_t marker = record.Get<std::int32_t>(block + 8);
    fuzzing::Check(marker == 1 || marker == -1, "a parameter block left invalid");
    const std::int32_t stored = At<std::int32_t>(input, block + 8);
    if (stored != 1 && stored != -1) reset = true;
  }
  // Without a reset the mark keeps whatever number the input held. An all-zero input has three bad
  // markers, so the mark must be 1.
  fuzzing::Check(record.Get<std::int32_t>(cfg::kBlockWasReset) ==
                     (reset ? 1 : At<std::int32_t>(input, cfg::kBlockWasReset)),
                 "the reset mark");
  // The load also hands the index to the caller's atomic, which must agree with the corrected
  // record.
  fuzzing::Check(language.load() == record.LanguageSetting(), "the language index");

  const std::uint8_t* profile = record.data() + cfg::kMachineProfile;
  fuzzing::Check(std::memcmp(profile, DefaultProfile().data(), kMachineProfileBytes) == 0 ||
                     std::memcmp(profile, OtherProfile().data(), kMachineProfileBytes) == 0,
                 "the profile area holds no profile file");
  const std::string path = record.MachineProfilePath();
  // Searching backwards from position 0 can match only there, which makes this a test for the
  // prefix.
  fuzzing::Check(path.rfind(fuzzing::WorkDir(), 0) == 0, "the profile path left the directory");

  // The language layer takes whatever index the record held.
  (void)LoadLangString(language, kStringDefaultColourScheme);
  fuzzing::Check(language.load() >= 0 && language.load() < kLanguageCount,
                 "the language index after a lookup");
  return 0;
}
