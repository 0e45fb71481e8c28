#include "raster/placement_search.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/counter_wait.h"
#include "platform/heap_shortage.h"
#include "platform/worker_threads.h"
#include "raster/cell_words.h"
#include "raster/position_cache.h"
#include "raster/sheet_view.h"

namespace {

// Start cells below the raster margin are raised to it.
constexpr std::int64_t kSmallestStartCell = RasterBorderCells;
// The scan ends after this many rows past the first once more than kEarlyStopCandidates exist.
constexpr std::int64_t kEarlyStopRows = 2;
constexpr std::size_t kEarlyStopCandidates = 2;
// Extra weight of the contact with the region's first row.
constexpr double kTopEdgeFactor = 1.1;
// Added to every score before truncation; at least the sheet's diagonal plus one, so that the
// distance term never drives a touching position to 0 or below.
constexpr double kScoreBase = 10000.0;
// Candidates below best / kPruneDivisor are dropped.
constexpr std::int32_t kPruneDivisor = 3;
// Candidates kept per row and per column before the bonuses.
constexpr std::ptrdiff_t kKeptPerRun = 2;
constexpr std::int32_t kAreaBonusFactor = 10;
constexpr std::uint32_t kRowBonusDivisor = 100;
constexpr std::uint32_t kColumnBonusDivisor = 50;
// Look-ahead results of orthogonal variants get this much on top.
constexpr std::int32_t kOrthogonalBonus = 10;
// A later kind that the remaining cells hold this many times is looked ahead into at once.
constexpr std::int64_t kLookAheadShortcutRatio = 6;
// Rows below a fit that one free run marks. Fits cached farther down are rarely reached before the
// scan stops, and a position that is not cached is simply tested, with the same outcome.
constexpr std::int64_t kFreeRunRows = 32;
// ---- Word tests of a part against a sheet ----

// Walks the rows of a block of stored words that hold a non-zero word, skipping the empty ones
// by halving searches on the occupancy counts.
class OccupiedRows {
 public:
  // The block: sheet rows r0 + [0, rows), sheet word columns [c0, c1).
  OccupiedRows(const SheetOccupancy& occupancy, std::int64_t r0, std::int64_t rows, std::int64_t c0,
               std::int64_t c1) noexcept
      : occupancy_(occupancy), r0_(r0), rows_(rows), c0_(c0), c1_(c1) {}
  // The first row i >= from (block-relative) with a non-zero word, or rows when there is none.
  [[nodiscard]] std::int64_t Next(std::int64_t from) const noexcept {
    if (from >= rows_) return rows_;
    if (Count(from, from + 1) != 0) return from;
    if (Count(from, rows_) == 0) return rows_;
    // Rows from..from + step - 1 are empty; some row before rows_ is not.
    std::int64_t step = 1;
    while (from + 2 * step < rows_ && Count(from, from + 2 * step) == 0) step *= 2;
    std::int64_t lo = from + step;                                     // empty up to lo - 1
    std::int64_t hi = std::min<std::int64_t>(rows_, from + 2 * step);  // non-empty below hi
    while (hi - lo > 1) {
      const std::int64_t mid = lo + (hi - lo) / 2;
      if (Count(from, mid) == 0) {
        lo = mid;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  [[nodiscard]] bool Empty() const noexcept { return Count(0, rows_) == 0; }

 private:
  [[nodiscard]] std::uint32_t Count(std::int64_t a, std::int64_t b) const noexcept {
    return occupancy_.Count(r0_ + a, r0_ + b, c0_, c1_);
  }
  const SheetOccupancy& occupancy_;
  std::int64_t r0_;
  std::int64_t rows_;
  std::int64_t c0_;
  std::int64_t c1_;
};

// The overlap test at (x, y): true, with the first overlapping sheet cell, when the part meets an
// occupied cell. With check_box, box_free tells whether the part's whole box (its columns x..x +
// XMax over its rows 0..YMax) is free; it is only meaningful when there is no overlap. The box
// check reads the rows of the part's box, the box the free run then caches from, and not the
// raster's empty rows below it: those only read sheet rows below the part and would veto free
// runs whose box is free. A free run caches only true fits, and a cached fit scores as a tested
// one, so either reading gives the same placements.
bool OverlapAt(const SheetView& sheet, const NewNest& part, std::int64_t x, std::int64_t y,
               bool check_box, bool& box_free, std::int64_t& hit_x, std::int64_t& hit_y) noexcept {
  const PartPlane p = PlaneFor(part, x);
  const std::int64_t wc0 = CellWord(x);
  const std::uint32_t first_mask = kAllCells >> p.shift;
  const std::int64_t end_cell = CellInWord(std::int64_t{p.shift} + part.XMax);
  const std::uint32_t last_mask = end_cell == 31 ? kAllCells : ~(kAllCells >> (end_cell + 1));
  box_free = check_box;
  auto test_row = [&](std::int64_t i, const std::uint32_t* m_row) {
    const std::uint32_t* w_row = p.words + i * p.stride;
    for (std::int64_t j = 0; j < p.span; ++j) {
      const std::uint32_t m = m_row != nullptr ? m_row[j] : sheet.Word(wc0 + j, y + i);
      if (m == 0) continue;
      const std::uint32_t hit = w_row[j] & m;
      if (hit != 0) {
        hit_x = (wc0 + j) * 32 + std::countl_zero(hit);
        hit_y = y + i;
        return true;
      }
      if (box_free) {
        std::uint32_t mask = j == 0 ? first_mask : kAllCells;
        if (j == p.span - 1) mask &= last_mask;
        if ((m & mask) != 0) box_free = false;
      }
    }
    return false;
  };
  const std::uint32_t* block = sheet.Block(wc0, y, p.span, p.rows);
  if (block == nullptr) {
    for (std::int64_t i = 0; i < p.rows; ++i) {
      if (test_row(i, nullptr)) return true;
    }
    return false;
  }
  if (sheet.occupancy == nullptr || !sheet.occupancy->Covers(y, y + p.rows, wc0, wc0 + p.span)) {
    for (std::int64_t i = 0; i < p.rows; ++i) {
      if (test_row(i, block + i * sheet.stride)) return true;
    }
    return false;
  }
  // Rows whose words are all empty can neither overlap nor spoil the box.
  const OccupiedRows rows(*sheet.occupancy, y, p.rows, wc0, wc0 + p.span);
  for (std::int64_t i = rows.Next(0); i < p.rows; i = rows.Next(i + 1)) {
    if (test_row(i, block + i * sheet.stride)) return true;
  }
  return false;
}

// The number of occupied sheet cells the part meets at (x, y).
std::uint64_t OverlapCount(const SheetView& sheet, const NewNest& part, std::int64_t x,
                           std::int64_t y) noexcept {
  const PartPlane p = PlaneFor(part, x);
  const std::int64_t wc0 = CellWord(x);
  std::uint64_t count = 0;
  // Most words meet nothing: the bit count is taken only of those that do.
  auto count_row = [&](std::int64_t i, const std::uint32_t* m_row) {
    const std::uint32_t* w_row = p.words + i * p.stride;
    for (std::int64_t j = 0; j < p.span; ++j) {
      const std::uint32_t m = m_row != nullptr ? m_row[j] : sheet.Word(wc0 + j, y + i);
      const std::uint32_t met = w_row[j] & m;
      if (met != 0) count += static_cast<std::uint64_t>(std::popcount(met));
    }
  };
  const std::uint32_t* block = sheet.Block(wc0, y, p.span, p.rows);
  if (block == nullptr) {
    for (std::int64_t i = 0; i < p.rows; ++i) count_row(i, nullptr);
    return count;
  }
  if (sheet.occupancy == nullptr || !sheet.occupancy->Covers(y, y + p.rows, wc0, wc0 + p.span)) {
    for (std::int64_t i = 0; i < p.rows; ++i) count_row(i, block + i * sheet.stride);
  } else {
    const OccupiedRows rows(*sheet.occupancy, y, p.rows, wc0, wc0 + p.span);
    for (std::int64_t i = rows.Next(0); i < p.rows; i = rows.Next(i + 1)) {
      count_row(i, block + i * sheet.stride);
    }
  }
  return count;
}

// ---- Contact counts on the rim ----

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define NEST_POPCOUNT_DISPATCH 1
#endif

// The occupied sheet cells under the rim cells of a part with its top-left cell at (x, y). The
// rows and words the rim reads lie in the sheet's stored words when words is not null (the
// stored word of rim row 0, word 0, with stride words a row).
#if defined(__GNUC__) || defined(__clang__)
[[gnu::always_inline]]
#endif
inline std::uint64_t
RimCountBody(const SheetView& sheet, const std::vector<RimWord>& rim, std::int64_t x,
             std::int64_t y, const std::uint32_t* words, std::int64_t stride) noexcept {
  const auto shift = static_cast<unsigned>(CellInWord(x));
  const std::int64_t wc0 = CellWord(x);
  std::uint64_t count = 0;
  if (words != nullptr) {
    if (shift == 0) {
      for (const RimWord& e : rim) {
        count += static_cast<std::uint64_t>(std::popcount(words[e.row * stride + e.word] & e.mask));
      }
    } else {
      for (const RimWord& e : rim) {
        const std::uint32_t* w = words + e.row * stride + e.word;
        const std::uint32_t aligned = (w[0] << shift) | (w[1] >> (32u - shift));
        count += static_cast<std::uint64_t>(std::popcount(aligned & e.mask));
      }
    }
    return count;
  }
  for (const RimWord& e : rim) {
    const std::int64_t r = y + e.row;
    const std::uint32_t hi = sheet.Word(wc0 + e.word, r);
    const std::uint32_t aligned =
        shift == 0 ? hi : (hi << shift) | (sheet.Word(wc0 + e.word + 1, r) >> (32u - shift));
    count += static_cast<std::uint64_t>(std::popcount(aligned & e.mask));
  }
  return count;
}

std::uint64_t RimCountPlain(const SheetView& sheet, const std::vector<RimWord>& rim, std::int64_t x,
                            std::int64_t y, const std::uint32_t* words,
                            std::int64_t stride) noexcept {
  return RimCountBody(sheet, rim, x, y, words, stride);
}

#ifdef NEST_POPCOUNT_DISPATCH
// The same body built for processors with the population-count instruction; chosen at run time,
// so that the program still runs on processors without it.
[[gnu::target("popcnt")]] std::uint64_t RimCountPopcnt(const SheetView& sheet,
                                                       const std::vector<RimWord>& rim,
                                                       std::int64_t x, std::int64_t y,
                                                       const std::uint32_t* words,
                                                       std::int64_t stride) noexcept {
  return RimCountBody(sheet, rim, x, y, words, stride);
}
#endif

using RimCounter = std::uint64_t (*)(const SheetView&, const std::vector<RimWord>&, std::int64_t,
                                     std::int64_t, const std::uint32_t*, std::int64_t) noexcept;

[[nodiscard]] RimCounter ChooseRimCounter() noexcept {
#ifdef NEST_POPCOUNT_DISPATCH
  __builtin_cpu_init();
  if (__builtin_cpu_supports("popcnt")) return &RimCountPopcnt;
#endif
  return &RimCountPlain;
}

const RimCounter kRimCounter = ChooseRimCounter();

// The way the contact counts are taken (SetContactCounting): the rim unless a test says otherwise.
std::atomic<ContactCounting> contact_counting{ContactCounting::kRim};

// The occupied sheet cells that the part meets when it is pushed from (x, y), where it fits, by
// push direction d: only the pushed part's rim can meet one, because every other cell of it
// lies on a cell of the part at (x, y), which is free.
std::uint64_t PushedOverlapCount(const SheetView& sheet, const NewNest& part, std::int64_t x,
                                 std::int64_t y, int d) noexcept {
  const std::int64_t px = x + kPushOffsets[d][0];
  const std::int64_t py = y + kPushOffsets[d][1];
  const ContactCounting counting = contact_counting.load(std::memory_order_relaxed);
  if (!part.HasContactRims || counting == ContactCounting::kFull) {
    return OverlapCount(sheet, part, px, py);
  }
  const std::vector<RimWord>& rim = part.ContactRims[static_cast<std::size_t>(d)];
  // The rim's words lie in rows 0..YMax and words 0..XMax / 32 of the part; with the shifted
  // read one word more.
  const std::int64_t rows = std::min<std::int64_t>(part.YMax, part.BY - 1) + 1;
  const std::int64_t span = std::min<std::int64_t>(part.XMax / 32 + 1, part.BX32) + 1;
  const std::int64_t word = CellWord(px);
  const std::uint32_t* block = sheet.Block(word, py, span, rows);
  // Where the counts show no occupied word under the pushed part's box, the rim meets nothing.
  const bool empty_box = block != nullptr && sheet.occupancy != nullptr &&
                         sheet.occupancy->Covers(py, py + rows, word, word + span) &&
                         sheet.occupancy->Count(py, py + rows, word, word + span) == 0;
  const std::uint64_t n = empty_box ? 0 : kRimCounter(sheet, rim, px, py, block, sheet.stride);
  if (counting == ContactCounting::kCheck && n != OverlapCount(sheet, part, px, py)) {
    std::fprintf(stderr, "contact count on the rim differs at (%lld, %lld)\n",
                 static_cast<long long>(px), static_cast<long long>(py));
    std::abort();
  }
  return n;
}

// The first occupied cell of row in columns from..to (to + 1 when there is none); with flip all
// ones, the first free cell.
std::int64_t FirstOccupiedInRow(const SheetView& sheet, std::int64_t row, std::int64_t from,
                                std::int64_t to, std::uint32_t flip = 0) noexcept {
  if (from > to) return to + 1;
  std::int64_t w = CellWord(from);
  const std::int64_t last = CellWord(to);
  std::uint32_t bits = (sheet.Word(w, row) ^ flip) & (kAllCells >> CellInWord(from));
  for (;;) {
    if (bits != 0) {
      const std::int64_t c = w * 32 + std::countl_zero(bits);
      return c <= to ? c : to + 1;
    }
    if (++w > last) return to + 1;
    bits = sheet.Word(w, row) ^ flip;
  }
}

// The first column in from..to holding an occupied cell in any of the rows row0..row1 (to + 1
// when there is none).
std::int64_t FirstOccupiedColumn(const SheetView& sheet, std::int64_t row0, std::int64_t row1,
                                 std::int64_t from, std::int64_t to) noexcept {
  if (from > to) return to + 1;
  std::int64_t w = CellWord(from);
  const std::int64_t last = CellWord(to);
  for (;; ++w) {
    if (w > last) return to + 1;
    std::uint32_t bits = 0;
    for (std::int64_t r = row0; r <= row1 && bits != kAllCells; ++r) bits |= sheet.Word(w, r);
    if (w == CellWord(from)) bits &= kAllCells >> CellInWord(from);
    if (bits != 0) {
      const std::int64_t c = w * 32 + std::countl_zero(bits);
      return c <= to ? c : to + 1;
    }
  }
}

[[nodiscard]] std::uint16_t CacheCount(std::uint64_t count) noexcept {
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(count, kPositionOverlapLimit));
}

// After a fit at (x, y) whose box is free: marks the positions to the right in row y whose box is
// still free, then, row by row downward, the positions from x whose box stays free. Ends at the
// sheet's last column and row and at the cache's window.
std::int32_t FreeRun(const SheetView& sheet, PositionCacheWindow& cache, const NewNest& part,
                     std::int64_t x, std::int64_t y) {
  const std::int64_t x_max = part.XMax;
  const std::int64_t y_max = part.YMax;
  if (FirstOccupiedInRow(sheet, y, x + 1, x + x_max) <= x + x_max) return 0;
  const std::int64_t last_column =
      std::min<std::int64_t>(sheet.sheet_bx - 1, cache.LastColumn() + x_max);
  std::int64_t right = FirstOccupiedColumn(sheet, y, y + y_max, x + x_max + 1, last_column);
  std::int32_t marked = 0;
  for (std::int64_t j = x + 1; j + x_max < right; ++j) {
    cache.Set(j, y, kPositionFits);
    ++marked;
  }
  const std::int64_t last_row =
      std::min({std::int64_t{sheet.sheet_by} - 1 - y_max, cache.LastRow(), y + kFreeRunRows});
  for (std::int64_t a = y + 1; a <= last_row; ++a) {
    const std::int64_t l = FirstOccupiedInRow(sheet, a + y_max, x, right - 1);
    right = std::min(right, l);
    if (l < x + x_max) break;
    for (std::int64_t p = x; p + x_max < l; ++p) {
      cache.Set(p, a, kPositionFits);
      ++marked;
    }
  }
  return marked;
}

// Moves (x, y) forward until no probe point lands on an occupied cell; rows wrap to row_start
// inside the region. 1 when it moved or the region ran out, 0 when nothing moved.
std::int32_t SkipProbe(const SheetView& sheet, const NewNest& part, std::int64_t& x,
                       std::int64_t& y, const DataSmycky& region, std::int64_t row_start) noexcept {
  bool moved = false;
  for (;;) {
    bool moved_in_pass = false;
    for (const RasterPoint& p : part.ProbePoints) {
      // Cell by cell the candidate would step right until the probe point is free, wrapping to
      // the next row past the region's last column; the free cell is found a word at a time.
      const std::int64_t last_x = std::int64_t{region.XMax} - part.XMax;
      while (sheet.Occupied(x + p.x, y + p.y)) {
        moved = moved_in_pass = true;
        const std::int64_t free_cell =
            FirstOccupiedInRow(sheet, y + p.y, x + 1 + p.x, last_x + p.x, kAllCells);
        if (free_cell <= last_x + p.x) {
          x = free_cell - p.x;
          break;
        }
        x = row_start;
        ++y;
        if (y + part.YMax > region.YMax) return 1;
      }
    }
    if (!moved_in_pass) break;
  }
  return moved ? 1 : 0;
}

// ---- Candidate order ----

void DropBelowThirdOfBest(PlacementCandidates& candidates) {
  std::stable_sort(candidates.begin(), candidates.end(), CandidateScoreGreater);
  const std::int32_t threshold = candidates.front().score / kPruneDivisor;
  for (PlacementCandidate& c : candidates) {
    if (c.score < threshold) c.score = 0;
  }
  std::erase_if(candidates, [](const PlacementCandidate& c) { return c.score == 0; });
}

template <typename SameRun>
PlacementCandidates::iterator KeepTwoBestOfRun(PlacementCandidates::iterator first,
                                               PlacementCandidates& candidates, SameRun same) {
  auto last = first;
  while (std::next(last) != candidates.end() && same(*std::next(last), *first)) ++last;
  if (std::distance(first, last) + 1 <= kKeptPerRun) return last;
  std::stable_sort(first, std::next(last), CandidateScoreGreater);
  for (auto it = first + kKeptPerRun; it != std::next(last); ++it) it->score = 0;
  return last;
}

[[nodiscard]] std::int32_t ClampToInt32(std::int64_t value) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// ---- The search ----

// Counts a search that kept candidates as one that found a position. A search that the standard
// library stops for want of memory (std::bad_alloc on its way out) is given back and searched
// again from the start: its count is taken back, so that it is not counted twice.
class FoundMark {
 public:
  explicit FoundMark(std::atomic<std::int32_t>& found) noexcept
      : found_(found), exceptions_(std::uncaught_exceptions()) {
    found_.fetch_add(1);
  }
  FoundMark(const FoundMark&) = delete;
  FoundMark& operator=(const FoundMark&) = delete;
  ~FoundMark() {
    if (std::uncaught_exceptions() > exceptions_) found_.fetch_sub(1);
  }

 private:
  std::atomic<std::int32_t>& found_;
  int exceptions_;
};

// Decrements the running counter when a search ends, on every path, and wakes a dispatcher that
// waits for it.
class RunningGuard {
 public:
  explicit RunningGuard(std::atomic<std::int32_t>& running) noexcept : running_(running) {}
  RunningGuard(const RunningGuard&) = delete;
  RunningGuard& operator=(const RunningGuard&) = delete;
  ~RunningGuard() {
    running_.fetch_sub(1);
    platform::WakeAllWaiters(running_);
  }

 private:
  std::atomic<std::int32_t>& running_;
};

struct KindCursor {
  PartKindIterator kind;
  std::size_t offset = 0;  // position after the level-1 search's kind (index into the snapshot)
};

// The cell area of a kind as it stood when the dispatch began. The kind's own value is read before
// the snapshot's mark: a build that has rewritten it took the snapshot first, so a value read after
// the build finds the mark set.
[[nodiscard]] std::int32_t CellsOf(const SearchShared& shared, const KindCursor& k) noexcept {
  const std::int32_t own = k.kind->ObsahPARV.load();
  const KindCellsSnapshot* snapshot = shared.cells_snapshot.get();
  if (snapshot != nullptr && snapshot->taken.load() && k.offset < snapshot->cells.size()) {
    return snapshot->cells[k.offset];
  }
  return own;
}

// Before a look-ahead builds a kind's variants: the cell areas of the dispatch's kinds are copied,
// once, while no build has changed them yet.
void KeepKindCells(const SearchShared& shared) {
  KindCellsSnapshot* snapshot = shared.cells_snapshot.get();
  if (snapshot == nullptr) return;
  std::call_once(snapshot->once, [&shared, snapshot] {
    // A copy cut short by want of memory leaves the flag unset and is made again from the start.
    snapshot->cells.clear();
    for (auto it = shared.first_kind; it != shared.list_end; ++it) {
      snapshot->cells.push_back(it->ObsahPARV);
    }
    snapshot->taken.store(true);
  });
}

// The kind a look-ahead searches after placing a copy of kind, or false for none.
bool ChooseLookAheadKind(const KindCursor& kind, std::int32_t copies_left, std::int64_t remaining,
                         const PartKindIterator& list_end, const SearchShared& shared,
                         KindCursor& next) noexcept {
  KindCursor it = kind;
  if (copies_left == 1) {
    ++it.kind;
    ++it.offset;
  }
  for (;;) {
    if (it.kind == list_end) return false;
    if (it.kind->Vyrobit != it.kind->Hotovo && remaining >= CellsOf(shared, it)) break;
    ++it.kind;
    ++it.offset;
    if (it.kind == list_end) return false;
    const std::int32_t cells = CellsOf(shared, it);
    // A kind without cells holds no part: it is never taken by the ratio.
    if (it.kind != kind.kind && cells > 0 && remaining / cells >= kLookAheadShortcutRatio) break;
  }
  next = it;
  return true;
}

struct SearchCall {
  const SheetView* sheet = nullptr;
  NewNest* variant = nullptr;
  const DataSmycky* region = nullptr;
  std::int32_t start_x = 0;
  std::int32_t start_y = 0;
  std::atomic<std::int32_t>* running = nullptr;
  std::int32_t copies_left = 0;
  std::int32_t level = 1;
  KindCursor kind;
  std::uint32_t region_cells = 0;
  std::atomic<std::int32_t>* found = nullptr;
  PartKindIterator list_end;
  SearchMode mode = SearchMode::kSinglePlacement;
  std::int32_t first_fit = 0;
  std::int32_t target_x = 0;
  std::int32_t target_y = 0;
  const SearchShared* shared = nullptr;
  bool look_ahead = true;
};

std::int32_t Search(const SearchCall& call);

// A search that goes without what it could not get memory for tells the run.
void NoteShortage(const SearchShared& shared) noexcept {
  if (shared.run != nullptr) shared.run->Workers.NoteOutOfMemory();
}

// A thread for a candidate's look-ahead, when the dispatch's workers and the look-ahead threads
// already running leave a processor idle; it is given back with a decrement of
// look_ahead_threads.
bool TakeLookAheadThread(const SearchShared& shared) noexcept {
  if (shared.look_ahead_threads == nullptr || shared.dispatch_running == nullptr) return false;
  std::int32_t now = shared.look_ahead_threads->load();
  for (;;) {
    if (shared.dispatch_running->load() + now >= shared.thread_limit) return false;
    if (shared.look_ahead_threads->compare_exchange_weak(now, now + 1)) return true;
  }
}

// The look-ahead: for every candidate, the part is placed in a copy of the region and the next
// kind is searched there; the best follow-up score is added to the candidate.
void LookAhead(const SearchCall& call, PlacementCandidates& candidates) {
  const NewNest& variant = *call.variant;
  // Taken as 0 when the copy's raster (with its margin) holds more cells than the region: an
  // unsigned difference would wrap to a region that holds every later kind many times over.
  const std::int64_t remaining =
      std::max<std::int64_t>(0, std::int64_t{call.region_cells} - variant.Area);
  KindCursor next;
  if (!ChooseLookAheadKind(call.kind, call.copies_left, remaining, call.list_end, *call.shared,
                           next)) {
    return;
  }
  // Its bonus would only be added to a score the caller replaces.
  if (!call.look_ahead && next.kind->VariantsPending.load(std::memory_order_acquire) == 0) return;
  const bool same_element = next.kind == call.kind.kind;
  const std::int32_t next_copies =
      same_element ? call.copies_left - 1 : next.kind->Vyrobit - next.kind->Hotovo;
  const auto nested_cells = static_cast<std::uint32_t>(
      std::min<std::int64_t>(remaining, std::numeric_limits<std::uint32_t>::max()));
  // Each candidate's look-ahead reads the sheet and writes only its own window, counters and
  // score, so candidates may be looked ahead from on threads of their own when processors are
  // idle: the scores are the same in any order. Not from a look-ahead's window, though: the
  // windows over it would copy its rows into it from several threads.
  auto look_ahead_from = [&](PlacementCandidate& c) {
    SheetWindow scratch;
    if (!scratch.CopyAround(*call.sheet, *call.region)) {
      NoteShortage(*call.shared);
      return;
    }
    scratch.Stamp(variant, c.x, c.y);
    scratch.CountOccupancy();
    std::atomic<std::int32_t> found_nested{0};
    std::atomic<std::int32_t> running_nested{0};
    std::int64_t bonus = 0;
    ParaNest& next_kind = *next.kind;
    if (next_kind.VariantsPending.load(std::memory_order_acquire) == 1) {
      KeepKindCells(*call.shared);
      (void)next_kind.BuildVariants(*call.shared->run, call.shared->sheet_width,
                                    call.shared->sheet_height, call.shared->spacing,
                                    VariantBuild::kNeeded);
    }
    SearchCall nested = call;
    nested.sheet = &scratch.View();
    nested.running = &running_nested;
    nested.copies_left = next_copies;
    nested.level = call.level + 1;
    nested.kind = next;
    nested.region_cells = nested_cells;
    nested.found = &found_nested;
    nested.target_x = c.x;
    nested.target_y = c.y;
    if (next_kind.Jmeno == call.kind.kind->Jmeno && call.mode == SearchMode::kSinglePlacement &&
        IsOrthogonalAngle(variant.U)) {
      SearchCall same = nested;
      same.start_x = c.x;
      same.start_y = c.y;
      same.mode = SearchMode::kSinglePlacement;
      same.first_fit = 1;
      running_nested.fetch_add(1);
      const std::int32_t r = Search(same);
      if (r > 0) bonus = std::int64_t{r} + kOrthogonalBonus;
    }
    // The variants are read only once they are held: a build that failed leaves them pending,
    // and another worker may then be building them.
    if (next_kind.VariantsPending.load(std::memory_order_acquire) == 0) {
      for (NewNest& w : next_kind.Variants) {
        if (found_nested.load() != 0) break;
        SearchCall other = nested;
        other.variant = &w;
        other.start_x = call.sheet->sheet_xmin;
        other.start_y = call.sheet->sheet_ymin;
        other.first_fit = 0;
        running_nested.fetch_add(1);
        std::int64_t r = Search(other);
        if (IsOrthogonalAngle(w.U)) r += kOrthogonalBonus;
        bonus = std::max(bonus, r);
      }
    }
    c.score = ClampToInt32(std::int64_t{c.score} + bonus);
  };
  const SearchShared& shared = *call.shared;
  // A look-ahead that cannot get its memory on a thread of its own is given back (its candidate
  // keeps its score until then) and looked ahead from again here, once the others are done.
  std::vector<std::uint8_t> given_back(candidates.size(), 0);
  {
    platform::TaskGroup helpers;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      PlacementCandidate& c = candidates[i];
      // The last candidate is always looked ahead from here.
      if (i + 1 == candidates.size() || call.sheet->window != nullptr || shared.run == nullptr ||
          !TakeLookAheadThread(shared)) {
        look_ahead_from(c);
        continue;
      }
      std::uint8_t& back = given_back[i];
      shared.run->Workers.Run(
          helpers,
          [&look_ahead_from, &c, &shared, &back] {
            if (!platform::RunWithinMemory([&] { look_ahead_from(c); })) back = 1;
            shared.look_ahead_threads->fetch_sub(1);
          },
          shared.run->StartWorker);
    }
  }
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (given_back[i] != 0) look_ahead_from(candidates[i]);
  }
}

// The scanned window: every position whose part box lies inside the region.
struct SearchWindow {
  std::int64_t first_column = 0;
  std::int64_t first_row = 0;
  std::int64_t last_column = 0;
  std::int64_t last_row = 0;
};

// Start of a search: the window of positions. False when the part cannot lie in the region.
bool StartSearch(const SearchCall& call, SearchWindow& window) {
  const NewNest& variant = *call.variant;
  const DataSmycky& region = *call.region;
  const std::int64_t x0 = std::max<std::int64_t>(call.start_x, kSmallestStartCell);
  const std::int64_t y0 = std::max<std::int64_t>(call.start_y, kSmallestStartCell);
  window.first_column = std::max<std::int64_t>(x0, region.XMin);
  window.first_row = std::max<std::int64_t>(y0, region.YMin);
  if (PartBoxExceedsRegion(variant, region)) return false;
  window.last_column = std::int64_t{region.XMax} - variant.XMax;
  window.last_row = std::int64_t{region.YMax} - variant.YMax;
  return window.first_column <= window.last_column && window.first_row <= window.last_row;
}

// What the scan carries from position to position and from row to row.
struct ScanState {
  bool have_hit = false;
  std::int64_t hit_x = 0;
  std::int64_t hit_y = 0;
  bool have_cursor = false;
  std::int64_t cursor_x = 0;
  std::int64_t cursor_y = 0;
  bool stop = false;
};

enum class PositionOutcome { kSkip, kScore, kEndScan };

// The cache entry of a position decides; an untested one gets the overlap test. The probe points
// may move the position, so x and y are the scan's own.
PositionOutcome TestPosition(const SearchCall& call, const SearchWindow& window,
                             PositionCacheWindow& cache, std::int64_t& x, std::int64_t& y,
                             bool& row_flag, ScanState& state) {
  const SheetView& sheet = *call.sheet;
  const NewNest& variant = *call.variant;
  const std::uint16_t entry = cache.Get(x, y);
  if (entry != kPositionUntested && entry != kPositionFits) return PositionOutcome::kSkip;
  if (entry == kPositionFits) return PositionOutcome::kScore;
  if (call.mode == SearchMode::kSinglePlacement &&
      SkipProbe(sheet, variant, x, y, *call.region, window.first_column) != 0) {
    state.have_cursor = false;
    if (y > window.last_row) {
      state.stop = true;
      return PositionOutcome::kEndScan;
    }
  }
  bool box_free = false;
  std::int64_t bx = 0;
  std::int64_t by = 0;
  if (OverlapAt(sheet, variant, x, y, row_flag, box_free, bx, by)) {
    state.have_cursor = true;
    state.cursor_x = bx;
    state.cursor_y = by;
    if (x == window.first_column) {
      state.have_hit = true;
      state.hit_x = bx;
      state.hit_y = by;
    }
    return PositionOutcome::kSkip;
  }
  cache.Set(x, y, kPositionFits);
  if (row_flag && box_free) {
    row_flag = false;
    (void)FreeRun(sheet, cache, variant, x, y);
  }
  return PositionOutcome::kScore;
}

// Score of a fitting position: the contact counts of the four pushed positions, less the
// distance to the target. False when a first-fit search ends without a result.
bool ScorePosition(const SearchCall& call, const SearchWindow& window, PositionCacheWindow& cache,
                   double base, std::int64_t x, std::int64_t y, bool& row_flag,
                   PlacementCandidates& candidates) {
  const SheetView& sheet = *call.sheet;
  const NewNest& variant = *call.variant;
  const bool first_fit = call.first_fit != 0;
  std::uint64_t contact = 0;
  std::uint64_t up_count = 0;
  bool up_computed = false;
  for (int d = 0; d < kPushDirections; ++d) {
    const std::int64_t px = x + kPushOffsets[d][0];
    const std::int64_t py = y + kPushOffsets[d][1];
    const std::uint16_t cached = cache.Get(px, py);
    std::uint64_t n = cached;
    if (cached == kPositionUntested) {
      n = PushedOverlapCount(sheet, variant, x, y, d);
      cache.Set(px, py, CacheCount(n));
      row_flag = false;
      if (d == 3) up_computed = true;
    }
    if (d == 3) up_count = n;
    contact += n;
  }
  std::uint64_t top_edge = 0;
  if (call.mode != SearchMode::kRegionFill && y == call.region->YMin && up_computed) {
    top_edge = static_cast<std::uint64_t>(kTopEdgeFactor * static_cast<double>(up_count));
  }
  const std::uint64_t touch = contact + top_edge;
  if (touch != 0) {
    if (first_fit && y != window.first_row && x != window.first_column) return false;
    // The squared distance is summed in 64 bits: in 32 it overflows beyond 46340 cells, on long
    // sheets at a small spacing, where it would wrap negative and make the score not a number.
    const std::int64_t dx = std::int64_t{call.target_x} - x;
    const std::int64_t dy = std::int64_t{call.target_y} - y;
    const double distance = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    const double score = std::trunc(static_cast<double>(touch) - distance + base);
    candidates.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                          ClampToInt32(static_cast<std::int64_t>(std::min(score, 2.0e9)))});
  }
  return true;
}

