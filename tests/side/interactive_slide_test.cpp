/*
 * Checks the way from contour segments to screen points, the grouping of segments by their
 * separators, and the slide of a moving contour until it meets a fixed one or the sheet's margin.
 * The fit tests build on the grouping: a fixed contour is split into named groups, each group gets
 * a rectangle, and FitsAmong receives both together with the moving contour. GroupBox leaves its
 * result in the bounds of the contour it is given, so the whole contour's bounds have to be
 * computed again after the last group. Drawing coordinates grow upward and pixel coordinates
 * downward, which is why expected heights are subtracted from the picture height.
 */
#include "side/interactive_slide.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "contour/tolerances.h"
#include "fixtures/segment_builder.h"
#include "platform/beep_cursor.h"

namespace {

using fixtures::AddCircle;
using fixtures::AddRectangle;
using fixtures::ArcSegment;
using fixtures::LineSegment;
using fixtures::SeparatorSegment;

// ---- Flattening ----

TEST(FlattenSegmentToPixels, CirclesStepByFivePixelChords) {
  struct Case {
    double radius;
    std::size_t turned;  // points between the start and the end
  };
  // 2 pi / asin(5 / 100) gives 125 steps; a radius of 1000 gives 1256, halved to 628.
  const Case cases[] = {{100, 125}, {1000, 628}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.radius);
    // The start lies one radius to the right of the centre (200, 1500). A zero delta, meaning the
    // same start and end, stands for the full circle.
    Segment circle = ArcSegment(200 + k.radius, 1500, 0, 0, -k.radius, 0, 1);
    circle.var1 = 7;
    std::vector<PenPoint> points;
    EXPECT_TRUE(FlattenSegmentToPixels(points, 1.0, 3000, 4, circle));
    ASSERT_EQ(points.size(), k.turned + 2);
    const auto x0 = static_cast<std::int32_t>(200 + k.radius + 0.5);
    EXPECT_EQ(points.front().x, x0);
    EXPECT_EQ(points.front().y, 1499);  // int(3000 - 1500 - 0.5)
    EXPECT_EQ(points.back().x, x0);
    EXPECT_EQ(points.back().y, 1499);
    for (const PenPoint& p : points) {
      EXPECT_EQ(p.pen, 4);
      EXPECT_EQ(p.tag, 7);
      // Rounding shifts x by at most half a pixel and y by up to one and a half, about 1.6
      // together, so 2 is enough.
      EXPECT_NEAR(std::hypot(p.x - 200.0, (3000 - p.y) - 1500.0), k.radius, 2.0);
    }
    // Counter-clockwise in the drawing: up the screen first.
    EXPECT_LT(points[1].y, points[0].y);
  }
}

