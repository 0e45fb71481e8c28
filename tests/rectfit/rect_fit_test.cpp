/*
 * Tests rectangle fitting through SolveRectFit and, below it, through FreeSpace and PackSheet. Fit
 * runs the solver and gathers its outputs, and IsSoundFit works out anew from the inputs what an
 * accepted result must satisfy, so the tests need not know which layout the solver picks. The
 * FreeSpace tests compare its free rectangles with a painted grid or with the list of obstacles,
 * and the PackSheet test runs the strategies itself to learn what the kept packing has to match.
 * Random cases come from fixed seeds, so a failing seed or round can be run again.
 */
#include "rectfit/rect_fit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rectfit/max_rects.h"

namespace {

// The scalars start at -1, which is neither a valid count nor a valid utilisation, so an output
// the solver leaves unwritten shows up in the checks.
struct FitResult {
  bool ok = false;
  std::string message;
  std::int32_t status = -1;
  std::int32_t placed = -1;
  std::int32_t left = -1;
  double utilisation = -1.0;
  std::vector<SSheetInfo> used;
  std::vector<SWorkpieceLocation> locations;
  std::vector<SWorkpieceInfo> unplaced;
};

// Calls the library with outputs that hold stale records, as a caller reusing its vectors would.
FitResult Fit(const std::vector<SSheetInfo>& sheets, const std::vector<SWorkpieceInfo>& pieces,
              bool allow_rotate) {
  FitResult r;
  r.message = "stale";
  r.used.push_back({7, 7, 7, 7});
  r.locations.push_back({1, 2, 3, 4, 5, 6});
  r.unplaced.push_back({9, 9, 9, 9, 9});
  r.ok = SolveRectFit(sheets, pieces, 2, allow_rotate, &r.message, &r.status, &r.placed,
                      &r.utilisation, &r.left, r.used, r.locations, r.unplaced);
  return r;
}

// Compares raw bytes, any padding included, so the records need no equality operator. The empty
// test comes first because data() of an empty vector may be null, which memcmp must not be given.
template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// Held in 64 bits because areas are multiplied and summed: one 32767 x 32767 sheet is
// 1,073,676,289 units, and three of them overflow a signed 32-bit sum.
struct SheetSize {
  std::int64_t w;
  std::int64_t h;
};

// Checks every promise of the library on one accepted result.
::testing::AssertionResult IsSoundFit(const std::vector<SSheetInfo>& sheets,
                                      const std::vector<SWorkpieceInfo>& pieces, bool allow_rotate,
                                      const FitResult& r) {
  // The return value and the status must agree: true goes with status 0.
  if (!r.ok || r.status != 0) return ::testing::AssertionFailure() << "refused: " << r.message;

  // Sheet copies in use, in order; each used-sheet record names a given sheet type.
  std::vector<SheetSize> instances;
  // Moves only forward, so used records must come in the order of the given sheets and each given
  // record can be matched once. Sheets are matched by size alone; those without a used record are
  // passed over.
  std::size_t next_sheet = 0;
  for (const SSheetInfo& u : r.used) {
    while (next_sheet < sheets.size() &&
           (sheets[next_sheet].Width != u.Width || sheets[next_sheet].Height != u.Height)) {
      ++next_sheet;
    }
    // A used record may name fewer copies than were given, but not more, and a record of no copies
    // is wrong.
    if (next_sheet == sheets.size() || u.Count == 0 || u.Count > sheets[next_sheet].Count) {
      return ::testing::AssertionFailure() << "used sheet record matches no given sheet";
    }
    // One entry per copy, since a location's Sheet is a running number over all used copies. With
    // used counts of 2 and 2, Sheet 2 is the first copy of the second record.
    for (int k = 0; k < u.Count; ++k) instances.push_back({u.Width, u.Height});
    ++next_sheet;
  }

  // Maps an id back to its input index. This relies on unique ids, which holds for an accepted
  // result because the solver refuses duplicates with kDuplicateId.
  std::map<std::int16_t, std::size_t> by_id;
  for (std::size_t i = 0; i < pieces.size(); ++i) by_id[pieces[i].Id] = i;
  std::vector<std::int64_t> placed(pieces.size(), 0);
  std::vector<std::int64_t> on_sheet(instances.size(), 0);
  std::int64_t placed_area = 0;
  for (const SWorkpieceLocation& l : r.locations) {
    const auto it = by_id.find(l.Id);
    if (it == by_id.end()) return ::testing::AssertionFailure() << "unknown id " << l.Id;
    const SWorkpieceInfo& p = pieces[it->second];
    // The size recorded is the one as placed, so a turned piece shows its sides swapped. A square
    // always counts as straight and passes with turning off.
    const bool straight = l.Width == p.Width && l.Height == p.Height;
    const bool turned = l.Width == p.Height && l.Height == p.Width && p.Width != p.Height;
    if (!straight && !(turned && allow_rotate)) {
      return ::testing::AssertionFailure()
             << "location of id " << l.Id << " has size " << l.Width << " x " << l.Height;
    }
    // Must come before the lookup in instances, which does no range check of its own.
    if (l.Sheet >= instances.size())
      return ::testing::AssertionFailure() << "sheet number " << l.Sheet;
    const SheetSize s = instances[l.Sheet];
    // Ending exactly on the sheet's edge is allowed: X 70 with Width 30 fits a sheet 100 wide.
    if (l.X < 0 || l.Y < 0 || l.X + l.Width > s.w || l.Y + l.Height > s.h) {
      return ::testing::AssertionFailure() << "location (" << l.X << ", " << l.Y << ") outside";
    }
    ++placed[it->second];
    ++on_sheet[l.Sheet];
    placed_area += std::int64_t{l.Width} * l.Height;
  }
  for (std::size_t k = 0; k < instances.size(); ++k) {
    // A sheet copy may be reported as used only if at least one piece lies on it; an empty one
    // would also pull the utilisation down.
    if (on_sheet[k] == 0) return ::testing::AssertionFailure() << "used sheet " << k << " is empty";
  }

  // No overlap: sweep over x per sheet.
  std::vector<SWorkpieceLocation> sorted = r.locations;
  // Sorting by sheet and then by X lets the inner loop below stop early instead of comparing all
  // pairs.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.Sheet != b.Sheet ? a.Sheet < b.Sheet : a.X < b.X;
  });
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const auto& a = sorted[i];
    for (std::size_t j = i + 1; j < sorted.size(); ++j) {
      const auto& b = sorted[j];
      // Later entries start no further left, so the first one at or beyond the right edge of a
      // ends the search for a. Pieces that only touch do not overlap: a from 0 to 50 and b
      // starting at 50 stop here.
      if (b.Sheet != a.Sheet || b.X >= a.X + a.Width) break;
      if (b.Y < a.Y + a.Height && a.Y < b.Y + b.Height) {
        return ::testing::AssertionFailure()
               << "overlap at (" << a.X << ", " << a.Y << ") and (" << b.X << ", " << b.Y << ")";
      }
    }
  }

  // Unplaced: exactly the copies left, in input order, other fields as given.
  std::size_t u = 0;
  std::int64_t left_total = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // With 30 copies given and 9 placed, 21 must be reported as left. A negative value means more
    // copies were placed than asked for.
    const std::int64_t left = pieces[i].Count - placed[i];
    if (left < 0)
      return ::testing::AssertionFailure() << "id " << pieces[i].Id << " placed too often";
    left_total += left;
    if (left == 0) continue;
    if (u == r.unplaced.size()) return ::testing::AssertionFailure() << "missing unplaced record";
    // The expected record is the input record with only Count changed, so the byte comparison also
    // covers the fields the solver has no reason to touch. The cast cannot overflow, as left is at
    // most the Count given.
    SWorkpieceInfo want = pieces[i];
    want.Count = static_cast<std::int16_t>(left);
    if (std::memcmp(&want, &r.unplaced[u], sizeof want) != 0) {
      return ::testing::AssertionFailure() << "wrong unplaced record for id " << pieces[i].Id;
    }
    ++u;
  }
  // Both lists were walked in step, so records remaining here belong to no piece with copies left.
  if (u != r.unplaced.size()) return ::testing::AssertionFailure() << "extra unplaced records";
  if (r.placed != static_cast<std::int32_t>(r.locations.size()) || r.left != left_total) {
    return ::testing::AssertionFailure() << "counts " << r.placed << " / " << r.left;
  }

  std::int64_t used_area = 0;
  for (const SheetSize& s : instances) used_area += s.w * s.h;
  // The comparison below is exact, so the solver must also arrive at one division of the two whole
  // areas; adding up a fraction per sheet could differ in the last bit. With no sheet used the
  // answer is 0, not 0 / 0.
  const double want_u =
      used_area > 0 ? static_cast<double>(placed_area) / static_cast<double>(used_area) : 0.0;
  if (r.utilisation != want_u) {
    return ::testing::AssertionFailure() << "utilisation " << r.utilisation << ", want " << want_u;
  }
  return ::testing::AssertionSuccess();
}

