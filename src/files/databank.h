#pragma once
// The databank files of the CAM product: the parts databank and the remnant databank, each a chain
// of drawing-set entries in which the Del byte of a set header marks an entry as deleted. Entries
// are appended at the end of the chain, deleted by setting Del and removed for good by compaction.
//
// Every walk along a chain works in 64-bit offsets against the real size of the file: an entry is
// followed only while its header fits inside the file and moves the walk forward, so a damaged or
// hostile file ends the walk at its last sound entry and is never read or written elsewhere.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contour/drawing_headers.h"
#include "contour/vykres_set.h"
#include "files/record_file.h"
#include "files/settings.h"
#include "platform/file.h"

// Stored defaults, relative to the current directory.
inline constexpr const char* kPartsDatabankDefault = "\\DATABANK\\ZAKLADNI.ZKB";
inline constexpr const char* kRemnantDatabankDefault = "\\DATABANK\\ZBYTKY.ZKB";
inline constexpr const char* kDatabankExtension = ".ZKB";
inline constexpr const char* kDatabankMagic = "****";
inline constexpr std::uint32_t kNoDatabankEntry = 0xFFFFFFFFu;
inline constexpr std::uint32_t kMaxDatabankBlobBytes = 100'000'000;

// The file-open dialog: starts in folder with the filter (parts separated by NULs) and gives the
// chosen path, or nothing when cancelled. Without a dialog the choice is cancelled.
using DatabankFileDialog =
    std::function<std::optional<std::string>(const std::string& folder, const std::string& filter)>;

// Progress of a compaction: the fraction of the file done and the colour (0x00BBGGRR) and alpha
// of the bar; Finish is called once at the end.
class CompactProgress {
 public:
  virtual ~CompactProgress() = default;
  virtual void Advance(double fraction, std::uint32_t colour, std::uint8_t alpha) = 0;
  virtual void Finish() = 0;
};

// ---- File choice ----
// Sets the record file and the settings to the parts databank; asks for one with the dialog when
// forced or when it does not exist, its texts in language; the settings are saved into directory
// (empty: the current folder). False when the choice was cancelled.
[[nodiscard]] bool ChooseDatabankFiles(RecordFile& file, const DatabankFileDialog& dialog,
                                       bool force_dialog, CfgRecord& settings,
                                       std::atomic<std::int32_t>& language,
                                       const std::string& directory = {});
// Whether the databank path of the settings differs from the one the settings file in directory
// (empty: the current folder) holds; the settings are reloaded from it, setting language.
[[nodiscard]] bool IsPartsDatabankChanged(CfgRecord& settings, std::atomic<std::int32_t>& language,
                                          const std::string& directory = {});
[[nodiscard]] bool IsRemnantDatabankChanged(CfgRecord& settings,
                                            std::atomic<std::int32_t>& language,
                                            const std::string& directory = {});

// ---- Checks ----
// False when Konc < Start or the magic is not "****" (a magic holding a zero byte is repaired to
// "****" in the header); with a name, false unless Jmeno equals it; with a size, false when
// |Konc - Start - size| > 1.
[[nodiscard]] bool CheckGlobalHeader(GlobalHeader& header, const char* name = nullptr,
                                     std::uint32_t size = 0) noexcept;
// False when Konc < Start, or a limit is given and Konc exceeds it.
[[nodiscard]] bool CheckLocalHeader(const LocalHeader& header, std::uint32_t limit = 0) noexcept;

// ---- Chain walks (the file is open unless stated) ----
// The offset after the last valid entry of the chain from offset 0 (0 for an empty or closed file).
[[nodiscard]] std::uint32_t FindDatabankAppendOffset(RecordFile& file);
// 1 + the largest number n of the live entries named "NEST<n>"; the append offset is given too.
[[nodiscard]] std::int32_t NextNestNumber(RecordFile& file, std::uint32_t* append_offset);
// Opens and closes the file: the name of the last entry of the chain from the start offset (from 0
// when it is 0 or beyond the file); "" when no entry is found, nothing when the file cannot be
// opened.
[[nodiscard]] std::optional<std::string> FindLastDatabankEntryName(RecordFile& file,
                                                                   std::uint32_t start_offset);
