/*
 * Runs the contour-cleaning operations on small hand-built element lists and compares the result
 * with the elements, sizes or tags worked out by hand. Shapes are written as paths of steps,
 * turned into element lists by the fixtures and changed in place by the operation under test. An
 * element holds its start and the deltas from there, and a separator ends each contour, so the
 * expected lists fix the order and the start of the contours as well as their shape. One test goes
 * further: it runs the whole engine on a disc cut past its start and has an external checker judge
 * the written plan.
 */
#include "geometry/simplify.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "contour/contour_ops.h"
#include "contour/kernel.h"
#include "contour/tolerances.h"
#include "fixtures/contour_builder.h"
#include "fixtures/contour_measure.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fixtures/plan_check.h"
#include "fixtures/threaded_test.h"

namespace {

using fixtures::ListOfPaths;
using fixtures::Path;

// What an element should be after the operation: start, delta and type.
struct Want {
  // cx and cy run from the element's start to the centre of its arc. The type is 0 for a line, 1
  // for a counter-clockwise arc and -1 for a clockwise one. It stands last here and in
  // ElementDelta, but first in the steps of a Path.
  double x, y, dx, dy, cx, cy, type;
};
// A separator is expected with zeros in every other field, and ExpectElements checks those as well
// as the type.
constexpr double kSep = kSeparatorType;
constexpr Want kSeparator{0, 0, 0, 0, 0, 0, kSep};

// Side, Flag and the tags are not compared. The ASSERT on the size leaves only this helper, which
// keeps the loop below from running past the end of the shorter list; the calling test goes on.
void ExpectElements(const ElementList& list, const std::vector<Want>& want) {
  ASSERT_EQ(list.Size(), static_cast<std::int32_t>(want.size()));
  auto it = list.Elements.begin();
  for (std::size_t i = 0; i < want.size(); ++i, ++it) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(it->x, want[i].x, 1e-9);
    EXPECT_NEAR(it->y, want[i].y, 1e-9);
    EXPECT_NEAR(it->d.dx, want[i].dx, 1e-9);
    EXPECT_NEAR(it->d.dy, want[i].dy, 1e-9);
    EXPECT_NEAR(it->d.cx, want[i].cx, 1e-9);
    EXPECT_NEAR(it->d.cy, want[i].cy, 1e-9);
    EXPECT_EQ(it->d.type, want[i].type);
  }
}

// A path of lines through the points, not closed back to the first.
Path OpenPath(const std::vector<std::pair<double, double>>& points) {
  // Polygon's last step is the line back to the first point, so dropping it opens the contour:
  // four corners leave three lines.
  Path p = fixtures::Polygon(points);
  if (!p.steps.empty()) p.steps.pop_back();
  return p;
}

// Each delta starts where the one before it ended, and nothing closes the path. It is closed only
// if the deltas add up to zero: {5, 0}, {-2, 0} ends at x = 3 and stays open.
Path Lines(double x, double y, const std::vector<std::pair<double, double>>& deltas) {
  Path p{x, y, {}};
  for (const auto& [dx, dy] : deltas) p.steps.push_back({0, dx, dy});
  return p;
}

// Separators are copied along with the rest and none are added. A list without a final separator
// would therefore run into the contour of the next one, so such a list must come last.
ElementList Join(const std::vector<ElementList>& lists) {
  ElementList out;
  for (const ElementList& l : lists) {
    for (const Element& e : l.Elements) out.Elements.push_back(e);
  }
  return out;
}

// With no elements between them, n separators stand for n empty contours.
ElementList Separators(int n) {
  ElementList l;
  for (int i = 0; i < n; ++i) l.AddSeparator();
  return l;
}

// ---- Simplify ----