// One row of the scan. A probe-point move can carry the scan into a later row, so y is the
// scan's own. False when the search ends without a result.
bool ScanRow(const SearchCall& call, const SearchWindow& window, PositionCacheWindow& cache,
             double base, std::int64_t& y, ScanState& state, PlacementCandidates& candidates) {
  const SheetView& sheet = *call.sheet;
  const bool stop_at_first = call.mode == SearchMode::kArrayTrial && call.level == 1;
  const bool first_fit = call.first_fit != 0;
  // A cursor belongs to its row: only a remembered hit carries over, into a new cursor.
  if (state.have_hit && sheet.Occupied(state.hit_x, state.hit_y + 1)) {
    state.have_cursor = true;
    state.cursor_x = state.hit_x;
    state.cursor_y = state.hit_y + 1;
  } else {
    state.have_hit = false;
    state.have_cursor = false;
  }
  bool row_flag = false;
  for (std::int64_t x = window.first_column; x <= window.last_column; ++x) {
    if (stop_at_first && !candidates.empty()) {
      state.stop = true;
      break;
    }
    if (first_fit && y != window.first_row && x != window.first_column) break;
    if (x == window.first_column) row_flag = true;
    if (state.have_cursor) {
      ++state.cursor_x;
      if (sheet.Occupied(state.cursor_x, state.cursor_y)) continue;
      state.have_cursor = false;
    }
    const PositionOutcome outcome = TestPosition(call, window, cache, x, y, row_flag, state);
    if (outcome == PositionOutcome::kSkip) continue;
    if (outcome == PositionOutcome::kEndScan) break;
    if (!ScorePosition(call, window, cache, base, x, y, row_flag, candidates)) return false;
    if (first_fit) break;
  }
  if (state.have_hit) ++state.hit_y;
  return !cache.Failed();
}

