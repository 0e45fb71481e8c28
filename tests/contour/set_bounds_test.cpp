/*
 * Checks how a VykresSet computes its bounding boxes and keeps the placement of its drawings when
 * it is moved, joined with another set or scaled. Two frames are in play: absolute coordinates,
 * and coordinates relative to the start of the first drawing walked. Drawing boxes are absolute,
 * while the set box may be in either frame depending on the call that last wrote it. The tests
 * therefore read the boxes right after the call in question and look up start points through the
 * set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "contour/cut_code.h"
#include "contour/element_list.h"
#include "contour/vykres_set.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"

namespace {

using fixtures::Rectangle;
using fixtures::StreamOfPaths;

struct Box {
  double xmin, ymin, xmax, ymax;
};

// The fields ending in sv hold the lower limits and those ending in hv the upper ones;
// ExpectDrawingBox follows the same pattern.
void ExpectSetBox(const VykresSet& set, const Box& b) {
  EXPECT_DOUBLE_EQ(set.xxsv, b.xmin);
  EXPECT_DOUBLE_EQ(set.yysv, b.ymin);
  EXPECT_DOUBLE_EQ(set.xxhv, b.xmax);
  EXPECT_DOUBLE_EQ(set.yyhv, b.ymax);
}

void ExpectDrawingBox(const Vykres& d, const Box& b) {
  EXPECT_DOUBLE_EQ(d.xsv, b.xmin);
  EXPECT_DOUBLE_EQ(d.ysv, b.ymin);
  EXPECT_DOUBLE_EQ(d.xhv, b.xmax);
  EXPECT_DOUBLE_EQ(d.yhv, b.ymax);
}

// A at (10, 20) with a 5 x 5 square; B at (50, 30) with a 5 x 5 square; C at (-5, 0) with a
// 2 x 3 rectangle and a circle of radius 1 about (1, 10).
VykresSet ThreeDrawings() {
  // In absolute terms C covers (-5, 0) to (2, 11), the circle giving the upper limits, and the
  // whole set covers (-5, 0) to (55, 35).
  return fixtures::SetOfStreams(
      {StreamOfPaths({Rectangle(10, 20, 5, 5)}), StreamOfPaths({Rectangle(50, 30, 5, 5)}),
       StreamOfPaths({Rectangle(-5, 0, 2, 3), fixtures::Circle(1, 10, 1)})});
}

// A failed lookup is reported as a test failure and (0, 0) is returned, so the calling test goes
// on.
std::pair<double, double> StartOf(const VykresSet& set, VykresSet::ConstIterator it) {
  double x = 0, y = 0;
  EXPECT_TRUE(set.GetStartPoint(it, x, y));
  return {x, y};
}

TEST(SetBounds, ModesGiveAbsoluteAndRelativeFrames) {
  VykresSet one = fixtures::SetOfStreams({StreamOfPaths({Rectangle(10, 20, 5, 5)})});
  one.ComputeBounds(one.Begin(), one.End(), 0, false);
  ExpectSetBox(one, {10, 20, 15, 25});
  // Mode 1 subtracts the start of the first drawing, (10, 20), from the box that mode 0 gives.
  one.ComputeBounds(one.Begin(), one.End(), 1, true);
  ExpectSetBox(one, {0, 0, 5, 5});

  VykresSet set = ThreeDrawings();
  set.ComputeBounds(set.Begin(), set.End(), 0, false);
  ExpectSetBox(set, {-5, 0, 55, 35});
  // first == last walks to the end of the list.
  set.ComputeBounds(set.Begin(), set.Begin(), 1, true);
  // The absolute box less (10, 20): -5 - 10 = -15 and 35 - 20 = 15.
  ExpectSetBox(set, {-15, -20, 45, 15});
  set.ComputeBounds(set.Begin(), set.Begin(), 1, false);
  ExpectSetBox(set, {-15, -20, 45, 15});
  // From the second drawing on: relative to the second drawing's start.
  set.ComputeBounds(std::next(set.Begin()), set.End(), 1, false);
  // Now (50, 30) is subtracted and A is left out, so the upper limits come from B alone.
  ExpectSetBox(set, {-55, -30, 5, 5});
}

TEST(SetBounds, UpdateDrawingBoundsGivesAbsoluteDrawingBoxes) {
  VykresSet set = ThreeDrawings();
  set.UpdateDrawingBounds();
  auto it = set.Drawings.begin();
  ExpectDrawingBox(*it, {10, 20, 15, 25});
  EXPECT_EQ(it->StX, 10.0);
  EXPECT_EQ(it->StY, 20.0);
  ++it;
  ExpectDrawingBox(*it, {50, 30, 55, 35});
  ++it;
  ExpectDrawingBox(*it, {-5, 0, 2, 11});
  EXPECT_EQ(it->StX, -5.0);
  // The same call leaves the set box in the relative frame, unlike the drawing boxes above.
  ExpectSetBox(set, {-15, -20, 45, 15});

  VykresSet one = fixtures::SetOfStreams({StreamOfPaths({Rectangle(10, 20, 5, 5)})});
  one.UpdateDrawingBounds();
  ExpectDrawingBox(one.Drawings.front(), {10, 20, 15, 25});
  ExpectSetBox(one, {0, 0, 5, 5});
}

TEST(SetBounds, TranslateMovesStartsAndTheBox) {
  VykresSet set = ThreeDrawings();
  set.UpdateDrawingBounds();
  // Moving Wx and Wy shifts each drawing, since the later starts follow from the first. The set
  // box comes out absolute, -5 + 3 = -2, although it was relative before the call.
  set.Translate(3, 4, true);
  EXPECT_EQ(StartOf(set, std::next(set.Begin())), std::make_pair(53.0, 34.0));
  EXPECT_EQ(set.Wx, 13.0);
  EXPECT_EQ(set.Wy, 24.0);
  ExpectSetBox(set, {-2, 4, 58, 39});
  ExpectDrawingBox(set.Drawings.front(), {10, 20, 15, 25});  // own boxes are not changed

  set.Translate(-3, -4, false);
  ExpectSetBox(set, {-5, 0, 55, 35});

  // With no drawings neither the box nor the offset may change.
  VykresSet empty;
  empty.xxsv = 7;
  empty.Wx = 2;
  empty.Translate(1, 1, false);
  EXPECT_EQ(empty.xxsv, 7.0);
  EXPECT_EQ(empty.Wx, 2.0);
}

TEST(SetBounds, AppendSetKeepsRelativePlacement) {
  VykresSet other = ThreeDrawings();
  // Shifts the whole other set by (3, 4), which the expected starts below include: 10 + 3 and 20 +
  // 4 for A.
  other.Wx += 3;
  other.Wy += 4;
  VykresSet set = fixtures::SetOfStreams({StreamOfPaths({Rectangle(0, 0, 1, 1)})});
  set.AppendSet(other);
  ASSERT_EQ(set.Count(), 4u);
  EXPECT_EQ(set.Header.Vykresu, 4);
  EXPECT_EQ(set.Wx, 0.0);
  auto it = std::next(set.Begin());
  const double expected[3][2] = {{13, 24}, {53, 34}, {-2, 4}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e[0]);
    EXPECT_EQ(StartOf(set, it), std::make_pair(e[0], e[1]));
    EXPECT_EQ(it->StX, e[0]);
    EXPECT_EQ(it->StY, e[1]);
    ++it;
  }
  ExpectDrawingBox(*std::next(set.Begin()), {13, 24, 18, 29});
  // The first drawing starts at (0, 0), so relative and absolute boxes agree here. The lower y of
  // 0 comes from the unit square.
  ExpectSetBox(set, {-2, 0, 58, 39});
  // The other set is not changed.
  EXPECT_EQ(StartOf(other, other.Begin()), std::make_pair(10.0, 20.0));

  VykresSet empty;
  empty.Wx = 5;
  empty.Wy = 6;
  VykresSet target;
  // An empty target takes over the offset even from an empty set, whereas the filled set below
  // keeps its own.
  target.AppendSet(empty);
  EXPECT_EQ(target.Count(), 0u);
  EXPECT_EQ(target.Wx, 5.0);
  EXPECT_EQ(target.Header.Vykresu, 0);
  set.AppendSet(empty);
  EXPECT_EQ(set.Count(), 4u);
  EXPECT_EQ(set.Wx, 0.0);
}

TEST(SetBounds, AppendSetToItselfDoublesTheDrawings) {
  VykresSet set = ThreeDrawings();
  // Source and target are one list, so the walk must stop at the old third drawing and not follow
  // the ones just added.
  set.AppendSet(set);
  ASSERT_EQ(set.Count(), 6u);
  std::vector<std::pair<double, double>> starts;
  for (auto it = set.Drawings.cbegin(); it != set.Drawings.cend(); ++it) {
    starts.push_back(StartOf(set, it));
  }
  EXPECT_EQ(starts[3], starts[0]);
  EXPECT_EQ(starts[4], starts[1]);
  EXPECT_EQ(starts[5], starts[2]);
  ExpectSetBox(set, {-15, -20, 45, 15});
}

TEST(SetBounds, ScaleAboutTheOrigin) {
  VykresSet set = fixtures::SetOfStreams(
      {StreamOfPaths({Rectangle(10, 20, 5, 5)}), StreamOfPaths({fixtures::Circle(0, 0, 1)})});
  SetTextField(set.Header.Jmeno, "SET");
  SetTextField(set.Drawings.back().Header.Jmeno, "DISC");
  // Starts and sizes both double, measured from the origin: the square at (10, 20) with side 5
  // ends up from (20, 40) to (30, 50). The circle starts at its leftmost point, so -1 becomes -2.
  set.Scale(2);
  ASSERT_EQ(set.Count(), 2u);
  EXPECT_EQ(StartOf(set, set.Begin()), std::make_pair(20.0, 40.0));
  EXPECT_EQ(StartOf(set, std::next(set.Begin())), std::make_pair(-2.0, 0.0));
  EXPECT_EQ(std::strcmp(set.Header.Jmeno, "SET"), 0);
  EXPECT_EQ(std::strcmp(set.Drawings.back().Header.Jmeno, "DISC"), 0);
  set.UpdateDrawingBounds();
  ExpectDrawingBox(set.Drawings.front(), {20, 40, 30, 50});
  ExpectDrawingBox(set.Drawings.back(), {-2, -2, 2, 2});
}

}  // namespace