TEST(FlattenSegmentToPixels, LinesSeparatorsShortAndSmallArcs) {
  std::vector<PenPoint> points;
  Segment a = LineSegment(10, 10, 20, 0);
  a.var1 = 3;
  Segment b = LineSegment(30, 10, 0, 20);
  b.var1 = 5;
  // At scale 2 the lines run (20, 79) to (60, 79) to (60, 39). A start carries the segment's var1
  // as its tag and an end carries it negated. The second line's start equals the point already
  // stored and is not added, so its tag 5 never shows up.
  FlattenSegmentToPixels(points, 2.0, 100, 1, a);
  FlattenSegmentToPixels(points, 2.0, 100, 1, b);
  ASSERT_EQ(points.size(), 3u) << "the shared corner once";
  EXPECT_EQ(points[0].x, 20);
  EXPECT_EQ(points[0].y, 79);  // int(100 - 20 - 0.5)
  EXPECT_EQ(points[0].tag, 3);
  EXPECT_EQ(points[1].x, 60);
  EXPECT_EQ(points[1].tag, -3) << "the corner keeps the first line's end tag";
  EXPECT_EQ(points[2].y, 39);
  EXPECT_EQ(points[2].tag, -5);

  points.clear();
  // A separator becomes one marker point at 10000, far outside this picture, with pen 10000 and
  // tag 0. A second separator straight after it adds nothing.
  FlattenSegmentToPixels(points, 1.0, 100, 1, SeparatorSegment());
  FlattenSegmentToPixels(points, 1.0, 100, 1, SeparatorSegment());
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].x, 10000);
  EXPECT_EQ(points[0].y, 10000);
  EXPECT_EQ(points[0].pen, 10000);
  EXPECT_EQ(points[0].tag, 0);

  points.clear();
  FlattenSegmentToPixels(points, 1.0, 100, 1, Segment(5, 5, ElementDelta{0, 0, 0, 0, 2}, 0, 0));
  FlattenSegmentToPixels(points, 1.0, 100, 1, Segment(5, 5, ElementDelta{1, 1, 0, 0, 3}, 0, 0));
  EXPECT_TRUE(points.empty()) << "point marks and moves give nothing";

  // An arc shorter than 5 pixels is drawn as its chord.
  Segment tiny = ArcSegment(0, 0, 2, 0, 1, 0, 1);
  tiny.var1 = 2;
  FlattenSegmentToPixels(points, 1.0, 100, 1, tiny);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].tag, -2);

  // Radius 5 pixels: a half circle in four quarter-pi steps, the last on the end.
  points.clear();
  FlattenSegmentToPixels(points, 1.0, 100, 1, ArcSegment(50, 50, -10, 0, -5, 0, 1));
  EXPECT_EQ(points.size(), 5u);
  // After two of the four steps the arc has turned a quarter: x is int(45 + 0.5) = 45 and y is
  // int(100 - 55 - 0.5) = 44.
  EXPECT_EQ(points[2].x, 45);
  EXPECT_EQ(points[2].y, 44);  // the top of the arc, (45, 55)
}

// Feeds a NaN start, a radius near the top of the double range and a product that overflows to
// infinity. The points of the three calls collect in one vector, and the test asks for a bounded
// count, not for sensible positions.
TEST(FlattenSegmentToPixels, GarbageGivesBoundedOutput) {
  std::vector<PenPoint> points;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  FlattenSegmentToPixels(points, 1.0, 100, 1, ArcSegment(nan, 0, 1, 1, nan, 3, 1));
  FlattenSegmentToPixels(points, 1.0, 100, 1, ArcSegment(1e300, 0, 0, 0, -1e300, 0, -1));
  FlattenSegmentToPixels(points, 1e200, 100, 1, ArcSegment(1e200, 0, 0, 0, -1e200, 0, 1));
  EXPECT_LT(points.size(), 50000u);
}

TEST(FlattenSegmentToPoints, StartsAndTurnedPointsOnly) {
  std::vector<TagPoint> points;
  // This variant keeps unrounded doubles and takes the tag from its argument instead of var1. The
  // end is left out because it is the start of the segment that follows.
  FlattenSegmentToPoints(points, 2.0, 100, 99, LineSegment(10, 10, 20, 0));
  ASSERT_EQ(points.size(), 1u) << "a line gives its start";
  EXPECT_EQ(points[0].x, 20.0);
  EXPECT_EQ(points[0].y, 80.0);
  EXPECT_EQ(points[0].tag, 99u);

  points.clear();
  FlattenSegmentToPoints(points, 1.0, 3000, 1, ArcSegment(300, 1500, 0, 0, -100, 0, 1));
  EXPECT_EQ(points.size(), 126u) << "the start and 125 turned points, not the end";
  for (const TagPoint& p : points) EXPECT_NEAR(std::hypot(p.x - 200, 3000 - p.y - 1500), 100, 1e-9);

  // Radius exactly 5: the small-arc rule, four steps over a half circle; the end is not added.
  points.clear();
  FlattenSegmentToPoints(points, 1.0, 100, 1, ArcSegment(50, 50, -10, 0, -5, 0, 1));
  EXPECT_EQ(points.size(), 5u);
  // The fourth turned point falls on the arc's end at x = 40, so the end is present here although
  // it is not added separately.
  EXPECT_NEAR(points.back().x, 40, 1e-9);

  points.clear();
  FlattenSegmentToPoints(points, 1.0, 100, 1, SeparatorSegment());
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].x, 10000.0);
  // The separator's marker overrides the tag that was passed in: 10000 instead of 1.
  EXPECT_EQ(points[0].tag, 10000u);
}

