/*
 * Checks the steps that measure, repair and complete a set of drawings: box and net areas, closing
 * of contour gaps, clean-up of the set's header and the drawings' headers, and totals over the
 * drawings. Contours are built as paths, encoded to an element stream and wrapped into drawings.
 * The normaliser tables start each case from a fresh set that needs little or nothing, spoil a few
 * fields and compare the header afterwards. Missing values come from a chain of sources (the set,
 * its first drawing, the settings, the clock), and the cases fix which source is asked and when.
 * Tests that show boxes replace the global message sink and must restore it.
 */
#include "files/normalise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "contour/element_list.h"
#include "contour/tolerances.h"
#include "files/settings.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "geometry/cleanup.h"
#include "geometry/metrics.h"
#include "platform/clock.h"
#include "platform/message_box.h"

namespace {

using fixtures::Path;

// Exact in binary, so the float fields can be compared with it directly. It differs from the 3, 5
// and 8 put into the headers below, which shows where a thickness came from.
constexpr double kThickness = 12.5;

CfgRecord Settings() {
  CfgRecord cfg;
  cfg.Set<double>(cfg::kDefaultThickness, kThickness);
  return cfg;
}

// Turns the rectangle about its first corner (x, y), counter-clockwise, with the angle in radians.
// For an angle of a quarter turn and w = 100, the corner (100, 0) lands at (x, y + 100).
Path TurnedRectangle(double x, double y, double w, double h, double angle) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  auto at = [&](double u, double v) { return std::pair{x + u * c - v * s, y + u * s + v * c}; };
  return fixtures::Polygon({at(0, 0), at(w, 0), at(w, h), at(0, h)});
}

// Goes through the encoded stream, the same form that StreamOf gives back when a test compares a
// drawing before and after a call.
Vykres DrawingOf(const std::vector<Path>& contours, const char* name = "PART") {
  return fixtures::DrawingOfStream(fixtures::StreamOfPaths(contours), name);
}

VykresSet SetOf(std::vector<Vykres> drawings) {
  VykresSet set;
  for (const Vykres& d : drawings) set.AddDrawing(d);
  return set;
}

// A header field that is full has no terminating NUL, so the scan also stops at n. A 16-byte field
// filled with 'Q' gives 16 characters instead of reading on into the next field.
std::string Text(const char* field, std::size_t n) {
  std::size_t len = 0;
  while (len < n && field[len] != '\0') ++len;
  return std::string(field, len);
}
// Takes the field's size from its array type, so it works for fields of different lengths; a plain
// pointer does not fit it and needs the overload above.
template <std::size_t N>
std::string Text(const char (&field)[N]) {
  return Text(field, N);
}
template <std::size_t N>
void Put(char (&field)[N], const char* text) {
  SetTextField(field, text);
}

// The year expected wherever a header's own year is out of range.
int ThisYear() { return platform::UtcDate().year; }

// ---- Measuring ----

