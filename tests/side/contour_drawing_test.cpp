/*
 * Checks the contour drawing functions by letting them draw on a recording device and then reading
 * back the calls it kept. Drawings come from fixture byte streams gathered into a set, or from
 * hand-built element and segment lists, and mostly use scale 1 so that expected pixels can be
 * worked out by hand. Pixel rows grow downwards while drawing heights grow upwards, so a point at
 * height y lands on row bottom - y. Trace turns the records into short text for comparing whole
 * call sequences, order included, while OfKind picks out records whose points, pens or modes need
 * a closer look. Several tests also check that the pen and the drawing modes are put back and that
 * no graphics objects are left alive.
 */
#include "side/contour_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "contour/vykres_set.h"
#include "fixtures/drawing_set_builder.h"
#include "platform/draw_device.h"

namespace {

using platform::DrawDevice;
using platform::DrawRecord;
using platform::GdiObject;
using platform::PixelPoint;
using platform::PixelRect;
using platform::RecordKind;

std::string Colour(platform::ColorRef c) {
  char b[32];
  std::snprintf(b, sizeof b, "%d,%d,%d", platform::RedOf(c), platform::GreenOf(c),
                platform::BlueOf(c));
  return b;
}

std::string At(PixelPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

// Maps the style to a word and appends width and colour, so a pen reads like "solid 2 255,0,0". A
// style without a word of its own becomes "other", which keeps an unexpected pen visible in a
// failed comparison.
std::string PenText(const platform::LogPen& pen) {
  const char* style = pen.style == platform::kPenSolid  ? "solid"
                      : pen.style == platform::kPenDot  ? "dot"
                      : pen.style == platform::kPenNull ? "null"
                                                        : "other";
  return std::string(style) + " " + std::to_string(pen.width) + " " + Colour(pen.colour);
}

// One line per call, enough to read a picture back.
std::vector<std::string> Trace(const DrawDevice& dc) {
  // The records are walked in call order, so comparing two traces also compares the order of pen
  // changes, mode changes and strokes.
  std::vector<std::string> out;
  for (const DrawRecord& r : dc.Records()) {
    switch (r.kind) {
      case RecordKind::kSelectPen:
        out.push_back("pen " + PenText(r.pen));
        break;
      case RecordKind::kMoveTo:
        out.push_back("move " + At(r.points[0]));
        break;
      case RecordKind::kLineTo:
        out.push_back("line " + At(r.points[0]));
        break;
      // Only the two ends of a curve go into the text. Tests that care about its shape fetch the
      // points in between through OfKind.
      case RecordKind::kPolyPolyline:
        out.push_back("poly " + At(r.points.front()) + " > " + At(r.points.back()));
        break;
      case RecordKind::kPolyline:
        out.push_back("polyline " + At(r.points.front()) + " > " + At(r.points.back()));
        break;
      case RecordKind::kSetBkMode:
        out.push_back("bk " + std::to_string(r.value));
        break;
      case RecordKind::kSetRop2:
        out.push_back("rop " + std::to_string(r.value));
        break;
      case RecordKind::kSetPixel:
        out.push_back("pixel " + At(r.points[0]));
        break;
      case RecordKind::kFillRect:
        out.push_back("fill " + At({r.rect.left, r.rect.top}) + " " +
                      At({r.rect.right, r.rect.bottom}) + " " + Colour(r.colour));
        break;
      // Kinds without a text of their own still add a line, so an extra call changes the length of
      // the trace and cannot slip through a comparison.
      default:
        out.push_back("other");
        break;
    }
  }
  return out;
}

// Returns copies in call order, so the result stays valid when the device records more calls or
// goes away.
std::vector<DrawRecord> OfKind(const DrawDevice& dc, RecordKind kind) {
  std::vector<DrawRecord> out;
  for (const DrawRecord& r : dc.Records()) {
    if (r.kind == kind) out.push_back(r);
  }
  return out;
}

// Decodes each stream into a drawing of its own and adds it to the set. The check is an EXPECT
// because the fatal ASSERT macros cannot be used in a function that returns a value; after a
// failed decode the test therefore runs on and the drawing is still added.
VykresSet SetOfStreams(const std::vector<std::vector<std::uint8_t>>& streams) {
  VykresSet set;
  for (const auto& s : streams) {
    Vykres d;
    EXPECT_TRUE(d.SetCode(s.data(), static_cast<std::uint32_t>(s.size())));
    set.AddDrawing(d);
  }
  return set;
}

// A 50 x 30 rectangle from (10, 20), then a circle of radius 10 about (120, 50).
VykresSet RectangleAndCircle() {
  // Both paths share one stream, so the set holds a single drawing and the trip from the rectangle
  // to the circle appears as a move within it.
  return SetOfStreams({fixtures::StreamOfPaths(
      {fixtures::Rectangle(10, 20, 50, 30), fixtures::Circle(120, 50, 10)})});
}

// Cuts and moves get different colours so that a trace shows which of the two a stroke belongs to.
const platform::ColorRef kRed = platform::Rgb(255, 0, 0);
const platform::ColorRef kBlue = platform::Rgb(0, 0, 255);

// An end offset of (0, 0) together with a centre offset stands for a full turn, not for an empty
// arc.
TEST(DrawArcAsPolyline, SmallCircleIsEightChords) {
  DrawDevice dc(200, 100);
  // A full counter-clockwise circle of pixel radius 2 about (10, 50), starting at (12, 50).
  DrawArcAsPolyline(dc, ElementDelta{0, 0, -2, 0, 1}, 12, 50, 1.0, 100, kArcStepPixels);
  const auto polys = OfKind(dc, RecordKind::kPolyPolyline);
  ASSERT_EQ(polys.size(), 1u);
  // The points lie 45 degrees apart and are rounded to whole pixels. The second is (10 + 1.414, 50
  // - 1.414) = (11.414, 48.586), which becomes (11, 49). The last equals the first, so the circle
  // closes exactly.
  const std::vector<PixelPoint> expected = {{12, 50}, {11, 49}, {10, 48}, {9, 49}, {8, 50},
                                            {9, 51},  {10, 52}, {11, 51}, {12, 50}};
  EXPECT_EQ(polys[0].points, expected);
  EXPECT_EQ(dc.Records().back().kind, RecordKind::kMoveTo);
  // The curve call is followed by a move to its end, so that a later line starts from there.
  EXPECT_EQ(dc.CurrentPosition(), (PixelPoint{12, 50}));
}

TEST(DrawArcAsPolyline, ZeroRadiusLargeRadiusAndOrientation) {
  {
    DrawDevice dc(200, 100);
    // The radius is 0.1 pixel, too small to divide into chords, so one line to the end replaces
    // the arc: x 10.2 becomes 10 and height 10 becomes row 100 - 10 = 90.
    DrawArcAsPolyline(dc, ElementDelta{0.2, 0, 0.1, 0, 1}, 10, 10, 1.0, 100, kArcStepPixels);
    EXPECT_EQ(Trace(dc), (std::vector<std::string>{"line 10,90"}));
  }
  // The limits count points, one more than the chords, with a little room for rounding in the
  // division of the arc.
  struct Case {
    double radius_px;
    std::size_t min_points, max_points;
  };
  // Half circles: pi / asin(2 / r) chords, halved while above 1000.
  const Case cases[] = {{100.0, 158, 159}, {1000.0, 785, 787}, {1e7, 2, 1002}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius_px);
    DrawDevice dc(1 << 30, 1 << 30);
    const double r = c.radius_px;
    // Counter-clockwise from the bottom of a circle about (0, 0) to its top, through the right.
    DrawArcAsPolyline(dc, ElementDelta{0, 2 * r, 0, r, 1}, 0, -r, 1.0, 0, kArcStepPixels);
    const auto polys = OfKind(dc, RecordKind::kPolyPolyline);
    ASSERT_EQ(polys.size(), 1u);
    const auto& pts = polys[0].points;
    EXPECT_GE(pts.size(), c.min_points);
    EXPECT_LE(pts.size(), c.max_points);
    // Beyond this size the coordinates may be clamped, so the points no longer have to lie on the
    // circle and only their range is checked.
    if (r < 32700) {
      EXPECT_EQ(pts.front(), (PixelPoint{0, static_cast<std::int32_t>(r)}));
      // The end is expected with the same half-pixel step before truncation as the drawing uses,
      // because a negative row does not round like a positive one.
      EXPECT_EQ(pts.back(), (PixelPoint{0, TruncToPixel(-r + 0.5)}));
      // Through the right half: the drawing's right is the pixels' right.
      EXPECT_GT(pts[pts.size() / 2].x, r - 2);
      for (const PixelPoint& p : pts) EXPECT_NEAR(std::hypot(p.x, p.y), r, 1.5);
    } else {
      for (const PixelPoint& p : pts) {
        EXPECT_LE(std::abs(p.x), kLineClampLimit);
        EXPECT_LE(std::abs(p.y), kLineClampLimit);
      }
    }
  }
}

TEST(VykresSetPaint, RectangleAndCircleAsCalls) {
  VykresSet set = RectangleAndCircle();
  DrawDevice dc(200, 100);
  // The 0 after the two colours asks for no fitting, so the offsets and the scale are taken as
  // passed and drawing units equal pixels.
  Paint(set, dc, PixelRect{0, 0, 200, 100}, 0, kRed, kBlue, 0, 0.0, 0.0, 1.0, 2);
  EXPECT_EQ(set.DisplayScale, 1.0);
  const std::string move = "pen dot 1 0,0,255";
  const std::string cut = "pen solid 2 255,0,0";
  // The pen is selected again even where it does not change, and those repeats are part of the
  // expected sequence. Leaving one out as redundant fails this test. The last entry puts back the
  // pen the device had before.
  const std::vector<std::string> expected = {move,
                                             "move 0,100",
                                             move,
                                             "line 10,80",  // head move, dotted
                                             cut,
                                             "line 60,80",
                                             "line 60,50",
                                             "line 10,50",
                                             "line 10,80",  // the rectangle
                                             move,
                                             move,
                                             "line 110,50",  // to the circle
                                             cut,
                                             "poly 110,50 > 130,50",
                                             "move 130,50",
                                             "poly 130,50 > 110,50",
                                             "move 110,50",
                                             move,
                                             "pen solid 1 0,0,0"};
  EXPECT_EQ(Trace(dc), expected);
  // The first half circle runs counter-clockwise from the left through the bottom of the
  // drawing, which is the larger pixel row.
  const auto polys = OfKind(dc, RecordKind::kPolyPolyline);
  ASSERT_EQ(polys.size(), 2u);
  // The middle of this half circle is the lowest point of the drawn circle, height 40, hence row
  // 100 - 40 = 60.
  const PixelPoint middle = polys[0].points[polys[0].points.size() / 2];
  EXPECT_NEAR(middle.x, 120, 1);
  EXPECT_NEAR(middle.y, 60, 1);
  for (const auto& poly : polys) {
    // Each record carries the pen that was selected when the call was made, so the stroke itself
    // can be checked and not just the selection before it.
    EXPECT_EQ(PenText(poly.pen), "solid 2 255,0,0");
    for (const PixelPoint& p : poly.points) EXPECT_NEAR(std::hypot(p.x - 120, p.y - 50), 10, 1.5);
  }
}

TEST(VykresSetPaint, InvisibleMovesFittingAndRefusals) {
  // The count is taken outside the inner blocks, so the sets and devices made in them are gone
  // before it is compared at the end.
  const std::int64_t before = platform::LiveObjectCount();
  {
    VykresSet set = RectangleAndCircle();
    DrawDevice dc(200, 100);
    // A move colour of 0 hides the moves. They are still issued as lines, but with a null pen, so
    // the current position advances as it does for visible moves.
    Paint(set, dc, PixelRect{0, 0, 200, 100}, 0, kRed, 0, 0, 0.0, 0.0, 1.0, 1);
    const auto lines = OfKind(dc, RecordKind::kLineTo);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].pen.style, platform::kPenNull);  // the head move
    EXPECT_EQ(lines[1].pen.style, platform::kPenSolid);
  }
  {
    // Fitted below a band of 20 pixels in a 220 x 130 box with a margin of 5.
    VykresSet set = RectangleAndCircle();
    DrawDevice dc(220, 130);
    // A band above 0 turns fitting on. The three values of 99 must then have no effect, which the
    // scale check below would reveal.
    Paint(set, dc, PixelRect{0, 0, 220, 130}, 5, kRed, kBlue, 20, 99.0, 99.0, 99.0, 1);
    // Width leaves 220 - 2 * 5 = 210 pixels and height 130 - 2 * 5 - 20 = 100. The smaller ratio
    // wins so that the picture fits both ways.
    const double expected = std::min(210.0 / (set.xxhv - set.xxsv), 100.0 / (set.yyhv - set.yysv));
    EXPECT_DOUBLE_EQ(set.DisplayScale, expected);
    EXPECT_EQ(Trace(dc)[1], "move 5,25");
    for (const DrawRecord& r : dc.Records()) {
      // Only strokes with the cutting pen have to stay inside the fitted box. Moves and pen
      // changes are passed over.
      if (r.pen.style != platform::kPenSolid || r.pen.colour != kRed) continue;
      if (r.kind != RecordKind::kLineTo && r.kind != RecordKind::kPolyPolyline) continue;
      for (const PixelPoint& p : r.points) {
        EXPECT_GE(p.x, 5);
        EXPECT_LE(p.x, 215);
        EXPECT_GE(p.y, 25);
        EXPECT_LE(p.y, 125);
      }
    }
  }
  {
    // Nothing to draw: an empty set, a zero or undefined scale, a set without extent to fit.
    VykresSet empty;
    DrawDevice dc(100, 100);
    Paint(empty, dc, PixelRect{0, 0, 100, 100}, 0, kRed, kBlue, 10, 0, 0, 1, 1);
    VykresSet set = RectangleAndCircle();
    Paint(set, dc, PixelRect{0, 0, 100, 100}, 0, kRed, kBlue, 0, 0, 0, 0.0, 1);
    Paint(set, dc, PixelRect{0, 0, 100, 100}, 0, kRed, kBlue, 0, 0, 0, std::nan(""), 1);
    // A head position with no line after it gives bounds without width or height, so neither can
    // yield a scale.
    VykresSet point = SetOfStreams({fixtures::StreamWriter().Head(5, 5).Code(7).Code(8).bytes()});
    Paint(point, dc, PixelRect{0, 0, 100, 100}, 0, kRed, kBlue, 10, 0, 0, 1, 1);
    EXPECT_TRUE(dc.Records().empty());
    // A single straight line has no height: its width alone sets the scale.
    VykresSet line =
        SetOfStreams({fixtures::StreamWriter().Head(0, 0).Code(7).Line(40, 0).Code(8).bytes()});
    Paint(line, dc, PixelRect{0, 0, 100, 100}, 0, kRed, kBlue, 10, 0, 0, 1, 1);
    EXPECT_DOUBLE_EQ(line.DisplayScale, 100.0 / (line.xxhv - line.xxsv));
  }
  // An equal count shows that the pens made while painting were released, on the refused calls as
  // well.
  EXPECT_EQ(platform::LiveObjectCount(), before);
}