TEST(Simplify, MergesLinesFoldsSpikesAndJoinsArcs) {
  struct Case {
    std::string name;
    ElementList input;
    std::vector<Want> want;
  };
  std::vector<Case> cases;
  // Each side is two lines of 5 that add up to 10, so eight lines become four.
  cases.push_back(
      {"square of eight lines",
       ListOfPaths(
           {Lines(0, 0, {{5, 0}, {5, 0}, {0, 5}, {0, 5}, {-5, 0}, {-5, 0}, {0, -5}, {0, -5}})}),
       {{0, 0, 10, 0, 0, 0, 0},
        {10, 0, 0, 10, 0, 0, 0},
        {10, 10, -10, 0, 0, 0, 0},
        {0, 10, 0, -10, 0, 0, 0},
        kSeparator}});
  // The last line, (0, 0) to (5, 0), takes in the first, (5, 0) to (10, 0). The merged line keeps
  // the last one's place, so the list now begins at (10, 0). The circle of three arcs further down
  // starts at its third arc's start, (-2.5, -s3), in the same way.
  cases.push_back({"square starting mid-side merges across its start",
                   ListOfPaths({fixtures::Polygon({{5, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}})}),
                   {{10, 0, 0, 10, 0, 0, 0},
                    {10, 10, -10, 0, 0, 0, 0},
                    {0, 10, 0, -10, 0, 0, 0},
                    {0, 0, 10, 0, 0, 0, 0},
                    kSeparator}});
  // The two directions are about -1e-6 and +1e-6 radians, on either side of angle zero. Measured
  // from 0 to a full turn they would seem almost a full turn apart, yet they must merge, here into
  // (20, 0).
  cases.push_back({"collinear across the direction seam",
                   ListOfPaths({Lines(0, 0, {{10, -1e-5}, {10, 1e-5}, {-10, 10}, {-10, -10}})}),
                   {{0, 0, 20, 0, 0, 0, 0},
                    {20, 0, -10, 10, 0, 0, 0},
                    {10, 10, -10, -10, 0, 0, 0},
                    kSeparator}});
  // The directions differ by 0.001 / 10 = 1e-4 radians, which is too much to merge, while the 2e-6
  // of the case above is not.
  cases.push_back({"nearly collinear beyond the tolerance stays",
                   ListOfPaths({Lines(0, 0, {{10, 0}, {10, 0.001}, {0, 10}, {-20, -10.001}})}),
                   {{0, 0, 10, 0, 0, 0, 0},
                    {10, 0, 10, 0.001, 0, 0, 0},
                    {20, 0.001, 0, 10, 0, 0, 0},
                    {20, 10.001, -20, -10.001, 0, 0, 0},
                    kSeparator}});
  // The way back is taken off the way out: 5 - 2 = 3. The contour is open, and folding does not
  // need it closed.
  cases.push_back({"spike east 5 west 2",
                   ListOfPaths({Lines(0, 0, {{5, 0}, {-2, 0}})}),
                   {{0, 0, 3, 0, 0, 0, 0}, kSeparator}});
  // Both lines go, but the separator of the emptied contour stays, even at the head of the list.
  // Only runs of separators are cut down to one.
  cases.push_back({"spike back to its start vanishes",
                   Join({ListOfPaths({Lines(0, 0, {{5, 0}, {-5, 0}})}),
                         ListOfPaths({fixtures::Rectangle(10, 0, 1, 1)})}),
                   {kSeparator,
                    {10, 0, 1, 0, 0, 0, 0},
                    {11, 0, 0, 1, 0, 0, 0},
                    {11, 1, -1, 0, 0, 0, 0},
                    {10, 1, 0, -1, 0, 0, 0},
                    kSeparator}});
  // The spike is folded after the collinear lines were merged, so the two upright pieces it
  // separated stay two.
  cases.push_back(
      {"square with a spike out of its side",
       ListOfPaths({Lines(0, 0, {{10, 0}, {0, 5}, {5, 0}, {-5, 0}, {0, 5}, {-10, 0}, {0, -10}})}),
       {{0, 0, 10, 0, 0, 0, 0},
        {10, 0, 0, 5, 0, 0, 0},
        {10, 5, 0, 5, 0, 0, 0},
        {10, 10, -10, 0, 0, 0, 0},
        {0, 10, 0, -10, 0, 0, 0},
        kSeparator}});
  // The merged line has to be tried against the next one again: 3 + 3 is 6, and with the 4 it
  // makes 10.
  cases.push_back(
      {"a side of three collinear lines becomes one",
       ListOfPaths({Lines(0, 0, {{3, 0}, {3, 0}, {4, 0}, {0, 10}, {-10, 0}, {0, -10}})}),
       {{0, 0, 10, 0, 0, 0, 0},
        {10, 0, 0, 10, 0, 0, 0},
        {10, 10, -10, 0, 0, 0, 0},
        {0, 10, 0, -10, 0, 0, 0},
        kSeparator}});
  // A corner line of 4e-6 outlasts the first pass and no merge takes it: the last pass does.
  cases.push_back({"a corner line below 1e-5 goes last",
                   ListOfPaths({Lines(
                       0, 0, {{10, 0}, {4e-6, 4e-6}, {0, 10}, {-10 - 4e-6, 0}, {0, -10 - 4e-6}})}),
                   {{0, 0, 10, 0, 0, 0, 0},
                    {10 + 4e-6, 4e-6, 0, 10, 0, 0, 0},
                    {10 + 4e-6, 10 + 4e-6, -10 - 4e-6, 0, 0, 0, 0},
                    {0, 10 + 4e-6, 0, -10 - 4e-6, 0, 0, 0},
                    kSeparator}});
  // The line of 5e-10 goes without a visible shift of its neighbours: a start at 4 or at 4 + 5e-10
  // passes alike, since starts are compared to 1e-9.
  cases.push_back(
      {"empty lines go first",
       ListOfPaths({Lines(0, 0, {{4, 0}, {5e-10, 0}, {0, 3}, {-4, -3}})}),
       {{0, 0, 4, 0, 0, 0, 0}, {4, 0, 0, 3, 0, 0, 0}, {4, 3, -4, -3, 0, 0, 0}, kSeparator}});
  // The arcs run from (5, 0) over (0, 5) to (-5, 0) about the origin. The deltas add up to (-10,
  // 0), while the centre offset stays that of the first arc, because the merged arc keeps its
  // start.
  cases.push_back({"two quarter arcs become a half arc",
                   ListOfPaths({Path{5, 0, {{1, -5, 5, -5, 0}, {1, -5, -5, 0, -5}, {0, 10, 0}}}}),
                   {{5, 0, -10, 0, -5, 0, 1}, {-5, 0, 10, 0, 0, 0, 0}, kSeparator}});
  // The first arc turns 90 degrees to (0, 5), the second 36.87 back to (3, 4). What remains is
  // 53.13 degrees in the first direction, with delta (-2, 4) from (5, 0).
  cases.push_back({"counter-clockwise then clockwise keeps the first direction",
                   ListOfPaths({Path{5, 0, {{1, -5, 5, -5, 0}, {-1, 3, -1, 0, -5}, {0, 2, -4}}}}),
                   {{5, 0, -2, 4, -5, 0, 1}, {3, 4, 2, -4, 0, 0, 0}, kSeparator}});
  // A full circle is one arc with zero delta and a centre offset. The type and the centre are all
  // that tell it from an empty element.
  cases.push_back({"a circle of two half arcs becomes one full circle",
                   ListOfPaths({fixtures::Circle(0, 0, 3)}),
                   {{-3, 0, 0, 0, 3, 0, 1}, kSeparator}});
  {
    // Arcs of one circle and direction merge while their sweeps stay within a full turn; at the
    // full turn they make the full circle. Radius 5 about the origin, from (5, 0).
    const double s3 = 2.5 * std::sqrt(3.0);
    // The arcs meet at 120 and 240 degrees, the points (-2.5, s3) and (-2.5, -s3); (c10, s10) is
    // the point at 10 degrees.
    const double c10 = 5 * std::cos(kPi / 18);
    const double s10 = 5 * std::sin(kPi / 18);
    // The last arc ends 5e-7 short of the first one's start.
    cases.push_back(
        {"three 120-degree arcs within 1e-5 of a full turn make a full circle",
         ListOfPaths({Path{
             5,
             0,
             {{1, -7.5, s3, -5, 0}, {1, 0, -2 * s3, 2.5, -s3}, {1, 7.5, s3 - 5e-7, 2.5, s3}}}}),
         {{-2.5, -s3, 0, 0, 2.5, s3, 1}, kSeparator}});
    // What the gap closing leaves of a disc of three 120-degree arcs cut on by 10 degrees: 240
    // and 130 degrees, whose deltas alone would add up to a 10-degree sliver.
    cases.push_back(
        {"arcs past a full turn stay apart",
         ListOfPaths({Path{5, 0, {{1, -7.5, -s3, -5, 0}, {1, c10 + 2.5, s10 + s3, 2.5, s3}}}}),
         {{5, 0, -7.5, -s3, -5, 0, 1}, {-2.5, -s3, c10 + 2.5, s10 + s3, 2.5, s3, 1}, kSeparator}});
    // A half turn and one 5e-5 past a half turn: a full turn overrun by a few times the
    // tolerance still stays apart.
    const double overrun = 5e-5;
    // The second arc ends 5e-5 radians beyond (5, 0), about 2.5e-4 along the circle. Merging by
    // deltas would keep only that stretch and lose the disc.
    cases.push_back(
        {"arcs a few tolerances past a full turn stay apart",
         ListOfPaths({Path{
             5,
             0,
             {{1, -10, 0, -5, 0}, {1, 5 * std::cos(overrun) + 5, 5 * std::sin(overrun), 5, 0}}}}),
         {{5, 0, -10, 0, -5, 0, 1},
          {-5, 0, 5 * std::cos(overrun) + 5, 5 * std::sin(overrun), 5, 0, 1},
          kSeparator}});
    // The circle's zero delta has to count as a full turn, not as no sweep. Taken as none, it
    // would merge with the next arc and leave just 10 degrees.
    cases.push_back({"a full circle and a further arc of it stay apart",
                     ListOfPaths({Path{5, 0, {{1, 0, 0, -5, 0}, {1, c10 - 5, s10, -5, 0}}}}),
                     {{5, 0, 0, 0, -5, 0, 1}, {5, 0, c10 - 5, s10, -5, 0, 1}, kSeparator}});
  }
  {
    // Here the last element of the contour is also the first, so merging across the start must not
    // join it with itself. The clockwise type has to survive too.
    ElementList circle;
    circle.AddElement(-3, 0, ElementDelta{0, 0, 3, 0, -1}, 1, 0);
    circle.AddSeparator();
    cases.push_back({"a lone full circle stays", circle, {{-3, 0, 0, 0, 3, 0, -1}, kSeparator}});
  }
  // The rectangle's own separator and the two added ones make a run of three, of which one is
  // left.
  cases.push_back({"repeated separators",
                   Join({ListOfPaths({fixtures::Rectangle(0, 0, 1, 1)}), Separators(2)}),
                   {{0, 0, 1, 0, 0, 0, 0},
                    {1, 0, 0, 1, 0, 0, 0},
                    {1, 1, -1, 0, 0, 0, 0},
                    {0, 1, 0, -1, 0, 0, 0},
                    kSeparator}});
  {
    // The lines of 2 and 3 merge although no separator ends the contour, and none is added to the
    // result.
    ElementList tail;
    tail.AddElement(0, 0, ElementDelta{2, 0, 0, 0, 0}, 0, 0);
    tail.AddElement(2, 0, ElementDelta{3, 0, 0, 0, 0}, 0, 0);
    tail.AddElement(5, 0, ElementDelta{0, 1, 0, 0, 0}, 0, 0);
    cases.push_back(
        {"a contour without its separator", tail, {{0, 0, 5, 0, 0, 0, 0}, {5, 0, 0, 1, 0, 0, 0}}});
  }
  // Simplify rewrites the list in place, so the loop takes each case by plain reference and its
  // input is used up.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Simplify(c.input);
    ExpectElements(c.input, c.want);
  }
}