// The scan of the window, row by row. False when the search ends without a result.
bool ScanRows(const SearchCall& call, const SearchWindow& window, PositionCacheWindow& cache,
              PlacementCandidates& candidates) {
  const SheetView& sheet = *call.sheet;
  // The base keeps every score of a touching position above 0 wherever the target lies.
  const double base =
      std::max(kScoreBase, std::ceil(std::hypot(static_cast<double>(sheet.sheet_bx),
                                                static_cast<double>(sheet.sheet_by))) +
                               1.0);
  const bool stop_at_first = call.mode == SearchMode::kArrayTrial && call.level == 1;
  ScanState state;
  for (std::int64_t y = window.first_row; !state.stop && y <= window.last_row; ++y) {
    if (y > window.first_row + kEarlyStopRows && candidates.size() > kEarlyStopCandidates) break;
    if (stop_at_first && !candidates.empty()) break;
    if (!ScanRow(call, window, cache, base, y, state, candidates)) return false;
  }
  return !cache.Failed();
}

// The best candidate; at the first level it becomes the variant's best position.
std::int32_t ChooseBest(const SearchCall& call, PlacementCandidates& candidates) {
  NewNest& variant = *call.variant;
  std::stable_sort(candidates.begin(), candidates.end(), CandidateScoreGreater);
  const PlacementCandidate best = candidates.front();
  if (call.level == 1 &&
      static_cast<std::uint32_t>(best.score) > static_cast<std::uint32_t>(variant.BestScore)) {
    variant.BestScore = best.score;
    variant.BestX = best.x;
    variant.BestY = best.y;
  }
  return best.score;
}