TEST(MeasureDrawing, SmallestBoxAndAreas) {
  struct Case {
    const char* name;
    std::vector<Path> contours;
    double box;
    double outer;
    double net;
  };
  // The turned rectangles must still give 100 x 50 = 5000, not the larger box parallel to the
  // axes. The hole takes 2 x 2 = 4 from the net area of 100 but nothing from the outer one. The
  // circle of radius 5 fills a 10 x 10 box, so its box area is 100 while its own area is 25 pi,
  // about 78.5.
  const std::vector<Case> cases = {
      {"axis-parallel 100 x 50", {fixtures::Rectangle(0, 0, 100, 50)}, 5000, 5000, 5000},
      {"turned by 30 degrees", {TurnedRectangle(20, 10, 100, 50, kPi / 6)}, 5000, 5000, 5000},
      {"turned by 40 degrees", {TurnedRectangle(0, 0, 100, 50, 40 * kPi / 180)}, 5000, 5000, 5000},
      {"square with a hole",
       {fixtures::RectangleClockwise(4, 4, 2, 2), fixtures::Rectangle(0, 0, 10, 10)},
       100,
       100,
       96},
      {"circle", {fixtures::Circle(0, 0, 5)}, 100, 25 * kPi, 25 * kPi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Vykres d = DrawingOf(c.contours);
    // The encoded bytes are kept to prove that measuring, which looks at turned boxes too, leaves
    // the drawing itself as it was.
    const std::vector<std::uint8_t> before = fixtures::StreamOf(d);
    const DrawingMeasure m = MeasureDrawing(d, true);
    EXPECT_NEAR(m.boxArea, c.box, 1e-6);
    EXPECT_NEAR(m.outerArea, c.outer, 1e-6);
    EXPECT_NEAR(m.netArea, c.net, 1e-6);
    EXPECT_EQ(fixtures::StreamOf(d), before);
  }
}

TEST(MeasureDrawing, TurnedBoxMustBeSmallerByMoreThanOne) {
  // A gain of exactly 1 is not enough: 100 against 99 keeps the first box, while 98.99 gains 1.01
  // and wins.
  EXPECT_FALSE(TurnedBoxWins(100.0, 99.0));
  EXPECT_FALSE(TurnedBoxWins(100.0, 100.0));
  EXPECT_TRUE(TurnedBoxWins(100.0, 98.99));
  // A square gains nothing from turning: its first box stays.
  const DrawingMeasure m = MeasureDrawing(DrawingOf({fixtures::Rectangle(0, 0, 10, 10)}), false);
  EXPECT_DOUBLE_EQ(m.width, 10.0);
  EXPECT_DOUBLE_EQ(m.height, 10.0);
}

TEST(ComputeAreas, AreaRuleAndTotals) {
  // The second drawing's "hole" is larger than its outline: its net area is negative. The ring
  // is a holed part: its net area, the outline less the hole, is what it weighs.
  VykresSet set = SetOf(
      {DrawingOf({fixtures::Rectangle(0, 0, 100, 50)}),
       DrawingOf({fixtures::RectangleClockwise(0, 0, 10, 10), fixtures::Rectangle(2, 2, 2, 2)}),
       DrawingOf({fixtures::CircleClockwise(50, 50, 30), fixtures::Circle(50, 50, 50)}),
       DrawingOf({fixtures::Rectangle(0, 0, 1, 1)})});
  // Starting at -1 shows that the totals are overwritten: if the call added to them, each sum
  // would be off by 1.
  double outer = -1;
  double net = -1;
  double box = -1;
  // The range is half-open. The last iterator points at the fourth drawing, which is therefore
  // neither measured nor added to the totals.
  ComputeAreas(set, set.Begin(), std::prev(set.End()), outer, net, box, 1);
  auto it = set.Begin();
  // Into each header go the box area (HruVaha), the net area (CisVaha) and the outer area (Rez).
  // They are all 5000 for a plain rectangle, so the next two drawings are the ones that tell them
  // apart.
  EXPECT_FLOAT_EQ(it->Header.HruVaha, 5000.0f);
  EXPECT_FLOAT_EQ(it->Header.CisVaha, 5000.0f);
  EXPECT_FLOAT_EQ(it->Header.Rez, 5000.0f);
  ++it;
  // The outline is 2 x 2 = 4 and the hole 10 x 10 = 100, so the net area is 4 - 100 = -96. The box
  // covers the hole as well and has area 100.
  EXPECT_FLOAT_EQ(it->Header.HruVaha, 100.0f);
  EXPECT_FLOAT_EQ(it->Header.CisVaha, 100.0f);  // negative net: the box area
  EXPECT_FLOAT_EQ(it->Header.Rez, 4.0f);
  ++it;
  const double ring_outer = 2500 * kPi;
  const double ring_net = (2500 - 900) * kPi;
  EXPECT_FLOAT_EQ(it->Header.HruVaha, 10000.0f);
  EXPECT_FLOAT_EQ(it->Header.CisVaha, static_cast<float>(ring_net));
  EXPECT_FLOAT_EQ(it->Header.Rez, static_cast<float>(ring_outer));
  ++it;
  EXPECT_EQ(it->Header.HruVaha, 0.0f);  // outside the range
  EXPECT_NEAR(outer, 5004.0 + ring_outer, 1e-6);
  // The total keeps the negative net area of -96, although the header of that drawing received the
  // box area in its place.
  EXPECT_NEAR(net, 5000.0 + 4.0 - 100.0 + ring_net, 1e-6);
  EXPECT_NEAR(box, 5100.0 + 10000.0, 1e-6);

  // With 0 as the last argument Rez is not written, so this mark must survive; with 1 above it
  // received the outer area.
  set.Begin()->Header.Rez = 7.0f;
  ComputeAreas(set, set.Begin(), std::next(set.Begin()), outer, net, box, 0);
  EXPECT_FLOAT_EQ(set.Begin()->Header.Rez, 7.0f);
}

// ---- Closing gaps ----

// A 10 x 5 rectangle whose last side stops short of the start by gap (a last element of
// length lastLength split off the end when given).
Path ShortRectangle(double x, double y, double gap, double lastLength = 0.0) {
  // The sides sum to a path that ends gap above its start. With a gap of 0.004 and a last length
  // of 0.005, the fourth side is 5 - 0.009 = 4.991 long and the split-off piece adds 0.005, ending
  // at y + 0.004.
  Path p{x, y, {{0, 10, 0}, {0, 0, 5}, {0, -10, 0}, {0, 0, -(5 - gap - lastLength)}}};
  if (lastLength > 0) p.steps.push_back({0, 0, -lastLength});
  return p;
}

TEST(CloseContourGaps, SmallGapsCloseStubsAndLargeGapsStay) {
  struct Case {
    const char* name;
    Path contour;
    double gap_after;
  };
  // The closing limit lies between 0.009 and 0.02. The length of the last line matters as well:
  // 0.005 is too short to be moved and its gap stays, while 0.006 is long enough. The steps of the
  // arc contour add up to (0, 0.004), so its arc must change to reach the start.
  const std::vector<Case> cases = {
      {"gap 0.004 closes", ShortRectangle(0, 0, 0.004), 0.0},
      {"gap 0.009 closes", ShortRectangle(0, 0, 0.009), 0.0},
      {"gap 0.02 stays", ShortRectangle(0, 0, 0.02), 0.02},
      {"stub of 0.005 before the separator stays", ShortRectangle(0, 0, 0.004, 0.005), 0.004},
      {"a last line of 0.006 is moved", ShortRectangle(0, 0, 0.004, 0.006), 0.0},
      {"arc before the separator is moved and repaired",
       Path{0, 0, {{0, 10, 0}, {0, 0, 10}, {0, -5, 0}, {1, -5, -9.996, 0, -5}}}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VykresSet set = SetOf({DrawingOf({c.contour})});
    CloseContourGaps(set, 1);
    ASSERT_EQ(set.Count(), 1u);
    // The gap is measured again on the set after the call, so a contour counts as closed by its
    // geometry and not by a flag.
    EXPECT_NEAR(MaxClosingGap(set, set.Begin()), c.gap_after, 1e-9);
  }
}

TEST(CloseContourGaps, FirstDrawingMovedToTheOriginAndHeaderKept) {
  // The polygon starts at its upper right corner (40, 45); its box reaches 10 left and 5 down.
  Path p = fixtures::Polygon({{40, 45}, {30, 45}, {30, 40}, {40, 40}});
  // A drawing with a head and no contour: it has nothing to close and must come through with the
  // same bytes.
  fixtures::StreamWriter empty_stream;
  empty_stream.Head(3, 4);
  VykresSet set = SetOf({DrawingOf({p}, "A"), DrawingOf({fixtures::Rectangle(70, 0, 5, 5)}, "B"),
                         fixtures::DrawingOfStream(empty_stream.bytes(), "EMPTY")});
  Put(set.Header.Jmeno, "SHEETS");
  set.Header.Sila = 6.0f;
  set.Header.RecomputeAreas = 0;
  // Closing the gaps must keep the order of the drawings, their names and the set's header fields,
  // which are compared below.
  CloseContourGaps(set, 0);
  ASSERT_EQ(set.Count(), 3u);
  double x = 0;
  double y = 0;
  ASSERT_TRUE(set.GetStartPoint(set.Begin(), x, y));
  // The box of the first drawing has its lower left corner at (30, 40). Moving that to the origin
  // takes the start point from (40, 45) to (10, 5).
  EXPECT_NEAR(x, 10.0, 1e-12);
  EXPECT_NEAR(y, 5.0, 1e-12);
  EXPECT_NEAR(set.Wx, 10.0, 1e-12);
  EXPECT_EQ(Text(set.Header.Jmeno), "SHEETS");
  EXPECT_EQ(set.Header.Sila, 6.0f);
  EXPECT_EQ(set.Header.Vykresu, 3);
  EXPECT_EQ(Text(std::next(set.Begin())->Header.Jmeno), "B");
  EXPECT_EQ(fixtures::StreamOf(set.Drawings.back()), empty_stream.bytes());
  // Only the first drawing is moved: B still starts at x = 70.
  ASSERT_TRUE(set.GetStartPoint(std::next(set.Begin()), x, y));
  EXPECT_NEAR(x, 70.0, 1e-12);

  // An empty set has no first drawing to move, and the call must cope with that.
  VykresSet none;
  CloseContourGaps(none, 0);
  EXPECT_EQ(none.Count(), 0u);
}

// ---- Header normalisation ----

// A set of one 100 x 50 rectangle whose header needs nothing counted.
VykresSet QuietSet() {
  // The fields that would set off a correction are filled: names, dates, thickness and sheet size.
  // The net area of 100 is far below the sheet's 1000 x 500. The drawing's areas and cut length
  // are left missing, which the drawing cases further down rely on.
  Vykres d = DrawingOf({fixtures::Rectangle(0, 0, 100, 50)}, "PART");
  d.Header.Den = 3;
  d.Header.Mesic = 4;
  d.Header.Rok = 2020;
  VykresSet set = SetOf({d});
  GlobalHeader& h = set.Header;
  Put(h.Jmeno, "PLAN");
  h.Den = 1;
  h.Mesic = 2;
  h.Rok = 2000;
  h.Sila = 5.0f;
  h.TabX = 1000.0f;
  h.TabY = 500.0f;
  h.CisVaha = 100.0f;
  h.RecomputeAreas = 0;
  return set;
}

TEST(NormalizeHeader, TableOfHeaderCases) {
  struct Case {
    const char* name;
    std::function<void(VykresSet&)> setup;
    // The expected return value, which does not tell whether any field was altered. A new name, a
    // replaced year, piece counts or a new cut length count as changes; a date taken over, a
    // cleaned text, a filled thickness or a filled sheet size do not.
    bool changed;
    std::function<void(const GlobalHeader&)> check;
  };
  const int year = ThisYear();
  // A year is valid from 1990 to 2100, both ends included: 1989 and 2101 become the current year,
  // 1990 and 2100 stay. A missing name is looked for in the first drawing before NONAME is used.
  const std::vector<Case> cases = {
      {"nothing to do", [](VykresSet&) {}, false,
       [](const GlobalHeader& h) {
         EXPECT_EQ(Text(h.Jmeno), "PLAN");
         EXPECT_EQ(h.Rok, 2000);
         EXPECT_EQ(h.Sila, 5.0f);
       }},
      {"no name anywhere gives NONAME",
       [](VykresSet& s) {
         Put(s.Header.Jmeno, "");
         Put(s.Begin()->Header.Jmeno, "");
       },
       true, [](const GlobalHeader& h) { EXPECT_EQ(Text(h.Jmeno), "NONAME"); }},
      {"no name takes the first drawing's, upper-cased",
       [](VykresSet& s) {
         Put(s.Header.Jmeno, "");
         Put(s.Begin()->Header.Jmeno, "bracket-7");
       },
       true, [](const GlobalHeader& h) { EXPECT_EQ(Text(h.Jmeno), "BRACKET-7"); }},
      {"a full 24-byte drawing name is copied without running over",
       [](VykresSet& s) {
         Put(s.Header.Jmeno, "");
         // Fills the name without a terminating NUL, so a copy that looks for the end of the
         // string would run on into the following fields.
         std::memset(s.Begin()->Header.Jmeno, 'n', 24);
       },
       true, [](const GlobalHeader& h) { EXPECT_EQ(Text(h.Jmeno), std::string(24, 'N')); }},
      {"year 1989", [](VykresSet& s) { s.Header.Rok = 1989; }, true,
       [year](const GlobalHeader& h) { EXPECT_EQ(h.Rok, year); }},
      {"year 2101", [](VykresSet& s) { s.Header.Rok = 2101; }, true,
       [year](const GlobalHeader& h) { EXPECT_EQ(h.Rok, year); }},
      {"year 1990", [](VykresSet& s) { s.Header.Rok = 1990; }, false,
       [](const GlobalHeader& h) { EXPECT_EQ(h.Rok, 1990); }},
      {"year 2100", [](VykresSet& s) { s.Header.Rok = 2100; }, false,
       [](const GlobalHeader& h) { EXPECT_EQ(h.Rok, 2100); }},
      {"missing date from the first drawing", [](VykresSet& s) { s.Header.Mesic = 0; }, false,
       [](const GlobalHeader& h) {
         // A month of 0 makes the whole date count as missing: day and year are replaced along
         // with it, although 1 and 2000 were valid by themselves.
         EXPECT_EQ(h.Den, 3);
         EXPECT_EQ(h.Mesic, 4);
         EXPECT_EQ(h.Rok, 2020);
       }},
      {"missing date and none in the drawing: today",
       [](VykresSet& s) {
         s.Header.Den = 0;
         // A drawing's date with a day of 0 is no source either, so the clock is the last resort.
         s.Begin()->Header.Den = 0;
       },
       false,
       [](const GlobalHeader& h) {
         const platform::Date today = platform::UtcDate();
         EXPECT_EQ(h.Den, today.day);
         EXPECT_EQ(h.Mesic, today.month);
         EXPECT_EQ(h.Rok, today.year);
       }},
      {"grade 0 becomes empty", [](VykresSet& s) { Put(s.Header.Jakost, "0"); }, false,
       [](const GlobalHeader& h) { EXPECT_EQ(Text(h.Jakost), ""); }},
      {"grade 05 stays", [](VykresSet& s) { Put(s.Header.Jakost, "05"); }, false,
       [](const GlobalHeader& h) { EXPECT_EQ(Text(h.Jakost), "05"); }},
      {"tab in the note ends it", [](VykresSet& s) { Put(s.Header.Pozn, "ab\tcd"); }, false,
       [](const GlobalHeader& h) {
         EXPECT_EQ(Text(h.Pozn), "AB");
         // The rest of the field is cleared, not just ended with one NUL: the "cd" after the tab
         // must be gone too.
         for (std::size_t i = 2; i < sizeof h.Pozn; ++i) EXPECT_EQ(h.Pozn[i], 0) << i;
       }},
      {"accented letters of the code page are upper-cased",
       [](VykresSet& s) { Put(s.Header.Jakost, "\x9a\xe8\xb9\xdf\xf7"); }, false,
       [](const GlobalHeader& h) { EXPECT_EQ(Text(h.Jakost), "\x8a\xc8\xa5\xdf\xf7"); }},
      {"thickness 0 takes the settings", [](VykresSet& s) { s.Header.Sila = 0.0f; }, false,
       [](const GlobalHeader& h) { EXPECT_EQ(h.Sila, static_cast<float>(kThickness)); }},
      {"TabX 0 and TabY 1 are kept",
       [](VykresSet& s) {
         // One side other than 0 is enough for the sheet size to count as given; it is filled in
         // when both are 0.
         s.Header.TabX = 0.0f;
         s.Header.TabY = 1.0f;
         // The sheet's area is 0 here, so the net area is set to 0 as well and does not lie beyond
         // the sheet.
         s.Header.CisVaha = 0.0f;
       },
       false,
       [](const GlobalHeader& h) {
         EXPECT_EQ(h.TabX, 0.0f);
         EXPECT_EQ(h.TabY, 1.0f);
       }},
      {"no sheet size: the smallest box of the first drawing, longer side first",
       [](VykresSet& s) {
         s.Header.TabX = 0.0f;
         s.Header.TabY = 0.0f;
         s.Header.CisVaha = 0.0f;
         // The new drawing brings its own header, so its date has to be set again as in QuietSet.
         s.Drawings.front() = DrawingOf({TurnedRectangle(0, 0, 50, 100, kPi / 6)}, "PART");
         s.Begin()->Header.Den = 3;
         s.Begin()->Header.Mesic = 4;
         s.Begin()->Header.Rok = 2020;
       },
       false,
       [](const GlobalHeader& h) {
         // The rectangle is 50 wide and 100 high and then turned by 30 degrees. The sizes come
         // from its smallest box, and the longer side goes to TabX whichever way the part stood.
         EXPECT_NEAR(h.TabX, 100.0f, 1e-3);
         EXPECT_NEAR(h.TabY, 50.0f, 1e-3);
       }},
      {"assembly: counts of 0 become 1 and the sheet size is the set's extent",
       [](VykresSet& s) {
         s.Header.Sestava = 1;
         s.Header.TabX = 0.0f;
         s.Header.TabY = 0.0f;
         s.Header.CisVaha = 0.0f;
         // Spans 150 to 160 across and 20 to 90 up. Together with the first drawing, which starts
         // at the origin, the set reaches 160 x 90.
         s.AddDrawing(DrawingOf({fixtures::Rectangle(150, 20, 10, 70)}, "OTHER"));
       },
       true,
       [](const GlobalHeader& h) {
         EXPECT_EQ(h.KusuTabule, 1);
         EXPECT_EQ(h.KusuVyk, 1);
         EXPECT_FLOAT_EQ(h.TabX, 160.0f);
         EXPECT_FLOAT_EQ(h.TabY, 90.0f);
       }},
      {"net area beyond the sheet: areas and cut length recomputed",
       [](VykresSet& s) {
         // Far above the sheet's 1000 x 500 = 500000, so the stored areas are not believed and are
         // computed afresh even though RecomputeAreas is 0.
         s.Header.CisVaha = 1e9f;
         s.Begin()->Header.HruVaha = 0.0f;
       },
       true,
       [](const GlobalHeader& h) {
         EXPECT_FLOAT_EQ(h.HruVaha, 5000.0f);
         EXPECT_FLOAT_EQ(h.CisVaha, 5000.0f);
         // The cut length is the outline, 2 x (100 + 50) = 300, made with one pierce.
         EXPECT_FLOAT_EQ(h.Rez, 300.0f);
         EXPECT_EQ(h.Propal, 1);
         EXPECT_EQ(h.RecomputeAreas, 0);
       }},
      {"recompute with cut length already right counts nothing",
       [](VykresSet& s) {
         // Asks for the recomputation directly. The cut length and pierce count already equal the
         // computed ones, so the call returns false. The areas 4 and 3 do not fit the geometry,
         // which shows that they are taken from the drawing's header.
         s.Header.RecomputeAreas = 1;
         s.Header.Rez = 300.0f;
         s.Header.Propal = 1;
         s.Begin()->Header.HruVaha = 4.0f;
         s.Begin()->Header.CisVaha = 3.0f;
       },
       false,
       [](const GlobalHeader& h) {
         EXPECT_FLOAT_EQ(h.HruVaha, 4.0f);  // areas already set are not measured again
         EXPECT_FLOAT_EQ(h.CisVaha, 3.0f);
         // The request is cleared once it has been carried out, even when nothing counted as
         // changed.
         EXPECT_EQ(h.RecomputeAreas, 0);
       }},
  };
  const CfgRecord cfg = Settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VykresSet set = QuietSet();
    c.setup(set);
    EXPECT_EQ(NormalizeHeader(set, cfg, false), c.changed);
    c.check(set.Header);
  }
}

// Grade "0" and year 1800 would both be corrected in a set with a drawing. Without one the header
// must stay the same byte for byte.
TEST(NormalizeHeader, EmptySetIsLeftAsItIs) {
  VykresSet set;
  Put(set.Header.Jakost, "0");
  set.Header.Rok = 1800;
  GlobalHeader before = set.Header;
  EXPECT_FALSE(NormalizeHeader(set, Settings(), false));
  EXPECT_EQ(std::memcmp(&before, &set.Header, sizeof before), 0);
}

TEST(NormalizeHeader, ShownChangesGoToAnInformationBox) {
  std::vector<platform::MessageBoxCall> calls;
  platform::MessageBoxSink previous =
      platform::SetMessageBoxSink([&calls](const platform::MessageBoxCall& call) {
        calls.push_back(call);
        return platform::BoxAnswer::kOk;
      });
  VykresSet set = QuietSet();
  set.Header.Rok = 1700;
  EXPECT_TRUE(NormalizeHeader(set, Settings(), true));
  // Even with showing switched on, a set without counted changes brings up no box, so the sink is
  // called once in the whole test.
  VykresSet quiet = QuietSet();
  EXPECT_FALSE(NormalizeHeader(quiet, Settings(), true));
  // Restored before the ASSERT, which would leave the test early on failure and leave a sink
  // installed that refers to the destroyed calls.
  platform::SetMessageBoxSink(previous);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, platform::BoxKind::kInformation);
  // Searching backwards from position 0 can match only at the start, so this tests that the text
  // begins with the padded name.
  EXPECT_EQ(calls[0].text.rfind("Jmeno=                     PLAN Jakost=", 0), 0u) << calls[0].text;
  EXPECT_NE(calls[0].text.find("Rok= " + std::to_string(ThisYear())), std::string::npos);
  EXPECT_NE(calls[0].text.find("Sila= 5.00 "), std::string::npos);
}