// The lines of 2 and 3 merge into the first, which keeps its Side, Flag, Tag1 and Tag2 of 1, 4, 5
// and 6; the second line's -1, 7, 8 and 9 are lost. The size of 4 is three lines and the
// separator.
TEST(Simplify, MergedElementKeepsItsOwnSideFlagAndTags) {
  ElementList list;
  list.AddElementTagged(0, 0, ElementDelta{2, 0, 0, 0, 0}, 1, 4, 5, 6);
  list.AddElementTagged(2, 0, ElementDelta{3, 0, 0, 0, 0}, -1, 7, 8, 9);
  list.AddElementTagged(5, 0, ElementDelta{-5, 1, 0, 0, 0}, 0, 0, 0, 0);
  list.AddElementTagged(0, 1, ElementDelta{0, -1, 0, 0, 0}, 0, 0, 0, 0);
  list.AddSeparator();
  Simplify(list);
  ASSERT_EQ(list.Size(), 4);
  const Element& e = list.Elements.front();
  EXPECT_EQ(e.d.dx, 5.0);
  EXPECT_EQ(e.Side, 1);
  EXPECT_EQ(e.Flag, 4);
  EXPECT_EQ(e.Tag1, 5);
  EXPECT_EQ(e.Tag2, 6);
}

// An arc followed by one running back over the same circle: what is left runs the way of the
// longer one, and an exact fold back leaves nothing (not a full circle).
TEST(Simplify, ArcsFoldingBackOverTheirCircle) {
  {
    // The deltas cancel to (0, 0) while the centre offset remains, which is just how a full circle
    // is written. The sweeps therefore have to decide, not the summed delta.
    ElementList list = ListOfPaths({Path{5, 0, {{1, -5, 5, -5, 0}, {-1, 5, -5, 0, -5}}}});
    Simplify(list);
    ExpectElements(list, {kSeparator});
  }
  {
    // 36.87 degrees counter-clockwise, then 126.87 degrees back: 90 degrees clockwise remain.
    ElementList list =
        ListOfPaths({Path{5, 0, {{1, -1, 3, -5, 0}, {-1, -4, -8, -4, -3}, {0, 5, 5}}}});
    // The path runs from (5, 0) to (4, 3) and back to (0, -5), so the net sweep is 36.87 - 126.87
    // = -90 degrees. The merged arc keeps the first one's start but takes the second one's
    // direction.
    Simplify(list);
    ExpectElements(list, {{5, 0, -5, -5, -5, 0, -1}, {0, -5, 5, 5, 0, 0, 0}, kSeparator});
    // ArcSweep is positive for a clockwise arc as well. The type matters to it: the same ends and
    // centre run counter-clockwise would sweep 270 degrees.
    EXPECT_NEAR(ArcSweep(list.Elements.front().d), kPi / 2, 1e-12);
    EXPECT_TRUE(list.IsClosed());
  }
}

