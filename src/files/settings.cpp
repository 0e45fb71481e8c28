#include "files/settings.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <system_error>

#include "files/language.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/path.h"

namespace {

constexpr int kCfgOpenAttempts = 3;
constexpr unsigned kCfgRetryWaitMs = 100;

std::atomic<SleepFunction> cfg_sleep{nullptr};

void RetrySleep(unsigned milliseconds) {
  const SleepFunction sleep = cfg_sleep.load();
  if (sleep != nullptr) {
    sleep(milliseconds);
  } else {
    platform::SleepMs(milliseconds);
  }
}

std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path current = std::filesystem::current_path(error);
  return error ? std::string{} : current.string();
}

std::string BaseDirectory(const std::string& directory) {
  return directory.empty() ? CurrentDirectory() : directory;
}

// The settings file under base; a relative name when base is unknown (it then resolves against
// the current directory, which is what base stands for).
std::string CfgPath(const std::string& base) { return platform::JoinPath(base, kCfgFileName); }

// Text of a fixed field: up to the first NUL, never past the field.
std::string BoundedText(const char* field, std::size_t chars) {
  std::size_t n = 0;
  while (n < chars && field[n] != '\0') ++n;
  return std::string(field, n);
}

bool CopyBounded(std::span<char> field, std::string_view text) noexcept {
  std::memset(field.data(), 0, field.size());
  if (text.size() >= field.size()) return false;
  std::memcpy(field.data(), text.data(), text.size());
  return true;
}

template <typename T>
T ReadAt(std::span<const std::uint8_t> bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}

template <typename T>
void WriteAt(std::span<std::uint8_t> bytes, std::size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

struct SlotText {
  const char* extension;
  const char* filter;
};
constexpr std::array<SlotText, cfg::kSlotCount> kDefaultSlots = {
    {{"DXF", "DXF"}, {"NCP", "KERBO"}, {"CUT", "PLOTR"}, {"SZO", "SZO"}, {"CNC", "PIERCE"}}};
constexpr std::array<SlotText, 3> kRefilledSlots = {
    {{"DXF", "DXF"}, {"CNC", "BROSET_PRO"}, {"PRG", "KERBOBaR"}}};

using ColourTable = std::array<std::uint32_t, cfg::kColourCount>;
struct ColourScheme {
  std::uint32_t string_id;
  ColourTable colours;
};
// In the order the scheme name is compared with them; a later match wins.
constexpr std::array<ColourScheme, 4> kColourSchemes = {{
    {kStringUserColourScheme,
     {0xBEBE00, 0xFF0000, 0x000000, 0x000080, 0x804000, 0xFFFFFF, 0xFFFFFF, 0xFF0000, 0x0000FF,
      0xFFFFFF, 0x0000FF, 0xFF0000, 0x000000, 0x000000, 0x0000BE, 0x00BE00}},
    {kStringColourScheme1547,
     {0x000000, 0xFF0000, 0xFFFFFF, 0x00FFFF, 0xFFFF00, 0xC0C000, 0xFFFF00, 0x00FF00, 0x0000FF,
      0xFFFFFF, 0x0000FF, 0xFF0000, 0x000000, 0x000000, 0x0000BE, 0x00BE00}},
    {kStringColourScheme1545,
     {0xFFFFFF, 0x00FF00, 0x000000, 0x000000, 0xC00000, 0x000000, 0x808000, 0xFFFF00, 0x0000FF,
      0x00FFFF, 0x0000FF, 0xFF0000, 0xFFFFFF, 0x909090, 0x0000BE, 0x00BE00}},
    {kStringDefaultColourScheme,
     {0xDCDCDC, 0x0000FF, 0x000000, 0x000000, 0xA00000, 0x808000, 0xFFFFFF, 0xFFFF00, 0x0000FF,
      0xFFFFFF, 0x0000FF, 0xFF0000, 0x000000, 0x909090, 0x0000BE, 0x00BE00}},
}};

// Reset values of a parameter block.
constexpr std::int32_t kResetInt0 = 1;
constexpr std::int32_t kResetInt4 = 1;
constexpr std::int32_t kResetMarker = 1;
constexpr std::array<double, 9> kResetDoubles = {
    20.0, 90.0, 20.0 / std::numbers::pi, 180.0, 5.0, 90.0, 10.0 / std::numbers::pi, 90.0, 2.5};
constexpr std::int32_t kResetInt88 = 0;

}  // namespace