TEST(VykresSetPaintAtScale, ClosesOnePixelGapsOnly) {
  struct Case {
    // Zero means the outline is already closed and needs no extra line, one pixel to either side
    // is bridged, and two pixels count as a real opening.
    double end_dx;  // where the last line ends, right of the start
    bool closed;
  };
  const Case cases[] = {{1.0, true}, {2.0, false}, {0.0, false}, {-1.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end_dx);
    fixtures::StreamWriter w;
    // The last line leads from (30, 30) to (10 + end_dx, 10), so the gap to the start at (10, 10)
    // is purely horizontal.
    w.Head(10, 10).Code(7).Line(20, 0).Line(0, 20).Line(-20 + c.end_dx, -20).Code(8);
    VykresSet set = SetOfStreams({w.bytes()});
    DrawDevice dc(100, 100);
    PaintAtScale(set, dc, 100, kRed, 0.0, 0.0, 1.0);
    std::vector<std::string> expected = {
        "pen null 1 0,0,0",    "pen null 1 0,0,0",
        "line 10,90",  // the head move, unseen
        "pen solid 1 255,0,0", "line 30,90",
        "line 30,70",          "line " + std::to_string(10 + static_cast<int>(c.end_dx)) + ",90"};
    // The closing stroke goes back to the start while the cutting pen is still selected, hence its
    // place before the null pen.
    if (c.closed) expected.push_back("line 10,90");
    expected.push_back("pen null 1 0,0,0");
    expected.push_back("pen solid 1 0,0,0");
    EXPECT_EQ(Trace(dc), expected);
  }
}

