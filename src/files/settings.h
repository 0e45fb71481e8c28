#pragma once
// The settings record "NewCFG.CFG" of the CAM product, the machine profile embedded in it, the
// array-pattern parameter block.
//
// The settings record is a raw 35,976-byte little-endian file format without header, version or
// checksum. It is held as bytes and read and written by offset; bytes this system does not know
// are carried through unchanged. Loading repairs the record: defaults when the file is missing,
// out-of-range values forced back to fixed values. Paths are resolved against a base directory
// given by the caller (the current directory when none is given); the process's current
// directory is never changed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/heap.h"

inline constexpr std::size_t kCfgRecordBytes = 35976;
inline constexpr std::size_t kMachineProfileBytes = 26848;
inline constexpr std::size_t kParamBlockBytes = 96;
inline constexpr std::size_t kNestParamsBytes = 96;
inline constexpr std::size_t kCfgPathChars = 260;
inline constexpr const char* kCfgFileName = "NewCFG.CFG";
inline constexpr const char* kMachineProfileFolder = "\\FILTRYNEW";
inline constexpr const char* kDefaultMachineProfile = "\\FILTRYNEW\\KERBO.QPX";
inline constexpr const char* kImportFolder = "\\import";

// Offsets of the fields of the settings record that this system reads, defaults or forces.
namespace cfg {
inline constexpr std::size_t kSize1 = 0;
inline constexpr std::size_t kSize2 = 4;
inline constexpr std::size_t kSwitch8 = 8;
inline constexpr std::size_t kSwitch12 = 12;
inline constexpr std::size_t kLanguage = 16;
inline constexpr std::size_t kLength24 = 24;
inline constexpr std::size_t kLength32 = 32;
inline constexpr std::size_t kLength40 = 40;
inline constexpr std::size_t kTolerance48 = 48;
inline constexpr std::size_t kLength56 = 56;
inline constexpr std::size_t kImportPath = 324;
inline constexpr std::size_t kPartsDatabankPath = 844;
inline constexpr std::size_t kRemnantDatabankPath = 1104;
inline constexpr std::size_t kFactor1368 = 1368;
inline constexpr std::size_t kAngle1376 = 1376;
inline constexpr std::size_t kLength1384 = 1384;
inline constexpr std::size_t kValue1392 = 1392;
inline constexpr std::size_t kAngle1400 = 1400;
inline constexpr std::size_t kLength1408 = 1408;
inline constexpr std::size_t kSwitch1424 = 1424;
inline constexpr std::size_t kSetting1440 = 1440;
inline constexpr std::size_t kDefaultThickness = 1448;
inline constexpr std::size_t kSetting1456 = 1456;
inline constexpr std::size_t kParamBlockA = 1472;
inline constexpr std::size_t kStoredNestParams = 1568;
inline constexpr std::size_t kDisplayBlock = 1664;
inline constexpr std::size_t kColourFlag = 1680;
inline constexpr std::size_t kColours = 1700;
inline constexpr std::size_t kColourCount = 16;
inline constexpr std::size_t kSchemeName = 1780;
inline constexpr std::size_t kSchemeNameChars = 20;
inline constexpr std::size_t kSavedDisplayBlock = 1936;
inline constexpr std::size_t kSavedSchemeName = 2052;
inline constexpr std::size_t kDisplayBlockBytes = 272;
inline constexpr std::size_t kSwitch2452 = 2452;
inline constexpr std::size_t kProfilePath = 3008;
inline constexpr std::size_t kMachineProfile = 3272;
inline constexpr std::size_t kHoldsDefaults = 31388;
inline constexpr std::size_t kSlotExtensions = 32108;
inline constexpr std::size_t kSlotExtensionChars = 5;
inline constexpr std::size_t kSlotFilters = 32158;
inline constexpr std::size_t kSlotFilterChars = 20;
inline constexpr std::size_t kSlotCount = 5;
inline constexpr std::size_t kBlockWasReset = 32712;
inline constexpr std::size_t kSwitch33072 = 33072;
inline constexpr std::size_t kChoice33272 = 33272;
inline constexpr std::size_t kSwitch33276 = 33276;
inline constexpr std::size_t kSwitch33280 = 33280;
inline constexpr std::size_t kSwitch33284 = 33284;
inline constexpr std::size_t kCompared33292 = 33292;
inline constexpr std::size_t kCompared33308 = 33308;  // 11 words up to 33348
inline constexpr std::size_t kCompared33352 = 33352;  // 20 words
inline constexpr std::size_t kParamBlockB = 33432;
inline constexpr std::size_t kParamBlockC = 33528;
}  // namespace cfg