// Seeded generator with our own mapping to ranges (the standard distributions differ between
// library implementations).
class Random {
 public:
  explicit Random(std::uint32_t seed) : engine_(seed) {}
  std::int32_t In(std::int32_t lo, std::int32_t hi) {
    // Both ends can be drawn, and hi must not be below lo. For In(1, 6) an engine value of 13
    // gives 13 % 6 = 1, so the result is 2. Each call takes one engine value, so the order of
    // calls decides the whole case.
    return lo + static_cast<std::int32_t>(engine_() % static_cast<std::uint32_t>(hi - lo + 1));
  }
  bool Chance(std::int32_t percent) { return In(1, 100) <= percent; }

 private:
  std::mt19937 engine_;
};

struct Case {
  std::vector<SSheetInfo> sheets;
  std::vector<SWorkpieceInfo> pieces;
  bool allow_rotate = false;
};

// Mostly one sheet type with a single copy; otherwise two or three types with 0 to 2 copies each,
// so sheet records without any copy occur as well. One side in ten is tiny, which gives slivers
// and sheets that many pieces do not fit.
Case RandomCase(Random& rnd) {
  Case c;
  const int sheet_types = rnd.Chance(80) ? 1 : rnd.In(2, 3);
  for (int i = 0; i < sheet_types; ++i) {
    const auto w = static_cast<std::int16_t>(rnd.Chance(10) ? rnd.In(1, 40) : rnd.In(100, 4000));
    const auto h = static_cast<std::int16_t>(rnd.Chance(10) ? rnd.In(1, 40) : rnd.In(100, 3000));
    c.sheets.push_back({static_cast<std::uint16_t>(sheet_types == 1 ? 1 : rnd.In(0, 2)), w, h, 1});
  }
  // The longer side of the first sheet bounds the pieces, so some are too long for its shorter
  // side or for the other sheets and have to come back unplaced.
  const std::int32_t base = std::max<std::int32_t>(c.sheets[0].Width, c.sheets[0].Height);
  const int types = rnd.In(1, 12);
  for (int i = 0; i < types; ++i) {
    const std::int32_t divisor = rnd.In(1, 12);
    // The divisor sets the scale of a type: with base 1200, divisor 12 gives sides up to 100 and
    // divisor 1 sides up to 1200. On a tiny sheet the division can give 0, and the max keeps the
    // range valid.
    const auto w = static_cast<std::int16_t>(rnd.In(1, std::max(1, base / divisor)));
    const auto h =
        static_cast<std::int16_t>(rnd.Chance(15) ? w : rnd.In(1, std::max(1, base / divisor)));
    std::int32_t count = rnd.In(0, 30);
    // Now and then a type has hundreds or thousands of copies, while the usual draw above may also
    // be 0.
    if (rnd.Chance(10)) count = rnd.In(300, 5000);
    // Ids run 1, 4, 7 and so on: unique, as the solver demands, and never equal to the piece's
    // index, so a result that carried the index instead would be noticed.
    c.pieces.push_back(
        {static_cast<std::int16_t>(count), w, h, 1, static_cast<std::int16_t>(i * 3 + 1)});
  }
  c.allow_rotate = rnd.Chance(50);
  return c;
}