void SetCfgRetrySleep(SleepFunction sleep) noexcept { cfg_sleep.store(sleep); }

// ---------------------------------------------------------------------------------------------
// ParamBlock

bool ParamBlock::Reset(std::span<std::uint8_t, kParamBlockBytes> block) noexcept {
  const std::int32_t marker = ReadAt<std::int32_t>(block, 8);
  if (marker == 1 || marker == -1) return false;
  WriteAt(std::span<std::uint8_t>(block), 0, kResetInt0);
  WriteAt(std::span<std::uint8_t>(block), 4, kResetInt4);
  WriteAt(std::span<std::uint8_t>(block), 8, kResetMarker);
  for (std::size_t i = 0; i < kResetDoubles.size(); ++i) {
    WriteAt(std::span<std::uint8_t>(block), 16 + 8 * i, kResetDoubles[i]);
  }
  WriteAt(std::span<std::uint8_t>(block), 88, kResetInt88);
  return true;
}

// ---------------------------------------------------------------------------------------------
// MachineProfile

namespace {

// The stored profile path rebased under base: its part from "\FILTRYNEW" on (nothing when it
// has none) placed under base. False when that part would leave the profile folder.
bool RebasedProfilePath(const std::string& stored, const std::string& base, std::string& rebased) {
  std::string tail;
  const std::size_t folder = stored.find(kMachineProfileFolder);
  if (folder != std::string::npos) {
    tail = stored.substr(folder);
    // The profile must stay inside the profile folder under base.
    if (!platform::StaysInside(tail.substr(1))) return false;
  }
  rebased = BaseDirectory(base) + tail;
  return true;
}

}  // namespace

bool MachineProfile::Load(std::span<std::uint8_t, kMachineProfileBytes> profile,
                          std::span<char, kCfgPathChars> path, const std::string& base) {
  const std::string stored = BoundedText(path.data(), path.size());
  std::string rebased;
  if (!RebasedProfilePath(stored, base, rebased)) return false;
  if (!CopyBounded(path, rebased)) return false;
  if (rebased.empty()) return false;

  platform::File file;
  if (!file.OpenRead(platform::NativePath(rebased))) return false;
  return file.Read(profile.data(), profile.size()) >= 0;
}

void MachineProfile::Save(std::span<const std::uint8_t, kMachineProfileBytes> profile,
                          const std::string& path) {
  std::string target = path;
  const std::size_t name = target.find_last_of("\\/");
  const std::size_t name_start = name == std::string::npos ? 0 : name + 1;
  if (target.find('.', name_start) == std::string::npos) target += ".QPX";
  // An existing profile is held alone while it is rewritten, as the settings file is; one that
  // another program holds is skipped like one that cannot be created.
  const std::string native = platform::NativePath(target);
  platform::File file;
  if (platform::PathExists(native)) {
    if (file.OpenExisting(native, platform::File::Share::kExclusive) != 0 || !file.Truncate(0)) {
      return;
    }
  } else if (!file.CreateEmpty(native)) {
    return;
  }
  (void)file.Write(profile.data(), profile.size());
}

// ---------------------------------------------------------------------------------------------
// NestParamBlock

NestParamBlock::NestParamBlock() noexcept
    : GridBase(2.0),
      SmallPartMaxCols(8),
      SmallPartMaxRows(8),
      GridParam16(5.0),
      LargePartMaxCols(3),
      LargePartMaxRows(3),
      GridParam32(10.0),
      GridParam40(0.0),
      GridParam48(0.0),
      GridParam56(0.0),
      GridParam64(3.0),
      GridParam72(0.0),
      Unused80(0),
      GridTag(0),
      NoPatternSmall(0),
      NoPatternLarge(0) {}

// ---------------------------------------------------------------------------------------------
// CfgRecord

CfgRecord::CfgRecord() noexcept : bytes_(kCfgRecordBytes) {}

std::string CfgRecord::Text(std::size_t offset, std::size_t chars) const {
  if (!Fits(offset, chars)) return {};
  return BoundedText(reinterpret_cast<const char*>(bytes_.data() + offset), chars);
}