// ---- Drawing normalisation ----

TEST(NormalizeDrawing, TableOfDrawingCases) {
  struct Case {
    const char* name;
    // Gets the set as well as the drawing's header, because several defaults depend on what the
    // set holds and on whether it is an assembly.
    std::function<void(VykresSet&, LocalHeader&)> setup;
    std::function<void(const LocalHeader&)> check;
  };
  const int year = ThisYear();
  const std::vector<Case> cases = {
      {"NONAME takes the set's name", [](VykresSet&, LocalHeader& d) { Put(d.Jmeno, "NONAME"); },
       [](const LocalHeader& d) { EXPECT_EQ(Text(d.Jmeno), "PLAN"); }},
      {"empty name takes the set's name", [](VykresSet&, LocalHeader& d) { Put(d.Jmeno, ""); },
       [](const LocalHeader& d) { EXPECT_EQ(Text(d.Jmeno), "PLAN"); }},
      {"NONAME stays when the set has no name",
       [](VykresSet& s, LocalHeader& d) {
         Put(d.Jmeno, "NONAME");
         // With no name in the set there is nothing to take over, and the drawing's NONAME must
         // not be replaced by an empty text.
         Put(s.Header.Jmeno, "");
       },
       [](const LocalHeader& d) { EXPECT_EQ(Text(d.Jmeno), "NONAME"); }},
      {"one date field 0: today", [](VykresSet&, LocalHeader& d) { d.Mesic = 0; },
       [](const LocalHeader& d) {
         // One field of 0 replaces the whole date, even though the day and the year were valid.
         const platform::Date today = platform::UtcDate();
         EXPECT_EQ(d.Den, today.day);
         EXPECT_EQ(d.Mesic, today.month);
         EXPECT_EQ(d.Rok, today.year);
       }},
      {"year 2101", [](VykresSet&, LocalHeader& d) { d.Rok = 2101; },
       [year](const LocalHeader& d) {
         EXPECT_EQ(d.Rok, year);
         // An out-of-range year is replaced alone; the day stays, unlike with a missing field.
         EXPECT_EQ(d.Den, 3);
       }},
      {"grade 0 of a single part stays empty",
       [](VykresSet& s, LocalHeader& d) {
         Put(d.Jakost, "0");
         // The set has a grade to offer, but a single part does not take it; the next case differs
         // just in Sestava and does.
         Put(s.Header.Jakost, "S235");
       },
       [](const LocalHeader& d) { EXPECT_EQ(Text(d.Jakost), ""); }},
      {"grade 0 of an assembly takes the set's",
       [](VykresSet& s, LocalHeader& d) {
         Put(d.Jakost, "0");
         Put(s.Header.Jakost, "S235");
         s.Header.Sestava = 1;
       },
       [](const LocalHeader& d) { EXPECT_EQ(Text(d.Jakost), "S235"); }},
      {"thickness of an assembly from the set",
       [](VykresSet& s, LocalHeader& d) {
         d.Sila = 0.0f;
         s.Header.Sestava = 1;
         // For an assembly the set's 8 goes before the settings' 12.5. The next case has the same
         // 8 in the set, but as a single part it takes 12.5.
         s.Header.Sila = 8.0f;
       },
       [](const LocalHeader& d) { EXPECT_EQ(d.Sila, 8.0f); }},
      {"thickness of a single part from the settings",
       [](VykresSet& s, LocalHeader& d) {
         d.Sila = 0.0f;
         s.Header.Sila = 8.0f;
       },
       [](const LocalHeader& d) { EXPECT_EQ(d.Sila, static_cast<float>(kThickness)); }},
      {"pieces 0 become 1", [](VykresSet&, LocalHeader& d) { d.Kusu = 0; },
       [](const LocalHeader& d) { EXPECT_EQ(d.Kusu, 1); }},
      {"missing areas and cut length are measured", [](VykresSet&, LocalHeader&) {},
       [](const LocalHeader& d) {
         EXPECT_FLOAT_EQ(d.HruVaha, 5000.0f);
         EXPECT_FLOAT_EQ(d.CisVaha, 5000.0f);
         EXPECT_FLOAT_EQ(d.Rez, 300.0f);
         EXPECT_EQ(d.Propal, 1);
       }},
      {"a net area of 0 has both areas measured",
       [](VykresSet&, LocalHeader& d) {
         // HruVaha is present but has the wrong value of 1. It is measured again because the areas
         // are handled as a pair: one missing area renews both.
         d.HruVaha = 1.0f;
         d.CisVaha = 0.0f;
       },
       [](const LocalHeader& d) {
         EXPECT_FLOAT_EQ(d.HruVaha, 5000.0f);
         EXPECT_FLOAT_EQ(d.CisVaha, 5000.0f);
       }},
      {"areas and cut length already set stay",
       [](VykresSet&, LocalHeader& d) {
         // None of these values fits the 100 x 50 rectangle, so measuring again would show in the
         // check.
         d.HruVaha = 1.0f;
         d.CisVaha = 2.0f;
         d.Rez = 3.0f;
         d.Propal = 4;
       },
       [](const LocalHeader& d) {
         EXPECT_EQ(d.HruVaha, 1.0f);
         EXPECT_EQ(d.CisVaha, 2.0f);
         EXPECT_EQ(d.Rez, 3.0f);
         EXPECT_EQ(d.Propal, 4);
       }},
      {"POPIS_FONT loses areas, thickness and grade but gets its cut length",
       [](VykresSet&, LocalHeader& d) {
         // This name is treated specially: the areas, thickness and grade set below are cleared,
         // and the empty ones are not filled from the set or the settings. The missing cut length
         // is still measured.
         Put(d.Jmeno, "POPIS_FONT");
         Put(d.Jakost, "S355");
         d.HruVaha = 10.0f;
         d.CisVaha = 9.0f;
         d.Sila = 4.0f;
       },
       [](const LocalHeader& d) {
         EXPECT_EQ(Text(d.Jmeno), "POPIS_FONT");
         EXPECT_EQ(d.HruVaha, 0.0f);
         EXPECT_EQ(d.CisVaha, 0.0f);
         EXPECT_EQ(d.Sila, 0.0f);
         EXPECT_EQ(Text(d.Jakost), "");
         EXPECT_FLOAT_EQ(d.Rez, 300.0f);
         EXPECT_EQ(d.Propal, 1);
       }},
      {"texts upper-cased and cut at a control character",
       [](VykresSet&, LocalHeader& d) {
         // Split in two because a hex escape takes every hex digit that follows: "\x01cd" in one
         // piece would be a single escape.
         Put(d.Jmeno,
             "ab\x01"
             "cd");
         Put(d.Pozn,
             "note\x1f"
             "x");
         std::memset(d.Jakost, 'q', sizeof d.Jakost);  // no terminating NUL
       },
       [](const LocalHeader& d) {
         EXPECT_EQ(Text(d.Jmeno), "AB");
         // Index 3 held the 'c' behind the control character, so a 0 here shows that the remainder
         // was cleared.
         EXPECT_EQ(d.Jmeno[3], 0);
         EXPECT_EQ(Text(d.Pozn), "NOTE");
         EXPECT_EQ(Text(d.Jakost), std::string(16, 'Q'));
       }},
  };
  const CfgRecord cfg = Settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VykresSet set = QuietSet();
    // Refers to the header inside the set, so the set-ups change the drawing in place and must not
    // replace it.
    LocalHeader& d = set.Begin()->Header;
    // Gives the drawing a thickness and a grade of its own, so a case that does not touch them
    // does not test their defaults too.
    d.Sila = 3.0f;
    Put(d.Jakost, "S235");
    c.setup(set, d);
    NormalizeDrawing(set, set.Begin(), cfg);
    c.check(set.Begin()->Header);
  }
}