// A scale that is no positive finite number draws nothing, not a dot, a turned picture or
// strokes to the corner.
TEST(VykresSetPaintAtScale, DrawsNothingAtAScaleOfNoPicture) {
  // NaN needs its own case because it compares false with everything: a test for scale <= 0 alone
  // would let it through.
  for (const double scale : {0.0, -1.0, std::nan(""), static_cast<double>(INFINITY)}) {
    SCOPED_TRACE(scale);
    VykresSet set = RectangleAndCircle();
    DrawDevice dc(100, 100);
    PaintAtScale(set, dc, 100, kRed, 0.0, 0.0, scale);
    EXPECT_TRUE(dc.Records().empty());
  }
}

TEST(VykresSetDrawToDC, FittedBlackCutsAndModes) {
  VykresSet set = SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(10, 20, 50, 30)})});
  // DrawToDC takes its extent from the bounds stored in the set, so they have to be computed
  // first. Here they are 10 to 60 across and 20 to 50 up.
  set.ComputeBounds(set.Drawings.cbegin(), set.Drawings.cend(), 0, false);
  {
    DrawDevice dc(110, 70);
    const GdiObject own = dc.SelectedPen();
    // A margin of 5 leaves 100 by 60 pixels for 50 by 30 units, so both directions give a scale of
    // 2.
    EXPECT_DOUBLE_EQ(DrawToDC(set, dc, PixelRect{0, 0, 110, 70}, 0, 5), 2.0);
    // The first move goes to the drawing's origin, outside the box: x is 5 + (0 - 10) * 2 = -15,
    // and half a pixel added before truncating toward zero makes it -14. Background mode 1 is
    // transparent; mode 2, opaque, is put back at the end.
    const std::vector<std::string> expected = {"bk 1",
                                               "move -14,104",
                                               "pen null 1 212,208,200",
                                               "pen null 1 212,208,200",
                                               "line 5,64",
                                               "pen solid 1 0,0,0",
                                               "line 105,64",
                                               "line 105,4",
                                               "line 5,4",
                                               "line 5,64",
                                               "pen null 1 212,208,200",
                                               "pen solid 1 0,0,0",
                                               "bk 2"};
    EXPECT_EQ(Trace(dc), expected);
    EXPECT_EQ(dc.SelectedPen(), own);
  }
  {
    DrawDevice dc(110, 70);
    DrawToDC(set, dc, PixelRect{0, 0, 110, 70}, 17, 5);
    // Entry 5 is the cutting pen, black in the trace above. The argument 17 changes its colour to
    // green.
    EXPECT_EQ(Trace(dc)[5], "pen solid 1 0,128,0");
    DrawDevice first_line(110, 70);
    DrawToDC(set, first_line, PixelRect{0, 0, 110, 70}, 2, 5);
    EXPECT_EQ(Trace(first_line)[1], "pen null 1 212,208,200");
    // With 2 in that place there is no move to the origin, and the rectangle's start is reached by
    // a plain move instead of an unseen line.
    EXPECT_EQ(Trace(first_line)[3], "move 5,64");
  }
  {
    DrawDevice dc(110, 70);
    VykresSet empty;
    EXPECT_EQ(DrawToDC(empty, dc, PixelRect{0, 0, 110, 70}, 0, 5), 0.0);
    VykresSet unset = SetOfStreams({fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 5, 5)})});
    // Lower bounds above the upper ones describe a set whose extent was never computed. It has to
    // be refused like an empty one, with a result of 0 and not even a change of background mode.
    unset.xxsv = unset.yysv = 1e30;
    unset.xxhv = unset.yyhv = -1e30;
    EXPECT_EQ(DrawToDC(unset, dc, PixelRect{0, 0, 110, 70}, 0, 5), 0.0);
    EXPECT_TRUE(dc.Records().empty());
  }
  SelectPalettePen(nullptr, 0, 0);
}