TEST(Simplify, KeepsAreaOfRealShapes) {
  // Parts with holes, split lines and split arcs: simplifying changes the elements, not the shape.
  Path outline = Lines(0, 0, {{10, 0}, {10, 0}, {0, 15}, {-5, 0}, {-15, 0}, {0, -15}});
  Path hole{5, 5, {{-1, 0, 4, 0, 2}, {-1, 0, -4, 0, -2}}};  // clockwise circle of two halves
  ElementList list = ListOfPaths({hole, outline});
  const double area = fixtures::SignedArea(list);
  Simplify(list);
  EXPECT_NEAR(fixtures::SignedArea(list), area, 1e-9);
  // The hole becomes one circle and the outline's six lines become four, each contour followed by
  // its separator: 10 elements shrink to 7.
  EXPECT_EQ(list.Size(), 1 + 1 + 4 + 1);
  EXPECT_TRUE(list.AllContoursClosed());
}

// A disc of three 120-degree arcs whose cut goes on 10 degrees past its start is an open
// section, so it is cleaned as it is read. Its arcs merge only up to a full turn, so it keeps
// the disc's area and is written as the disc it is, not as a 10-degree sliver.
THREADED_TEST(SimplifyEndToEnd, ADiscCutOnPastItsStartKeepsItsArea) {
  NEST_NEED_CHECKER(checker);
  const double r = 50;
  const double s3 = r * std::sqrt(3.0) / 2;
  const double c10 = r * std::cos(kPi / 18);
  const double s10 = r * std::sin(kPi / 18);
  // The arcs start at (100, 50), go once round (50, 50) and end 10 degrees further at about (99.2,
  // 58.7). That is 8.7 away from the start, so the contour does not close.
  const Path disc{50 + r,
                  50,
                  {{1, -1.5 * r, s3, -r, 0},
                   {1, 0, -2 * s3, r / 2, -s3},
                   {1, 1.5 * r, s3, r / 2, s3},
                   {1, c10 - r, s10, -r, 0}}};
  fixtures::TempDir dir;
  fixtures::EngineJob job;
  job.sheets.drawings = {fixtures::Sheet(300, 200, 1)};
  job.parts.drawings = {fixtures::PartDrawing("DISC", 1, {disc})};
  // A negative return means the run failed; without a result the reads below would have nothing to
  // check.
  ASSERT_GE(fixtures::RunEngine(dir, job), 0);
  const auto plans = fixtures::ReadResultChain(dir.Path("result.dat"));
  ASSERT_EQ(plans.size(), 1u);
  // The disc's area over the sheet's: 7854 of 60000.
  const char* name = plans.front().Header.Jmeno;
  // strnlen keeps the read inside the name field even if no zero ends it. The share in the name
  // tells the two outcomes apart: a 10-degree sliver has an area of about 1.1 and would show as
  // 0.0%.
  EXPECT_EQ(std::string(name, strnlen(name, sizeof plans.front().Header.Jmeno)), "REST0_1x_13.1%");
  // The job describes the part as a plain circle, independent of the arcs given to the engine. The
  // stream is a temporary, so the file is closed at the end of this statement, before the checker
  // reads it.
  std::ofstream(dir.Path("job.json")) << R"({"sheet": {"w": 300, "h": 200, "count": 1},
             "parts": [{"name": "DISC", "count": 1, "outline": {"circle": [50, 50, 50]}}]})";
  // The command changes into the temporary directory first because the file names after it are
  // relative. Both output streams go to check.txt, which the test reads back.
  const std::string check = "cd '" + dir.dir() + "' && " + fixtures::kCheckerPython + " '" +
                            checker + "' check result.dat job.json --spacing 5 >check.txt 2>&1";
  EXPECT_EQ(std::system(check.c_str()), 0);
  std::ifstream report(dir.Path("check.txt"));
  const std::string said{std::istreambuf_iterator<char>(report), {}};
  // A zero exit alone does not show that the part was placed, so the report must say so. The whole
  // report is printed on failure; a missing file reads as an empty string and fails here.
  EXPECT_NE(said.find("placed=1/1"), std::string::npos) << said;
}