// The walks by name (RecordFile::FindEntryByName, RecordFile::VerifyEntry) and the edits of one
// header (RecordFile::ReadHeaderAt, SetDeleted, SetEntryCounts, GetEntryCounts) are members of the
// record file, declared in files/record_file.h.

// ---- Editing entries ----
// Upgrades the entries of old versions to version 3, from the start of the chain up to the first
// entry of version 4 to 19. True when the walk came to such an entry or to the end of the file.
[[nodiscard]] bool UpgradeDatabank(RecordFile& file, const CfgRecord& settings);
// Removes the deleted entries (and damaged bytes between sound entries) for good, when at least
// least_deleted entries are deleted; the kept entries move down with their offsets lowered.
void CompactDatabank(RecordFile& file, int least_deleted, CompactProgress* progress,
                     const CfgRecord* settings);
// Shows "Error SetFilePointer"; false.
bool ShowSeekError();

// ---- Queries over a databank ----

// A query of the databank view. Prefixes compare case-insensitively over their own length; an
// empty prefix and a thickness of 0 match everything.
struct DatabankQuery {
  double Thickness = 0.0;
  // -1 until a query has run, then the databank's size (or the end of its last entry) at that
  // time; entries that end beyond it are new and are listed without matching.
  std::int32_t KnownSize = -1;
  char NamePrefix[24] = {};
  char NotePrefix[32] = {};
  char GradePrefix[16] = {};
  std::int32_t WantedDeleted = 0;

  DatabankQuery() = default;
  // All fields 0 except the known size.
  void Clear() noexcept;
};

// One position in a databank.
struct DatabankRun {
  std::uint32_t Start = 0;
  std::uint32_t Length = 0;
  std::uint8_t Flag = 0;
  std::uint8_t SecondFlag = 0;
  std::string Path;

  DatabankRun() = default;
  DatabankRun(std::uint32_t start, std::uint32_t length, std::uint8_t flag, const char* path);
};

void AddDatabankRun(std::vector<DatabankRun>& runs, std::uint32_t start, std::uint32_t length,
                    std::uint8_t flag, const char* path);
// Collects the runs of the databank at path: with a query the matching entries (and the new ones
// that are not deleted), without one every entry that is not deleted. The file size, or -1 when
// the file cannot be opened.
std::int64_t ScanDatabankRuns(std::vector<DatabankRun>& runs, const std::string& path,
                              DatabankQuery* query);
// Reads the set header at the start of the run from the run's databank; false when it cannot.
bool ReadRunHeader(const DatabankRun& run, GlobalHeader& header, RecordFile& file);
// Writes "start  end" lines of the runs to a fresh text file at path.
void WriteRunList(const std::vector<DatabankRun>& runs, const std::string& path);
[[nodiscard]] bool AreRunsAscending(const std::vector<DatabankRun>& runs) noexcept;
// The headers of every live entry of the databank at path.
void CollectDatabankHeaders(std::vector<GlobalHeader>& headers, const std::string& path);
// The headers of the entries that match the query; with search_plans also the live sheet plans
// one of whose drawings matches. The file size (0 when it cannot be opened).
std::int64_t QueryDatabank(std::vector<GlobalHeader>& headers, const std::string& path,
                           DatabankQuery& query, bool exact_name, bool search_plans);
// Writes the headers back over their entries (with KusuTabule 0) and carries their names, texts,
// date and total pieces into each entry's first drawing header.
void RewriteEntryHeaders(std::vector<GlobalHeader>& headers, const std::string& path);
// Adds the counts, lengths, areas and offsets of all headers into the first and removes the rest.
void SumHeaders(std::vector<GlobalHeader>& headers);
[[nodiscard]] inline bool IsPartEntry(const GlobalHeader& header) noexcept {
  return header.Sestava == 0;
}
[[nodiscard]] inline bool IsSheetPlanEntry(const GlobalHeader& header) noexcept {
  return header.Sestava != 0;
}