// A thickness no plate has is taken as missing by both normalisers: the header takes the
// settings' thickness, a drawing of an assembly the set's, and a set's own such thickness is
// not handed on. -0 is 0; the smallest normal float and the largest one are thicknesses.
TEST(NormalizeHeader, AThicknessNoPlateHasIsTakenAsMissing) {
  struct Case {
    float sila;
    bool kept;
  };
  const Case cases[] = {{0.0f, false},
                        {-0.0f, false},
                        {-5.0f, false},
                        {std::numeric_limits<float>::denorm_min(), false},
                        {std::numeric_limits<float>::min() / 2.0f, false},
                        {std::numeric_limits<float>::quiet_NaN(), false},
                        {std::numeric_limits<float>::infinity(), false},
                        {-std::numeric_limits<float>::infinity(), false},
                        {std::numeric_limits<float>::min(), true},
                        {std::numeric_limits<float>::max(), true},
                        {12.5f, true}};
  const CfgRecord cfg = Settings();
  // Compares the bits: with == a NaN would not equal itself, and -0 would pass for 0.
  const auto same = [](float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sila);
    // The predicate must agree with what both normalisers do with the same value below.
    EXPECT_EQ(HasThickness(c.sila), c.kept);
    VykresSet header = QuietSet();
    header.Header.Sila = c.sila;
    (void)NormalizeHeader(header, cfg, false);
    EXPECT_TRUE(same(header.Header.Sila, c.kept ? c.sila : static_cast<float>(kThickness)))
        << header.Header.Sila;

    VykresSet assembly = QuietSet();
    assembly.Header.Sestava = 1;
    assembly.Header.Sila = 8.0f;
    assembly.Begin()->Header.Sila = c.sila;
    NormalizeDrawing(assembly, assembly.Begin(), cfg);
    EXPECT_TRUE(same(assembly.Begin()->Header.Sila, c.kept ? c.sila : 8.0f))
        << assembly.Begin()->Header.Sila;

    // The chain has three links: the drawing has no thickness, so the set is asked, and if the
    // set's value is unusable, the settings. With -5 in the set the drawing gets 12.5, with the
    // smallest normal float it gets that float.
    VykresSet from_set = QuietSet();
    from_set.Header.Sestava = 1;
    from_set.Header.Sila = c.sila;
    from_set.Begin()->Header.Sila = 0.0f;
    NormalizeDrawing(from_set, from_set.Begin(), cfg);
    EXPECT_TRUE(
        same(from_set.Begin()->Header.Sila, c.kept ? c.sila : static_cast<float>(kThickness)))
        << from_set.Begin()->Header.Sila;
  }
}

