#include "raster/placement_dispatch.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "contour/tolerances.h"
#include "platform/counter_wait.h"
#include "platform/heap_shortage.h"
#include "platform/processors.h"
#include "platform/worker_threads.h"
#include "raster/placement_search.h"

namespace {

// PlaceAllCopies lets at most this many workers run beyond the one it waits for.
constexpr std::int32_t kBlockWorkersAbove = 8;
// The variant-skip rule of PlaceNextPart: a rotation step of exactly this many degrees skips every
// further variant; otherwise a non-orthogonal variant is skipped when the region holds more than
// kSkipRegionCopies of it.
constexpr double kSkipAllRotationStep = 45.0;
constexpr std::uint32_t kSkipRegionCopies = 3;
// The first copy of a block prefers an orthogonal orientation by this much.
constexpr std::int32_t kBlockOrthogonalBonus = 10;

// Waits until at most limit workers run (or none).
void WaitWhileAbove(std::atomic<std::int32_t>& running, std::int32_t limit) {
  for (;;) {
    const std::int32_t now = running.load();
    if (now <= limit || now == 0) return;
    platform::WaitWhileEquals(running, now);
  }
}

// Starts work on a worker thread of the run; when no thread can be had, runs it here instead.
// A search's running count is raised before its work starts and lowered by the search either
// way.
void StartOrRun(const RasterRun& run, platform::TaskGroup& group,
                const std::function<void()>& work) {
  run.Workers.Run(group, work, run.StartWorker);
}

// Whether the skip rule passes over a variant, decided as on one thread: from the finds of every
// earlier search. It waits for running searches only while their outcome could still change the
// decision (a finished search raises the found counter before it lowers the running one).
bool SkippedInListOrder(std::atomic<std::int32_t>& running, std::atomic<std::int32_t>& found,
                        std::int32_t threshold) {
  for (;;) {
    const std::int32_t now = running.load();
    const std::int32_t finds = found.load();
    if (finds > threshold) return true;
    if (std::int64_t{finds} + now <= threshold) return false;
    platform::WaitWhileEquals(running, now);
  }
}

// Searches that could not get their memory on a worker are given back and searched again on
// the dispatcher's thread, in list order, once no worker runs. One that fails there too finds
// nothing; the run then learns that memory ran out, and the low-memory mode begins: the part
// chooser frees the variants the next regions cannot use, and while the mode lasts the searches
// of a dispatch run one after another on the dispatcher's thread.
class GivenBack {
 public:
  // Room for every variant, had before any worker starts: giving back must not allocate.
  explicit GivenBack(std::size_t variants) { variants_.reserve(variants); }
  void Add(NewNest* variant) {
    const std::lock_guard<std::mutex> lock(mutex_);
    variants_.push_back(variant);
  }
  // Runs search on each variant given back, in the order of variants; true when every search
  // got its memory.
  template <typename Search>
  [[nodiscard]] bool SearchAgain(std::list<NewNest>& variants, const Search& search) {
    bool all = true;
    for (NewNest& v : variants) {
      if (std::find(variants_.begin(), variants_.end(), &v) == variants_.end()) continue;
      if (!platform::RunWithinMemory([&] { search(v); })) all = false;
    }
    return all;
  }
  [[nodiscard]] bool Empty() const noexcept { return variants_.empty(); }