// ---- Groups and boxes ----

TEST(NamedGroups, GroupsContoursAndBoxes) {
  // Each rectangle takes four segments and a separator, a circle one and a separator. The
  // separators therefore stand at 4, 9, 11 and 16, and the names are on 9 and 11.
  SegmentContour c;
  AddRectangle(c, 0, 0, 10, 10);
  AddRectangle(c, 2, 2, 3, 3);
  c.SetLastContourName("A");
  AddCircle(c, 50, 50, 5);
  c.SetLastContourName("B");
  AddRectangle(c, 80, 80, 1, 1);

  SegmentContour::GroupList groups;
  ASSERT_TRUE(CollectNamedGroups(c, groups));
  // The unnamed separator at 4 does not end a group, so both first rectangles belong to "A". The
  // last rectangle has no name after it and forms no group.
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].first, c.Segments.begin());
  EXPECT_EQ(groups[0].separator, c.Segments.begin() + 9);
  EXPECT_EQ(groups[1].first, c.Segments.begin() + 10);
  EXPECT_EQ(groups[1].separator, c.Segments.begin() + 11);

  // The walk goes from the given segment to the next named separator, which is returned, while the
  // box is written into the contour's own bounds.
  EXPECT_EQ(GroupBox(c, groups[0].first), c.Segments.begin() + 9);
  EXPECT_EQ(c.xmin, 0);
  EXPECT_EQ(c.xmax, 10);
  EXPECT_EQ(GroupBox(c, groups[1].first), c.Segments.begin() + 11);
  EXPECT_NEAR(c.xmin, 45, 1e-12);
  EXPECT_NEAR(c.ymax, 55, 1e-12);
  EXPECT_EQ(GroupBox(c, c.Segments.begin() + 12), c.Segments.end() - 1) << "no name follows";
  EXPECT_EQ(c.xmax, 81);

  // Here a separator counts with or without a name, giving four contours. The list is filled anew:
  // four entries, not six.
  ASSERT_TRUE(CollectContours(c, groups));
  EXPECT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[1].first, c.Segments.begin() + 5);

  SegmentContour unnamed;
  AddRectangle(unnamed, 0, 0, 1, 1);
  EXPECT_FALSE(CollectNamedGroups(unnamed, groups));
  // The list still held four contours, so a failed collection has to empty it.
  EXPECT_TRUE(groups.empty());
}

TEST(BoxMissesRect, WidenedBoxAgainstRectangle) {
  SegmentContour box;
  box.xmin = 10;
  box.ymin = 10;
  box.xmax = 20;
  box.ymax = 20;
  struct Case {
    SegmentContour::GroupRect rect;
    double d;
    bool misses;
  };
  // The box 10..20 is widened by d on each side, and touching counts as meeting. With d = 1 it
  // starts at 9, so a rectangle ending at 9 is not missed, but one ending at 8 is.
  const Case cases[] = {{{0, 0, 5, 5}, 1, true},    {{0, 0, 9, 9}, 1, false},
                        {{0, 0, 8, 30}, 1, true},   {{21, 0, 30, 30}, 1, false},
                        {{22, 0, 30, 30}, 1, true}, {{0, 22, 30, 30}, 1, true},
                        {{0, 0, 30, 8}, 2, false},  {{12, 12, 14, 14}, 0, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.rect.left << " " << k.rect.top << " " << k.rect.right
                                      << " " << k.rect.bottom << " d " << k.d);
    EXPECT_EQ(BoxMissesRect(box, k.rect, k.d), k.misses);
  }
}

// ---- Fit test ----

SegmentContour FixedSquare() {
  SegmentContour f;
  AddRectangle(f, 10, 10, 10, 10);
  f.SetLastContourName("FIXED");
  return f;
}

// Prepares what FitsAmong expects: named groups, each with its box cut to whole numbers. The
// groups hold positions inside the fixed contour's segments, so that contour must outlive them and
// keep its segments.
SegmentContour::GroupList GroupsOf(SegmentContour& fixed) {
  SegmentContour::GroupList groups;
  CollectNamedGroups(fixed, groups);
  for (auto& g : groups) {
    GroupBox(fixed, g.first);
    g.rect = {static_cast<std::int32_t>(fixed.xmin), static_cast<std::int32_t>(fixed.ymin),
              static_cast<std::int32_t>(fixed.xmax), static_cast<std::int32_t>(fixed.ymax)};
  }
  // GroupBox left the last group's box in the contour, so the bounds of the whole are restored
  // here.
  fixed.ComputeBounds();
  return groups;
}

