#pragma once
// The main run's first half: sheets and parts loaded, healed, measured and sorted, the parts that
// fit no sheet dropped, one part kind made per remaining part, and the nesting mode chosen. The
// two modes are the raster sheet loop and the rectangle-fit mode.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "contour/vykres_set.h"
#include "driver/nest_run.h"
#include "raster/new_nest.h"

// The whole run that WinMain times. A sheets or parts file that cannot be read ends it with
// nothing written.
void RunNesting(NestRun& run);

// Loads a drawing-set input file (what names it for the operator: "sheets", "parts", "occupied
// area") into set. A file that cannot be read, or holds no drawing, is reported in one line with
// the reason, and false returned. Drawings without an outline are left out as they are read,
// and drawings with a coordinate that is not a finite number are dropped, each with a line.
// With places, the place in the file (from 1) of every drawing kept, in the set's order.
[[nodiscard]] bool LoadInputFile(VykresSet& set, const std::string& path, const char* what,
                                 std::vector<std::size_t>* places = nullptr);
// Whether the drawing's stream holds an outline: a line or an arc inside a cut section (a point
// mark alone gives a raster nothing). One walk over the records; nothing is decoded or built.
[[nodiscard]] bool HasOutline(const Vykres& drawing) noexcept;
// Drops the drawings of the set whose stream holds a coordinate that is not a finite number,
// each reported in one line; returns how many were dropped. With places (the place in the file
// of every drawing, in order) the line gives the drawing's place, and places loses its entry.
std::size_t DropNonFiniteDrawings(VykresSet& set, const char* what,
                                  std::vector<std::size_t>* places = nullptr);

// True when a comes before b: a smaller Stopka (signed), or equal Stopka and direction x
// SecondCount(a) below direction x SecondCount(b), both products taken as 32-bit integers and
// compared unsigned (so with direction -1 a cell area of 0 comes first).
[[nodiscard]] bool CompareKindThenArea(int direction, const Vykres& a, const Vykres& b) noexcept;

// The fit test of a part box (w x h) against a sheet box (sw x sh) at spacing g: the part's
// shorter side must be below the sheet's shorter side less two spacings, and its longer side
// below the diagonal of the sheet less two spacings on each side, less one spacing. Every length
// is truncated toward zero; the squares are summed in 64 bits.
[[nodiscard]] bool PartFitsSheet(double w, double h, double sw, double sh, double g) noexcept;

// The same for a part that may not turn, as drawn: each side of its box within the sheet box's
// side along the same axis less two spacings. The two rules judge a sheet whose raster cannot be
// made; every other sheet is judged by its raster (raster/sheet_room.h).
[[nodiscard]] bool PartFitsSheetAsDrawn(double w, double h, double sw, double sh,
                                        double g) noexcept;

// Appends one part kind to the run's PartKindList for every part of its PartSet, in order, and
// builds its variants for the box around all sheets. A part that no sheet can take is named in
// one line and dropped from PartSet (it stays in AllPartsSet), with no kind: its box outgrows
// every sheet, or none of its orientations finds room in the free cells of any sheet's raster
// (SheetRoom). A part is kept where no sure answer is found.
void MakePartKinds(NestRun& run);

// Gives every part without a name of its own (empty or blanks only, or "NONAME" in any case,
// which the result writer would replace by the name of the set, taken from its first drawing,
// or write as the name of a drawing without one; judged as the writer upper-cases and cleans
// names) the name
// "NONAME-n", n its place in the parts file (places, the place of every drawing of the set in
// order; its place in the set when places does not match), made unique among the parts, and
// says so in a line for each.
void NameNamelessParts(VykresSet& parts, const std::vector<std::size_t>& places);
// Takes a part whose rotation mode (its Stopka) is none of 0..3 as fixed (mode 3, as drawn), the
// most restrictive mode, saying so in a line naming the part and the value.
void TakeUnknownRotationModesAsFixed(VykresSet& parts);

// Sorts the drawings by CompareKindThenArea with direction +1 (ascending counts) or -1
// (descending), keeping the order of equal drawings. Every drawing's Rok is set to 0 first (its
// cached array pattern counts as not computed), also in a set of one drawing, which is
// otherwise left as it is.
void SortDrawingList(VykresSet& set, int direction);
// Heals and measures the parts: in place (per_part_measure 0), or with per-part measuring on a
// copy of each drawing whose two areas alone are taken back (the geometry stays as loaded).
void MeasureParts(VykresSet& set, std::int32_t per_part_measure);
// For every drawing, in order, its cell area (occupied cells of plane 0 of its search raster at
// the given spacing, one copy, angle 0, made in raster, the run's ArrayRaster) into SecondCount
// and the smaller of that raster's last occupied column and row into Rez, both also kept as
// floats in bytes 56..63 of the header. Returns the smallest cell area (the run's
// SmallestPartCells).
[[nodiscard]] std::int32_t ComputePartRasterStats(VykresSet& set, double spacing, NewNest& raster);
// The same, one thread per drawing (at most 10 at once), taking the cached floats where they
// are not 0. The batch run never calls it.
[[nodiscard]] std::int32_t ComputePartRasterStatsParallel(VykresSet& set, double spacing);

// Measures one drawing on a raster of its own (the worker of the parallel statistics): writes
// SecondCount, Rez and the two cached floats at the given spacing, then lowers counter by 1.
void MeasureDrawingWorker(double spacing, Vykres& drawing, std::atomic<std::int32_t>& counter);

// The second half of the run: the raster sheet loop and the rectangle-fit mode.
void RunRasterSheetLoop(NestRun& run);
// True, with a line saying so, when the spacing is below the 3 units the raster can be made at
// (6000 / spacing cells on a 1000-unit side would pass 2000 per unit); the raster mode then
// nests nothing.
[[nodiscard]] bool RasterSpacingRefused(double spacing);
// Says, once per sheet, what keeps a sheet from being nested as drawn: no extent, an outline
// that stays open, no net area; a sheet whose outline is drawn before the contour it encloses
// is dropped from the run's SheetSet.
void ReportSheetFaults(NestRun& run);
// Names each part of the run's PartSet whose outline stays open after gap closing, and drops
// with a line each part whose outline is drawn before a contour it encloses, as a sheet drawn
// that way is dropped.
void ReportOpenParts(NestRun& run);

void RunRectFitMode(NestRun& run);