class VykresSet;
// Copies of the drawing headers of the set; a Kusu of 0 becomes 1 in the set too.
void CollectLocalHeaders(std::vector<LocalHeader>& headers, VykresSet& set);
// Merges records of equal names into the first: pieces, cut length and pierces are added, Typ
// becomes the larger.
void MergeLocalHeadersByName(std::vector<LocalHeader>& headers);
// The same, also adding the gross and net areas.
void MergeLocalHeadersByNameWithAreas(std::vector<LocalHeader>& headers);
[[nodiscard]] std::int32_t SumKusuByName(const std::vector<LocalHeader>& headers, const char* name);
// Adds all records into the first and removes the rest.
void SumLocalHeaders(std::vector<LocalHeader>& headers);
// Merges records equal in everything but Kusu, HruVaha, Start and Typ (pieces added); true when
// any was merged.
bool MergeEqualLocalHeaders(std::vector<LocalHeader>& headers);

// ---- Shared by the databank readers ----
namespace databank {

// The size of the open file as it is now, in 64 bits (0 while closed).
[[nodiscard]] std::uint64_t RealSize(RecordFile& file) noexcept;

// Reads exactly bytes at offset; false on a failed positioning (reported) or a short read.
[[nodiscard]] bool ReadAt(platform::File& file, std::uint64_t offset, void* buffer,
                          std::size_t bytes);
// Writes bytes at offset; false on a failed positioning (reported) or a short write.
bool WriteAt(platform::File& file, std::uint64_t offset, const void* buffer, std::size_t bytes);
// True when the magic is "****", repairing one that holds a zero byte.
[[nodiscard]] bool RepairMagic(GlobalHeader& header) noexcept;
// The header is valid: Konc >= Start and a good (or repaired) magic.
[[nodiscard]] bool ValidHeader(GlobalHeader& header) noexcept;
// An entry read at position may be followed: it holds at least its header, ends inside the
// file (last byte before file_size) and so moves the walk forward.
[[nodiscard]] bool FitsFile(const GlobalHeader& header, std::uint64_t position,
                            std::uint64_t file_size) noexcept;
// The text of a fixed field equals text exactly.
template <std::size_t N>
[[nodiscard]] bool FieldEquals(const char (&field)[N], const char* text) noexcept {
  if (text == nullptr) return false;
  const std::size_t n = TextFieldLength(field);
  return std::strlen(text) == n && std::memcmp(field, text, n) == 0;
}

}  // namespace databank

// Reads the entry of size bytes at offset of an open databank. When it is not there and a name
// is given, the entry of that name is read instead. True when every drawing was read; the set
// keeps the drawings read before a failure. (The record file and the settings
// record are declared in files/record_file.h and files/settings.h.)
[[nodiscard]] bool ReadDatabankEntry(VykresSet& set, std::uint32_t offset, std::uint32_t size,
                                     class RecordFile& file, const char* name);
// Reads the entry at offset of the databank at path drawing by drawing, with the drawings' own
// file offsets, their start points and boxes. False only when the header cannot be read.
[[nodiscard]] bool ReadDatabankEntryByHeader(VykresSet& set, std::uint32_t offset,
                                             const std::string& path, class CfgRecord* settings);
// Replaces the set with a file of one entry of one drawing; the set stays empty when the file
// is too short or cannot be read whole.
void LoadSingleDrawingFile(VykresSet& set, const std::string& path);
// Writes this set's headers over those of the stored entry at offset of an open databank,
// keeping the stored offsets; the streams are not touched. False when nothing was written.
[[nodiscard]] bool RewriteHeadersInFile(VykresSet& set, class RecordFile& file,
                                        std::uint32_t offset, std::uint32_t size);