// At scale 1 a height y maps to row h - y, so the expected pixels can be read straight from the
// elements.
DrawingView View(std::int32_t w, std::int32_t h) {
  DrawingView view;
  view.area = PixelRect{0, 0, w, h};
  view.scale = 1.0;
  return view;
}

// Holds a closed triangle, whose offsets add up to zero, and a second group with a point mark and
// a line that is too long for the view.
ElementList ContourList() {
  ElementList list;
  list.AddElement(10, 10, ElementDelta{40, 0, 0, 0, 0}, 0, 0);
  list.AddElement(50, 10, ElementDelta{0, 30, 0, 0, 0}, 0, 0);
  list.AddElement(50, 40, ElementDelta{-40, -30, 0, 0, 0}, 0, 0);
  list.AddSeparator();
  list.AddElement(60, 50, ElementDelta{0, 0, 0, 0, kPointMarkType}, 0, 0);
  list.AddElement(-20, 70, ElementDelta{240, 0, 0, 0, 0}, 0, 0);  // runs off both sides
  list.AddSeparator();
  return list;
}

TEST(DrawElementsToWindow, PiecesCrossesAndMarks) {
  const ElementList list = ContourList();
  platform::Window window(PixelRect{0, 0, 300, 200});
  // The last iterator is part of the range, hence std::prev of the end.
  DrawElementsToWindow(list, window, list.Elements.begin(), std::prev(list.Elements.end()), 0,
                       View(200, 100), 7, 3);
  // The function opens a device context on the window itself and has to release it before
  // returning.
  EXPECT_EQ(window.OpenDcCount(), 0);
  const platform::ColorRef face = platform::SystemButtonFaceColour();
  const std::string face_fill = "fill 8,88 12,92 " + std::to_string(platform::RedOf(face)) + "," +
                                std::to_string(platform::GreenOf(face)) + "," +
                                std::to_string(platform::BlueOf(face));
  // The long line is cut to columns 0 and 200 although the window is 300 wide: the view's area
  // sets the limit, not the window. The cross reaches 3 pixels each way from (60, 50), as the last
  // argument asks, and marks come after the contour lines.
  const std::vector<std::string> expected = {
      "pen solid 1 0,0,0",
      "move 10,90",
      "line 50,90",
      "move 50,90",
      "line 50,60",
      "move 50,60",
      "line 10,90",
      "move 0,30",
      "line 200,30",  // clipped to the area
      "pen solid 1 0,0,255",
      "move 57,50",
      "line 63,50",
      "move 60,47",
      "line 60,53",  // the point mark's cross
      face_fill,     // the start that follows a separator directly
      "pen solid 1 0,0,0"};
  EXPECT_EQ(Trace(window.Surface()), expected);
  SelectPalettePen(nullptr, 0, 0);
}

