/*
 * Checks the editing operations of SegmentContour and Segment on small outlines whose results can
 * be worked out by hand. A contour set is one flat vector in which a separator record ends a
 * contour, so a test addresses records by index: a rectangle fills four sides plus a separator,
 * and the next one starts five records later. The usual path is to build with the fixtures, call
 * an operation, then compare types, coordinates or raw bytes and ask Chained whether each record
 * still starts where the one before ended. The picking tests also share state outside the contour,
 * the beep counter of the platform layer, and the raw file tests share a temporary directory
 * through their fixture.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "contour/segment_contour.h"
#include "contour/tolerances.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/segment_builder.h"
#include "geometry/offset.h"
#include "platform/beep_cursor.h"
#include "platform/file.h"

namespace {

using fixtures::AddCircle;
using fixtures::AddRectangle;
using fixtures::ArcSegment;
using fixtures::Chained;
using fixtures::LineSegment;
using fixtures::RectangleContour;
using fixtures::SeparatorSegment;

// Reduces a contour to its type codes so that a whole record sequence compares in one line. The
// tests here use 0 for a line, 1 or -1 for an arc by its direction, 2 for a point mark, 3 for a
// positioning move and 1e30 for a separator.
std::vector<double> Types(const SegmentContour& c) {
  std::vector<double> types;
  for (const Segment& s : c.Segments) types.push_back(s.w.type);
  return types;
}

// Records 0 to 3 are the sides of the first square and 4 its separator; 5 to 8 and 9 are the
// second. Sides run counter-clockwise from the lower left corner, so record 7 starts at (30, 15).
// Many index checks below rest on this layout.
SegmentContour TwoSquares() {
  SegmentContour c;
  AddRectangle(c, 0, 0, 10, 10);
  AddRectangle(c, 20, 5, 10, 10);
  return c;
}

// Compares bits, not values: identical NaNs count as equal, while 0.0 and -0.0 differ. The size
// test must come first, since memcmp reads a.size() records from both vectors, and the empty test
// avoids handing it a null data pointer.
bool SameBytes(const std::vector<Segment>& a, const std::vector<Segment>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Segment)) == 0);
}

// ---- Queries ----

TEST(SegmentEditingQuery, CountsClosureAndChainLength) {
  SegmentContour c = TwoSquares();
  EXPECT_EQ(c.CountSeparators(), 2);
  // Counting starts at the given record, so from the second square on only the separator at 9 is
  // found.
  EXPECT_EQ(c.CountSeparatorsFrom(c.Segments.begin() + 5), 1);
  EXPECT_EQ(c.CountSeparatorsFrom(c.Segments.end()), 0);
  EXPECT_TRUE(c.IsContourClosed(c.Segments.begin() + 2));
  EXPECT_TRUE(c.IsContourClosed(c.Segments.begin() + 4)) << "a separator closes its contour";
  EXPECT_FALSE(c.IsContourClosed(c.Segments.end()));
  EXPECT_TRUE(c.AllContoursClosed());
  EXPECT_DOUBLE_EQ(c.ChainLength(c.Segments.begin()), 40.0);
  // The length runs from the given record to the end of its chain, not round the whole loop: sides
  // 2 and 3 give 20.
  EXPECT_DOUBLE_EQ(c.ChainLength(c.Segments.begin() + 2), 20.0);

  // The last argument leaves the separator out, so pop_back removes the fourth side. The three
  // sides left add up to (0, 10), and the separator after them lands at index 3, which puts the
  // small square at 4.
  SegmentContour open;
  AddRectangle(open, 0, 0, 10, 10, 0, false);
  open.Segments.pop_back();  // three sides
  open.AddSeparator();
  AddRectangle(open, 20, 0, 5, 5);
  EXPECT_FALSE(open.IsContourClosed(open.Segments.begin()));
  // Asked by itself the small square is closed, though AllContoursClosed below fails because the
  // (0, 10) of the first contour stays in its sum.
  EXPECT_TRUE(open.IsContourClosed(open.Segments.begin() + 4));
  EXPECT_FALSE(open.AllContoursClosed()) << "the running sum is never restarted";

  // A point mark ends the chain.
  SegmentContour marked;
  // The line measures 5 (3-4-5 triangle) and the arc is half a circle of radius 1, which gives pi.
  // The line of length 1 behind the mark must not be added.
  marked.Segments = {LineSegment(0, 0, 3, 4), ArcSegment(3, 4, 2, 0, 1, 0, 1),
                     Segment(5, 4, ElementDelta{0, 0, 0, 0, 2}, 0, 0), LineSegment(5, 4, 1, 0)};
  EXPECT_NEAR(marked.ChainLength(marked.Segments.begin()), 5.0 + kPi, 1e-12);
}

// The neighbours of a record are sought round its own loop, skipping the separator: before record
// 0 comes 3, not 4, and after record 8 comes 5, not 9. The return value is the next neighbour,
// also written to the last argument.
TEST(SegmentEditingQuery, LoopNeighboursWrapInsideTheContour) {
  SegmentContour c = TwoSquares();
  auto prev = c.Segments.begin();
  auto next = c.Segments.begin();
  EXPECT_EQ(c.LoopNeighbours(c.Segments.begin(), prev, next), c.Segments.begin() + 1);
  EXPECT_EQ(prev, c.Segments.begin() + 3);
  c.LoopNeighbours(c.Segments.begin() + 8, prev, next);
  EXPECT_EQ(prev, c.Segments.begin() + 7);
  EXPECT_EQ(next, c.Segments.begin() + 5);
  // A separator belongs to no loop, so it has no neighbours and end() comes back.
  EXPECT_EQ(c.LoopNeighbours(c.Segments.begin() + 4, prev, next), c.Segments.end());

  // A circle is a single record; it is not reported as its own neighbour.
  SegmentContour circle;
  AddCircle(circle, 0, 0, 5);
  EXPECT_EQ(circle.LoopNeighbours(circle.Segments.begin(), prev, next), circle.Segments.end());
  EXPECT_EQ(prev, circle.Segments.end());
}

TEST(SegmentEditingQuery, NearestSegmentPrefersPointMarks) {
  SegmentContour c = RectangleContour(0, 0, 10, 10);
  double x = 0, y = 0;
  // The third argument is the cutoff distance, and x and y receive the nearest point on the
  // segment found: (5, 1) lies 1 above the bottom side, with its foot at (5, 0).
  auto it = c.NearestSegment(5, 1, 3, x, y);
  EXPECT_EQ(it, c.Segments.begin());
  EXPECT_NEAR(x, 5, 1e-9);
  EXPECT_NEAR(y, 0, 1e-9);
  // The middle of the square is 5 away from each side, beyond the cutoff of 3.
  EXPECT_EQ(c.NearestSegment(5, 5, 3, x, y), c.Segments.end()) << "nothing within the cutoff";
  // The nearest of two sides wins over the first one found.
  it = c.NearestSegment(9, 2, 3, x, y);
  // From (9, 2) the bottom side is 2 away and the right side 1, so both are in reach and the later
  // record must replace the earlier one.
  EXPECT_EQ(it, c.Segments.begin() + 1);

  // The mark goes in before the separator, at (5, 3). It is 2 away from the query point and the
  // bottom side only 1, yet the mark is chosen because it too lies within 3.
  c.Segments.insert(c.Segments.begin() + 4, Segment(5, 3, ElementDelta{0, 0, 0, 0, 2}, 0, 0));
  it = c.NearestSegment(5, 1, 3, x, y);
  EXPECT_EQ(it, c.Segments.begin() + 4) << "a point mark in reach beats a nearer line";
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 3);
}

// ---- Names ----

TEST(SegmentEditingNames, SetGetAndClear) {
  SegmentContour c = RectangleContour(0, 0, 10, 10);
  // Starts with other text, so the next check shows that the getter empties the string for an
  // unnamed separator, while still returning true.
  std::string text = "x";
  EXPECT_TRUE(c.GetLastContourName(text));
  EXPECT_EQ(text, "") << "an unnamed separator";

  struct Case {
    const char* name;
    const char* stored;
  };
  // The second name has 26 letters and comes back with 23, A to W: longer names are cut, not
  // refused.
  const Case cases[] = {{"PLATE-7", "PLATE-7"},
                        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVW"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    c.SetLastContourName(k.name);
    EXPECT_TRUE(c.Segments.back().IsNamedSeparator());
    EXPECT_TRUE(c.GetLastContourName(text));
    EXPECT_EQ(text, k.stored);
    // The record itself and the contour must give the same name, since both read the last
    // separator.
    EXPECT_TRUE(c.Segments.back().GetName(text));
    EXPECT_EQ(text, k.stored);
  }
  // Setting an empty text is not the way to remove a name; ClearNames below does that.
  c.SetLastContourName("");
  EXPECT_TRUE(c.GetLastContourName(text));
  EXPECT_EQ(text, "ABCDEFGHIJKLMNOPQRSTUVW") << "an empty text changes nothing";

  // On a record that is not a named separator GetName returns false and also empties the string,
  // so no earlier name lingers in it.
  EXPECT_FALSE(c.Segments.front().GetName(text));
  EXPECT_EQ(text, "");

  // Only the name goes. The record must remain a separator, or the contour would lose its end.
  c.ClearNames();
  EXPECT_FALSE(c.Segments.back().IsNamedSeparator());
  EXPECT_TRUE(c.Segments.back().IsSeparator());
  EXPECT_TRUE(c.GetLastContourName(text));
  EXPECT_EQ(text, "");

  // Not a separator at the end, or nothing at all.
  c.Segments.pop_back();
  // With a line at the end there is no record to carry the name, and the line must not be turned
  // into a separator to make room for it.
  c.SetLastContourName("X");
  EXPECT_TRUE(c.Segments.back().IsLine());
  EXPECT_FALSE(c.GetLastContourName(text));
  SegmentContour empty;
  empty.SetLastContourName("X");
  EXPECT_FALSE(empty.GetLastContourName(text));
  EXPECT_EQ(text, "");
}

// ---- Small changes ----

TEST(SegmentEditingChange, InsertAppendAndSeparators) {
  SegmentContour c;
  // A record with no displacement is not inserted; end() reports this, so a caller has to test the
  // iterator before using it.
  EXPECT_EQ(c.InsertSegment(c.Segments.begin(), 1, 1, ElementDelta{}, 1, 1), c.Segments.end());
  EXPECT_TRUE(c.Segments.empty());
  auto it = c.InsertSegment(c.Segments.begin(), 1, 2, ElementDelta{3, 0, 0, 0, 0}, -1, 5);
  ASSERT_EQ(c.Segments.size(), 1u);
  EXPECT_EQ(it->x, 1);
  EXPECT_EQ(it->kor, -1);
  EXPECT_EQ(it->typ, 5);

  SegmentContour source = RectangleContour(0, 0, 1, 1);
  source.Header.Kusu = 7;
  SegmentContour target;
  target.AppendContour(SegmentContour(), true);
  EXPECT_TRUE(target.Segments.empty()) << "an empty source changes nothing";
  // The source has 5 records, but with true as the second argument 6 arrive: the extra one is a
  // second separator, which DropDoubledSeparators takes out later.
  target.AppendContour(source, true);
  EXPECT_EQ(target.Header.Kusu, 7) << "an empty target takes the headers";
  EXPECT_EQ(target.Segments.size(), 6u);
  source.Header.Kusu = 8;
  target.AppendContour(source, false);
  EXPECT_EQ(target.Header.Kusu, 7);
  // Source and target are the same vector here, so growing it while reading would invalidate the
  // source range. The count goes from 6 + 5 = 11 to 22.
  target.AppendContour(target, false);
  EXPECT_EQ(target.Segments.size(), 22u) << "a contour appended to itself doubles";

  // The 22 records are 16 sides and 6 separators. Two of these are doubles, which leaves 4
  // separators and 20 records.
  target.DropDoubledSeparators();
  EXPECT_EQ(target.CountSeparators(), 4);
  EXPECT_EQ(target.Segments.size(), 20u);
  target.SortedCopy = target.Segments;
  // Works on SortedCopy alone: its 20 records lose 4 separators, while Segments keeps all of its
  // own.
  target.RemoveSortedSeparators();
  EXPECT_EQ(target.SortedCopy.size(), 16u);
  EXPECT_EQ(target.Segments.size(), 20u);
  target.RemoveSeparators();
  EXPECT_EQ(target.CountSeparators(), 0);
}

TEST(SegmentEditingChange, TypAndVar1) {
  SegmentContour c = RectangleContour(0, 0, 1, 1);
  for (Segment& s : c.Segments) {
    s.typ = 3;
    s.var1 = 9;
  }
  // Two records against five: the first two take the new values and the third must still hold the
  // 9 set above.
  std::vector<Segment> other(2);
  other[0].var1 = 1;
  other[1].var1 = 2;
  c.CopyVar1From(other);
  EXPECT_EQ(c.Segments[0].var1, 1u);
  EXPECT_EQ(c.Segments[1].var1, 2u);
  EXPECT_EQ(c.Segments[2].var1, 9u) << "a shorter other vector is read only as far as it goes";
  c.ClearVar1();
  c.ClearTyp();
  for (const Segment& s : c.Segments) {
    EXPECT_EQ(s.var1, 0u);
    EXPECT_EQ(s.typ, 0);
  }
}

TEST(SegmentReverse, LinesArcsAndSeparators) {
  Segment line = LineSegment(1, 2, 3, 4, 1);
  line.var1 = 5;
  line.var2 = 6;
  // The new start is the old end, (1 + 3, 2 + 4) = (4, 6). The kerf side changes sign because left
  // and right swap with the direction, and var1 and var2 trade places.
  line.Reverse();
  EXPECT_EQ(line.x, 4);
  EXPECT_EQ(line.y, 6);
  EXPECT_EQ(line.w.dx, -3);
  EXPECT_EQ(line.w.dy, -4);
  EXPECT_EQ(line.kor, -1);
  EXPECT_EQ(line.var1, 6u);
  EXPECT_EQ(line.var2, 5u);

  // Half circle from (0, 0) to (2, 0) about (1, 0), counter-clockwise.
  Segment arc = ArcSegment(0, 0, 2, 0, 1, 0, 1);
  // The centre is stored relative to the start, so it has to be recomputed when the start moves: 0
  // + 1 before and 2 - 1 after both give x = 1. The turning direction, held in the sign of type,
  // flips too.
  Segment::Reverse(arc);
  EXPECT_EQ(arc.x, 2);
  EXPECT_EQ(arc.w.dx, -2);
  EXPECT_EQ(arc.w.cx, -1) << "the centre stays where it was";
  EXPECT_EQ(arc.w.type, -1);

  SegmentContour named = RectangleContour(0, 0, 1, 1);
  named.SetLastContourName("KEEP");
  // A separator has no direction, and a named one keeps its text inside the record, so swapping or
  // negating fields would damage the name.
  named.Segments.back().Reverse();
  std::string text;
  EXPECT_TRUE(named.GetLastContourName(text));
  EXPECT_EQ(text, "KEEP") << "reversing a named separator keeps its name";
}

TEST(SegmentEditingChange, ReverseAllPutsTheSeparatorFirst) {
  SegmentContour c = RectangleContour(0, 0, 10, 5);
  // The order of the records is reversed as well as each record, so the closing separator ends up
  // in front. The old last side, (0, 5) to (0, 0), becomes the first one, (0, 0) to (0, 5).
  c.ReverseAll();
  EXPECT_TRUE(c.Segments.front().IsSeparator());
  EXPECT_TRUE(Chained(c.Segments));
  EXPECT_EQ(c.Segments[1].x, 0);
  EXPECT_EQ(c.Segments[1].y, 0);
  EXPECT_EQ(c.Segments[1].w.dy, 5) << "the reversed rectangle runs clockwise";
}

TEST(SegmentEditingChange, RotateContourToAndAfter) {
  SegmentContour c = TwoSquares();
  // Rotation stays inside the contour that holds the record: its separator remains at index 9 and
  // the first square is untouched. The returned iterator points to the contour's first record,
  // where the chosen one now stands.
  auto first = c.RotateContourTo(c.Segments.begin() + 7);
  EXPECT_EQ(first, c.Segments.begin() + 5);
  EXPECT_EQ(c.Segments[5].x, 30) << "the old third record now starts the contour";
  EXPECT_EQ(c.Segments[5].y, 15);
  EXPECT_TRUE(c.Segments[9].IsSeparator());
  EXPECT_TRUE(Chained(c.Segments));

  // Here the given record becomes the last of its contour, so the sides 0, 1, 2, 3 now stand as 2,
  // 3, 0, 1. The result points to that last record at index 3.
  auto last = c.RotateContourAfter(c.Segments.begin() + 1);
  EXPECT_EQ(last, c.Segments.begin() + 3);
  EXPECT_EQ(c.Segments[3].x, 10);
  EXPECT_EQ(c.Segments[3].y, 0);
  EXPECT_TRUE(c.Segments[4].IsSeparator());
  EXPECT_TRUE(Chained(c.Segments));
}

TEST(SegmentEditingChange, SeparateAtGaps) {
  SegmentContour c;
  // The second line ends at 2.005, so the third starts 0.095 further on and gets a separator in
  // front. The jump from (3.1, 0) to (9, 9) gets none, because a point mark stands between the
  // lines.
  c.Segments = {LineSegment(0, 0, 1, 0), LineSegment(1.005, 0, 1, 0), LineSegment(2.1, 0, 1, 0),
                Segment(3.1, 0, ElementDelta{0, 0, 0, 0, 2}, 0, 0), LineSegment(9, 9, 1, 0)};
  c.SeparateAtGaps();
  EXPECT_EQ(Types(c), (std::vector<double>{0, 0, 1e30, 0, 2, 0}))
      << "a gap of 0.005 is joined; a point mark is no line or arc";
}

// ---- Simplify ----

TEST(SegmentEditingSimplify, CasesTable) {
  // The input goes through Simplify and must equal the expected records, in order.
  struct Case {
    const char* name;
    std::vector<Segment> input;
    std::vector<Segment> expected;
  };
  const Segment sep = SeparatorSegment();
  // Merging adds displacements, so 5 and -2 leave 3, and 5 and -5 leave nothing but the separator.
  // The 5e-6 by 5e-6 line is about 7.1e-6 long, under the limit. In the seam case the merged line
  // takes the last place, so the contour then starts at (10, 0). The two quarter arcs share the
  // centre (0, 0), seen from different starts.
  const std::vector<Case> cases = {
      {"collinear joined lines merge",
       {LineSegment(0, 0, 5, 0), LineSegment(5, 0, 5, 0), LineSegment(10, 0, 0, 3), sep},
       {LineSegment(0, 0, 10, 0), LineSegment(10, 0, 0, 3), sep}},
      {"a fold-back pair becomes the net displacement",
       {LineSegment(0, 0, 5, 0), LineSegment(5, 0, -2, 0), sep},
       {LineSegment(0, 0, 3, 0), sep}},
      {"an exact spike vanishes", {LineSegment(0, 0, 5, 0), LineSegment(5, 0, -5, 0), sep}, {sep}},
      {"lines shorter than 1e-5 go",
       {LineSegment(0, 0, 5, 0), LineSegment(5, 0, 5e-6, 5e-6), LineSegment(5, 0, 0, 3), sep},
       {LineSegment(0, 0, 5, 0), LineSegment(5, 0, 0, 3), sep}},
      {"the last line merges with the first across the seam",
       {LineSegment(5, 0, 5, 0), LineSegment(10, 0, 0, 5), LineSegment(10, 5, -10, 0),
        LineSegment(0, 5, 0, -5), LineSegment(0, 0, 5, 0), sep},
       {LineSegment(10, 0, 0, 5), LineSegment(10, 5, -10, 0), LineSegment(0, 5, 0, -5),
        LineSegment(0, 0, 10, 0), sep}},
      {"two quarter arcs of one circle become a half",
       {ArcSegment(1, 0, -1, 1, -1, 0, 1), ArcSegment(0, 1, -1, -1, 0, -1, 1),
        LineSegment(-1, 0, 2, 0), sep},
       {ArcSegment(1, 0, -2, 0, -1, 0, 1), LineSegment(-1, 0, 2, 0), sep}},
      {"a lone full circle stays",
       {ArcSegment(1, 0, 0, 0, -1, 0, 1), sep},
       {ArcSegment(1, 0, 0, 0, -1, 0, 1), sep}},
      {"lines of different direction stay, doubled separators go",
       {LineSegment(0, 0, 5, 0), LineSegment(5, 0, 0, 5), sep, sep},
       {LineSegment(0, 0, 5, 0), LineSegment(5, 0, 0, 5), sep}},
      {"lines that are not joined stay",
       {LineSegment(0, 0, 5, 0), LineSegment(5.1, 0, 5, 0), sep},
       {LineSegment(0, 0, 5, 0), LineSegment(5.1, 0, 5, 0), sep}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SegmentContour c;
    c.Segments = k.input;
    c.Simplify();
    // Must stop the test on a mismatch, as the loop below indexes both vectors by the expected
    // size.
    ASSERT_EQ(c.Segments.size(), k.expected.size());
    for (std::size_t i = 0; i < k.expected.size(); ++i) {
      SCOPED_TRACE(i);
      const Segment& got = c.Segments[i];
      const Segment& want = k.expected[i];
      EXPECT_EQ(got.w.type, want.w.type);
      EXPECT_NEAR(got.x, want.x, 1e-12);
      EXPECT_NEAR(got.y, want.y, 1e-12);
      EXPECT_NEAR(got.w.dx, want.w.dx, 1e-12);
      EXPECT_NEAR(got.w.dy, want.w.dy, 1e-12);
      EXPECT_NEAR(got.w.cx, want.w.cx, 1e-12);
      EXPECT_NEAR(got.w.cy, want.w.cy, 1e-12);
    }
  }
}

// ---- Half offset ----

TEST(SegmentEditingOffset, OffsetByHalfMovesEverySideToItsKerf) {
  struct Case {
    const char* name;
    // The kerf side, read along the direction of travel. On a counter-clockwise outline the right
    // side lies outside, and the sign of grow follows from that.
    std::int32_t kor;
    double grow;  // how far every side moves outward
  };
  const Case cases[] = {{"kerf right of a counter-clockwise outline: outside", 1, 1.0},
                        {"kerf left: inside", -1, -1.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SegmentContour c = RectangleContour(0, 0, 10, 10, k.kor);
    // Half of 2.0 is applied, so each side moves by 1: the box becomes -1 to 11 outside, or 1 to 9
    // inside.
    OffsetByHalf(c, 2.0);
    c.ComputeBounds();
    EXPECT_NEAR(c.xmin, -k.grow, 1e-9);
    EXPECT_NEAR(c.ymin, -k.grow, 1e-9);
    EXPECT_NEAR(c.xmax, 10 + k.grow, 1e-9);
    EXPECT_NEAR(c.ymax, 10 + k.grow, 1e-9);
    EXPECT_TRUE(c.AllContoursClosed());
    EXPECT_TRUE(Chained(c.Segments));
    // The corners have to be closed again after the move: four sides of 12 give 48 outside and
    // four of 8 give 32 inside.
    EXPECT_NEAR(c.ChainLength(c.Segments.begin()), 4 * (10 + 2 * k.grow), 1e-9);
  }

  // A circle keeps its centre and grows by the half distance.
  SegmentContour circle;
  AddCircle(circle, 5, 5, 4, 1.0, 1);
  // Radius 4 grows by half of 1.0 to 4.5, so about the centre (5, 5) the circle reaches from 0.5
  // to 9.5.
  OffsetByHalf(circle, 1.0);
  circle.ComputeBounds();
  EXPECT_NEAR(circle.xmin, 0.5, 1e-6);
  EXPECT_NEAR(circle.xmax, 9.5, 1e-6);
  EXPECT_NEAR(circle.ymax, 9.5, 1e-6);

  SegmentContour empty;
  OffsetByHalf(empty, 2.0);
  EXPECT_TRUE(empty.Segments.empty());
}

// ---- Separators and positioning moves ----

TEST(SegmentEditingMoves, TwoSquaresRoundTrip) {
  SegmentContour c;
  // Away from the origin on purpose, so that the leading move has a length to check.
  AddRectangle(c, 2, 3, 10, 10);
  AddRectangle(c, 20, 5, 10, 10);
  const SegmentContour before = c;

  // Ten records become eleven: a move is put in front and the inner separator turns into a move,
  // now at index 5. The last separator stays, as no contour follows it. The inner move ends at (2
  // + 18, 3 + 2) = (20, 5).
  c.SeparatorsToMoves();
  EXPECT_EQ(Types(c), (std::vector<double>{3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1e30}));
  EXPECT_EQ(c.Segments[0].x, 0);
  EXPECT_EQ(c.Segments[0].y, 0);
  EXPECT_EQ(c.Segments[0].w.dx, 2) << "from the origin to the first start";
  EXPECT_EQ(c.Segments[0].w.dy, 3);
  EXPECT_EQ(c.Segments[5].x, 2) << "from the end of the first square";
  EXPECT_EQ(c.Segments[5].y, 3);
  EXPECT_EQ(c.Segments[5].w.dx, 18) << "to the start of the second";
  EXPECT_EQ(c.Segments[5].w.dy, 2);
  EXPECT_TRUE(Chained(c.Segments));

  // The leading move has to disappear and the inner one become a separator, which brings the count
  // back to ten.
  c.MovesToSeparators();
  EXPECT_EQ(Types(c), Types(before));
  for (std::size_t i = 0; i < c.Segments.size(); ++i) {
    SCOPED_TRACE(i);
    const Segment& got = c.Segments[i];
    const Segment& want = before.Segments[i];
    EXPECT_EQ(got.w.dx, want.w.dx);
    EXPECT_EQ(got.w.dy, want.w.dy);
    // A separator's own position is left out of the comparison; only its type and displacement are
    // checked.
    if (!got.IsSeparator()) {
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
    }
  }
}

TEST(SegmentEditingMoves, PointStubsAndNamedSeparators) {
  SegmentContour c;
  // The three stubs bracket the length limit: 0.005 and 0.00500001 become point marks, 0.0051
  // stays a line. The tiny excess in the second lets a length just over 0.005 still count as a
  // point.
  c.Segments = {LineSegment(4, 4, 0.005, 0),      SeparatorSegment(),
                LineSegment(6, 6, 0, 0.00500001), SeparatorSegment(),
                LineSegment(8, 8, 0.0051, 0),     SeparatorSegment()};
  c.Segments[1].MakeNamedSeparator("A");
  c.SeparatorsToMoves();
  EXPECT_EQ(Types(c), (std::vector<double>{3, 2, 3, 2, 3, 0, 1e30}));
  EXPECT_EQ(c.Segments[2].Blok, 100) << "a named separator's move is marked";
  EXPECT_EQ(c.Segments[4].Blok, 0);
  EXPECT_EQ(c.Segments[2].w.cx, 0.0) << "no name remains in the move";
  // The move leaves from the mark at x = 4, not from the old line end at 4.005, since a mark has
  // no length. That makes the displacement to (6, 6) exactly 2.
  EXPECT_EQ(c.Segments[2].x, 4);
  EXPECT_EQ(c.Segments[2].w.dx, 2);

  // A lone record gets no leading move; an existing leading move is kept.
  SegmentContour lone;
  lone.Segments = {LineSegment(1, 1, 1, 0)};
  lone.SeparatorsToMoves();
  EXPECT_EQ(lone.Segments.size(), 1u);
  // A second run adds nothing, because the list already begins with a move.
  c.SeparatorsToMoves();
  EXPECT_EQ(c.Segments.size(), 7u);
}

// ---- Orientation ----

TEST(SegmentEditingOrient, OrientByKerfReversesWrongContoursOnly) {
  SegmentContour c;
  AddRectangle(c, 0, 0, 10, 10, -1);
  AddRectangle(c, 20, 0, 10, 10, 1);
  // Reversing a contour flips the kor of its records, so the first rectangle goes from -1 to 1 by
  // turning round. Unlike ReverseAll, its separator stays behind it, at index 4.
  c.OrientByKerf(1);
  for (const Segment& s : c.Segments) {
    if (!s.IsSeparator()) {
      EXPECT_EQ(s.kor, 1);
    }
  }
  EXPECT_TRUE(Chained(c.Segments));
  EXPECT_TRUE(c.IsContourClosed(c.Segments.begin()));
  EXPECT_EQ(c.Segments[0].x, 0);
  EXPECT_EQ(c.Segments[0].y, 0);
  EXPECT_EQ(c.Segments[0].w.dy, 10) << "the first contour now runs clockwise";
  EXPECT_EQ(c.Segments[5].w.dx, 10) << "the second one is left alone";
  EXPECT_TRUE(c.Segments[4].IsSeparator());

  // With a side that no record can take, each record is turned once and the call ends.
  SegmentContour mixed = RectangleContour(0, 0, 10, 10, 1);
  // Reversal only changes the sign of kor, so a side of 1 can never become 0, and a loop that
  // waited for it would not end. After one turn the old record 1, with kor 0, stands at index 2.
  mixed.Segments[1].kor = 0;
  mixed.OrientByKerf(0);
  EXPECT_EQ(mixed.Segments[0].kor, -1);
  EXPECT_EQ(mixed.Segments[2].kor, 0) << "a record of kor 0 keeps its side";
}

TEST(SegmentEditingOrient, AlignContourStartsPairsNearestRecords) {
  SegmentContour a = TwoSquares();
  a.RotateContourTo(a.Segments.begin() + 1);  // a's first square starts at (10, 0)
  SegmentContour b;
  AddRectangle(b, 10.5, 10.2, 3, 3);
  AddRectangle(b, 20, 5, 10, 10);
  b.RotateContourTo(b.Segments.begin() + 1);  // b's first starts at (13.5, 10.2)
  // (10, 10) of a and (10.5, 10.2) of b are the nearest starts of the first pair.
  a.AlignContourStarts(b);
  // Contours are paired by position, and both partners may be rotated, so b is changed by the call
  // as well. The chosen corners are about 0.54 apart, closer than any other two corners of the
  // first pair.
  EXPECT_EQ(a.Segments[0].x, 10);
  EXPECT_EQ(a.Segments[0].y, 10);
  EXPECT_EQ(b.Segments[0].x, 10.5);
  EXPECT_EQ(b.Segments[0].y, 10.2);
  EXPECT_EQ(a.Segments[5].x, 20) << "the second pair starts together already";
  EXPECT_EQ(b.Segments[5].x, 20);
  EXPECT_TRUE(Chained(a.Segments));
  EXPECT_TRUE(Chained(b.Segments));

  // A pair where one contour already starts at its nearest record is left as it is.
  SegmentContour c = RectangleContour(0, 0, 10, 10);
  SegmentContour d = RectangleContour(0, 0, 10, 10);
  d.RotateContourTo(d.Segments.begin() + 1);
  // Each corner of c has a twin in d at distance 0, yet neither is rotated, although they start at
  // different corners.
  c.AlignContourStarts(d);
  EXPECT_EQ(c.Segments[0].x, 0);
  EXPECT_EQ(d.Segments[0].x, 10);
}

// ---- Chain pieces ----

TEST(SegmentEditingJoin, JoinChainPiecesRestoresChainOrder) {
  // An open chain (0,0)->(1,0)->(2,0)->(3,0)->(4,0) stored from its middle on.
  SegmentContour c;
  c.Segments = {LineSegment(2, 0, 1, 0), LineSegment(3, 0, 1, 1), LineSegment(0, 0, 1, 0),
                LineSegment(1, 0, 1, 0), SeparatorSegment()};
  // The two records that lead up to (2, 0) have to move in front of the stored start, while the
  // separator stays last.
  c.JoinChainPieces();
  EXPECT_TRUE(Chained(c.Segments));
  EXPECT_EQ(c.Segments[0].x, 0);
  for (const Segment& s : c.Segments) EXPECT_FALSE(s.IsDeleteMarked());

  // A closed contour and an open one without a fitting record are left.
  SegmentContour closed = RectangleContour(0, 0, 1, 1);
  // The rotated square still ends where it starts, so there is nothing to join and the bytes must
  // not change.
  closed.RotateContourTo(closed.Segments.begin() + 2);
  const SegmentContour closed_before = closed;
  closed.JoinChainPieces();
  EXPECT_TRUE(SameBytes(closed.Segments, closed_before.Segments));

  // A closed loop plus further records would move records round forever; the call ends.
  SegmentContour loop;
  loop.Segments = {LineSegment(0, 0, 5, 0), LineSegment(5, 0, 0, 5), LineSegment(5, 5, -5, -5),
                   LineSegment(9, 9, 1, 1), SeparatorSegment()};
  // The first three lines return to (0, 0), so a record that fits in front of the start can be
  // found again and again. The stray line at (9, 9) must remain behind the loop, with no record
  // lost.
  loop.JoinChainPieces();
  EXPECT_EQ(loop.Segments.size(), 5u);
  EXPECT_TRUE(Chained({loop.Segments.begin(), loop.Segments.begin() + 3}));
  EXPECT_EQ(loop.Segments[3].x, 9);
}

// ---- Picking ----

TEST(SegmentEditingPick, PickingTwiceAppendsOnceAndBeeps) {
  SegmentContour source = TwoSquares();
  SegmentContour target;
  // The counter belongs to the platform layer and not to this test, so only the difference is
  // checked.
  const std::int64_t beeps = platform::BeepCount();
  // Any record of a contour picks all of it: record 6 is the second side, but the copy starts at x
  // = 20 with the first. Each copied record receives the given number in Blok, separator included.
  target.PickContour(source, source.Segments.begin() + 6, 17);
  ASSERT_EQ(target.Segments.size(), 5u);
  EXPECT_EQ(target.Segments[0].x, 20);
  for (const Segment& s : target.Segments) {
    EXPECT_EQ(s.Blok, 17);
    EXPECT_EQ(s.x2, 2.0);
  }
  EXPECT_TRUE(target.Segments.back().IsSeparator());
  EXPECT_EQ(source.SortedCopy.size(), 5u) << "the taken list holds the contour";
  EXPECT_EQ(platform::BeepCount(), beeps);

  // A different record of the same contour is recognised as already taken. The target stays at
  // five records and one beep tells the user.
  target.PickContour(source, source.Segments.begin() + 7, 17);
  EXPECT_EQ(target.Segments.size(), 5u);
  EXPECT_EQ(platform::BeepCount(), beeps + 1);
  EXPECT_EQ(platform::LastBeep().frequency, 1000u);
  EXPECT_EQ(platform::LastBeep().milliseconds, 100u);

  target.PickContour(source, source.Segments.begin(), 18);
  EXPECT_EQ(target.Segments.size(), 10u);
  EXPECT_EQ(source.SortedCopy.size(), 10u);
  // end() names no record, so nothing is appended.
  target.PickContour(source, source.Segments.end(), 18);
  EXPECT_EQ(target.Segments.size(), 10u);
}

TEST(SegmentEditingPick, PickSeparatesTheSourceAtGaps) {
  // Two chains in one contour: picking the second takes only its records.
  SegmentContour source;
  source.Segments = {LineSegment(0, 0, 1, 0), LineSegment(1, 0, 1, 0), LineSegment(5, 5, 1, 0),
                     LineSegment(6, 5, 1, 0), SeparatorSegment()};
  SegmentContour target;
  // The source is split between (2, 0) and (5, 5) during the pick, which inserts a record into the
  // vector that the given iterator points into. The pick must still find the line at (6, 5), and
  // copies two lines and a separator.
  target.PickContour(source, source.Segments.begin() + 3, 1);
  EXPECT_EQ(source.CountSeparators(), 2);
  ASSERT_EQ(target.Segments.size(), 3u);
  EXPECT_EQ(target.Segments[0].x, 5);
}

TEST(SegmentEditingPick, IsChainTakenLooksAlongTheChain) {
  SegmentContour source;
  AddRectangle(source, 0, 0, 10, 10);
  AddRectangle(source, 20, 0, 10, 10);
  AddRectangle(source, 40, 0, 10, 10);
  SegmentContour target;
  target.PickContour(source, source.Segments.begin(), 1);
  target.PickContour(source, source.Segments.begin() + 5, 1);

  // The first square was picked before the last pick: taken. The second is the last pick.
  EXPECT_TRUE(source.IsChainTaken(source.Segments.begin() + 2, source));
  // The latest pick does not count as taken, so of the two picked squares only the first is
  // reported. Record 11 lies in the third square, which was never picked.
  EXPECT_FALSE(source.IsChainTaken(source.Segments.begin() + 7, source));
  EXPECT_FALSE(source.IsChainTaken(source.Segments.begin() + 11, source));

  // A record with no twin of its own finds one along its chain.
  SegmentContour other;
  // The first line matches nothing that was picked, but the second equals the bottom side of the
  // first square, and the search along the chain reaches it.
  other.Segments = {LineSegment(-5, 0, 5, 0), LineSegment(0, 0, 10, 0), LineSegment(10, 0, 0, 10),
                    SeparatorSegment()};
  EXPECT_TRUE(source.IsChainTaken(other.Segments.begin(), other));
  EXPECT_FALSE(source.IsChainTaken(other.Segments.end(), other));
}

// ---- Bevel copies ----

TEST(SegmentEditingBevel, CopiesMoveSidewaysByTheBevel) {
  // With typ 1 the copy takes its angle from UH1, with typ 2 from UH2 and in the opposite
  // direction.
  SegmentContour c = RectangleContour(0, 0, 10, 10, 1);
  c.Segments[0].typ = 1;
  c.Segments[0].UH1 = 45;
  c.Segments[1].typ = 2;
  c.Segments[1].UH2 = 45;
  c.Segments[2].typ = 1;  // UH1 0: no copy
  c.Segments[3].typ = 7;  // no bevel kind
  c.AddBevelOffsets(2.0);
  // Four sides, the separator that parts them from the copies, the two copies and the closing
  // separator.
  ASSERT_EQ(c.Segments.size(), 4u + 1u + 2u + 1u);
  EXPECT_TRUE(c.Segments[4].IsSeparator());
  // The first side (kerf right, running +x) moves to the right by 2 / tan(45 degrees).
  EXPECT_NEAR(c.Segments[5].x, 0, 1e-12);
  EXPECT_NEAR(c.Segments[5].y, -2, 1e-12);
  EXPECT_EQ(c.Segments[5].Blok, 4);
  // The second (running +y) moves by -2 to the right, which is to its left.
  EXPECT_NEAR(c.Segments[6].x, 8, 1e-12);
  EXPECT_NEAR(c.Segments[6].y, 0, 1e-12);
  EXPECT_TRUE(c.Segments[7].IsSeparator()) << "the old last record ends the copies";
  EXPECT_EQ(c.Segments[7].Blok, 4);

  // Copies are not copied again.
  const std::size_t size = c.Segments.size();
  // With typ cleared on the original sides, only the earlier copies, marked by Blok 4, could still
  // produce new records.
  for (std::size_t i = 0; i < 4; ++i) c.Segments[i].typ = 0;
  c.AddBevelOffsets(2.0);
  EXPECT_EQ(c.Segments.size(), size);
}

TEST(SegmentEditingBevel, ArcsMoveRadially) {
  SegmentContour c;
  // One arc record and its separator, starting at (10, 0), so a radial shift shows directly in x.
  AddCircle(c, 0, 0, 10, 1.0, 1);  // counter-clockwise, kerf right: inside
  c.Segments[0].typ = 5;
  c.Segments[0].UH1 = 45;
  c.Segments[0].Blok = 3;  // Blok 3 takes -UH2 = 0: no copy
  c.AddBevelOffsets(1.0);
  EXPECT_EQ(c.Segments.size(), 2u);
  // With Blok 2 the 45 degrees in UH1 take effect: the shift is 1 / tan(45 degrees) = 1 and the
  // radius goes from 10 to 11.
  c.Segments[0].Blok = 2;
  c.AddBevelOffsets(1.0);
  ASSERT_EQ(c.Segments.size(), 4u);
  const Segment& copy = c.Segments[2];
  EXPECT_NEAR(copy.x, 11, 1e-9) << "outward: type times kor is +1";
  // The start moved out by 1 and the relative centre follows, so 11 - 11 keeps the centre at the
  // origin. The zero displacement below keeps the copy a full circle.
  EXPECT_NEAR(copy.w.cx, -11, 1e-9);
  EXPECT_EQ(copy.w.dx, 0.0);
  EXPECT_EQ(copy.w.dy, 0.0);
}

// ---- Raw segment files ----

class RawFile : public ::testing::Test {
 protected:
  std::string Path(const char* name) const { return dir_.Path(name); }
  // googletest builds the fixture anew for each test, so each test has its own dir_ object.
  fixtures::TempDir dir_;
};

TEST_F(RawFile, WriteThenReadRestoresTheVectorByteForByte) {
  SegmentContour c = TwoSquares();
  c.Segments[1].var1 = 77;
  c.Segments[2].UH1 = 12.5;
  c.SetLastContourName("NAME");
  const std::string path = Path("raw.seg");
  // With 1 as the second argument the call opens the path by itself and needs no file object; with
  // 0 it uses the one passed in.
  c.WriteRaw(path, 1, nullptr);
  // The file is nothing but the records, ten times kSegmentBytes, with no header or count. A
  // reader therefore learns the number of records from the file size and its own limit.
  EXPECT_EQ(platform::FileSize(path), static_cast<std::int64_t>(10 * kSegmentBytes));

  SegmentContour back;
  // Old state is put in first, so the checks below show that reading resets Drawn and drops the
  // sorted copy.
  back.Drawn = 1;
  back.SortedCopy.resize(3);
  back.ReadRaw(path, 1, nullptr, 10);
  EXPECT_TRUE(SameBytes(back.Segments, c.Segments));
  EXPECT_TRUE(back.SortedCopy.empty());
  EXPECT_EQ(back.Drawn, 0);

  back.ReadRaw(path, 1, nullptr, 3);
  EXPECT_EQ(back.Segments.size(), 3u) << "at most count records";
  // A negative count reads nothing and still empties the vector, which held three records from the
  // call before.
  back.ReadRaw(path, 1, nullptr, -4);
  EXPECT_TRUE(back.Segments.empty());
}

TEST_F(RawFile, RewritingAShorterVectorLeavesNoOldRecords) {
  const std::string path = Path("raw.seg");
  TwoSquares().WriteRaw(path, 1, nullptr);
  const SegmentContour small = RectangleContour(0, 0, 1, 1);
  // Five records replace ten. If the file kept its old length, the read below with its limit of
  // 100 would return the leftovers too.
  small.WriteRaw(path, 1, nullptr);
  SegmentContour back;
  back.ReadRaw(path, 1, nullptr, 100);
  EXPECT_TRUE(SameBytes(back.Segments, small.Segments));
}

TEST_F(RawFile, TruncatedGarbageAndMissingFiles) {
  const std::string path = Path("raw.seg");
  {
    // The inner block ends the stream's life, so the bytes are written out before ReadRaw opens
    // the same path.
    std::ofstream out(path, std::ios::binary);
    std::string bytes(2 * kSegmentBytes + 50, '\xFF');  // NaNs everywhere and half a record
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  SegmentContour back;
  back.ReadRaw(path, 1, nullptr, 10);
  EXPECT_EQ(back.Segments.size(), 2u) << "whole records only";
  // The garbage passes through the editing without harm.
  back.Simplify();
  // These calls have no expected result; the test is that each returns. Comparisons with NaN are
  // false, so a loop that waits for a distance to become small could run on.
  back.SeparatorsToMoves();
  back.JoinChainPieces();
  double x = 0, y = 0;
  (void)back.NearestSegment(0, 0, 10, x, y);

  back.ReadRaw(Path("missing.seg"), 1, nullptr, 10);
  EXPECT_TRUE(back.Segments.empty());
  // Selects the given file, but there is none. The vector must come back empty rather than keep
  // old records.
  back.ReadRaw(path, 0, nullptr, 10);
  EXPECT_TRUE(back.Segments.empty());
  platform::File closed;
  TwoSquares().WriteRaw(path, 0, &closed);  // a closed file writes nothing
  // The size is still that of the garbage, so the path was not opened or cut when the given file
  // was closed.
  EXPECT_EQ(platform::FileSize(path), static_cast<std::int64_t>(2 * kSegmentBytes + 50));
}

TEST_F(RawFile, GivenFilesAreUsedAtTheirPositionAndStayOpen) {
  const std::string path = Path("raw.seg");
  const SegmentContour one = RectangleContour(0, 0, 1, 1);
  const SegmentContour two = RectangleContour(5, 5, 2, 2);
  {
    platform::File f;
    ASSERT_TRUE(f.OpenWrite(path));
    // The path argument is not used when a file is given. The second write continues where the
    // first stopped, which puts the records of two behind those of one.
    one.WriteRaw("ignored", 0, &f);
    two.WriteRaw("ignored", 0, &f);
    EXPECT_TRUE(f.IsOpen());
  }
  platform::File f;
  ASSERT_TRUE(f.OpenRead(path));
  SegmentContour a;
  SegmentContour b;
  // The limit of 5 is exactly one rectangle. It must leave the file position at the first record
  // of the second, or b would start in the wrong place.
  a.ReadRaw("ignored", 0, &f, 5);
  b.ReadRaw("ignored", 0, &f, 5);
  EXPECT_TRUE(f.IsOpen());
  EXPECT_TRUE(SameBytes(a.Segments, one.Segments));
  EXPECT_TRUE(SameBytes(b.Segments, two.Segments));
}

}  // namespace