std::int32_t Search(const SearchCall& call) {
  RunningGuard guard(*call.running);
  const SheetView& sheet = *call.sheet;
  const NewNest& variant = *call.variant;
  if (!PartUsable(variant) || sheet.words == nullptr) return 0;

  SearchWindow window;
  if (!StartSearch(call, window)) return 0;
  // The cache covers the scanned positions and their four neighbours.
  PositionCacheWindow cache;
  if (!cache.Allocate(window.first_column - 1, window.first_row - 1, window.last_column + 1,
                      window.last_row + 1)) {
    return 0;
  }

  PlacementCandidates candidates;
  if (!ScanRows(call, window, cache, candidates)) {
    if (cache.Failed()) NoteShortage(*call.shared);
    return 0;
  }

  PruneCandidates(candidates, ClampToInt32(std::int64_t{kAreaBonusFactor} * variant.Area),
                  sheet.sheet_bx, sheet.sheet_by, call.shared->kept_positions);
  if (candidates.empty()) return 0;
  const FoundMark found(*call.found);

  if (call.level < call.shared->look_ahead_depth) LookAhead(call, candidates);

  return ChooseBest(call, candidates);
}

}  // namespace

// ---- Public interface ----

void SetContactCounting(ContactCounting counting) noexcept {
  contact_counting.store(counting, std::memory_order_relaxed);
}