TEST(DrawElementsToWindow, InvertingTwiceRestoresAndArcChords) {
  ElementList list;
  // A half circle of radius 100 about (100, 100), and a one-pixel line.
  list.AddElement(0, 100, ElementDelta{200, 0, 100, 0, -1}, 0, 0);
  list.AddElement(200, 100, ElementDelta{0.2, 0, 0, 0, 0}, 0, 0);
  list.AddSeparator();
  platform::Window window(PixelRect{0, 0, 300, 300});
  const DrawingView view = View(300, 300);
  DrawElementsToWindow(list, window, list.Elements.begin(), std::prev(list.Elements.end()), 4, view,
                       0, 3);
  // This has to be a copy, because the second call appends to the same record list.
  const std::vector<DrawRecord> once = window.Surface().Records();
  DrawElementsToWindow(list, window, list.Elements.begin(), std::prev(list.Elements.end()), 4, view,
                       0, 3);
  const auto& all = window.Surface().Records();
  ASSERT_EQ(all.size(), 2 * once.size());
  // The second call repeats the first, every mark inverting: together they cancel.
  for (std::size_t i = 0; i < once.size(); ++i) EXPECT_EQ(all[once.size() + i], once[i]);
  std::size_t chords = 0;
  for (const DrawRecord& r : once) {
    if (r.kind == RecordKind::kLineTo) {
      // R2_NOT inverts what is on the screen whatever the pen colour, so the same stroke drawn
      // twice leaves the picture as it was.
      EXPECT_EQ(r.rop2, platform::kR2Not);
      ++chords;
    }
    // A pixel set directly would ignore the inverting mode and stay behind after the second call,
    // so even the one-pixel line must go out as a line.
    EXPECT_NE(r.kind, RecordKind::kSetPixel);
  }
  // pi / asin(2 / 100) = 157 chords, the last piece to the end and the one-pixel line.
  EXPECT_EQ(chords, 157u + 1u + 1u);
  EXPECT_EQ(once.front().kind, RecordKind::kSelectPen);
  EXPECT_EQ(once[1].kind, RecordKind::kSetRop2);
  EXPECT_EQ(Trace(window.Surface()).back(), "pen solid 1 0,0,0");
  // The copy mode is put back just before the old pen, the reverse of the order in which both were
  // set.
  EXPECT_EQ(once[once.size() - 2].value, platform::kR2CopyPen);

  // A huge arc keeps to the chord limit.
  ElementList big;
  // A full circle of radius 1e6. At about two pixels a chord it would take some 3.1 million
  // pieces, so the limit has to act.
  big.AddElement(3e6, 2e6, ElementDelta{0, 0, -1e6, 0, 1}, 0, 0);
  platform::Window wide(PixelRect{0, 0, 10, 10});
  const DrawingView huge_view = View(INT32_MAX, INT32_MAX);
  DrawElementsToWindow(big, wide, big.Elements.begin(), big.Elements.begin(), 2, huge_view, 0, 3);
  std::size_t pieces = 0;
  for (const DrawRecord& r : wide.Surface().Records()) {
    // Outside the inverting mode a very short piece may be set as a pixel, so both kinds count as
    // pieces.
    if (r.kind == RecordKind::kLineTo || r.kind == RecordKind::kSetPixel) ++pieces;
  }
  EXPECT_GT(pieces, 7000u);
  EXPECT_LE(pieces, 15001u);

  // Unknown pen kinds and empty ranges draw nothing.
  platform::Window none(PixelRect{0, 0, 10, 10});
  DrawElementsToWindow(list, none, list.Elements.begin(), list.Elements.begin(), 16, view, 0, 3);
  // Equal iterators normally mean one element, since the last is included. Only a range that
  // starts at the end is empty.
  DrawElementsToWindow(list, none, list.Elements.end(), list.Elements.end(), 1, view, 0, 3);
  EXPECT_TRUE(none.Surface().Records().empty());
  SelectPalettePen(nullptr, 0, 0);
}

