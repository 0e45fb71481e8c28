#pragma once
// The placement search: where one orientation (variant) of a part kind goes best inside one free
// region of a sheet raster.
//
// The search scans candidate top-left cells of the part raster over the sheet, rejects overlaps
// with 32-bit word operations on the pre-shifted planes, scores every fitting cell by how much the
// part would touch (occupied cells met when the part is pushed one cell in each of the four
// directions) and by its distance from a target cell, thins the candidates out and, while the
// look-ahead depth allows, places the part at each remaining candidate in a scratch copy of the
// region and searches the next part kind there, adding the best follow-up score.
//
// The sheet is only read: every worker of one dispatch reads the same sheet raster, and the
// look-ahead's scratch copies and the position cache cover the region's window, not the sheet.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "raster/free_regions.h"
#include "raster/new_nest.h"
#include "raster/para_nest.h"
#include "raster/raster_run.h"

// A candidate top-left cell of the part raster on the sheet raster, with its score.
struct PlacementCandidate {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t score = 0;
};

using PlacementCandidates = std::vector<PlacementCandidate>;
using PartKindIterator = PartKinds::iterator;

// The search modes: one placement, the array trial of a block and the fill of a region.
enum class SearchMode : std::int32_t { kSinglePlacement = 0, kArrayTrial = 1, kRegionFill = 2 };

// Position cache entries: not tested yet; the part fits; any other value is the number of
// occupied cells the part meets there, saturated one below the untested mark, so that a large
// overlap never reads as untested or wraps to "fits".
inline constexpr std::uint16_t kPositionUntested = 0xFFFF;
inline constexpr std::uint16_t kPositionFits = 0;
inline constexpr std::uint16_t kPositionOverlapLimit = 0xFFFE;

// Counts of the occupied words of a sheet raster, by which the word tests pass over empty rows.
class SheetOccupancy;
struct SheetView;

// The cell areas of a dispatch's kinds as they stood when it began: a look-ahead build on one
// worker rewrites a kind's measures while another worker chooses its next kind, and the choice
// must be the same whatever the timing. Builds in a dispatch are rare (only variants freed for want
// of memory are built there), so the areas are read from the kinds themselves until the first
// build is about to begin, which takes this copy first.
struct KindCellsSnapshot {
  std::once_flag once;
  // Set once cells holds the areas: from then on they are read here.
  std::atomic<bool> taken{false};
  // ObsahPARV of the dispatch's own kind and of every kind after it, in list order.
  std::vector<std::int32_t> cells;
};

// What the searches of one dispatch read beyond their own arguments, taken on the dispatcher's
// thread before any worker starts.
struct SearchShared {
  // The dispatch's kind, the end of its list, and the copy of their cell areas.
  PartKindIterator first_kind;
  PartKindIterator list_end;
  std::shared_ptr<KindCellsSnapshot> cells_snapshot;
  // The extents and spacing a look-ahead builds pending variants for.
  double sheet_width = 0.0;
  double sheet_height = 0.0;
  double spacing = 0.0;
  // The run's look-ahead depth and candidate positions kept per level, and the run whose
  // account books the variants a look-ahead builds.
  std::int32_t look_ahead_depth = 0;
  std::int32_t kept_positions = 0;
  RasterRun* run = nullptr;
  // The sheet the dispatch searches and its occupancy counts around the region, made once for
  // all its workers.
  const NewNest* sheet = nullptr;
  std::shared_ptr<const SheetOccupancy> sheet_occupancy;
  // Threads that may be busy at once: the dispatch's running workers (dispatch_running) and the
  // threads its searches start to look ahead from candidates (look_ahead_threads). A dispatch
  // that sets none of these runs every look-ahead on its search's own thread.
  std::int32_t thread_limit = 0;
  const std::atomic<std::int32_t>* dispatch_running = nullptr;
  std::shared_ptr<std::atomic<std::int32_t>> look_ahead_threads;
};

// The snapshot for searches of kind (up to list_end), with the current sheet's extents in the
// run's SheetSet bounds, the run's spacing and search settings, and, when given, the occupancy
// counts of sheet over the window of region that the searches read.
[[nodiscard]] SearchShared MakeSearchShared(RasterRun& run, const PartKindIterator& kind,
                                            const PartKindIterator& list_end,
                                            const NewNest* sheet = nullptr,
                                            const DataSmycky* region = nullptr);