SearchShared MakeSearchShared(RasterRun& run, const PartKindIterator& kind,
                              const PartKindIterator& list_end, const NewNest* sheet,
                              const DataSmycky* region) {
  SearchShared shared;
  if (sheet != nullptr && region != nullptr) {
    const SheetView view = WholeSheet(*sheet);
    auto occupancy = std::make_shared<SheetOccupancy>();
    if (CountAround(*occupancy, view, *region)) {
      shared.sheet = sheet;
      shared.sheet_occupancy = std::move(occupancy);
    }
  }
  shared.first_kind = kind;
  shared.list_end = list_end;
  shared.cells_snapshot = std::make_shared<KindCellsSnapshot>();
  shared.sheet_width = run.SheetSet.xxhv - run.SheetSet.xxsv;
  shared.sheet_height = run.SheetSet.yyhv - run.SheetSet.yysv;
  shared.spacing = run.Spacing;
  shared.look_ahead_depth = run.LookAheadDepth;
  shared.kept_positions = run.KeptPositions;
  shared.run = &run;
  return shared;
}

std::int32_t SearchPartPosition(const PositionSearch& search) {
  SheetView view = WholeSheet(search.sheet);
  SheetOccupancy occupancy;
  if (search.shared.sheet == &search.sheet && search.shared.sheet_occupancy != nullptr) {
    view.occupancy = search.shared.sheet_occupancy.get();
  } else if (CountAround(occupancy, view, search.region)) {
    view.occupancy = &occupancy;
  }
  SearchCall call;
  call.sheet = &view;
  call.variant = &search.variant;
  call.region = &search.region;
  call.start_x = search.start_x;
  call.start_y = search.start_y;
  call.running = &search.running;
  call.copies_left = search.copies_left;
  call.level = search.level;
  call.kind = KindCursor{search.kind, 0};
  call.region_cells = search.region_cells;
  call.found = &search.found;
  call.list_end = search.list_end;
  call.mode = search.mode;
  call.first_fit = search.first_fit ? 1 : 0;
  call.target_x = search.target_x;
  call.target_y = search.target_y;
  call.shared = &search.shared;
  call.look_ahead = search.look_ahead;
  return Search(call);
}