// Converts one to one and keeps the order, separators included, so an index into the elements is
// also valid for the segments.
std::vector<Segment> SegmentsOf(const std::vector<Element>& elements) {
  std::vector<Segment> out;
  for (const Element& e : elements) {
    if (e.d.type == kSeparatorType) {
      Segment s;
      s.MakeSeparator();
      out.push_back(s);
    } else {
      out.emplace_back(e.x, e.y, e.d, 0, 0);
    }
  }
  return out;
}

TEST(DrawSegmentsPlus, LongPolylinesFlushWithoutGaps) {
  std::vector<Element> elements;
  for (int i = 0; i < 250; ++i) {
    Element e;
    e.x = 2.0 * i;
    e.y = 50;
    e.d = ElementDelta{2, 0, 0, 0, 0};
    elements.push_back(e);
  }
  const std::vector<Segment> segments = SegmentsOf(elements);
  DrawDevice dc(600, 100);
  platform::PlusGraphics graphics(&dc);
  DrawSegmentsPlus(segments, graphics, 0, 249, kRed, View(600, 100), false, 3, 2, 1);
  const auto runs = OfKind(dc, RecordKind::kPlusDrawLines);
  // A run holds at most 99 points, that is 98 pieces. Two runs reach only 196 of the 250, so a
  // third is needed.
  ASSERT_EQ(runs.size(), 3u);
  std::size_t pieces = 0;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LE(runs[i].points.size(), 99u);
    // The pen wants alpha, red, green, blue from the top byte down, while a ColorRef keeps red in
    // its lowest byte. Red therefore becomes 0xFFFF0000, fully opaque; a missed swap would show as
    // blue.
    EXPECT_EQ(runs[i].plus_pen.colour, 0xFFFF0000u);
    EXPECT_EQ(runs[i].plus_pen.width, 2.0f);
    EXPECT_EQ(runs[i].plus_pen.dash, platform::PlusDashStyle::kDash);
    EXPECT_EQ(runs[i].plus_pen.cap, platform::PlusDashCap::kTriangle);
    if (i > 0) {
      // Each run repeats the last point of the one before it. Without that, the piece between two
      // runs would be lost.
      EXPECT_EQ(runs[i].points.front(), runs[i - 1].points.back());
    }
    // A run has one piece fewer than points, so the shared points are not counted twice.
    pieces += runs[i].points.size() - 1;
  }
  EXPECT_EQ(pieces, 250u);
  EXPECT_EQ(runs.front().points.front(), (PixelPoint{0, 50}));
  EXPECT_EQ(runs.back().points.back(), (PixelPoint{500, 50}));
  EXPECT_EQ(graphics.LastStatus(), platform::PlusStatus::kOk);
}

