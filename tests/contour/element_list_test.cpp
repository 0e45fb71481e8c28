/*
 * Builds small element lists by hand or from rectangle paths, edits them in place and reads the
 * result back through node fields and counts. An element is a start point plus a delta, and a
 * separator node after a contour's elements closes that contour. Several tests keep working on one
 * list, so their later numbers hold only after the earlier calls in the same order. The closing
 * tests turn to single elements: arc sweep, offset pieces, reverse twins, and the match of one
 * contour with a turned or mirrored one.
 */
#include "contour/element_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "contour/tolerances.h"
#include "fixtures/contour_builder.h"

namespace {

// Reading only the types is enough to show both order and contour breaks, since a line gives 0 and
// a separator gives kSeparatorType.
std::vector<double> Types(const ElementList& list) {
  std::vector<double> types;
  for (const Element& e : list.Elements) types.push_back(e.d.type);
  return types;
}

TEST(Element, ConstructorDropsValuesAboveTheLargest) {
  // The limit compares signed values, not magnitudes: x and dx at 2e30 and cy at 1e31 become 0,
  // while dy at -3e30 stays.
  const Element e(2e30, 1, ElementDelta{2e30, -3e30, 4, 1e31, 1e30}, 1, 1);
  EXPECT_EQ(e.x, 0.0);
  EXPECT_EQ(e.d.dx, 0.0);
  EXPECT_EQ(e.d.dy, -3e30) << "only values above 1e30 are dropped";
  EXPECT_EQ(e.d.cy, 0.0);
  // A type of exactly 1e30 is not above it: the constructor keeps it.
  EXPECT_EQ(e.d.type, 1e30);
  EXPECT_TRUE(e.IsMarker());

  const Element m = Element::Marker(kSeparatorType);
  EXPECT_EQ(m.d.dx, kSeparatorType);
  EXPECT_TRUE(m.IsMarker());
  const Element t = Element::ElementWithTags(1, 2, ElementDelta{1, 0, 0, 0, 0}, -1, 1, 7, 8);
  EXPECT_EQ(t.Tag1, 7);
  EXPECT_EQ(t.Tag2, 8);
}

TEST(ElementList, AddersRefuseAllZeroDeltas) {
  ElementList list;
  // A refused element is reported by returning End(), so a caller must compare the result with
  // End() before using it.
  EXPECT_EQ(list.AddElement(1, 1, ElementDelta{}, 0, 1), list.End());
  EXPECT_EQ(list.AddElementTagged(1, 1, ElementDelta{}, 0, 1, 2, 3), list.End());
  EXPECT_EQ(list.InsertElement(1, 1, ElementDelta{}, 0, 1, list.End(), 0), list.End());
  EXPECT_EQ(list.Size(), 0);
  // A non-zero type alone makes a delta storable, so a mark without any extent is accepted.
  auto mark = list.AddElement(1, 1, ElementDelta{0, 0, 0, 0, 2}, 0, 1);
  ASSERT_NE(mark, list.End());
  EXPECT_EQ(mark->d.type, 2.0);

  auto a = list.AddElement(0, 0, ElementDelta{1, 0, 0, 0, 0}, 0, 1);
  // The last argument picks the side of the given node: 0 puts the new element before it, 1 after
  // it. Around the line with dx 1 this gives 2, 1, 3.
  list.InsertElement(5, 0, ElementDelta{2, 0, 0, 0, 0}, 0, 1, a, 0);
  list.InsertElement(6, 0, ElementDelta{3, 0, 0, 0, 0}, 0, 1, a, 1);
  list.AddSeparator();
  // The result is the list's size after the call: one mark, three lines and two separators make 6.
  // The marked separator also carries its type in dx, where the plain one has 0.
  EXPECT_EQ(list.AddMarkedSeparator(), 6);
  std::vector<double> dxs;
  for (const Element& e : list.Elements) dxs.push_back(e.d.dx);
  EXPECT_EQ(dxs, (std::vector<double>{0, 2, 1, 3, 0, kSeparatorType}));
}

TEST(ElementList, ConstructionClearAndAssign) {
  ElementList list;
  EXPECT_EQ(list.Header.Start, 132u);
  EXPECT_EQ(std::memcmp(list.SetHeader.Magic, "****", 4), 0);
  EXPECT_EQ(list.SetHeader.Vykresu, 1);
  EXPECT_EQ(list.SetHeader.RecomputeAreas, 1);
  list.AddElement(0, 0, ElementDelta{1, 0, 0, 0, 0}, 0, 1);
  list.xmax = 4;
  ElementList copy;
  copy.Assign(list);
  // Assigning a list to itself must keep its content; clearing the target before copying would
  // lose the one element.
  copy.Assign(copy);
  EXPECT_EQ(copy.Size(), 1);
  EXPECT_EQ(copy.xmax, 4.0);
  // Clear does not bring back the constructed state: Start goes to 0 rather than 132, and the
  // magic bytes become zero instead of stars.
  list.Clear();
  EXPECT_EQ(list.Size(), 0);
  EXPECT_EQ(list.Header.Start, 0u);
  EXPECT_EQ(list.SetHeader.Magic[0], 0);
  EXPECT_EQ(list.xmax, 0.0);
}

TEST(ElementList, ComputeBoundsByType) {
  ElementList circle;
  // The centre is stored relative to the start, so (1, 0) with centre offset (-1, 0) is a unit
  // circle about the origin.
  circle.AddElement(1, 0, ElementDelta{0, 0, -1, 0, 1}, 0, 1);
  circle.AddSeparator();
  circle.ComputeBounds(0);
  EXPECT_DOUBLE_EQ(circle.xmin, -1);
  EXPECT_DOUBLE_EQ(circle.ymin, -1);
  EXPECT_DOUBLE_EQ(circle.xmax, 1);
  EXPECT_DOUBLE_EQ(circle.ymax, 1);

  // A half disc right of its straight side, away from the origin: each bound has its own value.
  ElementList half_disc;
  half_disc.AddElement(100, 200, ElementDelta{0, 30, 0, 0, 0}, 0, 1);
  // The centre is (100, 215) and the radius 15. Going clockwise from the top passes the rightmost
  // point, so xmax is 115 although both ends have x 100.
  half_disc.AddElement(100, 230, ElementDelta{0, -30, 0, -15, -1}, 0, 1);
  // A separator's own x is 0; counting it as a point would pull xmin from 100 down to 0.
  half_disc.AddSeparator();
  half_disc.ComputeBounds(0);
  EXPECT_DOUBLE_EQ(half_disc.xmin, 100);
  EXPECT_DOUBLE_EQ(half_disc.ymin, 200);
  EXPECT_DOUBLE_EQ(half_disc.xmax, 115);
  EXPECT_DOUBLE_EQ(half_disc.ymax, 230);

  ElementList marks;
  marks.AddElement(5, 5, ElementDelta{9, 9, 0, 0, 2}, 0, 1);   // its start only
  marks.AddElement(0, 0, ElementDelta{20, 1, 0, 0, 3}, 0, 1);  // only with the flag
  marks.AddElement(0, 0, ElementDelta{30, 1, 0, 0, 4}, 0, 1);  // never
  marks.ComputeBounds(0);
  EXPECT_EQ(marks.xmin, 5.0);
  EXPECT_EQ(marks.xmax, 5.0);
  // The flag lets the type 3 mark in with its start and its end, which widens x from 5..5 to
  // 0..20. The type 4 mark would have widened it to 30.
  marks.ComputeBounds(1);
  EXPECT_EQ(marks.xmin, 0.0);
  EXPECT_EQ(marks.xmax, 20.0);

  ElementList empty;
  empty.AddSeparator();
  // With nothing to measure the bounds stay inverted, the minimum above the maximum, which tells
  // an empty result from a box of zero size.
  empty.ComputeBounds(1);
  EXPECT_EQ(empty.xmin, 1e30);
  EXPECT_EQ(empty.xmax, -1e30);
}

TEST(ElementList, SpliceLastContourMovesTheOutline) {
  ElementList list =
      fixtures::ListOfPaths({fixtures::Rectangle(0, 0, 1, 1), fixtures::Rectangle(5, 5, 2, 2)});
  SetTextField(list.Header.Jmeno, "P");
  ElementList target;
  target.AddElement(0, 0, ElementDelta{1, 1, 0, 0, 0}, 0, 1);
  // Of ten nodes five stay, ending in the first contour's separator, and four lines move. The
  // second separator goes to neither list, and the line already in the target is replaced. The
  // drawing's name travels along in the header.
  list.SpliceLastContour(target);
  EXPECT_EQ(Types(list), (std::vector<double>{0, 0, 0, 0, kSeparatorType}));
  EXPECT_EQ(Types(target), (std::vector<double>{0, 0, 0, 0}));
  EXPECT_EQ(target.Elements.front().x, 5.0);
  EXPECT_EQ(target.Header.Jmeno[0], 'P');

  ElementList single = fixtures::ListOfPaths({fixtures::Rectangle(0, 0, 1, 1)});
  // With a single contour nothing stays behind, not even its separator.
  single.SpliceLastContour(target);
  EXPECT_EQ(single.Size(), 0);
  EXPECT_EQ(target.Size(), 4);
  ElementList none;
  // An empty source still empties the target, so old content never passes for a spliced outline.
  none.SpliceLastContour(target);
  EXPECT_EQ(target.Size(), 0);
}

TEST(ElementList, SeparatorQueriesAndEdits) {
  ElementList list =
      fixtures::ListOfPaths({fixtures::Rectangle(0, 0, 1, 1), fixtures::Rectangle(5, 5, 2, 2)});
  list.Elements.front().Side = 1;
  EXPECT_EQ(list.CountSeparators(), 2);
  // Four lines and a separator make up the first contour, so index 5 is the first node of the
  // second.
  auto second = std::next(list.Elements.cbegin(), 5);
  EXPECT_FALSE(list.InLastContour(list.Elements.cbegin()));
  EXPECT_TRUE(list.InLastContour(second));
  EXPECT_TRUE(list.HasLaterContour(list.Elements.cbegin()));
  EXPECT_FALSE(list.HasLaterContour(second));

  list.FlipKerfSides();
  EXPECT_EQ(list.Elements.front().Side, -1);
  list.Translate(10, 20);
  EXPECT_EQ(list.Elements.front().x, 10.0);
  EXPECT_EQ(std::next(list.Elements.begin(), 4)->x, 0.0) << "separators stay";
  // The range is half-open: the first node goes from 10 to 11, while the second, at 11 since the
  // shift by 10, keeps its place.
  const auto moved = TranslateRange(list.Begin(), std::next(list.Begin()), {1, 1});
  EXPECT_EQ(moved.first, 1.0);
  EXPECT_EQ(list.Elements.front().x, 11.0);
  EXPECT_EQ(std::next(list.Elements.begin())->x, 11.0);

  list.AddElement(0, 0, ElementDelta{0.000001, 0, 0, 0, 0}, 0, 1);
  // Only the appended line of length 0.000001 goes; the two separators still count among the ten
  // nodes, which is why the next call can bring the size down to 8.
  list.RemoveZeroLines();
  EXPECT_EQ(list.Size(), 10);
  list.RemoveSeparators();
  EXPECT_EQ(list.Size(), 8);
}

TEST(ElementList, AssignJoinedJoinsTouchingContours) {
  ElementList source;
  source.AddElement(0, 0, ElementDelta{1, 0, 0, 0, 0}, 0, 1);
  source.AddSeparator();
  source.AddElement(1, 0, ElementDelta{1, 0, 0, 0, 0}, 0, 1);  // touches: joined
  source.AddElement(2, 0, ElementDelta{1, 0, 0, 0, 0}, 0, 1);
  source.AddSeparator();
  source.AddElement(9, 9, ElementDelta{1, 0, 0, 0, 0}, 0, 1);  // apart: kept
  source.AddSeparator();
  ElementList joined;
  // The first contour ends at (1, 0), where the second starts, so the separator between them is
  // dropped. The second ends at (3, 0), far from (9, 9), so the next separator stays.
  joined.AssignJoined(source);
  EXPECT_EQ(Types(joined), (std::vector<double>{0, 0, 0, kSeparatorType, 0, kSeparatorType}));
  // Onto itself: the same list, joined in place.
  source.AssignJoined(source);
  EXPECT_EQ(Types(source), Types(joined));
}

TEST(ArcSweepAngle, QuarterThreeQuarterAndFullCircle) {
  // Seen from its centre this arc runs from (1, 0) to (0, 1): a quarter turn counter-clockwise, or
  // three quarters with the type reversed.
  ElementDelta ccw{-1, 1, -1, 0, 1};
  EXPECT_NEAR(ArcSweepAngle(ccw), kPi / 2, 1e-12);
  ElementDelta cw{-1, 1, -1, 0, -1};
  EXPECT_NEAR(ArcSweepAngle(cw), 3 * kPi / 2, 1e-12);
  ElementDelta full{1e-11, -1e-11, 2, 0, -1};
  // The call writes to its argument: an arc's tiny end delta is set to 0 and the arc counts as a
  // full circle. A line has no sweep and is left untouched.
  EXPECT_EQ(ArcSweepAngle(full), 2 * kPi);
  EXPECT_EQ(full.dx, 0.0);
  EXPECT_EQ(full.dy, 0.0);
  ElementDelta line{1e-11, 0, 0, 0, 0};
  EXPECT_EQ(ArcSweepAngle(line), 0.0);
  EXPECT_EQ(line.dx, 1e-11);
}

TEST(OffsetBand, LineAndArcPieces) {
  const ElementDelta line{10, 0, 0, 0, 0};
  ElementDelta p[4];
  double xs[4], ys[4];
  // Slots 0 and 1 are full circles of the offset radius about the start and the end, each starting
  // one radius to the left of its centre. Slots 2 and 3 are the two sides, here at y = 1 and y =
  // -1.
  line.OffsetBand(0, 0, 1, p, xs, ys);
  EXPECT_EQ(xs[0], -1.0);
  EXPECT_EQ(ys[0], 0.0);
  EXPECT_EQ(p[0].cx, 1.0);
  EXPECT_EQ(p[0].type, 1.0);
  EXPECT_EQ(p[0].dx, 0.0);
  EXPECT_EQ(xs[1], 9.0);
  EXPECT_NEAR(xs[2], 0, 1e-12);
  EXPECT_NEAR(ys[2], 1, 1e-12);
  EXPECT_NEAR(ys[3], -1, 1e-12);
  EXPECT_EQ(p[2].dx, 10.0);
  EXPECT_EQ(p[3].dx, 10.0);
  EXPECT_EQ(p[3].type, 0.0);

  // A counter-clockwise half arc of radius 1.5 about (1.5, 0) from the origin to (3, 0).
  const ElementDelta arc{3, 0, 1.5, 0, 1};
  // The outer side has radius 1.5 + 1 = 2.5, so it starts at x = -1 and spans 5. The inner one has
  // radius 0.5, starts at x = 1 and spans 1.
  arc.OffsetBand(0, 0, 1, p, xs, ys);
  EXPECT_NEAR(xs[2], -1, 1e-12);
  EXPECT_NEAR(p[2].dx, 5, 1e-12);
  EXPECT_NEAR(p[2].cx, 2.5, 1e-12);
  EXPECT_EQ(p[2].type, 1.0);
  EXPECT_EQ(p[3].type, 0.0) << "an inner radius of 0.5 becomes a line";
  EXPECT_NEAR(xs[3], 1, 1e-12);
  EXPECT_NEAR(p[3].dx, 1, 1e-12);
  EXPECT_EQ(p[3].cx, 0.0);

  const ElementDelta big{6, 0, 3, 0, -1};
  big.OffsetBand(0, 0, 1, p, xs, ys);
  // Here the inner radius is 3 - 1 = 2, large enough for the piece to stay an arc with its
  // direction.
  EXPECT_EQ(p[3].type, -1.0);
  EXPECT_NEAR(p[3].cx, 2, 1e-12);
}

TEST(ElementPredicates, CirclesAndReverseTwins) {
  const Element circle(0, 0, ElementDelta{0, 0, 1, 0, -1}, 1, 1);
  EXPECT_TRUE(IsFullCircleNode(circle));
  EXPECT_TRUE(IsInnerFullCircleNode(circle));
  EXPECT_FALSE(IsInnerFullCircleNode(Element(0, 0, ElementDelta{0, 0, 1, 0, 1}, 1, 1)));
  EXPECT_TRUE(IsArcElementNode(circle));
  EXPECT_FALSE(IsLineElementNode(circle));

  const Element a(0, 0, ElementDelta{3, 4, 0, 0, 0}, 0, 1);
  // The deltas have to cancel within a tolerance that lies between 0.01 and 0.02.
  EXPECT_TRUE(IsReverseTwinNode(a, Element(3, 4, ElementDelta{-3.01, -4, 0, 0, 0}, 0, 1)));
  EXPECT_FALSE(IsReverseTwinNode(a, Element(3, 4, ElementDelta{-3.02, -4, 0, 0, 0}, 0, 1)));
  const Element arc(0, 0, ElementDelta{2, 0, 1, 0, 1}, 0, 1);
  const Element back(2, 0, ElementDelta{-2, 0, -1, 0, 1}, 0, 1);
  EXPECT_TRUE(IsReverseTwinNode(arc, back));
  EXPECT_FALSE(IsReverseTwinNode(arc, Element(2, 0, ElementDelta{-2, 0, -1, 0, -1}, 0, 1)));
  EXPECT_FALSE(IsReverseTwinNode(Element::FromType(2), Element::FromType(2)));
}

TEST(MatchesRotated, FindsOneRotationForAWholeContour) {
  // A square and the same square turned by a quarter turn.
  const ElementList a = fixtures::ListOfPaths({fixtures::Rectangle(0, 0, 4, 4)});
  ElementList b;
  b.AddElement(0, 0, ElementDelta{0, 4, 0, 0, 0}, 0, 1);
  b.AddElement(0, 4, ElementDelta{-4, 0, 0, 0, 0}, 0, 1);
  b.AddElement(-4, 4, ElementDelta{0, -4, 0, 0, 0}, 0, 1);
  b.AddElement(-4, 0, ElementDelta{4, 0, 0, 0, 0}, 0, 1);
  std::uint32_t state = kRotationUnknown;
  auto ib = b.Elements.begin();
  // The loop stops at the end of b, because a has a separator after its four lines and b has none.
  for (auto ia = a.Elements.begin(); ib != b.Elements.end(); ++ia, ++ib) {
    EXPECT_TRUE(MatchesRotated(*ia, *ib, state));
  }
  // The state holds the angle that turns b onto a, at 5e8 units per radian. A full turn is then
  // about 3.14e9 and still fits into 32 bits.
  EXPECT_NEAR(static_cast<double>(state) / 5e8, 3 * kPi / 2, 1e-8);

  // A half turn is refused at once.
  state = kRotationUnknown;
  EXPECT_FALSE(
      MatchesRotated(a.Elements.front(), Element(0, 0, ElementDelta{-4, 0, 0, 0, 0}, 0, 1), state));

  // The mirror image across the x axis, with the other kerf side.
  MirroredMatchState mirrored;
  const Element arc(0, 0, ElementDelta{2, 0, 1, 0, 1}, 1, 1);
  // A mirror swaps both the turning direction and the side of the kerf, so type and Side change
  // sign together.
  const Element image(0, 0, ElementDelta{2, 0, 1, 0, -1}, -1, 1);
  EXPECT_TRUE(MatchesRotatedMirrored(arc, image, mirrored));
  EXPECT_TRUE(mirrored.mirrored);
  EXPECT_TRUE(MatchesRotatedMirrored(Element(2, 0, ElementDelta{0, 1, 0, 0, 0}, 1, 1),
                                     Element(2, 0, ElementDelta{0, -1, 0, 0, 0}, 1, 1), mirrored))
      << "later pairs are mirrored too";
  MirroredMatchState fresh;
  EXPECT_FALSE(fresh.mirrored);
}

}  // namespace