FitAnswer FindFirstFit(const SheetView& sheet, const NewNest& part, const DataSmycky& region,
                       std::uint64_t& words_left) noexcept {
  if (!PartUsable(part) || sheet.words == nullptr) return FitAnswer::kUndecided;
  if (PartBoxExceedsRegion(part, region)) return FitAnswer::kNoRoom;
  const std::int64_t first_column = std::max<std::int64_t>(region.XMin, kSmallestStartCell);
  const std::int64_t first_row = std::max<std::int64_t>(region.YMin, kSmallestStartCell);
  const std::int64_t last_column = std::int64_t{region.XMax} - part.XMax;
  const std::int64_t last_row = std::int64_t{region.YMax} - part.YMax;
  if (first_column > last_column || first_row > last_row) return FitAnswer::kNoRoom;
  const PartPlane plane = PlaneFor(part, 0);
  const auto test_words = static_cast<std::uint64_t>(plane.rows * (plane.span + 1));
  std::int64_t x = first_column;
  std::int64_t y = first_row;
  while (y <= last_row) {
    // The probe points move the position on to where none of them lands on an occupied cell,
    // wrapping to the next row; past the region's last row nothing is left.
    if (SkipProbe(sheet, part, x, y, region, first_column) != 0 && y > last_row) break;
    if (test_words > words_left) return FitAnswer::kUndecided;
    words_left -= test_words;
    bool box_free = false;
    std::int64_t hit_x = 0;
    std::int64_t hit_y = 0;
    if (!OverlapAt(sheet, part, x, y, false, box_free, hit_x, hit_y)) return FitAnswer::kFits;
    // The part cell that met the sheet meets it again at every position to the right until it
    // reaches a free cell of its row.
    const std::int64_t room_right = last_column - x;
    const std::int64_t free_cell =
        FirstOccupiedInRow(sheet, hit_y, hit_x + 1, hit_x + room_right, kAllCells);
    x += free_cell - hit_x;
    if (x > last_column) {
      x = first_column;
      ++y;
    }
  }
  return FitAnswer::kNoRoom;
}