TEST(DrawSegmentsPlus, BreaksCrossesAndStartMarks) {
  std::vector<Element> e(7);
  e[0] = Element(10, 10, ElementDelta{20, 0, 0, 0, 0}, 0, 0);
  e[1] = Element(30, 10, ElementDelta{0, 20, 0, 0, 0}, 0, 0);
  e[2] = Element(30, 30, ElementDelta{-30, 0, 0, 0, kPositioningMoveType}, 0, 0);
  e[3] = Element(40, 40, ElementDelta{10, 0, 0, 0, 0}, 0, 0);  // more than 5 pixels away: a new run
  e[4] = Element::FromType(kSeparatorType);
  e[5] = Element(70, 20, ElementDelta{0, 0, 0, 0, kPointMarkType}, 0, 0);
  e[6] = Element(0, 20, ElementDelta{0, 0, 0, 0, kPointMarkType}, 0, 0);  // on the edge: no cross
  const std::vector<Segment> segments = SegmentsOf(e);
  DrawDevice dc(100, 100);
  platform::PlusGraphics graphics(&dc);
  // The range ends at index 3, while the point marks sit at 5 and 6 behind the separator.
  DrawSegmentsPlus(segments, graphics, 0, 3, kBlue, View(100, 100), true, 4, 3, 2);
  std::vector<std::string> got;
  for (const DrawRecord& r : dc.Records()) {
    std::string line = r.kind == RecordKind::kPlusDrawLines ? "lines" : "line";
    for (const PixelPoint& p : r.points) line += " " + At(p);
    line += " w" + std::to_string(static_cast<int>(r.plus_pen.width));
    got.push_back(line);
  }
  // The positioning move is not drawn and ends the first run. Cross arms reach 4 pixels from (70,
  // 80), and each X runs from 2 before to 3 past its start with width 1, whatever width the lines
  // have.
  const std::vector<std::string> expected = {
      "lines 10,90 30,90 30,70 w3", "lines 40,60 50,60 w3",
      // Crosses run past the range to the end of the vector.
      "line 66,80 74,80 w3", "line 70,76 70,84 w3",
      // Starts of the range and after the positioning move, an X of width 1.
      "line 8,88 13,93 w1", "line 8,92 13,87 w1", "line 38,58 43,63 w1", "line 38,62 43,57 w1"};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(dc.Records()[0].plus_pen.dash, platform::PlusDashStyle::kDot);

  // A range of one segment crosses only that segment; indices outside the vector are brought in.
  DrawDevice one(100, 100);
  platform::PlusGraphics one_graphics(&one);
  // The two records are the strokes of one cross, for the mark at index 5.
  DrawSegmentsPlus(segments, one_graphics, 5, 5, kBlue, View(100, 100), false, 4, 1, 0);
  EXPECT_EQ(one.Records().size(), 2u);
  // Both indices come down to 6, the mark on the edge, which gets no cross, so the count stays at
  // 2.
  DrawSegmentsPlus(segments, one_graphics, 9, 99, kBlue, View(100, 100), false, 4, 1, 0);
  EXPECT_EQ(one.Records().size(), 2u);
  // An empty vector has no index to bring the range into, so the call must return without touching
  // an element.
  DrawSegmentsPlus({}, one_graphics, 0, 0, kBlue, View(100, 100), true, 4, 1, 0);
  EXPECT_EQ(one.Records().size(), 2u);

  // A failing drawing call is kept as the last status.
  platform::PlusGraphics unbound(nullptr);
  DrawSegmentsPlus(segments, unbound, 0, 3, kBlue, View(100, 100), false, 4, 1, 0);
  EXPECT_EQ(unbound.LastStatus(), platform::PlusStatus::kInvalidParameter);
}

