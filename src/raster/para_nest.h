#pragma once
// A part kind to nest: one part drawing, the copies still to make, its measures and the search
// rasters of its allowed orientations (its variants).
//
// The variants are built on the driver's thread and, through the look-ahead of the placement
// search, on worker threads; builds run one at a time in a run (the run's build lock). A caller
// that finds a build of the same kind under way waits for it and then finds the variants held.
// The bytes the variants hold are counted in the RasterBytesHeld of the run that built them
// against its RasterMemoryBudget; crossing the budget switches its LowMemoryMode to
// LowMemory::kOverBudget. Freeing the variants gives the bytes back to that run.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <string>

#include "contour/vykres_set.h"
#include "raster/free_regions.h"
#include "raster/new_nest.h"

struct RasterRun;

// Rotation modes kept in a drawing's Stopka byte.
inline constexpr std::uint8_t kRotateAll = 0;
inline constexpr std::uint8_t kRotateMirrorOnly = 1;
inline constexpr std::uint8_t kRotateTurnsOnly = 2;
inline constexpr std::uint8_t kRotateFixed = 3;

// Whether the Stopka byte names one of the four rotation modes.
[[nodiscard]] constexpr bool RotationModeKnown(std::int8_t stopka) noexcept {
  return static_cast<std::uint8_t>(stopka) <= kRotateFixed;
}

// The rotation mode a part is nested by: its own, or, for a byte that names no mode, the most
// restrictive one (as drawn). A mode nobody defined must not lose the part its drawn
// orientation, nor turn a part that may have been meant to stand as drawn.
[[nodiscard]] constexpr std::uint8_t EffectiveRotationMode(std::int8_t stopka) noexcept {
  return RotationModeKnown(stopka) ? static_cast<std::uint8_t>(stopka) : kRotateFixed;
}

// Whether a part of the rotation mode may stand turned: a mirror-only or a fixed part stands as
// drawn (or mirrored), and so does a part whose mode is none of the four; modes 0 and 2 allow
// turns.
[[nodiscard]] constexpr bool RotationModeTurns(std::int8_t stopka) noexcept {
  const std::uint8_t mode = EffectiveRotationMode(stopka);
  return mode == kRotateAll || mode == kRotateTurnsOnly;
}

// Where the gap fill stands with a part kind: tried as usual; one last try, given after a
// compaction made room for it; exhausted, passed over until a copy of it is placed or the next
// sheet pass begins.
enum class GapFillStage : std::int32_t { kNormal = 0, kLastTry = 1, kExhausted = 2 };

// Whether a part kind takes part in nesting: it does; it is blocked (its raster does not fit
// the sheet, it forms no block, or it has no copies left) until the flag is cleared again.
enum class Blocking : std::int32_t { kOpen = 0, kBlocked = 1 };

// The low-memory mode of a run: the orientation rasters fit the budget; they went over it
// (variants are freed after use and rebuilt on demand); back under half of it, the variants of
// every kind left were rebuilt within it.
enum class LowMemory : std::int32_t { kNormal = 0, kOverBudget = 1, kRebuiltWithinBudget = 2 };

// The most the orientation rasters of a run may hold, on a machine with memory to spare; a smaller
// budget in force is a share of the memory that was free when the run began.
inline constexpr std::uint64_t kRasterMemoryBudgetBytes = 3'500'000'000ULL;

// Why a kind's variants are built: for a search that needs them now, or ahead of need (as the
// preparation of a run builds every kind), when a build over the memory budget takes only the
// measures and leaves the variants pending.
enum class VariantBuild : std::int32_t { kNeeded = 0, kAhead = 1 };

class ParaNest {
 public:
  ParaNest() noexcept;
  // Resets every variant and frees the drawing; RasterBytesHeld is not changed.
  ~ParaNest();
  ParaNest(const ParaNest&) = delete;
  ParaNest& operator=(const ParaNest&) = delete;
  ParaNest(ParaNest&&) = delete;
  ParaNest& operator=(ParaNest&&) = delete;

  // KontX, KontY, MiniDel, MaxiDel, ObsahPARV and DelXPARV to 0.
  void ClearSizes() noexcept;
  // Measures, orients and rasterises the kind for a sheet of the given extents at the given
  // spacing, with the run's rotation step, booking the variants in the run's memory account.
  // Does nothing when the variants are held already.
  // A build ahead of need, over the budget, takes only the measures and leaves the variants
  // pending. Returns false when a variant could not be built: the kind then holds no variants
  // and no bytes, and is not placeable until it is freed and built again.
  bool BuildVariants(RasterRun& run, double sheet_width, double sheet_height, double spacing,
                     VariantBuild need);
  // Walks the orientations that a build for a search would make now, one at a time: each is
  // rasterised on its own, booked in the run's RasterBytesHeld while visit looks at it, and freed
  // and given back before the next. The kind is not changed. Ends at the first orientation for
  // which visit returns true. Before anything is rasterised, fits_box (when given) is asked
  // with the box of the first orientation (width, height in drawing units): when it returns true
  // the walk ends there. Returns false when an orientation could not be rasterised.
  bool WalkOrientationsOneByOne(RasterRun& run, double sheet_width, double sheet_height,
                                double spacing, const std::function<bool(const NewNest&)>& visit,
                                const std::function<bool(double, double)>& fits_box = {});
  // Returns the kind's bytes to RasterBytesHeld, frees its variants and marks them pending.
  void FreeVariants() noexcept;
  // Sum of the bitplane bytes of the variants.
  [[nodiscard]] std::uint64_t VariantBytes() const noexcept;
  [[nodiscard]] double GetShortSide() const noexcept { return MiniDel; }
  [[nodiscard]] double GetLongSide() const noexcept { return MaxiDel; }
  // True when the variants are held and there is at least one that is not empty.
  [[nodiscard]] bool IsPlaceable() const noexcept;
  // Whether the operator has been told that the kind is left out, its rasters not to be had.
  [[nodiscard]] bool NamedAsLeftOut() const noexcept { return reported_unbuilt_; }
  // The line that would name the kind as left out for its rasters, kept untold because its last
  // build failed while the run was short of memory (empty when that build succeeded since, or
  // the line was said): a run's closing lines say it for a kind none of whose copies was placed.
  [[nodiscard]] const std::string& UntoldUnbuiltLine() const noexcept { return untold_unbuilt_; }