bool CfgRecord::SetText(std::size_t offset, std::size_t chars, std::string_view text) noexcept {
  if (!Fits(offset, chars) || chars == 0) return false;
  return CopyBounded(std::span<char>(reinterpret_cast<char*>(bytes_.data() + offset), chars), text);
}

NestParamBlock CfgRecord::StoredNestParams() const noexcept {
  NestParamBlock params;
  if (Fits(cfg::kStoredNestParams, sizeof params)) {
    std::memcpy(&params, bytes_.data() + cfg::kStoredNestParams, sizeof params);
  }
  return params;
}

void CfgRecord::WriteDefaults(const std::string& base) {
  Set<std::int32_t>(cfg::kSwitch8, 1);
  Set<std::int32_t>(cfg::kSwitch12, 1);
  Set<std::int32_t>(cfg::kLanguage, 0);
  Set<double>(cfg::kTolerance48, 0.05);
  // A folder that does not fit stays empty rather than pointing somewhere else.
  (void)SetText(cfg::kImportPath, kCfgPathChars, base + kImportFolder);
  Set<std::int32_t>(cfg::kSwitch2452, 1);
  for (std::size_t slot = 0; slot < cfg::kSlotCount; ++slot) {
    (void)SetText(cfg::kSlotExtensions + slot * cfg::kSlotExtensionChars, cfg::kSlotExtensionChars,
                  kDefaultSlots[slot].extension);
    (void)SetText(cfg::kSlotFilters + slot * cfg::kSlotFilterChars, cfg::kSlotFilterChars,
                  kDefaultSlots[slot].filter);
  }
  Set<std::uint32_t>(cfg::kSwitch33072, 1);
  Set<std::uint32_t>(cfg::kSwitch33280, 1);
  Set<std::uint32_t>(cfg::kSwitch33284, 1);
}

namespace {
// Forcing rules: a value outside the inclusive bounds becomes the fixed value; a NaN is never
// outside, so it stays.
template <typename T>
void ForceRange(CfgRecord& record, std::size_t offset, T low, T high, T value) {
  const T stored = record.Get<T>(offset);
  if (stored < low || stored > high) record.Set<T>(offset, value);
}
void ForceNonZero(CfgRecord& record, std::size_t offset, double value) {
  if (record.Get<double>(offset) == 0.0) record.Set<double>(offset, value);
}
void ForceAbove(CfgRecord& record, std::size_t offset, std::uint32_t high, std::uint32_t value) {
  if (record.Get<std::uint32_t>(offset) > high) record.Set<std::uint32_t>(offset, value);
}
}  // namespace