TEST(SolveRectFit, RandomInputsGiveSoundDeterministicFits) {
  for (std::uint32_t seed = 1; seed <= 300; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Random rnd(seed);
    const Case c = RandomCase(rnd);
    const std::vector<SSheetInfo> sheets_before = c.sheets;
    const std::vector<SWorkpieceInfo> pieces_before = c.pieces;

    const FitResult first = Fit(c.sheets, c.pieces, c.allow_rotate);
    ASSERT_TRUE(IsSoundFit(c.sheets, c.pieces, c.allow_rotate, first));
    EXPECT_TRUE(SameBytes(c.sheets, sheets_before));
    EXPECT_TRUE(SameBytes(c.pieces, pieces_before));

    // The same input again must give the same bytes in each list and exactly the same utilisation,
    // not just another sound fit.
    const FitResult second = Fit(c.sheets, c.pieces, c.allow_rotate);
    EXPECT_TRUE(SameBytes(first.locations, second.locations));
    EXPECT_TRUE(SameBytes(first.unplaced, second.unplaced));
    EXPECT_TRUE(SameBytes(first.used, second.used));
    EXPECT_EQ(first.utilisation, second.utilisation);
  }
}

TEST(SolveRectFit, RefusesNonsenseInputWithItsStatus) {
  const std::vector<SSheetInfo> sheet{{1, 100, 50, 1}};
  const std::vector<SWorkpieceInfo> piece{{2, 10, 10, 1, 1}};
  struct Row {
    const char* name;
    std::vector<SSheetInfo> sheets;
    std::vector<SWorkpieceInfo> pieces;
    RectFitStatus status;
  };
  const std::vector<Row> rows = {
      {"no sheet", {}, piece, RectFitStatus::kNoSheet},
      {"zero sheet width", {{1, 0, 50, 1}}, piece, RectFitStatus::kBadSheetSize},
      {"negative sheet height", {{1, 100, -5, 1}}, piece, RectFitStatus::kBadSheetSize},
      {"bad second sheet", {{1, 100, 50, 1}, {1, 100, 0, 1}}, piece, RectFitStatus::kBadSheetSize},
      {"zero piece height", sheet, {{2, 10, 0, 1, 1}}, RectFitStatus::kBadPieceSize},
      {"negative piece width", sheet, {{2, -10, 10, 1, 1}}, RectFitStatus::kBadPieceSize},
      {"negative count", sheet, {{-1, 10, 10, 1, 1}}, RectFitStatus::kBadPieceCount},
      {"duplicate id", sheet, {{2, 10, 10, 1, 4}, {1, 5, 5, 1, 4}}, RectFitStatus::kDuplicateId},
      {"too many copies", sheet, std::vector<SWorkpieceInfo>(65, SWorkpieceInfo{32767, 1, 1, 1, 0}),
       RectFitStatus::kTooManyCopies},
  };
  // Taken by copy because the ids of one row are filled in below, while rows itself is const.
  for (Row row : rows) {
    SCOPED_TRACE(row.name);
    // The 65 records of 32767 copies make 2,129,855 in all but share id 0 in the table. Numbering
    // them 0 to 64 leaves the number of copies as the only thing to refuse.
    if (row.status == RectFitStatus::kTooManyCopies) {
      for (std::size_t i = 0; i < row.pieces.size(); ++i)
        row.pieces[i].Id = static_cast<std::int16_t>(i);
    }
    const FitResult r = Fit(row.sheets, row.pieces, true);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, static_cast<std::int32_t>(row.status));
    EXPECT_FALSE(r.message.empty());
    // Fit put a stale record into each list beforehand, so these show that a refusal clears the
    // outputs rather than leaving them alone.
    EXPECT_TRUE(r.used.empty());
    EXPECT_TRUE(r.locations.empty());
    EXPECT_TRUE(r.unplaced.empty());
    EXPECT_EQ(r.utilisation, 0.0);
    EXPECT_EQ(r.placed, 0);
    EXPECT_EQ(r.left, 0);
  }

  // The utilisation pointer is the one output the caller cannot do without.
  std::vector<SSheetInfo> used;
  // Starts with a stale record, so the last check shows that the lists are cleared on this refusal
  // too. The status pointer is passed to learn the reason.
  std::vector<SWorkpieceLocation> locations{{1, 2, 3, 4, 5, 6}};
  std::vector<SWorkpieceInfo> unplaced;
  std::int32_t status = 0;
  EXPECT_FALSE(SolveRectFit(sheet, piece, 2, true, nullptr, &status, nullptr, nullptr, nullptr,
                            used, locations, unplaced));
  EXPECT_EQ(status, static_cast<std::int32_t>(RectFitStatus::kNullUtilisation));
  EXPECT_TRUE(locations.empty());
}

