#include "rectfit/max_rects.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <numeric>
#include <utility>

namespace rectfit {
namespace {

// Beyond these sizes the slower strategies are left out so that a call stays fast: the global
// choice costs types x free rectangles per step, one-by-one placement one step per copy, and the
// contact rule a pass over the placed rectangles per candidate.
constexpr std::size_t kGlobalTypeLimit = 64;
constexpr std::int64_t kSingleCopyLimit = 400;
constexpr std::int64_t kContactSingleCopyLimit = 150;
constexpr std::size_t kManyTypes = 512;
// A free list longer than kFreeListTrigger is cut back to its kFreeListKeep largest rectangles:
// the cost of every step grows with the list, and on ordinary sheets it stays far shorter.
constexpr std::size_t kFreeListTrigger = 1536;
constexpr std::size_t kFreeListKeep = 1024;
constexpr std::size_t kRefineSeeds = 3;
// Refinement of the best results by small changes of their piece order, within a number of runs
// and of placed blocks (the work of a run grows with its blocks).
constexpr std::int32_t kRefineRuns = 40;
constexpr std::int64_t kRefineBlocks = 3000;

constexpr std::int64_t kWorst = std::numeric_limits<std::int64_t>::max();

bool Overlaps(const Rect& a, const Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

bool Contains(const Rect& outer, const Rect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

std::int64_t Area(std::int64_t w, std::int64_t h) { return w * h; }

// Length of the common part of [a0, a1] and [b0, b1] (0 when they do not meet).
std::int64_t CommonLength(std::int32_t a0, std::int32_t a1, std::int32_t b0, std::int32_t b1) {
  const std::int32_t lo = std::max(a0, b0);
  const std::int32_t hi = std::min(a1, b1);
  return hi > lo ? std::int64_t{hi} - lo : 0;
}

struct Score {
  std::int64_t primary = kWorst;
  std::int64_t secondary = kWorst;
  bool operator<(const Score& other) const {
    return primary != other.primary ? primary < other.primary : secondary < other.secondary;
  }
};

// Perimeter of r that touches the sheet border or an occupied rectangle.
std::int64_t ContactLength(const Rect& r, std::int32_t sheet_w, std::int32_t sheet_h,
                           const std::vector<Rect>& used) {
  std::int64_t contact = 0;
  if (r.x == 0 || r.x + r.w == sheet_w) contact += r.h;
  if (r.y == 0 || r.y + r.h == sheet_h) contact += r.w;
  for (const Rect& u : used) {
    if (u.x == r.x + r.w || u.x + u.w == r.x)
      contact += CommonLength(r.y, r.y + r.h, u.y, u.y + u.h);
    if (u.y == r.y + r.h || u.y + u.h == r.y)
      contact += CommonLength(r.x, r.x + r.w, u.x, u.x + u.w);
  }
  return contact;
}

Score ScoreAt(Rule rule, const Rect& free, std::int32_t w, std::int32_t h, std::int32_t sheet_w,
              std::int32_t sheet_h, const std::vector<Rect>& used) {
  const std::int64_t left_w = std::int64_t{free.w} - w;
  const std::int64_t left_h = std::int64_t{free.h} - h;
  const std::int64_t short_left = std::min(left_w, left_h);
  const std::int64_t long_left = std::max(left_w, left_h);
  switch (rule) {
    case Rule::kBestShortSide:
      return {short_left, long_left};
    case Rule::kBestLongSide:
      return {long_left, short_left};
    case Rule::kBestArea:
      return {Area(free.w, free.h) - Area(w, h), short_left};
    case Rule::kBottomLeft:
      return {std::int64_t{free.y} + h, free.x};
    case Rule::kLeftBottom:
      return {std::int64_t{free.x} + w, free.y};
    case Rule::kContactPoint:
      return {-ContactLength({free.x, free.y, w, h}, sheet_w, sheet_h, used), short_left};
  }
  return {};
}

struct Candidate {
  Score score;
  std::size_t free_index = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool found = false;
};

// Best place for one copy of a w x h type (both orientations when allowed) among the free
// rectangles; improves best only on a strictly better score, so earlier candidates win ties.
void FindBest(const FreeSpace& space, std::int32_t w, std::int32_t h, bool allow_rotate, Rule rule,
              std::int32_t sheet_w, std::int32_t sheet_h, const std::vector<Rect>& used,
              Candidate& best) {
  const std::vector<Rect>& free = space.Free();
  const bool turn = allow_rotate && w != h;
  for (std::size_t i = 0; i < free.size(); ++i) {
    const Rect& f = free[i];
    for (int k = 0; k < (turn ? 2 : 1); ++k) {
      const std::int32_t pw = k == 0 ? w : h;
      const std::int32_t ph = k == 0 ? h : w;
      if (pw > f.w || ph > f.h) continue;
      const Score s = ScoreAt(rule, f, pw, ph, sheet_w, sheet_h, used);
      if (!best.found || s < best.score) {
        best.score = s;
        best.free_index = i;
        best.w = pw;
        best.h = ph;
        best.found = true;
      }
    }
  }
}

// Columns and rows of the copies that go down at once in free rectangle f.
void BlockShape(Granularity granularity, const Rect& f, std::int32_t pw, std::int32_t ph,
                std::int32_t left, std::int32_t& cols, std::int32_t& rows) {
  const std::int32_t nx = f.w / pw;
  const std::int32_t ny = f.h / ph;
  cols = 1;
  rows = 1;
  switch (granularity) {
    case Granularity::kSingle:
      return;
    case Granularity::kRow:
      if (f.w >= f.h) {
        cols = std::min(left, nx);
      } else {
        rows = std::min(left, ny);
      }
      return;
    case Granularity::kBlock:
      break;
  }
  if (std::int64_t{nx} * ny <= left) {
    cols = nx;
    rows = ny;
    return;
  }
  // Not enough copies to fill f: full rows along x or full columns along y, whichever holds more
  // copies; on a tie the one that leaves the larger free strip.
  const std::int32_t full_rows = left / nx;
  const std::int32_t full_cols = left / ny;
  const std::int64_t by_rows = full_rows >= 1 ? std::int64_t{full_rows} * nx : left;
  const std::int64_t by_cols = full_cols >= 1 ? std::int64_t{full_cols} * ny : left;
  bool use_rows = by_rows > by_cols;
  if (by_rows == by_cols) {
    const std::int64_t rows_h = full_rows >= 1 ? std::int64_t{full_rows} * ph : ph;
    const std::int64_t cols_w = full_cols >= 1 ? std::int64_t{full_cols} * pw : pw;
    const std::int64_t strip_above = Area(f.w, f.h - rows_h);
    const std::int64_t strip_right = Area(f.w - cols_w, f.h);
    use_rows = strip_above >= strip_right;
  }
  if (use_rows) {
    if (full_rows >= 1) {
      cols = nx;
      rows = full_rows;
    } else {
      cols = left;
    }
  } else {
    if (full_cols >= 1) {
      rows = ny;
      cols = full_cols;
    } else {
      rows = left;
    }
  }
}

// Sort key of a type for an order: larger sorts first; ties by area, then input position.
std::int64_t OrderKey(Order order, const PieceType& t) {
  switch (order) {
    case Order::kArea:
    case Order::kGlobal:
      return Area(t.width, t.height);
    case Order::kLongerSide:
      return std::max(t.width, t.height);
    case Order::kPerimeter:
      return std::int64_t{t.width} + t.height;
    case Order::kShorterSide:
      return std::min(t.width, t.height);
  }
  return 0;
}

std::vector<std::size_t> SortedTypes(const std::vector<PieceType>& types, Order order) {
  std::vector<std::size_t> idx(types.size());
  std::iota(idx.begin(), idx.end(), std::size_t{0});
  std::stable_sort(idx.begin(), idx.end(), [&](std::size_t a, std::size_t b) {
    const std::int64_t ka = OrderKey(order, types[a]);
    const std::int64_t kb = OrderKey(order, types[b]);
    if (ka != kb) return ka > kb;
    return Area(types[a].width, types[a].height) > Area(types[b].width, types[b].height);
  });
  return idx;
}

bool Better(const Packing& a, const Packing& b) {
  if (a.placed_area != b.placed_area) return a.placed_area > b.placed_area;
  return a.extent_area < b.extent_area;
}

}  // namespace

FreeSpace::FreeSpace(std::int32_t width, std::int32_t height) {
  if (width > 0 && height > 0) free_.push_back({0, 0, width, height});
}

void FreeSpace::Occupy(const Rect& r) {
  fresh_.clear();
  std::size_t keep = 0;
  for (std::size_t i = 0; i < free_.size(); ++i) {
    const Rect f = free_[i];
    if (!Overlaps(f, r)) {
      free_[keep++] = f;
      continue;
    }
    if (r.x > f.x) fresh_.push_back({f.x, f.y, r.x - f.x, f.h});
    if (r.x + r.w < f.x + f.w) fresh_.push_back({r.x + r.w, f.y, f.x + f.w - r.x - r.w, f.h});
    if (r.y > f.y) fresh_.push_back({f.x, f.y, f.w, r.y - f.y});
    if (r.y + r.h < f.y + f.h) fresh_.push_back({f.x, r.y + r.h, f.w, f.y + f.h - r.y - r.h});
  }
  free_.resize(keep);
  // A kept rectangle is never inside a new one (each new one lies inside a removed rectangle,
  // which held no kept one), so only the new ones need pruning.
  // Dropping the useless ones first keeps the invariant: a rectangle inside a useless one is
  // useless too.
  std::erase_if(fresh_, [&](const Rect& f) { return !Useful(f); });
  for (std::size_t j = 0; j < fresh_.size(); ++j) {
    const Rect& n = fresh_[j];
    bool inside = false;
    for (std::size_t i = 0; i < keep && !inside; ++i) inside = Contains(free_[i], n);
    for (std::size_t k = 0; k < fresh_.size() && !inside; ++k) {
      if (k == j || !Contains(fresh_[k], n)) continue;
      // Of two equal rectangles the earlier one stays.
      inside = !Contains(n, fresh_[k]) || k < j;
    }
    if (!inside) free_.push_back(n);
  }
  if (free_.size() > kFreeListTrigger) {
    // Largest first; equal areas by position, so that the cut is the same on every run.
    std::sort(free_.begin(), free_.end(), [](const Rect& a, const Rect& b) {
      const std::int64_t aa = Area(a.w, a.h);
      const std::int64_t ab = Area(b.w, b.h);
      if (aa != ab) return aa > ab;
      if (a.y != b.y) return a.y < b.y;
      if (a.x != b.x) return a.x < b.x;
      return a.w < b.w;
    });
    free_.resize(kFreeListKeep);
  }
}

void FreeSpace::KeepAtLeast(std::int32_t min_w, std::int32_t min_h, std::int64_t min_area) {
  min_w_ = std::max(min_w_, min_w);
  min_h_ = std::max(min_h_, min_h);
  min_area_ = std::max(min_area_, min_area);
  std::erase_if(free_, [&](const Rect& f) { return !Useful(f); });
}

namespace {

// The smallest sizes of the types still to place: free rectangles below them are of no use.
struct Smallest {
  std::int32_t w = std::numeric_limits<std::int32_t>::max();
  std::int32_t h = std::numeric_limits<std::int32_t>::max();
  std::int64_t area = std::numeric_limits<std::int64_t>::max();
  void Add(const PieceType& t, bool turn) {
    w = std::min(w, turn ? std::min(t.width, t.height) : t.width);
    h = std::min(h, turn ? std::min(t.width, t.height) : t.height);
    area = std::min(area, Area(t.width, t.height));
  }
};

// One greedy run: types are taken in the given order (or, when global, the best type and place
// over all types at every step, ties to the earlier type in the order).
class InOrderRun {
 public:
  InOrderRun(std::int32_t width, std::int32_t height, const std::vector<PieceType>& types,
             bool allow_rotate, Rule rule, Granularity granularity,
             const std::vector<std::size_t>& order, bool global)
      : width_(width),
        height_(height),
        types_(types),
        allow_rotate_(allow_rotate),
        rule_(rule),
        granularity_(granularity),
        order_(order),
        global_(global),
        space_(width, height),
        left_(types.size()),
        done_(types.size(), false) {}

  Packing Run() {
    CountPieces();
    TakeSuffixMinima();
    NarrowSpace();
    for (;;) {
      Candidate best;
      std::size_t chosen = 0;
      bool narrow = false;
      if (global_) {
        ChooseOverAllTypes(best, chosen, narrow);
      } else {
        ChooseInOrder(best, chosen, narrow);
      }
      if (!best.found) break;
      // Every step places at least one copy, so the loop ends; a step that cannot (a candidate
      // that does not hold the copy) would repeat for ever and ends the run as a failure.
      if (!PlaceBlock(best, chosen, narrow)) {
        out_.failed = true;
        break;
      }
    }
    out_.extent_area = Area(max_x_, max_y_);
    return out_;
  }

 private:
  // The copies of each type to place; a type with none, or of no size, is done from the start.
  void CountPieces() {
    for (std::size_t t = 0; t < types_.size(); ++t) {
      left_[t] = std::max(types_[t].count, 0);
      done_[t] = left_[t] == 0 || types_[t].width <= 0 || types_[t].height <= 0;
    }
  }

  // In order the types still to place are those from the current position on, so their
  // smallest sizes come from suffix minima; the global choice has few types and scans them all.
  void TakeSuffixMinima() {
    suffix_.resize(global_ ? 0 : order_.size() + 1);
    for (std::size_t i = suffix_.size(); i-- > 1;) {
      suffix_[i - 1] = suffix_[i];
      if (!done_[order_[i - 1]]) suffix_[i - 1].Add(types_[order_[i - 1]], allow_rotate_);
    }
  }

  // Drops the free rectangles too small for every type still to place.
  void NarrowSpace() {
    Smallest m;
    if (global_) {
      for (std::size_t t = 0; t < types_.size(); ++t) {
        if (!done_[t]) m.Add(types_[t], allow_rotate_);
      }
    } else if (next_ < order_.size()) {
      m = suffix_[next_ + 1];
      if (!done_[order_[next_]]) m.Add(types_[order_[next_]], allow_rotate_);
    }
    space_.KeepAtLeast(m.w, m.h, m.area);
  }

  // The best place of any type still to place.
  void ChooseOverAllTypes(Candidate& best, std::size_t& chosen, bool& narrow) {
    for (std::size_t t : order_) {
      if (done_[t]) continue;
      Candidate c;
      FindBest(space_, types_[t].width, types_[t].height, allow_rotate_, rule_, width_, height_,
               used_, c);
      if (!c.found) {
        done_[t] = true;  // free space only shrinks: it never fits later
        narrow = true;
        continue;
      }
      if (!best.found || c.score < best.score) {
        best = c;
        chosen = t;
      }
    }
  }

  // The best place of the first type in order that still fits.
  void ChooseInOrder(Candidate& best, std::size_t& chosen, bool& narrow) {
    while (next_ < order_.size()) {
      const std::size_t t = order_[next_];
      if (!done_[t]) {
        FindBest(space_, types_[t].width, types_[t].height, allow_rotate_, rule_, width_, height_,
                 used_, best);
        if (best.found) {
          chosen = t;
          break;
        }
        done_[t] = true;
        narrow = true;
      }
      ++next_;
    }
  }

  // Places a block of the chosen type at the best candidate and takes its room. False, with
  // nothing placed, when the block holds no copy or reaches out of its free rectangle.
  [[nodiscard]] bool PlaceBlock(const Candidate& best, std::size_t chosen, bool narrow) {
    const Rect f = space_.Free()[best.free_index];
    PlacedBlock b;
    b.type = static_cast<std::int32_t>(chosen);
    b.x = f.x;
    b.y = f.y;
    b.piece_w = best.w;
    b.piece_h = best.h;
    BlockShape(granularity_, f, best.w, best.h, left_[chosen], b.cols, b.rows);
    const Rect r{b.x, b.y, b.cols * b.piece_w, b.rows * b.piece_h};
    if (b.cols < 1 || b.rows < 1 || !Contains(f, r)) return false;
    space_.Occupy(r);
    if (rule_ == Rule::kContactPoint) used_.push_back(r);
    const std::int32_t copies = b.cols * b.rows;
    left_[chosen] -= copies;
    if (left_[chosen] == 0) done_[chosen] = true;
    // Narrowed only here: a narrowing renumbers the free rectangles a candidate points into.
    if (narrow || left_[chosen] == 0) NarrowSpace();
    out_.placed_copies += copies;
    out_.placed_area += Area(r.w, r.h);
    max_x_ = std::max(max_x_, r.x + r.w);
    max_y_ = std::max(max_y_, r.y + r.h);
    out_.blocks.push_back(b);
    return true;
  }

  const std::int32_t width_;
  const std::int32_t height_;
  const std::vector<PieceType>& types_;
  const bool allow_rotate_;
  const Rule rule_;
  const Granularity granularity_;
  const std::vector<std::size_t>& order_;
  const bool global_;
  FreeSpace space_;
  std::vector<Rect> used_;  // the blocks placed, kept for the contact-point rule only
  std::vector<std::int32_t> left_;
  std::vector<bool> done_;
  std::vector<Smallest> suffix_;
  std::size_t next_ = 0;  // in order: the position of the type being placed
  std::int32_t max_x_ = 0;
  std::int32_t max_y_ = 0;
  Packing out_;
};

Packing PackInOrder(std::int32_t width, std::int32_t height, const std::vector<PieceType>& types,
                    bool allow_rotate, Rule rule, Granularity granularity,
                    const std::vector<std::size_t>& order, bool global) {
  return InOrderRun(width, height, types, allow_rotate, rule, granularity, order, global).Run();
}

}  // namespace

Packing PackWithStrategy(std::int32_t width, std::int32_t height,
                         const std::vector<PieceType>& types, bool allow_rotate,
                         const Strategy& strategy) {
  return PackInOrder(width, height, types, allow_rotate, strategy.rule, strategy.granularity,
                     SortedTypes(types, strategy.order), strategy.order == Order::kGlobal);
}

std::vector<Strategy> StrategiesFor(const std::vector<PieceType>& types) {
  std::int64_t copies = 0;
  for (const PieceType& t : types) copies += std::max(t.count, 0);

  std::vector<Strategy> list;
  if (types.size() > kManyTypes) {
    for (Rule r : {Rule::kBestShortSide, Rule::kBottomLeft})
      list.push_back({Order::kArea, r, Granularity::kBlock});
    return list;
  }
  constexpr std::array kOrders{Order::kArea, Order::kLongerSide, Order::kPerimeter,
                               Order::kShorterSide, Order::kGlobal};
  constexpr std::array kRules{Rule::kBestShortSide, Rule::kBestLongSide, Rule::kBestArea,
                              Rule::kBottomLeft,    Rule::kLeftBottom,   Rule::kContactPoint};
  constexpr std::array kGranularities{Granularity::kBlock, Granularity::kRow, Granularity::kSingle};
  for (Granularity g : kGranularities) {
    if (g == Granularity::kSingle && copies > kSingleCopyLimit) continue;
    for (Order o : kOrders) {
      if (o == Order::kGlobal && types.size() > kGlobalTypeLimit) continue;
      for (Rule r : kRules) {
        if (r == Rule::kContactPoint && g == Granularity::kSingle &&
            copies > kContactSingleCopyLimit) {
          continue;
        }
        list.push_back({o, r, g});
      }
    }
  }
  return list;
}

Packing PackSheet(std::int32_t width, std::int32_t height, const std::vector<PieceType>& types,
                  bool allow_rotate) {
  Packing best;
  std::int64_t wanted = 0;
  for (const PieceType& t : types) wanted += std::max(t.count, 0);
  if (wanted == 0 || width <= 0 || height <= 0) return best;

  // The sweep over all strategies; the best few runs that follow an order are kept as seeds.
  struct Seed {
    Packing packing;
    Strategy strategy;
  };
  std::vector<Seed> seeds;
  bool have = false;
  for (const Strategy& s : StrategiesFor(types)) {
    Packing p = PackWithStrategy(width, height, types, allow_rotate, s);
    if (p.failed) return p;
    if (s.order != Order::kGlobal) {
      // Insert in rank order; among equals the earlier strategy stays ahead.
      auto at = seeds.begin();
      while (at != seeds.end() && !Better(p, at->packing)) ++at;
      if (static_cast<std::size_t>(at - seeds.begin()) < kRefineSeeds) {
        seeds.insert(at, Seed{p, s});
        if (seeds.size() > kRefineSeeds) seeds.pop_back();
      }
    }
    if (!have || Better(p, best)) {
      best = std::move(p);
      have = true;
    }
  }
  if (best.placed_copies == wanted && best.extent_area == best.placed_area) return best;

  // Refinement: in each seed's order, a type is moved one place earlier while that improves the
  // result, within a fixed number of runs.
  std::vector<std::size_t> movable;
  for (std::size_t t = 0; t < types.size(); ++t) {
    if (types[t].count > 0) movable.push_back(t);
  }
  for (const Seed& seed : seeds) {
    std::vector<std::size_t> order = SortedTypes(types, seed.strategy.order);
    std::erase_if(order, [&](std::size_t t) { return types[t].count <= 0; });
    Packing current = seed.packing;
    std::int32_t runs = kRefineRuns;
    std::int64_t blocks = 0;
    // A trial run places about as many blocks as the seed did.
    const auto seed_blocks = static_cast<std::int64_t>(seed.packing.blocks.size());
    const auto budget_left = [&] { return runs > 0 && blocks + seed_blocks <= kRefineBlocks; };
    bool improved = true;
    while (improved && budget_left()) {
      improved = false;
      for (std::size_t i = 1; i < order.size() && budget_left(); ++i) {
        std::vector<std::size_t> trial = order;
        std::swap(trial[i - 1], trial[i]);
        --runs;
        Packing p = PackInOrder(width, height, types, allow_rotate, seed.strategy.rule,
                                seed.strategy.granularity, trial, false);
        if (p.failed) return p;
        blocks += static_cast<std::int64_t>(p.blocks.size());
        if (Better(p, current)) {
          current = std::move(p);
          order = std::move(trial);
          improved = true;
        }
      }
    }
    if (Better(current, best)) best = std::move(current);
  }
  return best;
}

}  // namespace rectfit
