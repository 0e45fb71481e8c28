#pragma once
// The rectangle-fit mode of the nesting driver. Each pass over a sheet packs every part kind, on
// small trial rasters, into a dense rectangular block of its copies (the gaps of a block taken
// by copies of the following kinds), hands the blocks as rectangles to the rectangle-fitting
// library, keeps the best of up to 11 arrangements on changing sheet sizes, fills what the blocks
// leave free with the raster engine and appends the plan to the result file.
//
// Copies are booked to part kinds by identity, never by name: every drawing this mode places
// carries the 1-based index of its kind in its Tag, and every block records how many drawings of
// each kind it holds. Two kinds of the same name therefore never take each other's copies.
//
// Everything here runs on the driver's thread; the raster engine starts and joins its own
// workers inside the calls.
#include <cstdint>
#include <functional>
#include <vector>

#include "contour/vykres_set.h"
#include "driver/nest_run.h"
#include "raster/free_regions.h"
#include "raster/new_nest.h"
#include "raster/para_nest.h"
#include "rectfit/rect_fit.h"

// The trial windows of a block: factors of the part's longer and shorter side along the sheet's
// longer and shorter side.
inline constexpr int kRectFitWindows = 4;
inline constexpr double kWindowLongFactor[kRectFitWindows] = {2.0, 1.0, 1.6, 1.0};
inline constexpr double kWindowShortFactor[kRectFitWindows] = {1.0, 2.0, 1.6, 1.0};
// Calls of the fitting library per pass; the result of the last one is never used.
inline constexpr int kRectFitMaxCalls = 11;
// Arrangements accepted before the fitting loop stops.
inline constexpr int kRectFitMaxAccepted = 3;
// The mode argument the library is always given.
inline constexpr int kRectFitLibraryMode = 2;
// The file the library may leave in the current directory; removed before each pass's first call.
inline constexpr const char* kRectFitProtocolFile = "_protokol";
// Largest value of a 16-bit field of the library's records: sheet and block sides, copies of a
// block, block ids.
inline constexpr std::int32_t kRectFitMax16 = 32767;
// A whole number that x lies at most this far above counts as x's ceiling.
inline constexpr double kCeilTolerance = 0.999;
// Agreement of the two drawings' edges that turns the direction of a two-drawing block.
inline constexpr double kBlockEdgeTolerance = 0.01;
// A row extension is tried only for a block covering more than this share of the sheet box.
inline constexpr double kRowExtensionMinShare = 0.05;
// The density an extension must gain to replace the block.
inline constexpr double kRowExtensionGain = 0.05;
// The extension set holds at most this many drawings.
inline constexpr std::size_t kRowExtensionMaxDrawings = 4;
// Move of every fit before it is compacted, and the tolerance of its acceptance test.
inline constexpr double kFitNudge = 0.2;
inline constexpr double kFitAcceptTolerance = 0.01;
// Offset of a block's drawings from its corner beyond half the spacing.
inline constexpr double kBlockCornerOffset = 1e-5;

// How many drawings of one part kind a block holds.
struct BlockKindCount {
  std::int32_t KindIndex = 0;  // 1-based index into PartKindList
  std::int32_t Drawings = 0;
};

// One block: its drawings in block coordinates, with its copies still to place in the header's
// KusuTabule and its outer size in TabX and TabY; the kinds it is made of; whether every one of
// them may be given a quarter turn.
struct RectFitBlock {
  VykresSet Set;
  std::vector<BlockKindCount> Kinds;
  bool MayTurn = true;
};
// The blocks of a pass, addressed by piece id - 1.
using RectFitBlockList = std::vector<RectFitBlock>;

// ---- The mode ----
// The whole mode: checks that every sheet is a rectangle with sides along the axes (otherwise
// nothing is touched), recreates the result file empty and nests the sheets in order. With
// USEOCC 1 the occupied-area drawings are kept free on every sheet and written into every plan,
// as in the raster mode. The engines' mark of the result file is held from the emptying to the
// last plan, so another engine's plans are neither mixed into this run's nor emptied away by it.
void NestSheetsRectFit(NestRun& run, SolveRectFitFn solve = &SolveRectFit);
// What the mode keeps for the whole run: the occupied-area drawings (in the coordinates of the
// sheet moved to the origin, every drawing tagged kOccupiedAreaTag), kept free on every sheet and
// written into every plan; and whether the run holds the engines' mark of the result file.
struct RectFitRunState {
  VykresSet Occupied;
  bool EnginesHoldTaken = false;
};
// Nests one sheet of the run's SheetSet in as many passes as its Kusu and the parts allow. raster
// and blocks are the caller's work objects. False only when the sheet is not such a rectangle. A
// sheet too small for the spacing, or with a side the library's records cannot hold, is passed over
// (true, nothing written). state null: no occupied area, no mark held. A pass whose fit places no
// block is filled by the raster engine alone, copy by copy; a pass that places no part writes no
// plan and ends the sheet.
bool NestOneSheetRectFit(NestRun& run, NewNest& raster, VykresSet& blocks,
                         VykresSet::Iterator sheet, SolveRectFitFn solve = &SolveRectFit,
                         const RectFitRunState* state = nullptr);