void PruneCandidates(PlacementCandidates& candidates, std::int32_t area_bonus,
                     std::int32_t sheet_width, std::int32_t sheet_height, std::int32_t kept) {
  if (candidates.empty()) return;
  DropBelowThirdOfBest(candidates);
  if (candidates.size() > kEarlyStopCandidates) {
    std::stable_sort(candidates.begin(), candidates.end(), CandidateRowLess);
    for (auto it = candidates.begin(); it != candidates.end();) {
      it = std::next(KeepTwoBestPerRow(it, candidates));
    }
    std::erase_if(candidates, [](const PlacementCandidate& c) { return c.score == 0; });
    std::stable_sort(candidates.begin(), candidates.end(), CandidateColumnLess);
    for (auto it = candidates.begin(); it != candidates.end();) {
      it = std::next(KeepTwoBestPerColumn(it, candidates));
    }
    std::erase_if(candidates, [](const PlacementCandidate& c) { return c.score == 0; });
  }
  if (candidates.empty()) return;
  for (PlacementCandidate& c : candidates) {
    const std::uint32_t rows_below = static_cast<std::uint32_t>(sheet_height - c.y);
    const std::uint32_t columns_right = static_cast<std::uint32_t>(sheet_width - c.x);
    c.score = ClampToInt32(std::int64_t{c.score} + area_bonus + rows_below / kRowBonusDivisor +
                           columns_right / kColumnBonusDivisor);
  }
  DropBelowThirdOfBest(candidates);
  const auto most = static_cast<std::size_t>(std::max<std::int32_t>(0, kept));
  if (candidates.size() > most) candidates.resize(most);
}