void CfgRecord::ForceBeforeProfile() {
  ForceNonZero(*this, cfg::kLength56, 500.0);
  ForceRange<std::int32_t>(*this, cfg::kSize1, 2, 100'000, 3000);
  ForceRange<std::int32_t>(*this, cfg::kSize2, 2, 100'000, 1500);
  ForceRange<std::int32_t>(*this, cfg::kSetting1440, 100, 900, 200);
  ForceNonZero(*this, cfg::kLength24, 20.0);
  ForceNonZero(*this, cfg::kLength32, 20.0);
  ForceNonZero(*this, cfg::kLength40, 30.0);
}

void CfgRecord::ForceAfterProfile() {
  ForceAbove(*this, cfg::kSwitch33072, 1, 1);
  ForceAbove(*this, cfg::kSwitch33276, 1, 1);
  ForceAbove(*this, cfg::kChoice33272, 3, 0);
  ForceAbove(*this, cfg::kSwitch33280, 1, 1);
  ForceAbove(*this, cfg::kSwitch33284, 1, 1);
  for (std::size_t slot = 0; slot < kRefilledSlots.size(); ++slot) {
    const std::size_t extension = cfg::kSlotExtensions + slot * cfg::kSlotExtensionChars;
    if (Get<char>(extension) != '\0') continue;
    (void)SetText(extension, cfg::kSlotExtensionChars, kRefilledSlots[slot].extension);
    (void)SetText(cfg::kSlotFilters + slot * cfg::kSlotFilterChars, cfg::kSlotFilterChars,
                  kRefilledSlots[slot].filter);
  }
  ForceRange<double>(*this, cfg::kFactor1368, 0.0, 10.0, 2.0);
  ForceRange<double>(*this, cfg::kAngle1376, -360.0, 360.0, 45.0);
  ForceRange<double>(*this, cfg::kLength1384, 0.0, 1000.0, 20.0);
  ForceRange<double>(*this, cfg::kValue1392, -10.0, 100.0, 0.0);
  ForceRange<double>(*this, cfg::kAngle1400, -360.0, 360.0, 135.0);
  ForceRange<double>(*this, cfg::kLength1408, 0.0, 1000.0, 10.0);
  ForceAbove(*this, cfg::kSwitch1424, 1, 1);
}

void CfgRecord::LoadMachineProfile(const std::string& base) {
  std::span<std::uint8_t, kMachineProfileBytes> profile(bytes_.data() + cfg::kMachineProfile,
                                                        kMachineProfileBytes);
  std::span<char, kCfgPathChars> path(reinterpret_cast<char*>(bytes_.data() + cfg::kProfilePath),
                                      kCfgPathChars);
  if (path[0] != '\0' && MachineProfile::Load(profile, path, base)) return;
  // The default profile; when it cannot be read either, the profile area stays as it is.
  if (!CopyBounded(path, base + kDefaultMachineProfile)) return;
  (void)MachineProfile::Load(profile, path, base);
}

namespace {
std::string ValueText(double value) {
  char text[40] = {};
  (void)std::snprintf(text, sizeof text, "%g", value);
  return text;
}
}  // namespace

// The values no fixed repair covers that would still reach a sheet plan or the language layer:
// a thickness that a float cannot hold would be written into every plan header that has none as
// an infinite or undefined one, and a language index outside the libraries selects none.
void CfgRecord::ReplaceUnusable(std::atomic<std::int32_t>& language) {
  std::string replaced;
  const double thickness = DefaultThickness();
  if (!(std::fabs(thickness) <= kMostDefaultThickness)) {
    Set<double>(cfg::kDefaultThickness, 0.0);
    replaced = "default thickness " + ValueText(thickness) + " (0 is used)";
  }
  const std::int32_t index = LanguageSetting();
  if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(kLanguageCount)) {
    Set<std::int32_t>(cfg::kLanguage, 0);
    language.store(0);
    if (!replaced.empty()) replaced += ", ";
    replaced += "language index " + std::to_string(index) + " (0 is used)";
  }
  replaced_ = std::move(replaced);
}

std::vector<std::string> SettingsFilesRead(const std::string& directory) {
  const std::string base = BaseDirectory(directory);
  std::vector<std::string> files = {CfgPath(directory)};
  platform::File file;
  std::array<char, kCfgPathChars> stored{};
  if (file.OpenRead(files.front()) && file.Seek(static_cast<std::int64_t>(cfg::kProfilePath)) &&
      file.Read(stored.data(), stored.size()) > 0) {
    std::string rebased;
    const std::string text = BoundedText(stored.data(), stored.size());
    if (!text.empty() && RebasedProfilePath(text, directory, rebased) && !rebased.empty()) {
      files.push_back(platform::NativePath(rebased));
    }
  }
  files.push_back(platform::NativePath(base + kDefaultMachineProfile));
  return files;
}

void CfgRecord::Load(std::atomic<std::int32_t>& language, const std::string& directory) {
  replaced_.clear();
  if (!valid()) return;
  std::memset(bytes_.data(), 0, bytes_.size());
  // The directory is joined into every path instead of being made current: the current
  // directory belongs to the whole process, so making another one current for the load would
  // move the relative paths that other threads open meanwhile, and a failed change back would
  // leave the process in the wrong directory for the rest of the run.
  const std::string base = BaseDirectory(directory);
  const std::string path = CfgPath(directory);

  bool loaded = false;
  for (int attempt = 0; attempt < kCfgOpenAttempts && !loaded; ++attempt) {
    platform::File file;
    if (file.OpenRead(path)) {
      // A short file is accepted: what it lacks stays zero and is repaired below.
      (void)file.Read(bytes_.data(), bytes_.size());
      Set<std::int32_t>(cfg::kHoldsDefaults, 0);
      loaded = true;
    } else {
      RetrySleep(kCfgRetryWaitMs);
    }
  }
  if (!loaded) {
    ShowInformationBox(base);
    ShowInformationBox("CFG");
    WriteDefaults(base);
    Set<std::int32_t>(cfg::kHoldsDefaults, 1);
  }

  ForceBeforeProfile();
  if (Get<char>(cfg::kSchemeName) == '\0') {
    // A name too long for the field is cut; it then matches no scheme and the colours stay.
    const std::string name = LoadLangString(language, kStringDefaultColourScheme);
    (void)SetText(cfg::kSchemeName, cfg::kSchemeNameChars,
                  std::string_view(name).substr(0, cfg::kSchemeNameChars - 1));
    ApplyColourScheme(language);
  }
  LoadMachineProfile(base);
  language.store(Get<std::int32_t>(cfg::kLanguage));

  bool reset = false;
  for (const std::size_t block : {cfg::kParamBlockB, cfg::kParamBlockC, cfg::kParamBlockA}) {
    if (ParamBlock::Reset(
            std::span<std::uint8_t, kParamBlockBytes>(bytes_.data() + block, kParamBlockBytes))) {
      reset = true;
    }
  }
  if (reset) Set<std::int32_t>(cfg::kBlockWasReset, 1);
  ForceAfterProfile();
  ReplaceUnusable(language);
}

bool CfgRecord::Save(const std::atomic<std::int32_t>& language, const std::string& directory) {
  if (!valid()) return false;
  const std::string path = CfgPath(directory);
  if (HoldsDefaults() && platform::PathExists(path)) return false;
  Set<std::int32_t>(cfg::kLanguage, language.load());
  for (int attempt = 0; attempt < kCfgOpenAttempts; ++attempt) {
    // The settings file is only ever replaced in place, never created, and held alone while it
    // is written: a reader beside the write could get a record half old and half new.
    platform::File file;
    if (file.OpenExisting(path, platform::File::Share::kExclusive) == 0) {
      return file.Write(bytes_.data(), bytes_.size()) == static_cast<std::int64_t>(bytes_.size());
    }
    if (attempt == 0 && !platform::PathExists(path)) return false;
    RetrySleep(kCfgRetryWaitMs);
  }
  return false;
}

void CfgRecord::ApplyColours(std::size_t scheme) {
  Set<std::int32_t>(cfg::kColourFlag, 1);
  for (std::size_t k = 0; k < cfg::kColourCount; ++k) {
    Set<std::uint32_t>(cfg::kColours + 4 * k, kColourSchemes[scheme].colours[k]);
  }
}

void CfgRecord::ApplyColourScheme(std::atomic<std::int32_t>& language) {
  if (!valid()) return;
  const std::string name = Text(cfg::kSchemeName, cfg::kSchemeNameChars);
  for (std::size_t scheme = 0; scheme < kColourSchemes.size(); ++scheme) {
    if (name != LoadLangString(language, kColourSchemes[scheme].string_id)) continue;
    if (kColourSchemes[scheme].string_id == kStringUserColourScheme) {
      // The user's own scheme: the saved display block comes back, and the fixed colours only
      // fill a block that holds none.
      std::memcpy(bytes_.data() + cfg::kSavedSchemeName, name.data(), name.size());
      if (name.size() < cfg::kSchemeNameChars) Set<char>(cfg::kSavedSchemeName + name.size(), '\0');
      std::memmove(bytes_.data() + cfg::kDisplayBlock, bytes_.data() + cfg::kSavedDisplayBlock,
                   cfg::kDisplayBlockBytes);
      if (Get<std::uint32_t>(cfg::kColours) != 0 || Get<std::uint32_t>(cfg::kColours + 8) != 0) {
        continue;
      }
    }
    ApplyColours(scheme);
  }
}

bool CfgRecord::Differs(const CfgRecord& a, const CfgRecord& b, int& flag) {
  flag = 0;
  const auto word_differs = [&](std::size_t offset) {
    return a.Get<std::int32_t>(offset) != b.Get<std::int32_t>(offset);
  };
  if (word_differs(cfg::kCompared33292)) return true;
  for (std::size_t k = 0; k < 11; ++k) {
    if (word_differs(cfg::kCompared33308 + 4 * k)) return true;
  }
  if (word_differs(cfg::kSetting1440)) {
    flag = 1;
    return true;
  }
  for (std::size_t k = 0; k < 20; ++k) {
    if (word_differs(cfg::kCompared33352 + 4 * k)) return true;
  }
  return !(a.Get<double>(cfg::kSetting1456) == b.Get<double>(cfg::kSetting1456));
}
