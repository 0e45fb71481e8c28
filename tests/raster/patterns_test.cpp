#include "raster/patterns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "contour/element_list.h"
#include "contour/intersections.h"
#include "contour/kernel.h"
#include "contour/segment_contour.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"

namespace {

using fixtures::Path;

SegmentContour ContourOf(const std::vector<Path>& paths) {
  ElementList list = fixtures::ListOfPaths(paths);
  list.ComputeBounds(0);
  SegmentContour contour;
  ToSegmentContour(list, contour);
  return contour;
}

Path Outside(Path p) {
  p.side = 1;
  return p;
}

TEST(SegmentFromDelta, CopiesGeometryAndZeroesTheRest) {
  const Segment s = FromDelta(1.5, -2.0, ElementDelta{3, 4, 1e-12, 5, -1});
  EXPECT_EQ(s.x, 1.5);
  EXPECT_EQ(s.y, -2.0);
  EXPECT_EQ(s.w.dx, 3.0);
  EXPECT_EQ(s.w.cx, 1e-12);  // tiny components are kept
  EXPECT_EQ(s.w.type, -1.0);
  EXPECT_EQ(s.kor, 0);
  EXPECT_EQ(s.x1, 0.0);
  EXPECT_EQ(s.Blok, 0);
}

TEST(ElementListToSegmentContour, KeepsSeparatorsSortsCopyAndTakesListBox) {
  ElementList list =
      fixtures::ListOfPaths({fixtures::Rectangle(20, 0, 5, 5), fixtures::Circle(3, 3, 2)});
  list.ComputeBounds(0);
  SegmentContour contour;
  contour.Segments.resize(3);  // replaced, not appended to
  ToSegmentContour(list, contour);
  ASSERT_EQ(contour.Segments.size(), 8u);
  EXPECT_TRUE(contour.Segments[4].IsSeparator());
  EXPECT_TRUE(contour.Segments[7].IsSeparator());
  ASSERT_EQ(contour.SortedCopy.size(), 6u);
  for (std::size_t i = 1; i < contour.SortedCopy.size(); ++i) {
    EXPECT_LE(contour.SortedCopy[i - 1].x1, contour.SortedCopy[i].x1);
  }
  EXPECT_EQ(contour.SortedCopy.front().x1, 1.0);  // the circle's left end
  EXPECT_EQ(contour.xmin, list.xmin);
  EXPECT_EQ(contour.ymax, list.ymax);
}

TEST(CrossingTests, TableOfContourPairs) {
  const double s = 3.0;
  struct Case {
    const char* name;
    std::vector<Path> a;
    std::vector<Path> b;
    bool apart;      // ContoursApart
    bool shifted;    // PolygonsClearShifted, all shifts
    bool shifted_y;  // PolygonsClearShifted, y shifts only
    bool vertex;     // VertexCirclesApart
  };
  const std::vector<Case> cases = {
      // Identical circles on top of each other: concentric arcs never cross; shifted by the
      // spacing they do, and so do the vertex circles at their ends.
      {"identical circles",
       {fixtures::Circle(0, 0, 5)},
       {fixtures::Circle(0, 0, 5)},
       true,
       false,
       false,
       false},
      // Identical rectangles do: their corners meet as L corners.
      {"identical rectangles",
       {fixtures::Rectangle(0, 0, 10, 10)},
       {fixtures::Rectangle(0, 0, 10, 10)},
       false,
       false,
       false,
       false},
      {"overlapping",
       {fixtures::Rectangle(0, 0, 10, 10)},
       {fixtures::Rectangle(5, 5, 10, 10)},
       false,
       false,
       false,
       true},
      // 2 units apart along x: clear as they stand, crossing once moved by +S along x.
      {"near in x",
       {fixtures::Rectangle(0, 0, 10, 10)},
       {fixtures::Rectangle(12, 2, 10, 6)},
       true,
       false,
       true,
       false},
      {"far",
       {fixtures::Rectangle(0, 0, 10, 10)},
       {fixtures::Rectangle(30, 30, 5, 5)},
       true,
       true,
       true,
       true},
      // A corner of b 1.41 from a's corner: the vertex circle is crossed.
      {"corner near",
       {fixtures::Rectangle(0, 0, 10, 10)},
       {fixtures::Rectangle(11, 11, 9, 9)},
       true,
       true,
       true,
       false},
      // b wholly inside the vertex circle about (10, 10): nothing crosses it.
      {"inside vertex circle",
       {fixtures::Rectangle(0, 0, 10, 10)},
       {fixtures::Rectangle(10.5, 10.5, 0.5, 0.5)},
       true,
       true,
       true,
       true},
      {"circle against line",
       {fixtures::Circle(0, 0, 5)},
       {fixtures::Rectangle(4, -1, 10, 2)},
       false,
       false,
       false,
       false},
      {"circle near circle",
       {fixtures::Circle(0, 0, 5)},
       {fixtures::Circle(12, 0, 5)},
       true,
       false,
       true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SegmentContour a = ContourOf(c.a);
    const SegmentContour b = ContourOf(c.b);
    EXPECT_EQ(ContoursApart(a, b), c.apart);
    EXPECT_EQ(PolygonsClearShifted(a, b, false, false, s), c.shifted);
    EXPECT_EQ(PolygonsClearShifted(a, b, true, false, s), c.shifted_y);
    // With both shift directions left out only the unshifted position is tested.
    EXPECT_EQ(PolygonsClearShifted(a, b, true, true, s), c.apart);
    EXPECT_EQ(VertexCirclesApart(a, b, s), c.vertex);
  }
}

TEST(PolygonsClearShifted, SortedCopyFollowsTranslation) {
  const SegmentContour a = ContourOf({fixtures::Rectangle(0, 0, 10, 10)});
  SegmentContour b = ContourOf({fixtures::Rectangle(40, 2, 10, 6)});
  EXPECT_TRUE(PolygonsClearShifted(a, b, false, false, 3.0));
  b.Translate(-28.0, 0.0);  // now 2 apart
  EXPECT_TRUE(PolygonsClearShifted(a, b, true, true, 3.0));
  EXPECT_FALSE(PolygonsClearShifted(a, b, false, true, 3.0));
}

// The pair loops the crossing tests were first written as: every segment of a against the
// segments of b (for the shifted test, those of the x sweep).
bool PolygonsClearShiftedPairs(const SegmentContour& a, const SegmentContour& b, bool no_x,
                               bool no_y, double spacing) {
  const int shifts[5][2] = {{0, 0}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  const std::vector<Segment>& as = a.SortedCopy;
  const std::vector<Segment>& bs = b.SortedCopy;
  for (const auto& shift : shifts) {
    if ((no_x && shift[0] != 0) || (no_y && shift[1] != 0)) continue;
    const double sx = shift[0] * spacing;
    const double sy = shift[1] * spacing;
    std::size_t cursor = 0;
    for (const Segment& sa : as) {
      if (!sa.IsLineOrArc()) continue;
      while (cursor < bs.size() && bs[cursor].x2 + kShiftedCursorMargin < sa.x1 + sx) ++cursor;
      for (std::size_t k = cursor; k < bs.size() && !(bs[k].x1 > sa.x2 + sx); ++k) {
        if (SegmentsCross(sa, sx, sy, bs[k])) return false;
      }
    }
  }
  return true;
}

bool VertexCirclesApartPairs(const SegmentContour& a, const SegmentContour& b, double spacing) {
  const double radius = spacing - kVertexCircleShrink;
  if (!(radius > 0.0)) return true;
  const ElementDelta circle{0.0, 0.0, -radius, 0.0, 1.0};
  const auto crosses = [&](double px, double py) {
    for (const Segment& sb : b.Segments) {
      if (sb.IsLine() && ArcCrossesLine(px, py, circle, sb.x, sb.y, sb.w.dx, sb.w.dy)) return true;
      if (sb.IsArc() && ArcsCross(px, py, circle, sb.x + sb.w.cx, sb.y + sb.w.cy, sb.w)) {
        return true;
      }
    }
    return false;
  };
  for (std::size_t i = 0; i < a.Segments.size(); ++i) {
    const Segment& s = a.Segments[i];
    if (!s.IsLineOrArc()) continue;
    if (crosses(s.x, s.y)) return false;
    if (i + 1 < a.Segments.size() && a.Segments[i + 1].IsSeparator() &&
        crosses(s.x + s.w.dx, s.y + s.w.dy)) {
      return false;
    }
  }
  return true;
}

// A closed noisy outline about (x, y): count corners at radius about r, every fifth side a
// half circle bulging out or in.
SegmentContour NoisyOutline(std::mt19937& random, double x, double y, double r, int count) {
  std::uniform_real_distribution<double> noise(-0.15 * r, 0.15 * r);
  std::vector<double> px(static_cast<std::size_t>(count));
  std::vector<double> py(px.size());
  for (std::size_t i = 0; i < px.size(); ++i) {
    const double angle = kTwoPi * static_cast<double>(i) / count;
    const double radius = r + noise(random);
    px[i] = x + radius * std::cos(angle);
    py[i] = y + radius * std::sin(angle);
  }
  SegmentContour contour;
  for (std::size_t i = 0; i < px.size(); ++i) {
    const std::size_t j = (i + 1) % px.size();
    ElementDelta d{px[j] - px[i], py[j] - py[i], 0.0, 0.0, 0.0};
    if (i % 5 == 4) {
      d.cx = d.dx / 2.0;
      d.cy = d.dy / 2.0;
      d.type = i % 2 == 0 ? 1.0 : -1.0;
    }
    contour.Segments.push_back(FromDelta(px[i], py[i], d));
  }
  Segment end;
  end.MakeSeparator();
  contour.Segments.push_back(end);
  contour.RebuildSortedCopy();
  return contour;
}

TEST(CrossingTests, SameAnswersAsThePairLoopsOnLargeNoisyOutlines) {
  std::mt19937 random(20261217);
  std::uniform_int_distribution<int> count(40, 400);
  std::uniform_real_distribution<double> apart(150.0, 240.0);
  std::uniform_real_distribution<double> angle(0.0, kTwoPi);
  std::uniform_real_distribution<double> spacing(0.5, 25.0);
  int clear[2] = {0, 0};
  int circles_apart[2] = {0, 0};
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const SegmentContour a = NoisyOutline(random, 0.0, 0.0, 100.0, count(random));
    const double d = apart(random);
    const double t = angle(random);
    const SegmentContour b =
        NoisyOutline(random, d * std::cos(t), d * std::sin(t), 100.0, count(random));
    const double s = spacing(random);
    for (int mode = 0; mode < 4; ++mode) {
      const bool no_x = (mode & 1) != 0;
      const bool no_y = (mode & 2) != 0;
      const bool expected = PolygonsClearShiftedPairs(a, b, no_x, no_y, s);
      EXPECT_EQ(PolygonsClearShifted(a, b, no_x, no_y, s), expected);
      ++clear[expected ? 1 : 0];
    }
    const bool expected = VertexCirclesApartPairs(a, b, s);
    EXPECT_EQ(VertexCirclesApart(a, b, s), expected);
    ++circles_apart[expected ? 1 : 0];
  }
  // The inputs meet both answers often enough for the comparison to mean something.
  EXPECT_GE(std::min(clear[0], clear[1]), 20);
  EXPECT_GE(std::min(circles_apart[0], circles_apart[1]), 5);
}

TEST(AppendStepSegments, AlternatesSlantedAndStraightAndStopsAtTheEnd) {
  std::array<ElementDelta, kBlockStepEntries> array{};
  std::int32_t n = 0;
  EXPECT_TRUE(AppendStepSegments(1, 3, -7.0, 2.0, 5.0, array, n));
  ASSERT_EQ(n, 3);
  EXPECT_EQ(array[0].dx, 2.0);
  EXPECT_EQ(array[0].dy, 5.0);
  EXPECT_EQ(array[1].dx, -7.0);
  EXPECT_EQ(array[1].dy, 0.0);
  EXPECT_EQ(array[2].dx, -2.0);
  EXPECT_EQ(array[2].dy, -5.0);
  EXPECT_TRUE(AppendStepSegments(0, 1, 4.0, 1.0, 1.0, array, n));
  EXPECT_EQ(array[3].dx, 4.0);
  EXPECT_EQ(array[3].type, 0.0);
  n = kBlockStepEntries - 1;
  EXPECT_FALSE(AppendStepSegments(0, 3, 1.0, 1.0, 1.0, array, n));
  EXPECT_EQ(n, kBlockStepEntries);
}

// ---- Block path ----

double ArcLength(const Element& e) {
  ElementDelta d = e.d;
  return ArcSweepAngle(d) * std::hypot(d.cx, d.cy);
}

std::vector<const Element*> Cuts(const ElementList& list) {
  std::vector<const Element*> out;
  for (const Element& e : list.Elements) {
    if (!e.IsSeparator()) out.push_back(&e);
  }
  return out;
}

// True when a line of the list runs over the point (within 1e-6).
bool CutCovers(const ElementList& list, double px, double py) {
  for (const Element& e : list.Elements) {
    if (!e.IsLine()) continue;
    const double len2 = e.d.dx * e.d.dx + e.d.dy * e.d.dy;
    if (len2 <= 0.0) continue;
    const double t = ((px - e.x) * e.d.dx + (py - e.y) * e.d.dy) / len2;
    if (t < 0.0 || t > 1.0) continue;
    const double qx = e.x + t * e.d.dx - px;
    const double qy = e.y + t * e.d.dy - py;
    if (std::hypot(qx, qy) < 1e-6) return true;
  }
  return false;
}

TEST(BuildBlockPath, RefusesPartsThatAreNoParallelogram) {
  const std::vector<std::vector<Path>> parts = {
      {Outside(fixtures::LShape(0, 0, 40, 30, 10))},
      {Outside(fixtures::Circle(0, 0, 10))},
      {Outside(fixtures::Polygon({{0, 0}, {10, 0}, {5, 8}}))},
  };
  for (const auto& part : parts) {
    const ElementList list = fixtures::ListOfPaths(part);
    ElementList out = fixtures::ListOfPaths({fixtures::Rectangle(1, 2, 3, 4)});
    const auto before = out.Elements.size();
    EXPECT_FALSE(BuildBlockPath(out, list, 2, 2, BlockPathParams{}));
    EXPECT_EQ(out.Elements.size(), before);
    EXPECT_EQ(out.Elements.front().x, 1.0);
  }
}

TEST(BuildBlockPath, OneByOneIsTheGrownOutlineWithLeads) {
  const ElementList part = fixtures::ListOfPaths({Outside(fixtures::Rectangle(5, 7, 100, 50))});
  ElementList out;
  ASSERT_TRUE(BuildBlockPath(out, part, 1, 1, BlockPathParams{}));
  const auto cuts = Cuts(out);
  ASSERT_EQ(cuts.size(), 6u);
  EXPECT_TRUE(cuts.front()->IsArc());
  EXPECT_NEAR(ArcLength(*cuts.front()), 10.0, 1e-9);
  EXPECT_TRUE(cuts.back()->IsArc());
  EXPECT_NEAR(ArcLength(*cuts.back()), 3.0, 1e-9);
  // The grown part, 102 x 52, first side along x, run from its top right corner down, left, up
  // and right again.
  const double expected[4][2] = {{0, -52}, {-102, 0}, {0, 52}, {102, 0}};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(cuts[static_cast<std::size_t>(k) + 1]->d.dx, expected[k][0], 1e-9);
    EXPECT_NEAR(cuts[static_cast<std::size_t>(k) + 1]->d.dy, expected[k][1], 1e-9);
  }
  EXPECT_NEAR(cuts[1]->x, 0.0, 1e-9);
  EXPECT_NEAR(cuts[1]->y, 0.0, 1e-9);
  EXPECT_NEAR(out.xmax, 20.0 / kPi, 1e-9);  // the lead-in arc stands out of the corner
}

// A part drawn without a kerf side is the torch path itself: its block runs on the outlines, so
// each piece of a 1 x 2 block of 2400 x 35 strips has exactly the part's size, as a single strip
// cut on its outline has. With kerf side +1 the outline grows by half the base (1) on each side.
TEST(BuildBlockPath, GrowsOnlyOutlinesThatCarryAKerfSide) {
  for (const int side : {0, 1}) {
    SCOPED_TRACE(side);
    Path strip = fixtures::Rectangle(0, 0, 2400, 35);
    strip.side = side;
    ElementList out;
    ASSERT_TRUE(BuildBlockPath(out, fixtures::ListOfPaths({strip}), 1, 2, BlockPathParams{}));
    const double a = side == 0 ? 2400.0 : 2402.0;
    const double h = side == 0 ? 35.0 : 37.0;
    // The two copies stand one above the other below the path's start at the origin: every side
    // of both is cut, the shared line once.
    for (const double y : {-h, 0.0, h}) EXPECT_TRUE(CutCovers(out, -a / 2, y)) << y;
    for (const double x : {-a, 0.0}) {
      EXPECT_TRUE(CutCovers(out, x, -h / 2)) << x;
      EXPECT_TRUE(CutCovers(out, x, h / 2)) << x;
    }
    EXPECT_FALSE(CutCovers(out, -a / 2, -h - 1.0));
    EXPECT_FALSE(CutCovers(out, -a / 2, h + 1.0));
  }
}

TEST(BuildBlockPath, BlocksCoverEveryCommonLineInOneChain) {
  struct Shape {
    const char* name;
    Path outline;
    double a;  // first side (the longer)
    double g;  // second side
    double h;
  };
  // A 40 x 20 rectangle and a parallelogram leaning right, both grown by 1 on each side.
  const std::vector<Shape> shapes = {
      {"rectangle", Outside(fixtures::Rectangle(0, 0, 40, 20)), 42.0, 0.0, 22.0},
      {"parallelogram", Outside(fixtures::Polygon({{0, 0}, {40, 0}, {50, 20}, {10, 20}})), 0, 0, 0},
  };
  const std::pair<int, int> sizes[] = {{1, 2}, {2, 1}, {2, 2}, {3, 2}, {2, 3}, {3, 3}, {4, 3}};
  for (const Shape& shape : shapes) {
    for (const auto& [cols, rows] : sizes) {
      for (int tag = 0; tag <= 1; ++tag) {
        SCOPED_TRACE(std::string(shape.name) + " " + std::to_string(cols) + "x" +
                     std::to_string(rows) + " tag " + std::to_string(tag));
        BlockPathParams params;
        params.tag = tag;
        ElementList out;
        ASSERT_TRUE(
            BuildBlockPath(out, fixtures::ListOfPaths({shape.outline}), cols, rows, params));
        const auto cuts = Cuts(out);
        ASSERT_GE(cuts.size(), 3u);
        EXPECT_NEAR(ArcLength(*cuts.front()), 10.0, 1e-9);
        EXPECT_NEAR(ArcLength(*cuts.back()), 3.0, 1e-9);
        // Within a cut section each element starts where the one before it ends.
        const Element* previous = nullptr;
        for (const Element& e : out.Elements) {
          if (e.IsSeparator()) {
            previous = nullptr;
            continue;
          }
          if (previous != nullptr) {
            EXPECT_NEAR(e.x, previous->x + previous->d.dx, 1e-9);
            EXPECT_NEAR(e.y, previous->y + previous->d.dy, 1e-9);
          }
          previous = &e;
        }
        if (shape.a == 0.0) continue;
        // Every side of every copy is cut: copies lie one side to the left of each other and
        // one second side above the row below, the first one's top right corner at the origin.
        for (int i = 0; i < rows; ++i) {
          for (int col = 0; col < cols; ++col) {
            const double right = -col * shape.a + i * shape.g;
            const double top = -shape.h + (i + 1) * shape.h;
            const double bottom = top - shape.h;
            const double left = right - shape.a;
            EXPECT_TRUE(CutCovers(out, (left + right) / 2, bottom)) << i << " " << col << " b";
            EXPECT_TRUE(CutCovers(out, (left + right) / 2, top)) << i << " " << col << " t";
            EXPECT_TRUE(CutCovers(out, left, (bottom + top) / 2)) << i << " " << col << " l";
            EXPECT_TRUE(CutCovers(out, right, (bottom + top) / 2)) << i << " " << col << " r";
          }
        }
      }
    }
  }
}

TEST(BuildBlockPath, CopiesHolesOverTheGrid) {
  const ElementList part =
      fixtures::ListOfPaths({Outside(fixtures::RectangleClockwise(10, 5, 10, 10)),
                             Outside(fixtures::Rectangle(0, 0, 40, 20))});
  ElementList out;
  ASSERT_TRUE(BuildBlockPath(out, part, 3, 2, BlockPathParams{}));
  // Six hole contours come first, each the square shrunk by 1 on each side (8 x 8), at the same
  // place within each copy: copy (col, row) lies col first sides (42) to the left and row second
  // sides (22) above the first copy.
  std::vector<std::pair<double, double>> centres;
  double sx = 0.0;
  double sy = 0.0;
  int in_contour = 0;
  for (const Element& e : out.Elements) {
    if (centres.size() == 6) break;
    if (e.IsSeparator()) {
      if (in_contour != 4) break;
      centres.emplace_back(sx / 4.0, sy / 4.0);
      in_contour = 0;
      sx = sy = 0.0;
      continue;
    }
    EXPECT_TRUE(e.IsLine());
    EXPECT_NEAR(std::hypot(e.d.dx, e.d.dy), 8.0, 1e-9);
    sx += e.x + e.d.dx / 2.0;
    sy += e.y + e.d.dy / 2.0;
    ++in_contour;
  }
  ASSERT_EQ(centres.size(), 6u);
  const auto first = centres.front();
  EXPECT_GT(first.first, -42.0);
  EXPECT_LT(first.first, 0.0);
  EXPECT_GT(first.second, -22.0);
  EXPECT_LT(first.second, 0.0);
  for (int row = 0; row < 2; ++row) {
    for (int col = 0; col < 3; ++col) {
      const double x = first.first - col * 42.0;
      const double y = first.second + row * 22.0;
      int found = 0;
      for (const auto& c : centres) {
        if (std::abs(c.first - x) < 1e-9 && std::abs(c.second - y) < 1e-9) ++found;
      }
      EXPECT_EQ(found, 1) << col << " " << row;
    }
  }
  // They come in the order the torch takes them: along the first row away from the start, back
  // along the second, so each hole is one copy from the one before.
  const std::pair<int, int> order[6] = {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}};
  for (std::size_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(centres[k].first, first.first - order[k].first * 42.0, 1e-9);
    EXPECT_NEAR(centres[k].second, first.second + order[k].second * 22.0, 1e-9);
  }
}

}  // namespace