// What one placement search is given, filled by name:
//   SearchPartPosition({.sheet = sheet, .variant = v, .region = region, ..., .start_x = x, ...});
// Every field up to shared must be given; the later ones may be left at their defaults.
struct PositionSearch {
  // The sheet raster (only read), the part raster to place and the region it must lie in.
  const NewNest& sheet;
  NewNest& variant;
  const DataSmycky& region;
  // The variant's part kind, and the end of the kinds a look-ahead may go on to.
  PartKindIterator kind;
  PartKindIterator list_end;
  // Searches running, lowered by 1 when this one ends, on every path; searches whose candidates
  // survived the pruning, raised by this one when some of its candidates do.
  std::atomic<std::int32_t>& running;
  std::atomic<std::int32_t>& found;
  // The snapshot of the dispatch (MakeSearchShared).
  const SearchShared& shared;
  SearchMode mode = SearchMode::kSinglePlacement;
  // The first cell tried, and the cell whose distance lowers a candidate's score.
  std::int32_t start_x = 0;
  std::int32_t start_y = 0;
  std::int32_t target_x = 0;
  std::int32_t target_y = 0;
  // Copies of the kind still to place, the look-ahead level (1 for a dispatch's own search) and
  // the free cells of the region.
  std::int32_t copies_left = 0;
  std::int32_t level = 1;
  std::uint32_t region_cells = 0;
  // True: only the start row and column are tried, and each row ends at its first fit.
  bool first_fit = false;
  // False when the caller replaces the score of the best position by its own and the search keeps
  // at most one candidate: the look-ahead's bonus then decides nothing, and it is not run once
  // the kind it would search has its variants (a look-ahead that would build them still runs).
  bool look_ahead = true;
};

// Finds the best cell of the variant inside the region of the sheet and returns its score after
// look-ahead, 0 when no candidate was found. At level 1 a better score than the variant's
// BestScore (compared unsigned) is written into BestScore, BestX and BestY.
std::int32_t SearchPartPosition(const PositionSearch& search);

// What a fit search finds: a position where the part fits, none in the region, or no sure answer
// (the part raster is not usable, or the search read as many sheet words as it was allowed).
enum class FitAnswer : std::int32_t { kFits = 0, kNoRoom = 1, kUndecided = 2 };

// Whether the part fits at some position of the region of the sheet view: over the positions a
// placement search in the region tries, passing over them as it does (the probe points, the
// overlapping cell followed along its row, the rows without an occupied word when the view has
// its counts), and ending at the first fit. Nothing is scored. Every overlap test is charged its
// part's words from words_left; kUndecided when they run out first.
[[nodiscard]] FitAnswer FindFirstFit(const SheetView& sheet, const NewNest& part,
                                     const DataSmycky& region, std::uint64_t& words_left) noexcept;

// Thins a candidate vector in place: drops scores below a third of the best, keeps two per row
// and per column, adds the area bonus and the top-left bonus, drops below a third again and keeps
// at most kept positions (the run's KeptPositions; none when it is 0 or below). Equal scores keep
// their earlier order.
void PruneCandidates(PlacementCandidates& candidates, std::int32_t area_bonus,
                     std::int32_t sheet_width, std::int32_t sheet_height, std::int32_t kept);

// For the run of candidates from first that share first's row (column): a run of one or two is
// left as it is; a longer run is sorted by score, highest first, and every candidate after the
// first two gets score 0. Both return the last element of the run.
PlacementCandidates::iterator KeepTwoBestPerRow(PlacementCandidates::iterator first,
                                                PlacementCandidates& candidates);
PlacementCandidates::iterator KeepTwoBestPerColumn(PlacementCandidates::iterator first,
                                                   PlacementCandidates& candidates);

[[nodiscard]] bool CandidateScoreGreater(const PlacementCandidate& a,
                                         const PlacementCandidate& b) noexcept;
[[nodiscard]] bool CandidateRowLess(const PlacementCandidate& a,
                                    const PlacementCandidate& b) noexcept;
[[nodiscard]] bool CandidateColumnLess(const PlacementCandidate& a,
                                       const PlacementCandidate& b) noexcept;

// Index of the first set cell of a word (0 = the most significant bit); 32 for 0.
[[nodiscard]] std::int32_t FirstSetBitFromMsb(std::uint32_t w) noexcept;
// m >= 0: whether w has a set cell in cells m..31; m < 0: in cells 0..(-m - 1) (false when
// -m > 31).
[[nodiscard]] bool WordOverlapsMask(std::uint32_t w, std::int32_t m) noexcept;

// True when the variant's U is exactly 0, 90, 180 or 270 degrees.
[[nodiscard]] bool IsOrthogonalAngle(double u) noexcept;

// How the search counts the occupied cells a pushed part meets: on the part's rim only (what a
// run does), over the whole part, or both ways with a stop of the process when they differ. The
// other two ways are for the tests that hold the rim counts to the full ones; the way holds for
// every search of the process until it is switched again, so switch it only while no run is on.
enum class ContactCounting { kRim, kFull, kCheck };
void SetContactCounting(ContactCounting counting) noexcept;