// A leading run shrinks to one separator but does not vanish, and an empty list is left empty.
TEST(Simplify, DropRepeatedSeparators) {
  ElementList list = Join({Separators(2), ListOfPaths({Lines(0, 0, {{1, 0}})}), Separators(2)});
  DropRepeatedSeparators(list);
  ExpectElements(list, {kSeparator, {0, 0, 1, 0, 0, 0, 0}, kSeparator});
  ElementList empty;
  DropRepeatedSeparators(empty);
  EXPECT_EQ(empty.Size(), 0);
}

// ---- Dropping contours and elements ----

TEST(DropOpenLoops, OpenAndTinyContoursGo) {
  // Separators keep their own Tag2; only the contour's elements are tagged.
  auto tagged = [](Path p, int tag2) {
    ElementList l = ListOfPaths({p});
    for (Element& e : l.Elements) {
      if (!e.IsSeparator()) e.Tag2 = tag2;
    }
    return l;
  };
  const ElementList open = ListOfPaths({OpenPath({{0, 0}, {5, 0}, {5, 5}, {0, 5}})});
  const ElementList triangle = tagged(fixtures::Polygon({{0, 0}, {4, 0}, {0, 3}}), 4);
  const ElementList plainTriangle = ListOfPaths({fixtures::Polygon({{0, 0}, {4, 0}, {0, 3}})});
  const ElementList pentagon =
      ListOfPaths({fixtures::Polygon({{0, 0}, {4, 0}, {5, 3}, {2, 5}, {-1, 3}})});
  // No separator follows this line, so it does not form a finished contour and stays although it
  // is open.
  ElementList tail;
  tail.AddElement(9, 9, ElementDelta{1, 0, 0, 0, 0}, 0, 0);

  // The size counts every element left, separators included. A dropped contour takes its separator
  // with it, so the mixed case leaves the pentagon's 5 + 1 and the tagged triangle's 3 + 1, which
  // is 10.
  struct Case {
    const char* name;
    ElementList input;
    std::int32_t size;
  };
  const Case cases[] = {
      {"open", open, 0},
      {"closed triangle with tags 4 each", triangle, 4},
      {"closed triangle without tags", plainTriangle, 0},
      {"closed pentagon", pentagon, 6},
      {"mixed", Join({open, pentagon, plainTriangle, triangle}), 10},
      {"empty contours", Separators(3), 0},
      {"elements after the last separator stay", Join({open, tail}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementList list = c.input;
    DropOpenLoops(list);
    EXPECT_EQ(list.Size(), c.size);
  }
}

TEST(EraseIfDegenerate, OnlyEmptyElementsThatAreNoCircles) {
  struct Case {
    const char* name;
    Element e;
    bool erased;
  };
  // The centre offset saves the full circle, while an arc type with no centre goes. Even 1e-12
  // counts as a length here, far below the 5e-10 line that Simplify drops. A separator is erased
  // like any empty element, so a caller that needs its contour ends must not pass one in.
  const Case cases[] = {
      {"zero line", Element::FromType(0.0), true},
      {"separator", Element::FromType(kSeparatorType), true},
      {"full circle", Element(0, 0, ElementDelta{0, 0, 1, 0, 1}, 0, 0), false},
      {"arc without centre", Element::FromType(-1.0), true},
      {"line", Element(0, 0, ElementDelta{1e-12, 0, 0, 0, 0}, 0, 0), false},
      {"point mark", Element::FromType(kPointMarkType), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementList list;
    list.Elements.push_back(c.e);
    list.AddElement(5, 5, ElementDelta{1, 1, 0, 0, 0}, 0, 0);
    // The returned iterator is the next element after an erase and the same element otherwise.
    // Every tested element starts at x = 0, so the 5 of the second one shows which it is.
    const auto at = EraseIfDegenerate(list, list.Begin());
    EXPECT_EQ(list.Size(), c.erased ? 1 : 2);
    EXPECT_EQ(at->x, c.erased ? 5.0 : c.e.x);
  }
  ElementList empty;
  // The end iterator comes back unchanged and must not be dereferenced.
  EXPECT_EQ(EraseIfDegenerate(empty, empty.End()), empty.End());
}

TEST(CopySideTags, ContourByContourFromTheFirstElement) {
  ElementList source = ListOfPaths({fixtures::Rectangle(0, 0, 1, 1), fixtures::Circle(5, 5, 1)});
  source.Elements.front().Side = 1;
  // The rectangle takes indexes 0 to 4 with its separator, so index 5 is the first element of the
  // circle.
  std::next(source.Elements.begin(), 5)->Side = -1;
  std::next(source.Elements.begin(), 1)->Side = -1;  // not the first: not copied
  ElementList target = ListOfPaths({fixtures::Rectangle(0, 0, 1, 1), fixtures::Circle(5, 5, 1)});
  CopySideTags(target, source);
  // The first element's Side spreads over its whole contour, and the separators keep 0.
  const std::vector<int> want = {1, 1, 1, 1, 0, -1, -1, 0};
  std::vector<int> got;
  for (const Element& e : target.Elements) got.push_back(e.Side);
  EXPECT_EQ(got, want);

  // The source has two contours and this list has one. Nothing is copied then, not even for the
  // rectangle that both share.
  ElementList other = ListOfPaths({fixtures::Rectangle(0, 0, 1, 1)});
  CopySideTags(other, source);
  for (const Element& e : other.Elements) EXPECT_EQ(e.Side, 0);
}

// ---- Duplicates ----

Element FullCircle(double cx, double cy, double r, double type = 1.0) {
  // The start is the leftmost point, so the centre lies r to its right; the zero delta makes it a
  // full turn.
  return Element(cx - r, cy, ElementDelta{0, 0, r, 0, type}, 0, 0);
}

TEST(Duplicates, CentreOrderAndSameCircleOrArc) {
  const Element a(0, 0, ElementDelta{1, 0, 0, 0, 0}, 0, 0);
  struct Order {
    const char* name;
    Element b;
    bool aFirst;
    bool bFirst;
  };
  // The centre is the start plus the centre offset, which for a line is just its start. The arc
  // from -3 with offset 4 therefore sits at x = 1, to the right of a. The y coordinate decides
  // only when x agrees within 1e-5, and if both agree neither is greater.
  const Order orders[] = {
      {"b left of a", Element(-1, 5, ElementDelta{1, 0, 0, 0, 0}, 0, 0), true, false},
      {"b within 1e-5 in x, above", Element(5e-6, 1, ElementDelta{}, 0, 0), false, true},
      {"b within 1e-5 in x and y", Element(5e-6, 5e-6, ElementDelta{}, 0, 0), false, false},
      {"centre of an arc", Element(-3, 0, ElementDelta{0, 0, 4, 0, 1}, 0, 0), false, true},
  };
  for (const Order& o : orders) {
    SCOPED_TRACE(o.name);
    EXPECT_EQ(CentreGreater(a, o.b), o.aFirst);
    EXPECT_EQ(CentreGreater(o.b, a), o.bFirst);
  }

  // Quarter arc about (0, 0) from (5, 0) to (0, 5), counter-clockwise.
  const Element arc(5, 0, ElementDelta{-5, 5, -5, 0, 1}, 0, 0);
  struct Same {
    const char* name;
    Element a;
    Element b;
    bool circle;
    bool arc;
  };
  // Centres may differ by 0.005 but radii not by 2e-5, so the radius is held far tighter.
  // Direction does not matter: an arc equals its reverse with the ends swapped. Full circles count
  // as the same arc too, while lines and separators match nothing, not even an identical copy.
  const Same sames[] = {
      {"circles 0.005 apart", FullCircle(0, 0, 2), FullCircle(0.005, 0, 2), true, true},
      {"circles 0.02 apart", FullCircle(0, 0, 2), FullCircle(0.02, 0, 2), false, false},
      {"radii 2e-5 apart", FullCircle(0, 0, 2), FullCircle(0, 0, 2.00002), false, false},
      {"circle run the other way", FullCircle(0, 0, 2), FullCircle(0, 0, 2, -1), true, true},
      {"same arc", arc, arc, false, true},
      {"same arc reversed", arc, Element(0, 5, ElementDelta{5, -5, 0, -5, -1}, 0, 0), false, true},
      {"other end", arc, Element(5, 0, ElementDelta{-10, 0, -5, 0, 1}, 0, 0), false, false},
      {"line", Element(0, 0, ElementDelta{1, 0, 0, 0, 0}, 0, 0),
       Element(0, 0, ElementDelta{1, 0, 0, 0, 0}, 0, 0), false, false},
      {"separators", Element::FromType(kSeparatorType), Element::FromType(kSeparatorType), false,
       false},
  };
  for (const Same& s : sames) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(IsSameCircle(s.a, s.b), s.circle);
    EXPECT_EQ(IsSameArc(s.a, s.b), s.arc);
  }
}

TEST(Duplicates, RemoveDuplicateCirclesAndArcs) {
  {
    ElementList list;
    list.Elements.push_back(FullCircle(0, 0, 2));
    list.Elements.push_back(FullCircle(10, 0, 1));
    list.Elements.push_back(FullCircle(0.005, 0, 2));
    RemoveDuplicateCircles(list);
    ASSERT_EQ(list.Size(), 2);
    // The list is left sorted with the greatest centre first, so the circle at 10 moves to the
    // front and one of the two near x = 0 is gone.
    EXPECT_NEAR(list.Elements.front().x + list.Elements.front().d.cx, 10.0, 1e-12);
  }
  {
    // Another element sorting between two near-duplicates keeps both.
    ElementList list;
    // Sorted, the centres run 0.008, 0.004, 0. Only neighbours are compared, so the line in the
    // middle hides the circles from each other.
    list.Elements.push_back(FullCircle(0, 0, 2));
    list.AddElement(0.004, 0, ElementDelta{1, 0, 0, 0, 0}, 0, 0);
    list.Elements.push_back(FullCircle(0.008, 0, 2));
    RemoveDuplicateCircles(list);
    EXPECT_EQ(list.Size(), 3);
  }
  {
    // Separators sort with the rest (here next to each other) but are never taken for circles.
    ElementList list = ListOfPaths({Path{8, 0, {{1, 0, 0, 2, 0}}}, Path{18, 0, {{1, 0, 0, 2, 0}}}});
    // The circles are centred at 20 and 10 and the separators at 0, so both separators end up
    // last, no longer behind their own contours.
    RemoveDuplicateCircles(list);
    EXPECT_EQ(list.Size(), 4);
    EXPECT_EQ(list.CountSeparators(), 2);
  }
  {
    const Element arc(5, 0, ElementDelta{-5, 5, -5, 0, 1}, 0, 0);
    ElementList list;
    list.Elements.push_back(arc);
    list.Elements.push_back(Element(0, 5, ElementDelta{5, -5, 0, -5, -1}, 0, 0));
    // This arc shares the centre and radius but covers the next quarter, (0, 5) to (-5, 0), so it
    // stays. All three centres are equal, and the stable sort leaves the first arc beside its
    // reverse.
    list.Elements.push_back(Element(0, 5, ElementDelta{-5, -5, 0, -5, 1}, 0, 0));
    RemoveDuplicateArcs(list);
    EXPECT_EQ(list.Size(), 2);
  }
}

TEST(Duplicates, SortByCentreIsStable) {
  ElementList list;
  for (int i = 0; i < 4; ++i) {
    // Tag1 records the order of insertion: 0 and 2 lie at x = 1, 1 and 3 at x = 2. The greater
    // centre comes first and ties keep their order, hence 1, 3, 0, 2.
    list.AddElementTagged(i % 2 == 0 ? 1.0 : 2.0, 0, ElementDelta{1, 0, 0, 0, 0}, 0, 0, i, 0);
  }
  SortByCentre(list);
  std::vector<int> tags;
  for (const Element& e : list.Elements) tags.push_back(e.Tag1);
  EXPECT_EQ(tags, (std::vector<int>{1, 3, 0, 2}));
}

}  // namespace
