#include "contour/contour_order.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"

namespace {

using fixtures::ListOfPaths;
using fixtures::Rectangle;

struct Rect {
  double x, y, w, h;
};

fixtures::Path PathOf(const Rect& r) { return Rectangle(r.x, r.y, r.w, r.h); }

// Two contours, an outer and an inner candidate: drawn inner first, the last contour holds the
// other when the outer's box holds the inner's; drawn outer first, the earlier contour holds the
// last one when it does so and is the larger. Each box bound is tested by a contour that passes
// it while still overlapping the outer box, so that a test of one bound against the wrong bound
// of the other box lets it through; pieces that merely touch are not held either way.
TEST(ContourOrder, AContourIsHeldOnlyWhenItsBoxLiesWithinOnEverySide) {
  struct Case {
    const char* name;
    Rect outer;
    Rect inner;
    bool holds;
  };
  const Rect plate{0, 0, 100, 100};
  const Case cases[] = {
      {"strictly inside", plate, {20, 20, 30, 30}, true},
      {"sharing every bound", plate, plate, true},
      {"sharing the left and bottom bounds", plate, {0, 0, 30, 30}, true},
      {"sharing the right and top bounds", plate, {70, 70, 30, 30}, true},
      {"past the left bound", plate, {-10, 20, 60, 60}, false},
      {"past the bottom bound", plate, {20, -10, 60, 60}, false},
      {"past the right bound", plate, {50, 20, 60, 60}, false},
      {"past the top bound", plate, {20, 50, 60, 60}, false},
      {"the lower of two touching rectangles", {0, 0, 100, 50}, {0, 50, 100, 40}, false},
      {"the upper of two touching rectangles", {0, 50, 100, 40}, {0, 0, 100, 50}, false},
      {"the left of two touching rectangles", {0, 0, 50, 100}, {50, 0, 40, 100}, false},
      {"the right of two touching rectangles", {50, 0, 40, 100}, {0, 0, 50, 100}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool larger = c.outer.w * c.outer.h > c.inner.w * c.inner.h;
    EXPECT_EQ(LastContourEnclosesTheOthers(ListOfPaths({PathOf(c.inner), PathOf(c.outer)})),
              c.holds);
    EXPECT_EQ(EarlierContourEnclosesTheLast(ListOfPaths({PathOf(c.outer), PathOf(c.inner)})),
              c.holds && larger);
  }
}

// A single contour holds whatever there is; with three, every earlier contour must be held.
TEST(ContourOrder, EveryEarlierContourMustBeHeld) {
  const fixtures::Path outline = Rectangle(0, 0, 100, 100);
  EXPECT_TRUE(LastContourEnclosesTheOthers(ListOfPaths({outline})));
  EXPECT_FALSE(EarlierContourEnclosesTheLast(ListOfPaths({outline})));
  EXPECT_TRUE(LastContourEnclosesTheOthers(
      ListOfPaths({Rectangle(10, 10, 20, 20), Rectangle(60, 60, 20, 20), outline})));
  EXPECT_FALSE(LastContourEnclosesTheOthers(
      ListOfPaths({Rectangle(10, 10, 20, 20), Rectangle(60, 60, 50, 20), outline})));
  EXPECT_TRUE(EarlierContourEnclosesTheLast(
      ListOfPaths({Rectangle(200, 0, 20, 20), outline, Rectangle(10, 10, 20, 20)})));
}

}  // namespace
