#pragma once
// The result file: every finished sheet plan is appended to it as one drawing-set entry, named
// after the share of the sheet it uses, its drawings in cut order. The file is a chain of
// entries, each starting right after the last byte of the one before; the writer appends after
// the last entry that is whole and consistent, never over a whole entry that lies behind a break
// of the chain, and never writes past a 32-bit offset.
//
// Runs on the driver's thread only.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "contour/vykres_set.h"
#include "files/settings.h"

namespace platform {
class File;
}

// What the writer takes from the run that writes the plan: the spacing and edge distance and the
// sheet size of the current pass (for the compaction), every part as loaded (AllPartsSet), the
// nesting parameter block, the folder of the settings file (empty: the current folder) and the
// run's plan counter: the number of plans whose result file could be opened in the run, so that
// the first plan of a run is "REST0_...".
struct ResultRun {
  double Spacing = 0.0;
  double EdgeDistance = 0.0;
  std::int32_t CurrentSheetWidth = 0;
  std::int32_t CurrentSheetHeight = 0;
  const VykresSet& AllPartsSet;
  const NestParamBlock& NestParams;
  const std::string& SettingsDirectory;
  std::int32_t& RestCounter;
  // The run's language index, which the settings load sets.
  std::atomic<std::int32_t>& LanguageIndex;
  // Set when the caller holds the engines' mark of the result file for the whole of its run
  // (platform::AppendHold): the append then takes none of its own, which would wait for the
  // caller's mark for ever.
  bool EnginesHoldTaken = false;
};

// Room for the formatted name of a plan before it is cut to the 23 characters of the header field.
inline constexpr std::size_t kRestNameRoom = 100;
// A placed block of copies counts as a part of the parts list when its area per piece is within
// this of the part's.
inline constexpr float kSamePartAreaTolerance = 1.0f;
// The Plus mark of a block of copies placed by the array fill.
inline constexpr std::int8_t kArrayBlockPlus = 2;

// The name of a plan, "REST%00d_%dx_%.1lf%%" filled with the plan counter, the number of sheets
// cut to it and the used share of the sheet in percent (a percent that is not a finite number is
// written as 0.0), cut to 23 characters.
[[nodiscard]] std::string RestPlanName(std::int32_t counter, std::int32_t multiplicity,
                                       double percent);

// Appends the plan placed (not changed: the writer works on a copy) to the result file at path,
// cut multiplicity times from the sheet drawing sheet. The drawings are put into cut order,
// pushed toward x = 0 and y = 0 on an axis-parallel rectangular sheet, completed and given the
// grade, note and thickness of their part in the run's AllPartsSet. The plan is named after the
// run's RestCounter, which counts it. The entry goes at the end of the chain, over whatever
// lies behind it, and the file then ends where the entry ends. False when nothing was written:
// the plan has no drawings, the file cannot be opened, whole entries lie behind the chain
// (InspectResultChain; the file is left as it is), or the entry would not fit below 4 GiB. False
// also when a write failed; the file is then cut back to the end of the chain. Every plan that
// is not written, but for one without drawings, is said in one line.
[[nodiscard]] bool AppendSheetPlan(const ResultRun& run, const VykresSet& placed,
                                   std::int32_t multiplicity, const std::string& path,
                                   const Vykres& sheet);

// Whether the placed drawing stands for the part drawing of the parts list: the same name once
// both are normalised (SameNormalisedName), and either the same stream length, or a block of
// copies (Plus 2) whose area per piece is within 1.0 of the part's, unless params switch the
// patterns off for small and large parts alike.
[[nodiscard]] bool IsSamePart(const Vykres& placed, const Vykres& part,
                              const NestParamBlock& params) noexcept;

// Makes the file empty, creating it when it is not there: in place, opened as an append opens it
// (with the engines' hold, the lock and its retries, the question asked in language), so an
// append in progress ends first and a later one goes into the emptied file. False, with the
// system error code in error, when it could not be created or opened, or not be emptied. With
// engines_hold_taken the caller holds the engines' mark of the file already (see ResultRun).
bool TruncateResultFile(const std::string& path, std::atomic<std::int32_t>* language = nullptr,
                        int* error = nullptr, bool engines_hold_taken = false);

// Where the next entry of the result file goes: after the last entry of the chain from offset 0
// whose header can be read whole, whose entry lies within the file (fileSize bytes), that is at
// least a header long, and (from the second on) whose Start is its own offset. Walks in 64 bits,
// so no header makes it wrap or loop.
[[nodiscard]] std::uint64_t FindAppendOffset(platform::File& file, std::uint64_t fileSize);
// The same walk, giving also the offset of every entry of the chain in order (when entries is
// given); what lies from the returned offset to fileSize is no part of the chain.
[[nodiscard]] std::uint64_t WalkResultChain(platform::File& file, std::uint64_t fileSize,
                                            std::vector<std::uint64_t>* entries);

// What lies behind the chain of a result file. The rest of a plan whose writing was cut off, or
// bytes of no entry at all, are written over by the next plan; whole entries there are not: they
// are plans cut off from the chain by a damaged header, or the plans of another result file
// joined behind this one, and a cutting shop loses a cut plan when they go.
struct ChainTail {
  std::uint64_t end = 0;          // where the chain ends: the offset of the next entry
  std::uint64_t whole = 0;        // whole entries found behind it
  std::uint64_t first_whole = 0;  // the offset of the first of them
  std::string first_name;         // and its name
};
// Walks the chain, then looks through every byte behind it for whole entries: a header whose
// Start and Konc span at least a header and end inside the file, whatever offset its Start
// names, with drawings that fill that span exactly. A whole entry found is passed over as a
// whole, and the search goes on behind it.
[[nodiscard]] ChainTail InspectResultChain(platform::File& file, std::uint64_t fileSize);
// A tail with whole entries in words: "its chain of plans breaks off at byte 1530 and 2 whole
// plans lie behind the break (the first at byte 3012, "REST1_1x_10.0%")".
[[nodiscard]] std::string WholePlansBehindText(const ChainTail& tail);