TEST(SolveRectFit, AcceptsNullOptionalOutputsAndEmptyWork) {
  std::vector<SSheetInfo> used;
  std::vector<SWorkpieceLocation> locations;
  std::vector<SWorkpieceInfo> unplaced;
  double u = -1;
  EXPECT_TRUE(SolveRectFit({{1, 100, 50, 1}}, {{3, 10, 10, 1, 1}}, 2, false, nullptr, nullptr,
                           nullptr, &u, nullptr, used, locations, unplaced));
  EXPECT_EQ(locations.size(), 3u);
  EXPECT_DOUBLE_EQ(u, 300.0 / 5000.0);

  // No pieces, or only zero counts: accepted, nothing placed, utilisation 0.
  const FitResult none = Fit({{1, 100, 50, 1}}, {}, true);
  EXPECT_TRUE(IsSoundFit({{1, 100, 50, 1}}, {}, true, none));
  EXPECT_TRUE(none.used.empty());
  // A type with a count of 0 yields neither a location nor an unplaced record.
  const std::vector<SWorkpieceInfo> zero{{0, 10, 10, 1, 1}};
  const FitResult zeros = Fit({{1, 100, 50, 1}}, zero, true);
  EXPECT_TRUE(IsSoundFit({{1, 100, 50, 1}}, zero, true, zeros));
  EXPECT_TRUE(zeros.locations.empty());
  EXPECT_TRUE(zeros.unplaced.empty());
}