TEST(NormalizeDrawing, PierceCountsBeyondTheFieldStayAtItsLargestValue) {
  const CfgRecord cfg = Settings();
  // The last count that fits 16 bits and the two after it. A plain narrowing would turn 65536 into
  // 0 and 65537 into 1.
  for (const int pierces : {65535, 65536, 65537}) {
    SCOPED_TRACE(pierces);
    fixtures::StreamWriter w;
    w.Head(0, 0);
    // Each turn adds one separate cut of length 1, so the cut length equals the number of pierces.
    // It is not limited like the count, and a float holds these whole numbers exactly.
    for (int i = 0; i < pierces; ++i) w.Code(7).Line(1, 0).Code(8);
    VykresSet set = SetOf({fixtures::DrawingOfStream(w.bytes(), "PART")});
    LocalHeader& d = set.Begin()->Header;
    // Areas already present are not measured, which keeps this test to the cut length and the
    // pierces.
    d.HruVaha = 1.0f;
    d.CisVaha = 1.0f;
    NormalizeDrawing(set, set.Begin(), cfg);
    EXPECT_EQ(d.Propal, 65535);
    EXPECT_EQ(d.Rez, static_cast<float>(pierces));
  }
}

// ---- Totals ----

TEST(SumTotals, SumsOfTheDrawingsAndMissingOnes) {
  VykresSet set = SetOf(
      {DrawingOf({fixtures::Rectangle(0, 0, 1, 1)}), DrawingOf({fixtures::Rectangle(0, 0, 1, 1)})});
  auto first = set.Begin();
  auto second = std::next(first);
  // Sums of these values are exact in binary, so the totals can be compared with EXPECT_EQ.
  first->Header.HruVaha = 1.5f;
  second->Header.HruVaha = 2.0f;
  first->Header.CisVaha = 1.0f;
  second->Header.CisVaha = 1.25f;
  first->Header.Rez = 10.0f;
  second->Header.Rez = 5.0f;
  first->Header.Propal = 65535;
  second->Header.Propal = 2;
  // Differing piece counts show that the areas and lengths are not multiplied by them: 1.5 and 2
  // give 3.5, whatever the pieces.
  first->Header.Kusu = 3;
  second->Header.Kusu = 4;

  VykresSet summed = set;
  SumTotals(summed);
  EXPECT_EQ(summed.Header.HruVaha, 3.5f);
  EXPECT_EQ(summed.Header.CisVaha, 2.25f);
  EXPECT_EQ(summed.Header.Rez, 15.0f);
  // 65535 + 2 does not fit 16 bits, so the set's total must be kept in a wider field than the
  // drawings' counts.
  EXPECT_EQ(summed.Header.Propal, 65537);
  EXPECT_EQ(summed.Header.KusuVyk, 7);

  VykresSet filled = set;
  // FillMissingTotals writes a total where it is 0, so this 9 stays while SumTotals put 2.25 in
  // its place.
  filled.Header.CisVaha = 9.0f;
  filled.Header.KusuVyk = 1;
  FillMissingTotals(filled);
  EXPECT_EQ(filled.Header.HruVaha, 3.5f);
  EXPECT_EQ(filled.Header.CisVaha, 9.0f);
  EXPECT_EQ(filled.Header.Rez, 15.0f);
  EXPECT_EQ(filled.Header.Propal, 65537);
  EXPECT_EQ(filled.Header.KusuVyk, 1);  // not an assembly
  filled.Header.Sestava = 1;
  FillMissingTotals(filled);
  // In an assembly the piece count is replaced by the sum 3 + 4, even though it was already 1.
  EXPECT_EQ(filled.Header.KusuVyk, 7);

  VykresSet empty;
  // Stale totals in a set without drawings must become 0, not stay as they were.
  empty.Header.HruVaha = 5.0f;
  empty.Header.KusuVyk = 5;
  SumTotals(empty);
  EXPECT_EQ(empty.Header.HruVaha, 0.0f);
  EXPECT_EQ(empty.Header.KusuVyk, 0);
}