TEST(FitsAmong, MarginClearanceAndOverlap) {
  EditorView view;
  view.SheetWidth = 100;
  view.SheetHeight = 100;
  SegmentContour fixed = FixedSquare();
  const SegmentContour::GroupList groups = GroupsOf(fixed);
  struct Case {
    const char* name;
    double x;
    double y;
    double clearance;
    double margin;
    bool fits;
  };
  // The moving square has side 3 and the fixed one covers 10..20. Diagonally the gap is 1.5 on
  // each axis, but the corners are sqrt(4.5) = 2.12 apart, more than the clearance of 2. At y = 96
  // the top reaches 99, exactly the sheet's 100 less the margin of 1, and still fits; at 97 it
  // does not.
  const Case cases[] = {
      {"far away", 50, 50, 2, 1, true},
      {"3 apart, clearance 2", 23, 12, 2, 1, true},
      {"1.5 apart, clearance 2", 21.5, 12, 2, 1, false},
      {"across the corner diagonal, 2.1 apart", 21.5, 21.5, 2, 1, true},
      {"crossing an edge", 18, 15, 2, 1, false},
      {"wholly inside: no element meets", 14, 14, 1, 1, true},
      {"touching, no clearance", 20, 12, 0, 1, false},
      {"inside the margin", 0.5, 50, 0, 1, false},
      {"past the sheet's top", 50, 97, 0, 1, false},
      {"up to the sheet's top", 50, 96, 0, 1, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SegmentContour moving;
    AddRectangle(moving, k.x, k.y, 3, 3);
    moving.ComputeBounds();
    EXPECT_EQ(FitsAmong(fixed, moving, view, k.clearance, k.margin, groups), k.fits);
  }

  SegmentContour none;
  SegmentContour moving;
  AddRectangle(moving, 18, 15, 3, 3);
  moving.ComputeBounds();
  EXPECT_TRUE(FitsAmong(none, moving, view, 2, 1, {})) << "nothing fixed";
  SegmentContour low;
  AddRectangle(low, 15, 0.5, 3, 3);
  low.ComputeBounds();
  EXPECT_FALSE(FitsAmong(none, low, view, 2, 1, {})) << "the margin holds even with nothing fixed";
}

TEST(FitsAmong, ArcsKeepClearance) {
  EditorView view;
  view.SheetWidth = 100;
  view.SheetHeight = 100;
  SegmentContour fixed;
  AddCircle(fixed, 30, 30, 10);
  fixed.SetLastContourName("RING");
  const SegmentContour::GroupList groups = GroupsOf(fixed);
  struct Case {
    double gap;
    bool fits;
  };
  for (const Case& k : {Case{3, true}, Case{1, false}, Case{-1, false}}) {
    SCOPED_TRACE(k.gap);
    SegmentContour moving;
    // The moving circle's centre lies both radii plus the gap away, 18 for a gap of 3. A gap of -1
    // makes the two circles cross.
    AddCircle(moving, 30 + 10 + k.gap + 5, 30, 5);
    moving.ComputeBounds();
    EXPECT_EQ(FitsAmong(fixed, moving, view, 2, 1, groups), k.fits);
  }
}

// ---- Slide ----

// After the first contact the slide also creeps along the other axis (toward the sign of its
// step, upward or rightward when that step is 0) until both are blocked: it ends in a corner.
TEST(SlideUntilContact, EndsInTheCornerTheDirectionPointsTo) {
  EditorView view;
  view.SheetWidth = 100;
  view.SheetHeight = 100;
  struct Case {
    const char* name;
    double angle;
    double xmin;  // expected position, within the smallest steps
    double ymin;
  };
  const double margin = 3.0;
  // The farthest position of the lower left corner: sheet 100 less margin 3 less side 5 gives 92,
  // in x and y alike.
  const double far = 100 - margin - 5;
  const Case cases[] = {{"rightward", 0.0, far, far},
                        {"leftward", kPi, margin, far},
                        {"down and left", -3 * kPi / 4, margin, margin},
                        {"downward", -kPi / 2, far, margin}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SegmentContour fixed = FixedSquare();
    fixed.Translate(200, 200);  // out of the way
    SegmentContour moving;
    AddRectangle(moving, 50, 50, 5, 5);
    EXPECT_TRUE(SlideUntilContact(fixed, k.angle, moving, view, 1.0, margin));
    moving.ComputeBounds();
    EXPECT_NEAR(moving.xmin, k.xmin, 0.05);
    EXPECT_NEAR(moving.ymin, k.ymin, 0.05);
    // The tolerance above is one-sided in effect: the square may stop a little short of the margin
    // but may not enter it.
    EXPECT_GE(moving.xmin, margin);
    EXPECT_LE(moving.ymax, 100 - margin);
  }
}

TEST(SlideUntilContact, StopsAtTheClearanceOfAWall) {
  platform::DrawDevice dc(800, 600);
  EditorView view;
  view.dc = &dc;
  view.view.scale = 4.0;
  view.SheetWidth = 200;
  view.SheetHeight = 100;
  struct Case {
    const char* name;
    double angle;
    double ymin;
  };
  // The first end position is 100 - 1 - 5 = 94, against the top margin. A turn of 0.1 beyond pi
  // gives the step a small downward part, so the second case ends on the lower margin at 1.
  const Case cases[] = {{"leftward, then up", kPi, 94}, {"left and a little down", kPi + 0.1, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SegmentContour wall;
    // The wall reaches from -50 to 150, beyond the sheet at both ends, so the square cannot slip
    // around it.
    AddRectangle(wall, 10, -50, 10, 200);
    wall.SetLastContourName("WALL");
    SegmentContour moving;
    AddRectangle(moving, 120, 40, 5, 5);
    const platform::CursorHandle cursor = platform::GetCursor();
    EXPECT_TRUE(SlideUntilContact(wall, k.angle, moving, view, 2.0, 1.0));
    EXPECT_EQ(platform::GetCursor(), cursor);
    moving.ComputeBounds();
    // Side by side, the end-point circles decide: they are 0.05 smaller than the clearance.
    EXPECT_GE(moving.xmin - 20, 1.95 - 1e-9) << "the clearance is kept";
    EXPECT_LT(moving.xmin - 20, 2.0);
    EXPECT_NEAR(moving.ymin, k.ymin, 0.05);
    EXPECT_EQ(moving.Drawn, 1);
  }
  EXPECT_FALSE(dc.Records().empty()) << "the moving picture was drawn on the way";
}

TEST(SlideUntilContact, StartingInOverlapBeepsAndStays) {
  EditorView view;
  view.SheetWidth = 100;
  view.SheetHeight = 100;
  SegmentContour fixed = FixedSquare();
  SegmentContour moving;
  // The square covers 18..21 by 15..18 and so crosses the fixed square's right edge at 20.
  AddRectangle(moving, 18, 15, 3, 3);
  moving.Drawn = 1;  // its picture stands: erased first (no device here)
  const SegmentContour before = moving;
  // The beep count is a running total, so the test compares it with the value taken beforehand.
  const std::int64_t beeps = platform::BeepCount();
  const platform::CursorHandle cursor = platform::GetCursor();
  EXPECT_FALSE(SlideUntilContact(fixed, 0.0, moving, view, 1.0, 1.0));
  EXPECT_EQ(platform::BeepCount(), beeps + 1);
  EXPECT_EQ(platform::LastBeep().frequency, 1000u);
  EXPECT_EQ(platform::LastBeep().milliseconds, 200u);
  EXPECT_EQ(platform::GetCursor(), cursor);
  for (std::size_t i = 0; i < moving.Segments.size(); ++i) {
    // Coordinates must be exactly equal, so a refused slide may not leave even a rounding
    // difference behind.
    EXPECT_EQ(moving.Segments[i].x, before.Segments[i].x);
    EXPECT_EQ(moving.Segments[i].y, before.Segments[i].y);
  }
}

}  // namespace