TEST(SolveRectFit, OutputMayBeTheInputVector) {
  std::vector<SSheetInfo> sheets{{1, 100, 100, 1}};
  std::vector<SWorkpieceInfo> pieces{{30, 30, 30, 1, 5}};
  std::vector<SWorkpieceLocation> locations;
  double u = 0;
  // The same vectors serve as input and output, so the solver must have finished reading them
  // before it writes the results. Three rows of three 30 x 30 pieces fit on 100 x 100, so 9 of 30
  // go down and the piece record comes back with 21.
  EXPECT_TRUE(SolveRectFit(sheets, pieces, 2, false, nullptr, nullptr, nullptr, &u, nullptr, sheets,
                           locations, pieces));
  EXPECT_EQ(locations.size(), 9u);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].Count, 21);
  EXPECT_EQ(pieces[0].Id, 5);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].Width, 100);
}

TEST(SolveRectFit, TurnsOnlyWhenAllowed) {
  // A 10 x 30 piece fits a 30 x 10 sheet only turned.
  const std::vector<SSheetInfo> sheet{{1, 30, 10, 1}};
  const std::vector<SWorkpieceInfo> piece{{1, 10, 30, 1, 1}};
  const FitResult fixed = Fit(sheet, piece, false);
  EXPECT_TRUE(IsSoundFit(sheet, piece, false, fixed));
  EXPECT_TRUE(fixed.locations.empty());
  EXPECT_EQ(fixed.unplaced.size(), 1u);
  const FitResult turned = Fit(sheet, piece, true);
  EXPECT_TRUE(IsSoundFit(sheet, piece, true, turned));
  ASSERT_EQ(turned.locations.size(), 1u);
  EXPECT_EQ(turned.locations[0].Width, 30);
  // Turned, the piece covers the whole sheet, 300 of 300 units, so the quotient is exactly 1.
  EXPECT_EQ(turned.utilisation, 1.0);
}