// The sleep between attempts to open a settings file; tests install a fast or recording one
// (null restores platform::SleepMs).
using SleepFunction = void (*)(unsigned milliseconds);
void SetCfgRetrySleep(SleepFunction sleep) noexcept;

// A 96-byte parameter block of the settings record. It is valid when its marker (the int32 at
// byte 8) is 1 or -1.
struct ParamBlock {
  // Gives an invalid block its reset values (other bytes stay); true when it did.
  static bool Reset(std::span<std::uint8_t, kParamBlockBytes> block) noexcept;
};

// The raw machine-data record embedded in the settings; its content is not read by this system.
struct MachineProfile {
  // Loads the profile from the machine-profile folder under base (the current directory when
  // empty): the stored path keeps only its part from "\FILTRYNEW" on, placed under base, and the
  // path buffer gets that rebased path. A path whose folder part would leave the profile folder,
  // or that does not fit the buffer, is refused. True when the file was opened and read.
  [[nodiscard]] static bool Load(std::span<std::uint8_t, kMachineProfileBytes> profile,
                                 std::span<char, kCfgPathChars> path, const std::string& base = {});
  // Writes the whole profile to path (".QPX" appended to a name without '.'), replacing any
  // file there; a file that cannot be created is skipped.
  static void Save(std::span<const std::uint8_t, kMachineProfileBytes> profile,
                   const std::string& path);
};

// The parameter block of the array patterns: built once at start-up, read afterwards.
#pragma pack(push, 1)
struct NestParamBlock {
  double GridBase;                // copied into each array pattern
  std::int32_t SmallPartMaxCols;  // parts whose outline has at most 5 elements
  std::int32_t SmallPartMaxRows;
  double GridParam16;
  std::int32_t LargePartMaxCols;  // parts whose outline has more than 5 elements
  std::int32_t LargePartMaxRows;
  double GridParam32;
  double GridParam40;
  double GridParam48;
  double GridParam56;
  double GridParam64;
  double GridParam72;
  std::int32_t Unused80;
  std::int32_t GridTag;         // copied into each array pattern
  std::int32_t NoPatternSmall;  // not 0: small parts get no array pattern
  std::int32_t NoPatternLarge;  // not 0: large parts get no array pattern

  NestParamBlock() noexcept;
};
#pragma pack(pop)
static_assert(sizeof(NestParamBlock) == kNestParamsBytes);
static_assert(offsetof(NestParamBlock, GridBase) == 0);
static_assert(offsetof(NestParamBlock, SmallPartMaxCols) == 8);
static_assert(offsetof(NestParamBlock, SmallPartMaxRows) == 12);
static_assert(offsetof(NestParamBlock, GridParam16) == 16);
static_assert(offsetof(NestParamBlock, LargePartMaxCols) == 24);
static_assert(offsetof(NestParamBlock, LargePartMaxRows) == 28);
static_assert(offsetof(NestParamBlock, GridParam32) == 32);
static_assert(offsetof(NestParamBlock, GridParam40) == 40);
static_assert(offsetof(NestParamBlock, GridParam48) == 48);
static_assert(offsetof(NestParamBlock, GridParam56) == 56);
static_assert(offsetof(NestParamBlock, GridParam64) == 64);
static_assert(offsetof(NestParamBlock, GridParam72) == 72);
static_assert(offsetof(NestParamBlock, Unused80) == 80);
static_assert(offsetof(NestParamBlock, GridTag) == 84);
static_assert(offsetof(NestParamBlock, NoPatternSmall) == 88);
static_assert(offsetof(NestParamBlock, NoPatternLarge) == 92);

// The files a settings load in directory (the current directory when empty) reads, as native
// paths: the settings file, the machine profile its record names (rebased as the load rebases
// it) and the default machine profile. Found without a pause or a message box: a settings file
// that cannot be read names no profile of its own.
[[nodiscard]] std::vector<std::string> SettingsFilesRead(const std::string& directory);

class CfgRecord {
 public:
  // All 35,976 bytes zero. When the memory cannot be had the record is not valid(): it reads as
  // zeros and ignores writes.
  CfgRecord() noexcept;

