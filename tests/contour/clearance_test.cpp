#include "contour/clearance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "contour/segment_contour.h"
#include "contour/vykres_set.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"

namespace {

using fixtures::Path;

// The contours as segment records, each closed by a separator, with current bounds.
SegmentContour ContourOf(const std::vector<Path>& paths) {
  SegmentContour c;
  for (const Path& p : paths) {
    double x = p.x;
    double y = p.y;
    for (const fixtures::PathStep& s : p.steps) {
      c.Segments.emplace_back(
          x, y, ElementDelta{s.dx, s.dy, s.cx, s.cy, static_cast<double>(s.type)}, p.side, 0);
      x += s.dx;
      y += s.dy;
    }
    c.AddSeparator();
  }
  c.ComputeBounds();
  return c;
}

// One open line as a contour.
SegmentContour LineContour(double x0, double y0, double x1, double y1) {
  return ContourOf({Path{x0, y0, {{0, x1 - x0, y1 - y0}}}});
}

bool SameBytes(const std::vector<Segment>& a, const std::vector<Segment>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Segment)) == 0);
}

struct ClearanceCase {
  const char* name;
  SegmentContour first;
  SegmentContour second;
  double clearance;
  bool keeps;
};

void RunCases(const std::vector<ClearanceCase>& cases) {
  for (const ClearanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ContoursKeepClearance(c.first, c.second, c.clearance), c.keeps);
  }
}

TEST(ContoursKeepClearance, SquaresFiveApart) {
  const SegmentContour left = ContourOf({fixtures::Rectangle(0, 0, 1, 1)});
  const SegmentContour right = ContourOf({fixtures::Rectangle(6, 0, 1, 1)});
  const SegmentContour above = ContourOf({fixtures::Rectangle(0, 6, 1, 1)});
  const SegmentContour shifted = ContourOf({fixtures::Rectangle(6, 0.5, 1, 1)});
  RunCases({
      {"side by side, 4.9", left, right, 4.9, true},
      {"side by side, 5.1", left, right, 5.1, false},
      {"swapped, 4.9", right, left, 4.9, true},
      {"swapped, 5.1", right, left, 5.1, false},
      {"one above the other, 4.9", left, above, 4.9, true},
      {"one above the other, 5.1", above, left, 5.1, false},
      {"half a side higher, 5.1", left, shifted, 5.1, false},
      {"far apart, 5.1", left, ContourOf({fixtures::Rectangle(60, 60, 1, 1)}), 5.1, true},
  });
}

TEST(ContoursKeepClearance, CornerWithinClearanceIsReported) {
  // Nearest points are the corners (1, 1) and (1.5, 1.5), 0.7071 apart; no sides face each other.
  const SegmentContour a = ContourOf({fixtures::Rectangle(0, 0, 1, 1)});
  const SegmentContour b = ContourOf({fixtures::Rectangle(1.5, 1.5, 1, 1)});
  RunCases({
      {"corner gap 0.707, clearance 0.70", a, b, 0.70, true},
      {"corner gap 0.707, clearance 0.72", a, b, 0.72, false},
      {"swapped, clearance 0.72", b, a, 0.72, false},
  });
}

TEST(ContoursKeepClearance, ArcsAgainstLinesAndArcs) {
  // A circle of radius 5 about the origin; a line 3 beyond its right side; a circle of radius 3
  // whose nearest point lies 4 beyond it; a half arc bulging toward the line.
  const SegmentContour circle = ContourOf({fixtures::Circle(0, 0, 5)});
  const SegmentContour line = LineContour(8, -10, 8, 10);
  const SegmentContour small = ContourOf({fixtures::Circle(12, 0, 3)});
  const SegmentContour half = ContourOf({Path{0, -5, {{1, 0, 10, 0, 5}}}});
  const SegmentContour clockwise = ContourOf({fixtures::CircleClockwise(0, 0, 5)});
  RunCases({
      {"circle against line, 2.9", circle, line, 2.9, true},
      {"circle against line, 3.1", circle, line, 3.1, false},
      {"line against circle, 2.9", line, circle, 2.9, true},
      {"line against circle, 3.1", line, circle, 3.1, false},
      {"circle against circle, 3.9", circle, small, 3.9, true},
      {"circle against circle, 4.1", circle, small, 4.1, false},
      {"swapped circles, 4.1", small, circle, 4.1, false},
      {"clockwise circle against line, 3.1", clockwise, line, 3.1, false},
      {"half arc toward line, 2.9", half, line, 2.9, true},
      {"half arc toward line, 3.1", half, line, 3.1, false},
      {"line against half arc, 3.1", line, half, 3.1, false},
      // The half arc bulging away from the line keeps 8 from it.
      {"half arc away from line, 7.9", ContourOf({Path{0, 5, {{1, 0, -10, 0, -5}}}}), line, 7.9,
       true},
  });
}