TEST(SolveRectFit, FillsExactGridsAndMixedRows) {
  struct Row {
    const char* name;
    std::vector<SSheetInfo> sheets;
    std::vector<SWorkpieceInfo> pieces;
    bool rotate;
  };
  // In each row the pieces' total area equals the sheet's, so utilisation 1 asks for a layout
  // without any waste. For the grid needing turns, 50 x 60 splits into a column 30 wide with three
  // turned pieces, each 20 high, and a column 20 wide with two upright ones, each 30 high.
  const std::vector<Row> rows = {
      {"grid", {{1, 300, 200, 1}}, {{60, 20, 50, 1, 1}}, false},
      {"grid needing turns", {{1, 50, 60, 1}}, {{5, 20, 30, 1, 1}}, true},
      {"two kinds in rows", {{1, 100, 100, 1}}, {{10, 100, 5, 1, 1}, {20, 10, 25, 1, 2}}, false},
      {"big and small",
       {{1, 100, 100, 1}},
       {{1, 60, 60, 1, 1}, {1, 100, 40, 1, 2}, {6, 20, 20, 1, 3}},
       true},
      {"one by one", {{1, 32767, 32767, 1}}, {{1, 32767, 32767, 1, 1}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const FitResult r = Fit(row.sheets, row.pieces, row.rotate);
    EXPECT_TRUE(IsSoundFit(row.sheets, row.pieces, row.rotate, r));
    EXPECT_TRUE(r.unplaced.empty());
    EXPECT_EQ(r.utilisation, 1.0);
  }
}

TEST(SolveRectFit, ThousandsOfCopiesGoDownInBlocks) {
  // 32767 copies of 3 x 2 on a 600 x 400 sheet (room for 40000) and a second type in the rest.
  const std::vector<SSheetInfo> sheet{{1, 600, 400, 1}};
  const std::vector<SWorkpieceInfo> pieces{{32767, 3, 2, 1, 1}, {20000, 2, 2, 1, 2}};
  const FitResult r = Fit(sheet, pieces, true);
  ASSERT_TRUE(IsSoundFit(sheet, pieces, true, r));
  // This bound is the looser one. With all 32767 pieces of 3 x 2 down, 196,602 of 240,000 units
  // are covered, and a utilisation above 0.99 then needs at least 10,250 pieces of 2 x 2.
  EXPECT_GE(r.placed, 32767 + 6000);
  EXPECT_GT(r.utilisation, 0.99);
}

TEST(SolveRectFit, OverflowGoesToFurtherSheetCopies) {
  const std::vector<SSheetInfo> sheets{{2, 100, 100, 1}, {1, 10, 10, 1}, {3, 200, 100, 1}};
  // 4 per 100 x 100 sheet, 8 per 200 x 100 sheet, none on the 10 x 10 one.
  const std::vector<SWorkpieceInfo> pieces{{17, 50, 50, 1, 1}};
  const FitResult r = Fit(sheets, pieces, false);
  ASSERT_TRUE(IsSoundFit(sheets, pieces, false, r));
  EXPECT_TRUE(r.unplaced.empty());
  // Two copies of 100 x 100 take 4 each and the first of 200 x 100 takes 8, which leaves one piece
  // for the second. The 10 x 10 sheet and the third large copy hold nothing and must not be
  // reported.
  ASSERT_EQ(r.used.size(), 2u);
  EXPECT_EQ(r.used[0].Count, 2);
  EXPECT_EQ(r.used[1].Count, 2);
  EXPECT_EQ(r.used[1].Width, 200);
  EXPECT_DOUBLE_EQ(r.utilisation, 17.0 * 2500.0 / (2 * 10000.0 + 2 * 20000.0));
}

TEST(SolveRectFit, SheetNumbersStopAtTheirLimit) {
  // 98301 copies of 1 x 1 and 65536 sheet copies of 1 x 1 in two records: the last sheet number
  // a location can carry is 65535.
  const std::vector<SSheetInfo> sheets{{65535, 1, 1, 1}, {65535, 1, 1, 1}};
  const std::vector<SWorkpieceInfo> pieces{
      {32767, 1, 1, 1, 1}, {32767, 1, 1, 1, 2}, {32767, 1, 1, 1, 3}};
  const FitResult r = Fit(sheets, pieces, false);
  ASSERT_TRUE(IsSoundFit(sheets, pieces, false, r));
  EXPECT_EQ(r.placed, 65536);
  EXPECT_EQ(r.left, 98301 - 65536);
  ASSERT_EQ(r.used.size(), 2u);
  // The first record uses up its 65535 copies, numbers 0 to 65534, so the second gives just one,
  // number 65535. The other 32765 pieces stay unplaced although sheet copies remain.
  EXPECT_EQ(r.used[1].Count, 1);
  EXPECT_EQ(r.locations.back().Sheet, 65535);
  EXPECT_EQ(r.utilisation, 1.0);
}

TEST(FreeSpace, KeepsOnlyMaximalRectanglesOutsideTheOccupied) {
  Random rnd(7);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    constexpr std::int32_t kSide = 40;
    rectfit::FreeSpace space(kSide, kSide);
    std::vector<bool> taken(kSide * kSide, false);
    for (int step = 0; step < 12; ++step) {
      // The corner is drawn first so that the size can be limited to what is left: at x 35 the
      // width is 1 to 5. Initialisers in braces are evaluated left to right, so the draws come in
      // the same order with any compiler.
      const rectfit::Rect r{rnd.In(0, kSide - 1), rnd.In(0, kSide - 1), 0, 0};
      const rectfit::Rect sized{r.x, r.y, rnd.In(1, kSide - r.x), rnd.In(1, kSide - r.y)};
      // Rectangles may overlap ones occupied earlier; the grid is then simply painted again.
      space.Occupy(sized);
      for (std::int32_t y = sized.y; y < sized.y + sized.h; ++y) {
        for (std::int32_t x = sized.x; x < sized.x + sized.w; ++x)
          taken[static_cast<std::size_t>(y * kSide + x)] = true;
      }
    }
    // The free rectangles cover exactly the free cells, and none lies inside another.
    std::vector<bool> covered(kSide * kSide, false);
    const auto& free = space.Free();
    for (std::size_t i = 0; i < free.size(); ++i) {
      const rectfit::Rect& f = free[i];
      for (std::int32_t y = f.y; y < f.y + f.h; ++y) {
        for (std::int32_t x = f.x; x < f.x + f.w; ++x) {
          ASSERT_FALSE(taken[static_cast<std::size_t>(y * kSide + x)]);
          covered[static_cast<std::size_t>(y * kSide + x)] = true;
        }
      }
      for (std::size_t j = 0; j < free.size(); ++j) {
        const rectfit::Rect& g = free[j];
        // Equal rectangles count as inside each other, so a duplicate in the list fails here as
        // well.
        const bool inside =
            f.x >= g.x && f.y >= g.y && f.x + f.w <= g.x + g.w && f.y + f.h <= g.y + g.h;
        EXPECT_FALSE(i != j && inside);
      }
    }
    // The other direction: the loop above showed that no free rectangle touches a taken cell, and
    // this shows that no free cell was lost. When the sheet is full, the list may be empty.
    for (std::size_t k = 0; k < covered.size(); ++k) EXPECT_EQ(covered[k], !taken[k]);
  }
}

}  // namespace

