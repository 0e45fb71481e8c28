/*
 * Checks Segment and SegmentContour: how a segment is stored and measured, the extents of arcs,
 * and what a contour does with its list. That covers bounds, the copy sorted by x, shifting,
 * alignment to the axes, recognising an upright rectangle and moving the start of circles. The
 * bounds and the sorted copy are separate state beside the segments, and the tests pin down which
 * calls keep them in step and which leave them behind. Two helpers build the lines and turned
 * rectangles that the contour tests use.
 */
#include "contour/segment_contour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "contour/tolerances.h"

namespace {

constexpr double kDegree = kPi / 180.0;

Segment Line(double x, double y, double dx, double dy) {
  return Segment(x, y, ElementDelta{dx, dy, 0, 0, 0}, 0, 0);
}

// A w x h rectangle from the origin turned counter-clockwise by angle.
SegmentContour TurnedRectangle(double w, double h, double angle) {
  // Each side starts where the one before ended, so the turned outline still closes. The result
  // holds five entries: four sides and the separator behind them.
  SegmentContour c;
  const double c0 = std::cos(angle);
  const double s0 = std::sin(angle);
  const double sides[4][2] = {{w, 0}, {0, h}, {-w, 0}, {0, -h}};
  double x = 0, y = 0;
  for (const auto& s : sides) {
    const double dx = s[0] * c0 - s[1] * s0;
    const double dy = s[0] * s0 + s[1] * c0;
    c.Segments.push_back(Line(x, y, dx, dy));
    x += dx;
    y += dy;
  }
  c.AddSeparator();
  return c;
}

TEST(Segment, RecordLayoutAndConstruction) {
  // The fields are read back from raw bytes, so the test fixes their offsets: chord from 16,
  // centre offset from 32, type at 48, kor at 72. Moving a field breaks it even if the code still
  // compiles.
  const Segment s(1, 2, ElementDelta{3, 5e-11, -4e-11, 6, -1}, -1, 2);
  unsigned char bytes[kSegmentBytes];
  std::memcpy(bytes, &s, sizeof bytes);
  double v = 0;
  std::memcpy(&v, bytes + 16, 8);
  EXPECT_EQ(v, 3.0);
  std::memcpy(&v, bytes + 24, 8);
  EXPECT_EQ(v, 0.0) << "tiny components are stored as 0";
  std::memcpy(&v, bytes + 32, 8);
  EXPECT_EQ(v, 0.0);
  std::memcpy(&v, bytes + 48, 8);
  EXPECT_EQ(v, -1.0);
  std::int32_t kor = 0;
  std::memcpy(&kor, bytes + 72, 4);
  EXPECT_EQ(kor, -1);
  // These bytes must be zero as well after construction, not left with whatever the memory held.
  for (std::size_t i = 92; i < 96; ++i) EXPECT_EQ(bytes[i], 0);
  for (std::size_t i = 128; i < 136; ++i) EXPECT_EQ(bytes[i], 0);

  // Becoming a separator wipes position and kor. A name is there only after MakeNamedSeparator; an
  // ordinary segment answers with an empty one.
  Segment sep = s;
  sep.MakeSeparator();
  EXPECT_TRUE(sep.IsSeparator());
  EXPECT_FALSE(sep.IsNamedSeparator());
  EXPECT_EQ(sep.x, 0.0);
  EXPECT_EQ(sep.kor, 0);
  sep.MakeNamedSeparator("PLATE-12");
  EXPECT_TRUE(sep.IsNamedSeparator());
  EXPECT_EQ(sep.SeparatorName(), "PLATE-12");
  EXPECT_EQ(s.SeparatorName(), "");
}

TEST(Segment, PredicatesAndMeasures) {
  const Segment line = Line(0, 0, 3, 4);
  // A half circle of radius 1: the chord is 2 long with the centre in its middle, so the length is
  // pi.
  const Segment arc(0, 0, ElementDelta{2, 0, 1, 0, 1}, 0, 0);
  Segment sep;
  sep.MakeSeparator();
  EXPECT_TRUE(line.IsLine() && line.IsLineOrArc() && !line.IsArc());
  EXPECT_TRUE(arc.IsArc() && arc.IsLineOrArc());
  EXPECT_TRUE(Segment::BothSeparators(sep, sep));
  EXPECT_FALSE(Segment::BothSeparators(sep, line));
  EXPECT_EQ(line.Length(), 5.0);
  EXPECT_NEAR(arc.Length(), kPi, 1e-12);
  EXPECT_EQ(arc.ArcRadius(), 1.0);
  EXPECT_EQ(ArcRadius(line), 0.0);
  // The longer chord sorts first, here 5 before 2.
  EXPECT_TRUE(CompareSegmentsByChord(line, arc));
  // Differences of 1e-6 pass as the same geometry, 2e-5 does not. The direction counts too: arcs
  // with equal ends but types 1 and -1 differ.
  EXPECT_TRUE(Segment::SameGeometry(line, Line(1e-6, 0, 3, 4 + 1e-6)));
  EXPECT_FALSE(Segment::SameGeometry(line, Line(2e-5, 0, 3, 4)));
  EXPECT_FALSE(Segment::SameGeometry(arc, Segment(0, 0, ElementDelta{2, 0, 1, 0, -1}, 0, 0)));
  EXPECT_EQ(SafeRatio(1, 0), 1e30);
  EXPECT_EQ(SafeRatio(0, 0), 0.0);
  EXPECT_EQ(SafeRatio(3, 2), 1.5);
}

TEST(ArcExtents, FullCircleAndQuarterArc) {
  const double r = 2;
  double lx, ly, hx, hy;
  // Extents are relative to the arc's start. With the centre 2 to the right, the full circle spans
  // 0 to 4 in x and -2 to 2 in y.
  ElementDelta{0, 0, r, 0, 1}.ArcExtents(lx, ly, hx, hy);
  EXPECT_EQ(lx, 0.0);
  EXPECT_EQ(hx, 2 * r);
  EXPECT_EQ(ly, -r);
  EXPECT_EQ(hy, r);

  // From (r, 0) to (0, r) about the origin: no axis direction inside the sweep.
  ElementDelta{-r, r, -r, 0, 1}.ArcExtents(lx, ly, hx, hy);
  // All four stay 0 although the arc ends at (-2, 2) from its start: the end point is not
  // included, so bounds of a whole arc have to add it.
  EXPECT_EQ(lx, 0.0);
  EXPECT_EQ(ly, 0.0);
  EXPECT_EQ(hx, 0.0);
  EXPECT_EQ(hy, 0.0);
  // The same ends clockwise: the long way round passes three axis directions.
  ElementDelta{-r, r, -r, 0, -1}.ArcExtents(lx, ly, hx, hy);
  // The long way round touches the circle's leftmost point, 4 to the left of the start, and its
  // lowest, 2 below. hy stays 0 since the end, 2 above, is again not counted.
  EXPECT_EQ(lx, -2 * r);
  EXPECT_EQ(ly, -r);
  EXPECT_EQ(hy, 0.0);

  ElementDelta{0, 0, 1e-11 - 3, 0, 1}.ArcExtentsSnapped(lx, ly, hx, hy);
  EXPECT_NEAR(lx, -6, 1e-9);
  // A direction a hair below the negative x axis snaps to exactly pi here, but not in
  // DirectionAngle. Angles are counted from 0 upwards, so straight down is 3 * pi / 2 and not -pi
  // / 2.
  EXPECT_EQ(NormalizedAngle(-1, -1e-11), kPi);
  EXPECT_NE(DirectionAngle(-1, -1e-11), kPi);
  EXPECT_DOUBLE_EQ(NormalizedAngle(0, -1), 3 * kPi / 2);
}

TEST(SegmentContour, BoundsAndTranslation) {
  SegmentContour c;
  // With nothing to measure the bounds are left inverted, minimum at 1e30 and maximum at -1e30,
  // and separators do not change that.
  c.ComputeBounds();
  EXPECT_EQ(c.xmin, 1e30);
  c.AddSeparator();
  c.AddSeparator();
  c.ComputeBounds();
  EXPECT_EQ(c.xmin, 1e30);
  EXPECT_EQ(c.ymax, -1e30);

  // The circle about (1, 0) alone sets the bounds; the positioning move at (50, 50) must not widen
  // them.
  c.Segments.insert(c.Segments.begin(), Segment(0, 0, ElementDelta{0, 0, 1, 0, -1}, 0, 0));
  c.Segments.push_back(Segment(50, 50, ElementDelta{1, 1, 0, 0, kPositioningMoveType}, 0, 0));
  c.ComputeBounds();
  EXPECT_EQ(c.xmin, 0.0);
  EXPECT_EQ(c.xmax, 2.0);
  EXPECT_EQ(c.ymin, -1.0);
  EXPECT_EQ(c.ymax, 1.0);

  c.RebuildSortedCopy();
  ASSERT_EQ(c.SortedCopy.size(), 2u) << "separators dropped, positioning moves kept";
  // Shifts segments, sorted copy and bounds together but passes over separators.
  c.Translate(10, 5);
  EXPECT_EQ(c.Segments[0].x, 10.0);
  EXPECT_EQ(c.Segments[1].x, 0.0) << "separators stay";
  EXPECT_EQ(c.SortedCopy[0].x1, 10.0);
  EXPECT_EQ(c.SortedCopy[0].x2, 12.0);
  EXPECT_EQ(c.xmin, 10.0);
  EXPECT_EQ(c.ymax, 6.0);
  // Unlike Translate, this moves separators too and does not update x1 and x2 of the sorted copy,
  // so code that relies on those extents has to rebuild it.
  EXPECT_EQ(c.TranslateAll(1, 0), 11.0);
  EXPECT_EQ(c.Segments[1].x, 1.0);
  EXPECT_EQ(c.SortedCopy[0].x1, 10.0) << "x extents are left behind";

  // A line away from the origin: its start and end give each bound a value of its own.
  SegmentContour line;
  line.Segments.push_back(Line(100, 200, 10, 30));
  line.ComputeBounds();
  EXPECT_EQ(line.xmin, 100.0);
  EXPECT_EQ(line.ymin, 200.0);
  EXPECT_EQ(line.xmax, 110.0);
  EXPECT_EQ(line.ymax, 230.0);

  SegmentContour copy;
  copy.Assign(c);
  // Assigning a contour to itself must not lose its segments.
  copy.Assign(copy);
  EXPECT_EQ(copy.Segments.size(), c.Segments.size());
  // Clear removes the segments but not the bounds: xmin is still the 11 copied from c.
  copy.Clear();
  EXPECT_TRUE(copy.Segments.empty());
  EXPECT_EQ(copy.xmin, 11.0);
}

TEST(SegmentContour, SortedCopyOrdersByLeftmostX) {
  SegmentContour c;
  // Order follows the leftmost point, not the start: the line from 9 back to 8 has x1 = 8, and the
  // arc starting at 4 goes first with x1 = 3.
  c.Segments.push_back(Line(5, 0, 3, 0));
  c.Segments.push_back(Line(9, 0, -1, 0));
  c.AddSeparator();
  // A counter-clockwise half arc from (4, 1) over the left to (4, -1): bulges to x = 3.
  c.Segments.push_back(Segment(4, 1, ElementDelta{0, -2, 0, -1, 1}, 0, 0));
  c.AddSeparator();
  c.RebuildSortedCopy();
  ASSERT_EQ(c.SortedCopy.size(), 3u);
  EXPECT_EQ(c.SortedCopy[0].x1, 3.0);
  EXPECT_EQ(c.SortedCopy[0].x2, 4.0);
  EXPECT_EQ(c.SortedCopy[1].x1, 5.0);
  EXPECT_EQ(c.SortedCopy[2].x1, 8.0);
  EXPECT_EQ(c.SortedCopy[2].x2, 9.0);
}

TEST(SegmentContour, AutoAlignAngle) {
  // The result is the turn that lays the long side on an axis, and it is never positive here. A
  // side at 0.5 degrees is turned by -0.5, one at -0.5 by -89.5 onto the vertical, and 10 degrees
  // is too far off, giving 0.
  const struct {
    double turn;
    double expected;
  } cases[] = {{0.5 * kDegree, -0.5 * kDegree},
               {89.5 * kDegree, -89.5 * kDegree},
               {10 * kDegree, 0.0},
               {0.0, 0.0},
               {-0.5 * kDegree, -89.5 * kDegree}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.turn);
    SegmentContour rect = TurnedRectangle(100, 50, c.turn);
    EXPECT_NEAR(rect.AutoAlignAngle(), c.expected, 1e-9);
    // The call also rearranges the contour's own segments, so their order cannot be relied on
    // afterwards.
    EXPECT_NEAR(std::hypot(rect.Segments[0].w.dx, rect.Segments[0].w.dy), 100, 1e-9)
        << "reordered longest first";
  }
  // Lines of their own slants: the longest line within a degree of an axis decides, not a
  // longer slanted line, an arc, a shorter line or one of 10 or less.
  {
    auto slanted = [](double length, double degrees, int type) {
      const double dx = length * std::cos(degrees * kDegree);
      const double dy = length * std::sin(degrees * kDegree);
      // An arc is a half circle over its chord.
      const double half = type == 0 ? 0.0 : 0.5;
      return Segment(0, 0, ElementDelta{dx, dy, dx * half, dy * half, static_cast<double>(type)}, 0,
                     0);
    };
    SegmentContour mixed;
    // The 200 is out by its 10 degrees and the 150 by being an arc, which leaves the 100 at 0.5
    // degrees to decide.
    mixed.Segments = {slanted(60, 0.3, 0),  slanted(8, 0.1, 0),  slanted(100, 0.5, 0),
                      slanted(150, 0.2, 1), slanted(200, 10, 0), slanted(30, 89.8, 0)};
    EXPECT_NEAR(mixed.AutoAlignAngle(), -0.5 * kDegree, 1e-9);
  }
  SegmentContour small = TurnedRectangle(10, 5, 0.2 * kDegree);
  EXPECT_EQ(small.AutoAlignAngle(), 0.0);
  SegmentContour empty;
  EXPECT_EQ(empty.AutoAlignAngle(), 0.0);
}

