#pragma once
// The packer behind SolveRectFit: maximal free rectangles on one sheet, filled greedily by several
// strategies (piece order, placement rule, block size), of which the best result is kept.
// Sizes are at most 32767, so coordinates fit in 32 bits; areas and sums are 64-bit.
#include <cstdint>
#include <vector>

namespace rectfit {

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
};

// One piece type to pack: count copies of width x height (all positive, count >= 0).
struct PieceType {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t count = 0;
};

// A grid of cols x rows copies of one type, lower-left corner (x, y); each copy is piece_w x
// piece_h as placed (turned when piece_w differs from the type's width).
struct PlacedBlock {
  std::int32_t type = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t piece_w = 0;
  std::int32_t piece_h = 0;
  std::int32_t cols = 0;
  std::int32_t rows = 0;
};

struct Packing {
  std::vector<PlacedBlock> blocks;
  std::int64_t placed_area = 0;
  std::int64_t placed_copies = 0;
  std::int64_t extent_area = 0;  // width x height of the box from (0, 0) that holds every block
  // Set when a step of the run found a place but could not put a copy there (no copy fits the
  // free rectangle it chose): the run stops at once and its blocks must not be used.
  bool failed = false;
};

// The free space of one sheet as the list of its maximal free rectangles: none is contained in
// another, their union is the sheet minus the occupied rectangles.
class FreeSpace {
 public:
  FreeSpace(std::int32_t width, std::int32_t height);
  // Marks r (which must lie inside the sheet) as occupied.
  void Occupy(const Rect& r);
  // From now on only rectangles at least min_w wide, min_h high and min_area large are of use:
  // smaller free rectangles are dropped now and later (the limits only ever grow).
  void KeepAtLeast(std::int32_t min_w, std::int32_t min_h, std::int64_t min_area);
  [[nodiscard]] const std::vector<Rect>& Free() const { return free_; }

 private:
  [[nodiscard]] bool Useful(const Rect& r) const {
    return r.w >= min_w_ && r.h >= min_h_ && std::int64_t{r.w} * r.h >= min_area_;
  }

  std::vector<Rect> free_;
  std::vector<Rect> fresh_;
  std::int32_t min_w_ = 1;
  std::int32_t min_h_ = 1;
  std::int64_t min_area_ = 1;
};

// Placement rules: where among the free rectangles the next copy goes.
enum class Rule : std::uint8_t {
  kBestShortSide,
  kBestLongSide,
  kBestArea,
  kBottomLeft,
  kLeftBottom,
  kContactPoint,
};

// How many copies of the chosen type go down at once.
enum class Granularity : std::uint8_t {
  kBlock,   // as many as the chosen free rectangle holds, in full rows or columns
  kRow,     // one row along the chosen free rectangle's longer side
  kSingle,  // one copy
};

// Piece orders; kGlobal picks, at every step, the best type and place over all types.
enum class Order : std::uint8_t {
  kArea,
  kLongerSide,
  kPerimeter,
  kShorterSide,
  kGlobal,
};

struct Strategy {
  Order order = Order::kArea;
  Rule rule = Rule::kBestShortSide;
  Granularity granularity = Granularity::kBlock;
};

// Runs one greedy strategy on a width x height sheet.
[[nodiscard]] Packing PackWithStrategy(std::int32_t width, std::int32_t height,
                                       const std::vector<PieceType>& types, bool allow_rotate,
                                       const Strategy& strategy);

// The strategies tried for a problem of this size, in the fixed order that breaks ties.
[[nodiscard]] std::vector<Strategy> StrategiesFor(const std::vector<PieceType>& types);

// Tries every strategy and keeps the one with the largest placed area; ties go to the smaller
// extent, then to the earlier strategy. A run that fails makes the whole result a failure.
[[nodiscard]] Packing PackSheet(std::int32_t width, std::int32_t height,
                                const std::vector<PieceType>& types, bool allow_rotate);

}  // namespace rectfit