namespace {

TEST(FreeSpace, LongListIsCutBackWithoutOverlap) {
  // Scattered small obstacles on a large sheet make many maximal rectangles; the list is cut back
  // to its largest ones, and what stays must still be free.
  Random rnd(11);
  constexpr std::int32_t kSide = 4000;
  rectfit::FreeSpace space(kSide, kSide);
  std::vector<rectfit::Rect> taken;
  std::size_t longest = 0;
  for (int step = 0; step < 600; ++step) {
    // Corners go up to 3980 and sizes up to 20, so each obstacle ends within the sheet.
    const rectfit::Rect r{rnd.In(0, kSide - 20), rnd.In(0, kSide - 20), rnd.In(1, 20),
                          rnd.In(1, 20)};
    space.Occupy(r);
    taken.push_back(r);
    // Measured after each step, because the list can be shorter again by the end.
    longest = std::max(longest, space.Free().size());
  }
  // The lower bound proves that the list really grew long, without which the cutting back would go
  // untested; the upper bound holds it to its limit after every step.
  EXPECT_GT(longest, 1024u);
  EXPECT_LE(longest, 1536u);
  // Once the list is cut back it need not cover all the free space, so unlike the small grid test
  // this one asks only that each remaining rectangle lies on the sheet and overlaps no obstacle.
  // Shared edges are allowed.
  for (const rectfit::Rect& f : space.Free()) {
    ASSERT_TRUE(f.x >= 0 && f.y >= 0 && f.w > 0 && f.h > 0 && f.x + f.w <= kSide &&
                f.y + f.h <= kSide);
    for (const rectfit::Rect& t : taken) {
      ASSERT_FALSE(f.x < t.x + t.w && t.x < f.x + f.w && f.y < t.y + t.h && t.y < f.y + f.h);
    }
  }
}

}  // namespace