TEST(DrawXor, TwiceCancelsAndTheTailIsNotDrawn) {
  const std::int64_t before = platform::LiveObjectCount();
  SegmentContour contour;
  // The outside line shares a group with the two pieces after it. Leaving it out must not take
  // them along.
  std::vector<Element> e = {
      Element(10, 10, ElementDelta{20, 0, 0, 0, 0}, 0, 0),
      Element(30, 10, ElementDelta{0, 20, 0, 0, 0}, 0, 0),
      Element::FromType(kSeparatorType),
      Element(200, 10, ElementDelta{10, 0, 0, 0, 0}, 0, 0),  // wholly outside
      Element(50, 50, ElementDelta{10, 0, 0, 0, 0}, 0, 0),
      Element(60, 50, ElementDelta{0, 10, 0, 0, 0}, 0, 0),
      Element::FromType(kSeparatorType),
      Element(70, 70, ElementDelta{5, 0, 0, 0, 0}, 0, 0),  // after the last separator
  };
  contour.Segments = SegmentsOf(e);
  DrawDevice dc(100, 100);
  DrawXor(contour, dc, View(100, 100));
  // Each group goes out as one polyline when its separator is reached, so the piece after the last
  // separator has nothing to send it. Mode 6 is R2_NOT and 13 is the usual copy mode, put back
  // before the pen.
  const std::vector<std::string> expected = {
      "pen solid 1 255,255,255", "rop 6",  "polyline 10,90 > 30,70",
      "polyline 50,50 > 60,40",  "rop 13", "pen solid 1 0,0,0"};
  EXPECT_EQ(Trace(dc), expected);
  const std::vector<DrawRecord> once = dc.Records();
  DrawXor(contour, dc, View(100, 100));
  ASSERT_EQ(dc.Records().size(), 2 * once.size());
  for (std::size_t i = 0; i < once.size(); ++i) {
    if (once[i].kind == RecordKind::kPolyline) {
      EXPECT_EQ(once[i].rop2, platform::kR2Not);
      // Only identical points make the second pass cancel the first; a shift of one pixel would
      // leave traces on the screen.
      EXPECT_EQ(dc.Records()[once.size() + i].points, once[i].points);
    }
  }
  EXPECT_EQ(platform::LiveObjectCount(), before);
}

}  // namespace