TEST(CleanTextField, ControlCharactersEndTheText) {
  struct Case {
    std::string in;
    std::string out;
  };
  // The "\x1f" stands in its own literal because A and B are hex digits and would join the escape.
  // Bytes from 0x80 up are letters here, not control characters, even where char is signed. The
  // last string is given its length, since it would otherwise end at the NUL inside.
  const std::vector<Case> cases = {
      {"ABC", "ABC"},
      {std::string("A\nB"), "A"},
      {std::string("\x1f"
                   "AB"),
       ""},
      {"\xe9t\xe9", "\xe9t\xe9"},
      {std::string("AB\0CD", 5), "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    char field[8];
    // The leftover 'Z' bytes make a missing clean-up visible. For "ABC" the field starts as A, B,
    // C, 1, Z, Z, Z, Z and must end as the three letters and five zeros.
    std::memset(field, 'Z', sizeof field);
    // Copies without a bounds check, so an input in the table may have at most 8 bytes.
    std::memcpy(field, c.in.data(), c.in.size());
    if (c.in.size() < sizeof field) field[c.in.size()] = '\x01';
    CleanTextField(field);
    EXPECT_EQ(Text(field), c.out);
    for (std::size_t i = c.out.size(); i < sizeof field; ++i) EXPECT_EQ(field[i], 0);
  }
}

}  // namespace