TEST(ContoursKeepClearance, LeftwardLineOfSecondIsNotFilteredAway) {
  // The line starts and ends far outside the square's box but runs through it from right to
  // left: the filter must look at its extent, not at its start alone. (With a band wider than
  // half the square, the square would lie wholly inside it and pass unseen.)
  const SegmentContour square = ContourOf({fixtures::Rectangle(0, 0, 1, 1)});
  EXPECT_FALSE(ContoursKeepClearance(square, LineContour(50, 0.5, -50, 0.5), 0.3));
  EXPECT_FALSE(ContoursKeepClearance(square, LineContour(0.5, 50, 0.5, -50), 0.3));
  EXPECT_TRUE(ContoursKeepClearance(square, LineContour(50, 0.5, -50, 0.5), 1.0));
  // The same line moved 2 away passes.
  EXPECT_TRUE(ContoursKeepClearance(square, LineContour(50, 3, -50, 3), 0.3));
}

TEST(ContoursKeepClearance, SegmentInsideBandOfSecondIsNotSeen) {
  // A short segment of the first contour lies 1 above a long segment of the second, inside the
  // second's band of 2 and touching none of its pieces: the test looks for band crossings
  // only, so this pair passes. Seen from the other side, the short segment's end circles cross
  // the long one.
  const SegmentContour short_line = LineContour(4, 1, 6, 1);
  const SegmentContour long_line = LineContour(0, 0, 10, 0);
  EXPECT_TRUE(ContoursKeepClearance(short_line, long_line, 2.0));
  EXPECT_FALSE(ContoursKeepClearance(long_line, short_line, 2.0));
}

TEST(ContoursKeepClearance, SkipMarkedRecordsTakeNoPartAndInputsStayUnchanged) {
  SegmentContour a = ContourOf({fixtures::Rectangle(0, 0, 1, 1)});
  SegmentContour b =
      ContourOf({fixtures::Rectangle(1.5, 0, 1, 1), fixtures::Rectangle(40, 0, 1, 1)});
  // A stray line right next to the square that is already set aside.
  Segment stray(1.2, 0, ElementDelta{0, 1, 0, 0, 0}, 0, 0);
  stray.Blok = Segment::kSkipMark;
  b.Segments.insert(b.Segments.begin(), stray);
  b.ComputeBounds();
  b.RebuildSortedCopy();
  a.RebuildSortedCopy();
  const SegmentContour a_before = a;
  const SegmentContour b_before = b;

  EXPECT_TRUE(ContoursKeepClearance(a, b, 0.4));
  EXPECT_FALSE(ContoursKeepClearance(a, b, 0.6));
  EXPECT_FALSE(ContoursKeepClearance(b, a, 0.6));

  EXPECT_TRUE(SameBytes(a.Segments, a_before.Segments));
  EXPECT_TRUE(SameBytes(b.Segments, b_before.Segments));
  EXPECT_TRUE(SameBytes(a.SortedCopy, a_before.SortedCopy));
  EXPECT_TRUE(SameBytes(b.SortedCopy, b_before.SortedCopy));
  EXPECT_EQ(b.xmin, b_before.xmin);
  EXPECT_EQ(b.xmax, b_before.xmax);
  EXPECT_EQ(a.ymax, a_before.ymax);
}

TEST(ContoursKeepClearance, EmptyContoursKeepAnyClearance) {
  const SegmentContour square = ContourOf({fixtures::Rectangle(0, 0, 1, 1)});
  SegmentContour empty;
  empty.ComputeBounds();
  SegmentContour separators;
  separators.AddSeparator();
  separators.AddSeparator();
  separators.ComputeBounds();
  EXPECT_TRUE(ContoursKeepClearance(square, empty, 10.0));
  EXPECT_TRUE(ContoursKeepClearance(empty, square, 10.0));
  EXPECT_TRUE(ContoursKeepClearance(square, separators, 10.0));
  // Lines only, all far outside the reach: filtered away.
  EXPECT_TRUE(ContoursKeepClearance(square, LineContour(100, 100, 110, 100), 10.0));
}