namespace {

// Of the strategies that place the most area, the packing kept is the one whose extent (the box
// from the sheet's corner that holds every block) is smallest: the same pieces kept together leave
// the rest of the sheet in one piece for the raster fill. The refinement may place more, never
// spread the same area further.
TEST(PackSheet, TiesInPlacedAreaGoToTheSmallerExtent) {
  Random rnd(23);
  int ties_with_other_extents = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::int32_t w = rnd.In(60, 400);
    const std::int32_t h = rnd.In(60, 400);
    std::vector<rectfit::PieceType> types;
    const int kinds = rnd.In(1, 3);
    for (int k = 0; k < kinds; ++k) {
      types.push_back(rectfit::PieceType{rnd.In(5, 60), rnd.In(5, 60), rnd.In(1, 6)});
    }
    const bool turn = rnd.In(0, 1) == 1;
    // Starting at -1 makes the first strategy set all three values, even if it places nothing.
    std::int64_t most_area = -1;
    std::int64_t least_extent = 0;
    std::int64_t most_extent = 0;
    for (const rectfit::Strategy& s : rectfit::StrategiesFor(types)) {
      const rectfit::Packing p = rectfit::PackWithStrategy(w, h, types, turn, s);
      ASSERT_FALSE(p.failed);
      if (p.placed_area > most_area) {
        // A larger area starts the extents afresh, since those of weaker packings no longer count.
        // Areas 500, 800, 800 with extents 900, 1200, 1000 end with least 1000 and most 1200.
        most_area = p.placed_area;
        least_extent = most_extent = p.extent_area;
      } else if (p.placed_area == most_area) {
        least_extent = std::min(least_extent, p.extent_area);
        most_extent = std::max(most_extent, p.extent_area);
      }
    }
    // Only such rounds test the tie rule: when all the best strategies have the same extent, any
    // choice among them would pass.
    if (most_extent != least_extent) ++ties_with_other_extents;
    const rectfit::Packing best = rectfit::PackSheet(w, h, types, turn);
    ASSERT_GE(best.placed_area, most_area);
    // If the kept packing places more than any single strategy did, its extent may be larger, so
    // the extents are compared only for equal areas.
    if (best.placed_area == most_area) {
      EXPECT_LE(best.extent_area, least_extent);
    }
  }
  EXPECT_GT(ties_with_other_extents, 5) << "the cases hardly test the tie";
}

}  // namespace