 private:
  std::mutex mutex_;
  std::vector<NewNest*> variants_;
};

// What a dispatch does once a search could not get its memory even on its own thread.
void MeetMemoryShortage(RasterRun& run) {
  run.Workers.NoteOutOfMemory();
  run.LowMemoryMode.store(LowMemory::kOverBudget);
}

// The end of a dispatch's searches, the same for both dispatchers: the searches given back are
// searched again on this thread (running counts each one, as it did on a worker); then rescore
// sees every variant's score and may change it, the best score goes into the raster's BestScore
// and every variant's score back to 0. A later variant must be strictly better (compared as
// unsigned): on equal scores the earlier one wins. The chosen variant is committed to raster and
// target (CommitPlacement at the raster's scale below the run's sheet top), and a commit that ran
// short of memory is noted for the run. Returns the committed variant, or null when none scored
// or the commit placed nothing.
template <typename Search, typename Rescore>
const NewNest* SearchAgainChooseAndCommit(RasterRun& run, GivenBack& given_back,
                                          std::atomic<std::int32_t>& running, const Search& search,
                                          const Rescore& rescore, NewNest& raster,
                                          DataSmycky& region, ParaNest& kind, VykresSet& target,
                                          bool record_cells) {
  if (!given_back.Empty() && !given_back.SearchAgain(kind.Variants, [&](NewNest& v) {
        running.fetch_add(1);
        search(v);
      })) {
    MeetMemoryShortage(run);
  }
  const NewNest* chosen = nullptr;
  for (NewNest& v : kind.Variants) {
    rescore(v);
    if (static_cast<std::uint32_t>(v.BestScore) > static_cast<std::uint32_t>(raster.BestScore)) {
      raster.BestScore = v.BestScore;
      chosen = &v;
    }
    v.BestScore = 0;
  }
  if (raster.BestScore == 0 || chosen == nullptr) return nullptr;
  bool short_of_memory = false;
  const bool committed =
      CommitPlacement(raster, region, kind, *chosen, target, raster.Scale, run.Spacing,
                      run.SheetSet.yyhv, record_cells, &short_of_memory);
  if (short_of_memory) run.Workers.NoteOutOfMemory();
  return committed ? chosen : nullptr;
}

[[nodiscard]] std::int32_t SaturatedAdd(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{a} + b, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

bool CommitPlacement(NewNest& raster, DataSmycky& region, const ParaNest& kind,
                     const NewNest& variant, VykresSet& target, double scale, double spacing,
                     double sheet_top, bool record_cells, bool* short_of_memory) {
  if (!(scale > 0.0) || kind.Drawing.Count() == 0) return false;
  const auto note_shortage = [short_of_memory] {
    if (short_of_memory != nullptr) *short_of_memory = true;
  };
  VykresSet turned;
  turned.AppendSet(kind.Drawing);
  // A drawing whose stream could not be copied for want of memory is not placed.
  if (turned.Count() == 0 || turned.Begin()->Code.empty()) {
    note_shortage();
    return false;
  }
  turned.RotateMirror({.flip_y = variant.Mirrored != 0}, variant.Angle * kRadiansPerDegree);
  const VykresSet::Iterator drawing = turned.Begin();
  turned.SetKusu(drawing, 1);
  turned.UpdateDrawingBounds();
  turned.Translate(-turned.xxsv, -turned.yysv, true);
  (void)turned.SetStartPoint(drawing, 0.0, 0.0);
  turned.ComputeBounds(turned.Begin(), turned.End(), 0, false);
  const double xmin = turned.xxsv;
  const double ymax = turned.yyhv;
  const double half_spacing = spacing / 2.0;
  const double x =
      static_cast<double>(static_cast<std::uint32_t>(variant.BestX)) / scale - xmin + half_spacing;
  const double y = sheet_top - ymax -
                   static_cast<double>(static_cast<std::uint32_t>(variant.BestY)) / scale -
                   half_spacing;
  (void)turned.SetStartPoint(drawing, x, y);
  // The drawing's box is refreshed at its sheet position, where it had the box of the origin: the
  // plan never holds a drawing whose box lies elsewhere. Its readers of today refresh the boxes
  // before they read them, so no placement depends on it; a box test on the plan
  // (DrawingsFartherApart) would otherwise pass over a drawing that lies in its way.
  turned.UpdateDrawingBounds();
  if (record_cells) {
    drawing->Header.Start = static_cast<std::uint32_t>(variant.BestX);
    drawing->Header.Konc = static_cast<std::uint32_t>(variant.BestY);
  }

  // The commit raster keeps the part's holes free, so later parts may go into them. Should it
  // fail, the search raster (holes occupied) is written instead: the raster never misses a part
  // that the plan holds. While further copies are to come, the orientation keeps its last
  // commit raster: a copy placed where it rasterises to the same cells is not rasterised again.
  NewNest fresh;
  const NewNest* committed = nullptr;
  if (kind.Vyrobit - kind.Hotovo > 1) {
    if (variant.KeptCommitRaster == nullptr) {
      variant.KeptCommitRaster = std::make_shared<StampRasterCache>(1);
    }
    committed = variant.KeptCommitRaster->Get(spacing, turned, turned.Begin(), 1);
    if (committed == nullptr && variant.KeptCommitRaster->ShortOfMemory()) note_shortage();
  } else {
    variant.KeptCommitRaster.reset();
    if (fresh.RasteriseForStamp(spacing, turned, turned.Begin(), 1) && !fresh.Empty()) {
      committed = &fresh;
    } else if (fresh.RanShortOfMemory()) {
      note_shortage();
    }
  }

  target.AddDrawing(*drawing);
  if (std::prev(target.End())->Code.empty()) {
    // The plan's copy could not get its stream: the part is not placed.
    (void)target.EraseDrawing(std::prev(target.End()), true);
    note_shortage();
    return false;
  }
  double wx = 0.0;
  double wy = 0.0;
  (void)target.GetStartPoint(target.Begin(), wx, wy);
  target.Wx = wx;
  target.Wy = wy;
  turned.Reset();

  // The region's count never wraps below 0: a later search would take it for a huge region.
  if (variant.Area > 0) {
    const auto area = static_cast<std::uint32_t>(variant.Area);
    region.Cells = region.Cells > area ? region.Cells - area : 0u;
  }
  raster.StampPart(variant.BestX, variant.BestY, committed != nullptr ? *committed : variant);
  return true;
}

namespace {

// PlaceNextPart, for a caller that meets the standard library's want of memory itself. A
// commit changes nothing before its last allocation, so that a placement is made whole or not
// at all.
bool PlaceNextPartUnguarded(RasterRun& run, NewNest& sheet, DataSmycky& region) {
  const PartKindIterator kind = PartKindOfRegion(run.PartKindList, region);
  const PartKindIterator list_end = run.PartKindList.end();
  if (kind == list_end) return false;
  ParaNest& k = *kind;
  const std::int32_t copies = k.Vyrobit - k.Hotovo;
  if (copies <= 0) return false;
  // A full plan takes no more drawings: the copy goes to the next sheet.
  if (PlanRoom(run) == 0) return false;
  sheet.BestScore = 0;
  // Near a sheet's end most regions are gaps that every remaining kind is tried in: a kind that
  // cannot lie there is not searched, which leaves the dispatch as the search would.
  if (run.PlacementRoom.RulesOut(sheet, region, k)) {
    for (NewNest& v : k.Variants) v.BestScore = 0;
    return false;
  }

  const auto processors = static_cast<std::int32_t>(
      std::min<unsigned>(platform::ProcessorCount(), std::numeric_limits<std::int32_t>::max()));
  std::atomic<std::int32_t> running{0};
  std::atomic<std::int32_t> found{0};
  // The workers read this copy of the region; it is not written while they run.
  const DataSmycky region_copy = region;
  SearchShared shared = MakeSearchShared(run, kind, list_end, &sheet, &region_copy);
  // With two processors two workers run; with more, one processor is left to the rest of the
  // machine. Processors that the variants leave idle take the look-aheads of their candidates.
  // Two processors get a worker too, where plain calls would leave one idle: the variant-skip rule
  // is decided as on one thread, so the plan is the same either way and only the time differs.
  const bool one_thread = run.LowMemoryMode.load() == LowMemory::kOverBudget || processors < 2;
  const std::int32_t workers_above = std::max(processors - 2, 1);
  if (!one_thread) {
    shared.thread_limit = workers_above + 1;
    shared.dispatch_running = &running;
    shared.look_ahead_threads = std::make_shared<std::atomic<std::int32_t>>(0);
  }
  const std::int32_t start_x = sheet.XMin;
  const std::int32_t start_y = sheet.YMin;

  // The variants are taken in list order by whichever worker is free; the dispatcher is one of
  // the workers. A variant without cells is of no use; the others are skipped, once enough
  // searches found a position, when the region holds more than a few copies of them. The
  // decision is taken as on one thread (it waits while a running search could still change it),
  // so the plan is the same on any number of threads.
  std::mutex taking;
  auto next_variant = k.Variants.begin();
  const std::int32_t skip_above = shared.look_ahead_depth + shared.kept_positions;
  auto take = [&]() -> NewNest* {
    const std::lock_guard<std::mutex> lock(taking);
    while (next_variant != k.Variants.end()) {
      NewNest& v = *next_variant++;
      const bool skippable =
          run.RotationStep == kSkipAllRotationStep ||
          (!IsOrthogonalAngle(v.U) &&
           (v.Area <= 0 ||
            region_copy.Cells / static_cast<std::uint32_t>(v.Area) > kSkipRegionCopies));
      if (skippable && SkippedInListOrder(running, found, skip_above)) continue;
      running.fetch_add(1);
      return &v;
    }
    return nullptr;
  };
  auto search = [&](NewNest& v) {
    (void)SearchPartPosition({.sheet = sheet,
                              .variant = v,
                              .region = region_copy,
                              .kind = kind,
                              .list_end = list_end,
                              .running = running,
                              .found = found,
                              .shared = shared,
                              .mode = SearchMode::kSinglePlacement,
                              .start_x = start_x,
                              .start_y = start_y,
                              .target_x = start_x,
                              .target_y = start_y,
                              .copies_left = copies,
                              .region_cells = region_copy.Cells});
  };
  GivenBack given_back(k.Variants.size());
  // A worker whose search cannot get its memory gives the variant back and takes no other: the
  // rest go on with one worker fewer.
  const std::function<void()> work = [&]() {
    while (NewNest* v = take()) {
      if (!platform::RunWithinMemory([&] { search(*v); })) {
        given_back.Add(v);
        return;
      }
    }
  };
  const std::size_t workers_wanted =
      one_thread ? 1 : std::min(static_cast<std::size_t>(workers_above) + 1, k.Variants.size());
  {
    platform::TaskGroup workers;
    for (std::size_t i = 1; i < workers_wanted; ++i) StartOrRun(run, workers, work);
    work();
    workers.Wait();
  }
  // The later variants were taken, or passed over by the skip rule, without the finds of the
  // searches given back: the placement may differ from one with memory enough, so the run says
  // that memory ran out even when every search is made good below.
  if (!given_back.Empty()) run.Workers.NoteOutOfMemory();
  // One copy takes the scores as its searches gave them.
  const auto as_searched = [](NewNest&) {};
  if (SearchAgainChooseAndCommit(run, given_back, running, search, as_searched, sheet, region, k,
                                 run.ResultSet, false) == nullptr) {
    return false;
  }
  k.Hotovo += 1;
  k.GapFillState = GapFillStage::kNormal;
  if (k.ObsahPARV == run.SmallestPartCells.load()) {
    run.SmallestPartCells.store(static_cast<std::int32_t>(SmallestOpenPartArea(run.PartKindList)));
  }
  return true;
}

// PlaceAllCopies, for a caller that meets the want of memory itself; placed tells whether a copy
// was placed before it.
void PlaceAllCopiesUnguarded(RasterRun& run, AllCopiesMode fill, NewNest& trial, VykresSet& target,
                             DataSmycky& region, std::int32_t& extent_x, std::int32_t& extent_y,
                             bool& placed) {
  const SearchMode mode =
      fill == AllCopiesMode::kRegionFill ? SearchMode::kRegionFill : SearchMode::kArrayTrial;
  if (mode == SearchMode::kArrayTrial) target.Reset();
  const PartKindIterator kind = PartKindAt(run.PartKindList, region.KindIndex);
  const PartKindIterator list_end = run.PartKindList.end();
  if (kind == list_end) return;
  ParaNest& k = *kind;
  if (k.Bl != Blocking::kOpen) return;

  if (k.VariantsPending.load() == 1) {
    (void)k.BuildVariants(run, run.SheetSet.xxhv - run.SheetSet.xxsv,
                          run.SheetSet.yyhv - run.SheetSet.yysv, run.Spacing,
                          VariantBuild::kNeeded);
    if (run.RasterBytesHeld.load() > run.RasterMemoryBudget.load()) {
      for (ParaNest& other : run.PartKindList) {
        if (&other != &k) other.FreeVariants();
        if (run.RasterBytesHeld.load() < run.RasterMemoryBudget.load()) break;
      }
    }
  }

  std::int32_t copies = k.Vyrobit - k.Hotovo;
  extent_x = 0;
  extent_y = 0;
  if (copies <= 0) return;

  std::atomic<std::int32_t> found{0};
  std::atomic<std::int32_t> running{0};
  const std::int32_t start_x = trial.XMin;
  const std::int32_t start_y = trial.YMin;
  while (copies > 0) {
    trial.BestScore = 0;
    running.store(0);
    const bool one_thread = run.LowMemoryMode.load() != LowMemory::kNormal;
    const DataSmycky region_copy = region;
    const SearchShared shared = MakeSearchShared(run, kind, list_end, &trial, &region_copy);
    platform::TaskGroup workers;
    // The workers take the kind's copies left as they stand: in the trial they do not fall.
    const std::int32_t copies_left = k.Vyrobit - k.Hotovo;
    // The second copy of a block trial is scored by the extent it gives the pair alone (the
    // rescore below), and a trial search keeps one candidate, its first: a look-ahead from it
    // would only raise a score that is replaced, so none is made.
    const bool look_ahead = !(mode == SearchMode::kArrayTrial && target.Count() == 1);
    auto search = [&trial, &region_copy, &running, copies_left, kind, &found, &shared, list_end,
                   mode, start_x, start_y, look_ahead](NewNest& v) {
      (void)SearchPartPosition({.sheet = trial,
                                .variant = v,
                                .region = region_copy,
                                .kind = kind,
                                .list_end = list_end,
                                .running = running,
                                .found = found,
                                .shared = shared,
                                .mode = mode,
                                .start_x = start_x,
                                .start_y = start_y,
                                .target_x = start_x,
                                .target_y = start_y,
                                .copies_left = copies_left,
                                .region_cells = region_copy.Cells,
                                .look_ahead = look_ahead});
    };
    GivenBack given_back(k.Variants.size());
    for (NewNest& v : k.Variants) {
      running.fetch_add(1);
      const std::function<void()> work = [&search, &v, &given_back]() {
        if (!platform::RunWithinMemory([&] { search(v); })) given_back.Add(&v);
      };
      if (one_thread) {
        work();
      } else {
        StartOrRun(run, workers, work);
      }
      WaitWhileAbove(running, kBlockWorkersAbove);
    }
    WaitWhileAbove(running, 0);
    workers.Wait();

    // In a block trial the first copy prefers an orthogonal orientation and the second the cell
    // that keeps the two copies' extent smallest.
    auto rescore = [&](NewNest& v) {
      if (mode == SearchMode::kArrayTrial && v.BestScore != 0) {
        if (target.Count() == 0 && IsOrthogonalAngle(v.U)) {
          v.BestScore = SaturatedAdd(v.BestScore, kBlockOrthogonalBonus);
        } else if (target.Count() == 1) {
          // The product is taken in 64 bits; an extent too large to score stays the worst
          // choice instead of wrapping around to a high score.
          const std::int64_t ey = std::max<std::int64_t>(extent_y, std::int64_t{v.YMax} + v.BestY);
          const std::int64_t ex = std::max<std::int64_t>(extent_x, std::int64_t{v.XMax} + v.BestX);
          v.BestScore = static_cast<std::int32_t>(std::clamp<std::int64_t>(
              std::int64_t{std::numeric_limits<std::int32_t>::max()} - ey * ex, 1,
              std::numeric_limits<std::int32_t>::max()));
        }
      }
    };
    const NewNest* chosen = SearchAgainChooseAndCommit(run, given_back, running, search, rescore,
                                                       trial, region, k, target, true);
    if (chosen == nullptr) break;
    extent_x = std::max(extent_x, SaturatedAdd(chosen->XMax, chosen->BestX));
    extent_y = std::max(extent_y, SaturatedAdd(chosen->YMax, chosen->BestY));
    if (mode == SearchMode::kRegionFill) k.Hotovo += 1;
    placed = true;
    --copies;
  }
}

}  // namespace

bool PlaceNextPart(RasterRun& run, NewNest& sheet, DataSmycky& region) {
  bool placed = false;
  if (!platform::RunWithinMemory([&] { placed = PlaceNextPartUnguarded(run, sheet, region); })) {
    // The dispatch could not get its own memory: nothing was placed.
    const PartKindIterator kind = PartKindOfRegion(run.PartKindList, region);
    if (kind != run.PartKindList.end()) {
      for (NewNest& v : kind->Variants) v.BestScore = 0;
    }
    MeetMemoryShortage(run);
    return false;
  }
  return placed;
}

bool PlaceAllCopies(RasterRun& run, AllCopiesMode fill, NewNest& trial, VykresSet& target,
                    DataSmycky& region, std::int32_t& extent_x, std::int32_t& extent_y) {
  bool placed = false;
  if (!platform::RunWithinMemory([&] {
        PlaceAllCopiesUnguarded(run, fill, trial, target, region, extent_x, extent_y, placed);
      })) {
    // The copies placed so far stay; the rest are not tried.
    const PartKindIterator kind = PartKindAt(run.PartKindList, region.KindIndex);
    if (kind != run.PartKindList.end()) {
      for (NewNest& v : kind->Variants) v.BestScore = 0;
    }
    MeetMemoryShortage(run);
  }
  return placed;
}