PlacementCandidates::iterator KeepTwoBestPerRow(PlacementCandidates::iterator first,
                                                PlacementCandidates& candidates) {
  return KeepTwoBestOfRun(
      first, candidates,
      [](const PlacementCandidate& a, const PlacementCandidate& b) { return a.y == b.y; });
}

PlacementCandidates::iterator KeepTwoBestPerColumn(PlacementCandidates::iterator first,
                                                   PlacementCandidates& candidates) {
  return KeepTwoBestOfRun(
      first, candidates,
      [](const PlacementCandidate& a, const PlacementCandidate& b) { return a.x == b.x; });
}

bool CandidateScoreGreater(const PlacementCandidate& a, const PlacementCandidate& b) noexcept {
  return a.score > b.score;
}

bool CandidateRowLess(const PlacementCandidate& a, const PlacementCandidate& b) noexcept {
  const auto ay = static_cast<std::uint32_t>(a.y);
  const auto by = static_cast<std::uint32_t>(b.y);
  return ay < by || (ay == by && static_cast<std::uint32_t>(a.x) < static_cast<std::uint32_t>(b.x));
}

bool CandidateColumnLess(const PlacementCandidate& a, const PlacementCandidate& b) noexcept {
  const auto ax = static_cast<std::uint32_t>(a.x);
  const auto bx = static_cast<std::uint32_t>(b.x);
  return ax < bx || (ax == bx && static_cast<std::uint32_t>(a.y) < static_cast<std::uint32_t>(b.y));
}

std::int32_t FirstSetBitFromMsb(std::uint32_t w) noexcept { return std::countl_zero(w); }

bool WordOverlapsMask(std::uint32_t w, std::int32_t m) noexcept {
  if (m >= 0) return m <= 31 && (w & (kAllCells >> m)) != 0;
  if (m < -31) return false;
  return (w & ~(kAllCells >> -m)) != 0;
}

bool IsOrthogonalAngle(double u) noexcept {
  return u == 0.0 || u == 90.0 || u == 180.0 || u == 270.0;
}

// ---- NewNest members of the search ----

std::int32_t NewNest::CacheFreeRun(const NewNest& part, std::int32_t x, std::int32_t y) noexcept {
  if (PositionCache.empty() || !PartUsable(part) ||
      PositionCache.size() < static_cast<std::size_t>(std::int64_t{BX} * BY)) {
    return 0;
  }
  PositionCacheWindow cache;
  cache.Attach(PositionCache.data(), BX, BY);
  return FreeRun(WholeSheet(*this), cache, part, x, y);
}

std::int32_t NewNest::SkipByProbePoints(const NewNest& part, std::int32_t& x, std::int32_t& y,
                                        const DataSmycky& region,
                                        std::int32_t row_start) const noexcept {
  std::int64_t px = x;
  std::int64_t py = y;
  const std::int32_t moved = SkipProbe(WholeSheet(*this), part, px, py, region, row_start);
  x = static_cast<std::int32_t>(px);
  y = static_cast<std::int32_t>(py);
  return moved;
}

bool NewNest::PartFitsAt(const NewNest& part, std::int32_t x, std::int32_t y) const noexcept {
  if (!PartUsable(part)) return false;
  const SheetView view = WholeSheet(*this);
  if (view.words == nullptr) return false;
  bool box_free = false;
  std::int64_t hx = 0;
  std::int64_t hy = 0;
  return !OverlapAt(view, part, x, y, false, box_free, hx, hy);
}

bool NewNest::BoxFreeButUncached(const NewNest& part, std::int32_t x,
                                 std::int32_t y) const noexcept {
  if (!PartUsable(part)) return false;
  const SheetView view = WholeSheet(*this);
  // The part's word span: the words from cell x mod 32, the last word dropped when it holds no
  // part cell, over the part's rows.
  const std::int64_t s = CellInWord(x);
  std::int64_t words = part.BX32;
  if (part.BX - (s + part.XMax) > 32) --words;
  const std::int64_t wc0 = CellWord(std::int64_t{x});
  for (std::int64_t i = 0; i < part.BY; ++i) {
    for (std::int64_t j = 0; j < words; ++j) {
      std::uint32_t m = view.Word(wc0 + j, std::int64_t{y} + i);
      if (j == 0) m &= kAllCells >> s;
      if (m != 0) return false;
    }
  }
  if (PositionCache.empty()) return true;
  for (std::int64_t q = y; q < std::int64_t{y} + part.BY; ++q) {
    for (std::int64_t p = x; p < std::int64_t{x} + part.BX; ++p) {
      if (p < 0 || q < 0 || p >= BX || q >= BY) return true;
      const std::size_t index = static_cast<std::size_t>(q * BX + p);
      if (index >= PositionCache.size() || PositionCache[index] != kPositionFits) return true;
    }
  }
  return false;
}