  [[nodiscard]] bool valid() const noexcept { return !bytes_.empty(); }
  [[nodiscard]] const std::uint8_t* data() const noexcept { return bytes_.data(); }
  [[nodiscard]] std::size_t size() const noexcept { return bytes_.size(); }

  // Fills the record from "NewCFG.CFG" in directory (the current directory when empty), or with
  // defaults when the file cannot be opened in three attempts; then repairs it, loads the machine
  // profile and sets language (the caller's language index, 0..9 of the language library; the
  // colour-scheme names of the load are read in the language it held before).
  void Load(std::atomic<std::int32_t>& language, const std::string& directory = {});
  // What the last Load replaced beyond the fixed repairs because a sheet plan would take it (the
  // default thickness, which must be a plain thickness) or the language layer could not use it
  // (the language index): "default thickness -inf (0 is used)", parts joined by ", "; empty
  // when nothing was replaced.
  [[nodiscard]] const std::string& Replaced() const noexcept { return replaced_; }
  // Writes the record back over an existing "NewCFG.CFG" (never creates it; a record holding
  // defaults never replaces an existing file). True when it was written.
  // The record's language is set to language first.
  bool Save(const std::atomic<std::int32_t>& language, const std::string& directory = {});
  // Sets the colours of the scheme named in the record (the names in language).
  void ApplyColourScheme(std::atomic<std::int32_t>& language);
  // True when the settings that matter to a running databank view differ; the flag becomes 1
  // when only the setting at 1440 differs.
  [[nodiscard]] static bool Differs(const CfgRecord& a, const CfgRecord& b, int& flag);

  // Little-endian fields by offset; outside the record a read gives 0 and a write does nothing.
  template <typename T>
  [[nodiscard]] T Get(std::size_t offset) const noexcept {
    T value{};
    if (Fits(offset, sizeof(T))) std::memcpy(&value, bytes_.data() + offset, sizeof(T));
    return value;
  }
  template <typename T>
  void Set(std::size_t offset, T value) noexcept {
    if (Fits(offset, sizeof(T))) std::memcpy(bytes_.data() + offset, &value, sizeof(T));
  }
  // A text field of chars bytes: its text up to the first NUL (all chars bytes without one).
  [[nodiscard]] std::string Text(std::size_t offset, std::size_t chars) const;
  // Writes text into a field of chars bytes, NUL-filled; false (field cleared) when it does not
  // fit with its NUL.
  bool SetText(std::size_t offset, std::size_t chars, std::string_view text) noexcept;

  [[nodiscard]] std::int32_t LanguageSetting() const noexcept {
    return Get<std::int32_t>(cfg::kLanguage);
  }
  [[nodiscard]] double DefaultThickness() const noexcept {
    return Get<double>(cfg::kDefaultThickness);
  }
  [[nodiscard]] bool HoldsDefaults() const noexcept {
    return Get<std::int32_t>(cfg::kHoldsDefaults) != 0;
  }
  [[nodiscard]] std::string ImportFolder() const { return Text(cfg::kImportPath, kCfgPathChars); }
  [[nodiscard]] std::string PartsDatabankPath() const {
    return Text(cfg::kPartsDatabankPath, kCfgPathChars);
  }
  [[nodiscard]] std::string RemnantDatabankPath() const {
    return Text(cfg::kRemnantDatabankPath, kCfgPathChars);
  }
  [[nodiscard]] std::string MachineProfilePath() const {
    return Text(cfg::kProfilePath, kCfgPathChars);
  }
  [[nodiscard]] NestParamBlock StoredNestParams() const noexcept;

 private:
  [[nodiscard]] bool Fits(std::size_t offset, std::size_t length) const noexcept {
    return offset <= bytes_.size() && length <= bytes_.size() - offset;
  }
  void WriteDefaults(const std::string& base);
  void ForceBeforeProfile();
  void ForceAfterProfile();
  void LoadMachineProfile(const std::string& base);
  void ApplyColours(std::size_t scheme);

  void ReplaceUnusable(std::atomic<std::int32_t>& language);

  platform::ZeroBuffer bytes_;
  std::string replaced_;
};

// The greatest size of a default thickness taken from the settings: the plans' headers hold it as
// a float. A value that a float cannot hold (not finite, or beyond this on either side) is
// replaced by 0; every other value is taken as it stands.
inline constexpr double kMostDefaultThickness = std::numeric_limits<float>::max();