  // ---- Operations the batch run never calls ----
  // They run on the driver's thread while no worker runs.
  // Makes this kind from one drawing (cleared first): the drawing copied into Drawing, its
  // symmetry classified and Typ taken from it.
  void InitFromDrawing(const Vykres& drawing);
  // Frees the variants (their bytes returned to RasterBytesHeld) and the drawing, and zeroes the
  // counts and sizes.
  void Clear() noexcept;
  // Becomes a copy of other (its name and gap-fill state excepted), variants deep-copied and
  // their bytes counted in RasterBytesHeld. False when a variant could not be copied: the kind
  // then holds no variants, counts no bytes and is marked to be built.
  bool CopyFrom(const ParaNest& other);

  std::int32_t Typ = 0;
  Blocking Bl = Blocking::kOpen;
  std::int32_t Vyrobit = 0;
  std::int32_t Hotovo = 0;
  // Bytes held by the variants. 64-bit, like every memory count of the raster engine.
  std::uint64_t LocalM = 0;
  GapFillStage GapFillState = GapFillStage::kNormal;
  // 1 while the variants are to be built, 0 while they are held. Read by workers.
  std::atomic<std::uint8_t> VariantsPending{1};
  std::string Jmeno;
  double KontX = 0.0;
  double KontY = 0.0;
  double MiniDel = 0.0;
  double MaxiDel = 0.0;
  // Read by workers choosing the next kind while another worker may be building it.
  std::atomic<std::int32_t> ObsahPARV{0};
  std::int32_t DelXPARV = 0;
  VykresSet Drawing;
  std::list<NewNest> Variants;

 private:
  // The build itself, under the build lock.
  bool BuildLocked(RasterRun& run, double sheet_width, double sheet_height, double spacing,
                   VariantBuild need);
  // After a build that the standard library could not get memory for: the kind holds nothing,
  // counts no bytes, is not searched until it is next freed and built, and the operator is told
  // once; the run notes the shortage.
  void LeaveOutForMemory(RasterRun& run) noexcept;
  // Names the kind as left out for its rasters, once; short of memory the line is kept for the
  // run's end instead (UntoldUnbuiltLine).
  void TellUnbuilt(const RasterRun& run, std::string line);
  // Tells the operator, once for each count, that orientations of the kind were left out for
  // the memory budget.
  void ReportOrientationsLeftOut(std::size_t left_out, std::size_t planned);

  // What has been reported about the kind, so that a rebuild does not say it again.
  std::size_t reported_left_out_ = 0;
  bool reported_unbuilt_ = false;
  std::string untold_unbuilt_;
  // The run whose memory account holds the variants' bytes (null until the first build).
  RasterRun* run_ = nullptr;
};

// The part kinds of a run, in the order of the sorted parts. Filled once, before the first search,
// and never reordered. A deque, not a list: every dispatch finds its kind from the 1-based index
// that regions and the result keep, and a list's walk to it made a job of thousands of kinds
// quadratic; a deque finds it in constant time, and references to kinds stay valid while the
// run appends them, as a list's do.
using PartKinds = std::deque<ParaNest>;

// The kind at a 1-based index of kinds (the run's PartKindList); index count + 1 gives the end of
// the list, and so does any index outside 1..count + 1.
[[nodiscard]] PartKinds::iterator PartKindAt(PartKinds& kinds, std::int32_t index) noexcept;
// 1-based index of a kind of kinds (count + 1 for the end).
[[nodiscard]] std::int32_t PartKindIndex(const PartKinds& kinds,
                                         const PartKinds::const_iterator& kind) noexcept;
// The kind of kinds a free region means to try next.
[[nodiscard]] PartKinds::iterator PartKindOfRegion(PartKinds& kinds,
                                                   const DataSmycky& region) noexcept;
// The smallest cell area of the kinds with copies left (kinds that could not be rasterised, of
// area 0, do not count); 1 when there is none.
[[nodiscard]] double SmallestOpenPartArea(const PartKinds& kinds) noexcept;

// The angle step of the extra orientations: the run's step made at least 4 x asin(g / long side)
// degrees, as a whole multiple of it. 0 when no extra orientation is to be built (a step of 0,
// NaN or infinite, a spacing beyond the long side, a long side of 0).
[[nodiscard]] double ExtraAngleStep(double rotation_step, double spacing,
                                    double long_side) noexcept;

// Turns every drawing of set into the orientation whose box suits a sheet of the given extents
// best at the given spacing (standing: longer side vertical), and keeps its measures in the first
// 16 bytes of its note as four floats: shorter side, longer side, the smallest shorter side and
// the largest longer side over the angles tried.
void OrientForSheet(VykresSet& set, double sheet_width, double sheet_height, double spacing);
// Cell area and the smaller of the last occupied column and row of the search raster of the
// set's first drawing at angle 0. False (both 0) when the drawing cannot be rasterised.
bool ComputeRasterStats(const VykresSet& set, double spacing, std::int32_t& cells,
                        std::int32_t& short_extent);