TEST(SegmentContour, IsAxisRectangle) {
  SegmentContour rect = TurnedRectangle(100, 50, 0);
  EXPECT_TRUE(rect.IsAxisRectangle());
  // The closing separator is optional: four sides alone pass too, but a second separator makes six
  // entries and fails.
  rect.Segments.pop_back();
  EXPECT_TRUE(rect.IsAxisRectangle());

  SegmentContour parallelogram;
  // This outline closes and has four sides, so only its slanted ones can rule it out.
  parallelogram.Segments = {Line(0, 0, 10, 0), Line(10, 0, 2, 5), Line(12, 5, -10, 0),
                            Line(2, 5, -2, -5)};
  EXPECT_FALSE(parallelogram.IsAxisRectangle());
  SegmentContour six = TurnedRectangle(100, 50, 0);
  six.AddSeparator();
  EXPECT_FALSE(six.IsAxisRectangle());
  EXPECT_FALSE(SegmentContour{}.IsAxisRectangle());
}

TEST(SegmentContour, StartCirclesAtTop) {
  SegmentContour c;
  // The centre (3, 4) is 5 from the start, so the top is (3, 9) with the centre 5 below it. The
  // second arc has a chord of 1 and must stay, as moving its start would change its shape.
  c.Segments.push_back(Segment(0, 0, ElementDelta{0, 0, 3, 4, -1}, 0, 0));
  c.Segments.push_back(Segment(0, 0, ElementDelta{1, 0, 3, 4, 1}, 0, 0));
  c.StartCirclesAtTop();
  EXPECT_EQ(c.Segments[0].x, 3.0);
  EXPECT_EQ(c.Segments[0].y, 9.0);
  EXPECT_EQ(c.Segments[0].w.cx, 0.0);
  EXPECT_EQ(c.Segments[0].w.cy, -5.0);
  EXPECT_EQ(c.Segments[1].x, 0.0) << "not a full circle";
}

}  // namespace