TEST(SegmentMakeRightward, TurnsLeftwardSegmentsAround) {
  struct Case {
    const char* name;
    Segment before;
  };
  const Case cases[] = {
      {"line", Segment(5, 1, ElementDelta{-3, 2, 0, 0, 0}, 1, 0)},
      {"counter-clockwise arc", Segment(2, 0, ElementDelta{-4, 0, -2, 0, 1}, 0, 0)},
      {"clockwise quarter", Segment(1, 0, ElementDelta{-1, 1, -1, 0, -1}, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Segment s = c.before;
    s.MakeRightward();
    EXPECT_GT(s.w.dx, 0.0);
    // The same two end points, exchanged.
    EXPECT_DOUBLE_EQ(s.x, c.before.x + c.before.w.dx);
    EXPECT_DOUBLE_EQ(s.y, c.before.y + c.before.w.dy);
    EXPECT_DOUBLE_EQ(s.x + s.w.dx, c.before.x);
    EXPECT_DOUBLE_EQ(s.y + s.w.dy, c.before.y);
    if (c.before.IsArc()) {
      // The same centre, travelled the other way.
      EXPECT_DOUBLE_EQ(s.x + s.w.cx, c.before.x + c.before.w.cx);
      EXPECT_DOUBLE_EQ(s.y + s.w.cy, c.before.y + c.before.w.cy);
      EXPECT_EQ(s.w.type, -c.before.w.type);
    }
  }
  Segment rightward(0, 0, ElementDelta{0, -3, 0, 0, 0}, 0, 0);
  const Segment copy = rightward;
  rightward.MakeRightward();
  EXPECT_EQ(std::memcmp(&rightward, &copy, sizeof copy), 0);
}

// ---- Plan check ----

VykresSet PlanOf(const std::vector<Path>& parts) {
  std::vector<std::vector<std::uint8_t>> streams;
  for (const Path& p : parts) streams.push_back(fixtures::StreamOfPaths({p}));
  return fixtures::SetOfStreams(streams);
}

struct PlanResult {
  bool ok = false;
  VykresSet too_close;
  VykresSet edge;
  double gap = -1.0;
  double edge_distance = -1.0;
};

PlanResult Check(VykresSet& plan, double spacing, double edge_distance, double w = 1000,
                 double h = 1000) {
  PlanResult r;
  r.ok = CheckPlanClearances(plan, r.too_close, r.edge, spacing, edge_distance, r.gap,
                             r.edge_distance, w, h);
  return r;
}

TEST(CheckPlanClearances, MeasuresGapBetweenIdenticalSquares) {
  VykresSet plan =
      PlanOf({fixtures::Rectangle(100, 100, 10, 10), fixtures::Rectangle(122.34, 100, 10, 10)});
  const PlanResult r = Check(plan, 20, 5);
  EXPECT_FALSE(r.ok);
  EXPECT_NEAR(r.gap, 12.35, 1e-9);
  EXPECT_EQ(r.too_close.Count(), 2u);
  EXPECT_EQ(r.edge.Count(), 0u);
  EXPECT_DOUBLE_EQ(r.edge_distance, 100.0);
  // The plan's drawings got their boxes.
  EXPECT_DOUBLE_EQ(plan.Drawings.back().xsv, 122.34);

  // A differently drawn second square (started at another corner) gives the same gap.
  VykresSet other = PlanOf(
      {fixtures::Rectangle(100, 100, 10, 10), fixtures::RectangleClockwise(122.34, 100, 10, 10)});
  EXPECT_NEAR(Check(other, 20, 5).gap, 12.35, 1e-9);
}

TEST(CheckPlanClearances, GapsBeyondSpacingAndFarPlans) {
  VykresSet close = PlanOf({fixtures::Rectangle(100, 100, 10, 10), fixtures::Circle(130, 105, 5)});
  const PlanResult r = Check(close, 10, 5);
  EXPECT_TRUE(r.ok);
  EXPECT_NEAR(r.gap, 15.01, 1e-9);
  EXPECT_EQ(r.too_close.Count(), 0u);

  VykresSet far =
      PlanOf({fixtures::Rectangle(100, 100, 10, 10), fixtures::Rectangle(300, 100, 10, 10),
              fixtures::Rectangle(100, 500, 10, 10)});
  const PlanResult f = Check(far, 20, 5);
  EXPECT_TRUE(f.ok);
  EXPECT_EQ(f.gap, 30.0);

  VykresSet empty;
  const PlanResult e = Check(empty, 20, 5);
  EXPECT_TRUE(e.ok);
  EXPECT_EQ(e.gap, 30.0);
  EXPECT_EQ(e.edge_distance, 1e30);
}

TEST(CheckPlanClearances, EdgeSetTakesDrawingsWithinEdgeDistance) {
  const double margin = 4.0;
  const double b = 1.01 * margin;
  struct Case {
    const char* name;
    Path part;
    bool in_edge_set;
  };
  const Case cases[] = {
      {"exactly at b / 1.01 from the left", fixtures::Rectangle(margin, 500, 10, 10), false},
      {"closer on the left", fixtures::Rectangle(margin - 0.01, 500, 10, 10), true},
      {"closer at the top", fixtures::Rectangle(500, 1000 - 10 - 3.9, 10, 10), true},
      {"closer on the right", fixtures::Rectangle(1000 - 10 - 3.9, 500, 10, 10), true},
      {"well inside", fixtures::Rectangle(500, 500, 10, 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VykresSet plan = PlanOf({c.part});
    const PlanResult r = Check(plan, 20, b);
    EXPECT_EQ(r.edge.Count(), c.in_edge_set ? 1u : 0u);
    EXPECT_EQ(r.ok, !c.in_edge_set);
  }
  // A part over the border gives edge distance 0, not a negative one.
  VykresSet over = PlanOf({fixtures::Rectangle(-5, 500, 10, 10)});
  EXPECT_EQ(Check(over, 20, b).edge_distance, 0.0);
}

TEST(CheckPlanClearances, OverlappingDrawingsEndTheSearch) {
  // Overlapping parts would drive the search to negative distances; it stops at the smallest
  // step above 0 instead, and the next close pair ends the check.
  VykresSet plan =
      PlanOf({fixtures::Rectangle(100, 100, 10, 10), fixtures::Rectangle(105, 100, 10, 10)});
  const PlanResult r = Check(plan, 20, 5);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.gap, 0.0);
  EXPECT_GE(r.too_close.Count(), 1u);

  // Three in a row, 0.05 apart: the first pair records 0.05; the next pair's first failing
  // test stops the check with 0, the first square going into the set a second time.
  VykresSet row =
      PlanOf({fixtures::Rectangle(100, 100, 10, 10), fixtures::Rectangle(110.05, 100, 10, 10),
              fixtures::Rectangle(120.1, 100, 10, 10)});
  const PlanResult q = Check(row, 20, 5);
  EXPECT_FALSE(q.ok);
  EXPECT_EQ(q.gap, 0.0);
  EXPECT_EQ(q.too_close.Count(), 2u);
}

TEST(CheckPlanClearances, SmallPartBesideLargeOneIsMeasured) {
  // Every side of the small square lies within 30 of every side of the large one, so at the
  // first distances tried it sits wholly inside the bands; the plan check must still find the
  // gap of 2 (rounded up to 0.01 above).
  VykresSet plan =
      PlanOf({fixtures::Rectangle(100, 100, 10, 10), fixtures::Rectangle(112, 104, 2, 2)});
  const PlanResult r = Check(plan, 20, 5);
  EXPECT_FALSE(r.ok);
  EXPECT_NEAR(r.gap, 2.01, 1e-9);
  EXPECT_EQ(r.too_close.Count(), 2u);
  // A part inside another's outline is measured by the distance between the outlines (a part
  // may sit in a hole), here 4.
  VykresSet inside =
      PlanOf({fixtures::Rectangle(100, 100, 10, 10), fixtures::Rectangle(104, 104, 2, 2)});
  const PlanResult o = Check(inside, 20, 5);
  EXPECT_FALSE(o.ok);
  EXPECT_NEAR(o.gap, 4.01, 1e-9);
}

TEST(PlanOrders, CompareByXmin) {
  Vykres a;
  Vykres b;
  a.xsv = 1.0;
  b.xsv = 2.0;
  EXPECT_TRUE(CompareDrawingsByXmin(a, b));
  EXPECT_FALSE(CompareDrawingsByXmin(b, a));
  EXPECT_FALSE(CompareDrawingsByXmin(a, a));
  const Segment s(1, 5, ElementDelta{1, 0, 0, 0, 0}, 0, 0);
  const Segment t(2, 0, ElementDelta{1, 0, 0, 0, 0}, 0, 0);
  EXPECT_TRUE(CompareSegmentsByX(s, t));
  EXPECT_FALSE(CompareSegmentsByX(t, s));
}

}  // namespace