// ---- Steps of a pass ----
// Whether a placed copy of a block (its drawings where the location puts them) is kept.
using LocationFilter = std::function<bool(const SWorkpieceLocation&, const VykresSet&)>;
// Turns the library's arrangement into drawings: each location takes a copy of its piece type
// from pieces, and a copy of its block, turned by a quarter turn counter-clockwise when the
// placed width differs from the piece's width, is appended to out with its box starting at
// (x + g, y + g), g the run's spacing. A location whose id names no piece type or block, or whose
// piece type has no copy left, ends the walk. A location that keep (when given) refuses is passed
// over: its copy stays with its piece type. Returns the sum of the placed blocks' CisVaha.
double LocationsToParts(const NestRun& run, const std::vector<SWorkpieceLocation>& locations,
                        std::vector<SWorkpieceInfo>& pieces, RectFitBlockList& blocks,
                        VykresSet& out, const LocationFilter& keep = {});
// Gives back to the part kinds the copies that pieces still hold: count x drawings per kind of
// each piece type's block. Counts that are 0 or negative give back nothing.
void GiveBackReservations(NestRun& run, const std::vector<SWorkpieceInfo>& pieces,
                          const RectFitBlockList& blocks);
// The kinds a set of drawings is made of, by each drawing's Tag, or by name for a drawing whose
// Tag names no kind. Drawings of no kind are not counted. Two kinds may share a name: the Tag
// books each copy to the kind it was placed for, where the name would charge the first of them.
[[nodiscard]] std::vector<BlockKindCount> KindsOfDrawings(NestRun& run, const VykresSet& set);
// Sets the Tag of every drawing from position first on to the kind index.
void TagDrawingsFrom(VykresSet& set, std::size_t first, std::int32_t kind_index) noexcept;

// Fills the free regions of a raster, the smallest (last) first, each with all copies of one
// kind after another that fit (the region fill of the placement dispatch), into target; the
// drawings placed are tagged with their kind. Regions without a usable kind are dropped.
void FillRegionsWithKinds(NestRun& run, NewNest& raster, VykresSet& target,
                          FreeRegionVector& regions);
// After a fit: gives back the copies of the unplaced block repeats, rasterises the sheet with
// the placed drawings (the occupied-area drawings among them) and fills its free regions: first
// with the copies of first_kinds (1-based kind indices, largest first: the kinds of blocks the
// fit had to leave out) down to the first one smaller than another kind with copies left, then
// as the region loop does. With copies left and an edge distance
// below the spacing, the filled plan pushed toward the left and bottom edges as it will be
// written is filled again, and taken when the room that frees took a part. True when the regions
// were processed (fit then holds the added parts too); false when the sheet had no free region
// (fit unchanged). The fit takes no more drawings than a plan may hold
// (NestRun::MostPlanDrawings): copies that would pass it go back to their kinds.
bool FillAfterRectFit(NestRun& run, VykresSet& fit, const std::vector<SWorkpieceInfo>& pieces,
                      const RectFitBlockList& blocks, VykresSet::Iterator sheet,
                      const std::vector<std::int32_t>& first_kinds = {});

// ---- Small operations ----
// Replaces set by one drawing: a closed w x h rectangle of four lines from (0, 0), kerf side +1,
// in one cut section; Kusu 1, Typ 0, Stopka 1.
void MakeRectangleContour(double w, double h, VykresSet& set);
// ceil(x), except that x truncated toward zero is returned when x lies at most 0.001 above a
// whole number. Values beyond the 32-bit range give INT32_MIN.
[[nodiscard]] std::int32_t CeilWithTolerance(double x) noexcept;
[[nodiscard]] std::int32_t CeilWithToleranceB(double x) noexcept;
// Whether the kind's drawing and the given drawing have the same name.
[[nodiscard]] bool KindDrawingHasName(const Vykres& drawing, const ParaNest& kind) noexcept;
[[nodiscard]] bool PieceTypeHasLocationId(const SWorkpieceLocation& location,
                                          const SWorkpieceInfo& piece) noexcept;
[[nodiscard]] bool PieceTypeUsedUp(const SWorkpieceInfo& piece) noexcept;
// How often the whole fit could be cut again from further copies of the sheet: up to the sheet's
// Kusu times every piece type takes one copy from its block (a one-drawing block's drawing Kusu,
// otherwise the block's KusuTabule); a repetition in which a block has none ends the count and
// its copies are put back. pieces is emptied. Returns the repetitions + 1 (1 for no pieces or a
// sheet Kusu of 0). Not used by the mode.
[[nodiscard]] std::int32_t RepeatCountOfFit(std::vector<SWorkpieceInfo>& pieces,
                                            RectFitBlockList& blocks, const Vykres& sheet);
[[nodiscard]] bool NetAreaGreater(const Vykres& a, const Vykres& b) noexcept;
[[nodiscard]] bool BoxAreaGreater(const Vykres& a, const Vykres& b) noexcept;
[[nodiscard]] bool StopkaIsOne(const Vykres& drawing) noexcept;
// Whether a drawing of this rotation mode may be turned by a quarter turn (Stopka 1 and 3 keep
// the orientation).
[[nodiscard]] bool RotationModeAllowsTurn(std::int8_t stopka) noexcept;
