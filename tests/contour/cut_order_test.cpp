#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "contour/vykres_set.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"

namespace {

using fixtures::Path;

struct Named {
  std::string name;
  std::vector<Path> contours;
};

// A plan of named drawings in the order given, boxes valid, every Stopka set to a rotation mode.
VykresSet Plan(const std::vector<Named>& drawings) {
  std::vector<std::vector<std::uint8_t>> streams;
  for (const Named& d : drawings) streams.push_back(fixtures::StreamOfPaths(d.contours));
  VykresSet set = fixtures::SetOfStreams(streams);
  std::size_t i = 0;
  for (VykresSet::Iterator it = set.Begin(); it != set.End(); ++it, ++i) {
    set.SetJmeno(it, drawings[i].name.c_str());
    it->Header.Stopka = 3;
  }
  set.UpdateDrawingBounds();
  return set;
}

std::vector<std::string> Names(const VykresSet& set) {
  std::vector<std::string> names;
  for (auto it = set.Drawings.cbegin(); it != set.Drawings.cend(); ++it) {
    names.push_back(set.GetJmeno(it));
  }
  return names;
}

Named Square(const char* name, double x, double y, double side = 10.0) {
  return Named{name, {fixtures::Rectangle(x, y, side, side)}};
}

// A drawing 10 wide and height tall from (x, y).
Named Post(const char* name, double x, double y, double height) {
  return Named{name, {fixtures::Rectangle(x, y, 10.0, height)}};
}

// A hole (clockwise, kerf side toward its inside) and an outline (counter-clockwise, kerf
// outside), as the hole test expects them.
Path Hole(double x, double y, double w, double h, int side = 1) {
  Path p = fixtures::RectangleClockwise(x, y, w, h);
  p.side = side;
  return p;
}
Path Outline(Path p) {
  p.side = 1;
  return p;
}

// An L-shaped plate 200 x 200 with legs 80 wide and a square hole at (20..60, 20..60), a small
// square inside the hole and one in the L's notch: inside the plate's box, outside its outline.
std::vector<Named> PlateWithHoleFixture(int holeSide = 1) {
  return {Named{"PLATE",
                {Hole(20, 20, 40, 40, holeSide), Outline(fixtures::LShape(0, 0, 200, 200, 80))}},
          Square("INNER", 30, 30), Square("NOTCH", 150, 150)};
}

TEST(SortCutOrder, BandsAlternateAndTakeTheirDrawingsByLeftEdge) {
  struct Case {
    const char* what;
    std::vector<Named> plan;
    std::vector<std::string> order;
  };
  const Case cases[] = {
      {"lowest points at 0, 50, 150: two bands",
       {Square("A", 50, 0), Square("B", 10, 50), Square("C", 30, 150)},
       {"B", "A", "C"}},
      {"second band right to left, equal left edges keep their order",
       {Square("A", 50, 0), Square("F", 50, 20), Square("B", 10, 50), Square("C", 30, 150),
        Square("D", 80, 160), Square("E", 5, 170)},
       {"B", "A", "F", "D", "C", "E"}},
      {"empty bands do not turn the direction",
       {Square("A", 30, 0), Square("B", 10, 5), Square("C", 20, 5), Square("Y", 10, 500),
        Square("Z", 20, 510)},
       {"B", "C", "A", "Z", "Y"}},
      {"one drawing", {Square("A", 7, 3)}, {"A"}},
      // The first band line lies 10 below the plan's lowest point, wherever that is: from 1030
      // the line at 1120 takes both, left to right; a line counted from 0, or from the lowest
      // point itself, would take A alone and H in a band of its own.
      {"bands start below the lowest point, not at 0",
       {Square("A", 50, 1030), Square("H", 10, 1115)},
       {"H", "A"}},
      // A band takes a drawing by its lowest point, however far above the band line it reaches:
      // taken by its top, A would wait for the second band and be cut after C.
      {"drawings taller than a band go with their lowest point",
       {Post("A", 50, 0, 150), Post("B", 10, 50, 10), Post("C", 80, 95, 30),
        Post("D", 30, 120, 250)},
       {"B", "A", "C", "D"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VykresSet set = Plan(c.plan);
    set.Header.Vykresu = 99;
    set.SortCutOrder();
    EXPECT_EQ(Names(set), c.order);
    EXPECT_EQ(set.Header.Vykresu, c.plan.size());
    EXPECT_EQ(set.CountStopka(), 0);
    double x = 0.0;
    double y = 0.0;
    ASSERT_TRUE(set.GetStartPoint(set.Drawings.cbegin(), x, y));
    EXPECT_DOUBLE_EQ(set.Wx, x);
    EXPECT_DOUBLE_EQ(set.Wy, y);
    for (const Vykres& d : set.Drawings) {
      EXPECT_DOUBLE_EQ(d.xhv - d.xsv, 10.0);
      EXPECT_DOUBLE_EQ(d.StX, d.xsv);
      EXPECT_EQ(d.Header.Stopka, 0);
    }
  }
}

TEST(SortCutOrder, PartInAHoleIsCutBeforeThePlateAroundIt) {
  VykresSet set = Plan(PlateWithHoleFixture());
  set.SortCutOrder();
  EXPECT_EQ(Names(set), (std::vector<std::string>{"INNER", "PLATE", "NOTCH"}));

  // A hole whose kerf side disagrees with its turning is not taken for a hole.
  VykresSet odd = Plan(PlateWithHoleFixture(-1));
  odd.SortCutOrder();
  EXPECT_EQ(Names(odd), (std::vector<std::string>{"PLATE", "INNER", "NOTCH"}));
}

TEST(SortCutOrder, NestedTwoLevelsDeepInnermostFirst) {
  const std::vector<Named> plan = {
      Named{"PLATE", {Hole(50, 50, 200, 200), Outline(fixtures::Rectangle(0, 0, 300, 300))}},
      Named{"MIDDLE", {Hole(120, 120, 60, 60), Outline(fixtures::Rectangle(80, 80, 140, 140))}},
      Square("TINY", 140, 140, 20)};
  VykresSet set = Plan(plan);
  set.SortCutOrder();
  EXPECT_EQ(Names(set), (std::vector<std::string>{"TINY", "MIDDLE", "PLATE"}));
}

// A frame whose hole holds 32 x 32 squares: every square is cut before the frame, however many
// moves that takes.
TEST(SortCutOrder, AThousandPartsInOneHoleAllGoBeforeTheFrame) {
  std::vector<Named> plan = {
      Named{"FRAME", {Hole(20, 20, 1000, 1000), Outline(fixtures::Rectangle(0, 0, 1040, 1040))}}};
  for (int row = 0; row < 32; ++row) {
    for (int column = 0; column < 32; ++column) {
      plan.push_back(Square("SQ", 25 + 31.0 * column, 25 + 31.0 * row, 20));
    }
  }
  VykresSet set = Plan(plan);
  set.SortCutOrder();
  ASSERT_EQ(set.Count(), plan.size());
  EXPECT_EQ(set.GetJmeno(std::prev(set.Drawings.cend())), "FRAME");
}

// A frame's hole holds two equal rings lying on each other (each one's start lies on the other's
// hole, so each counts as inside the other), five squares, and an L-shaped part with one more
// square in its notch: inside the L's box but outside its outline, yet inside the frame's hole.
// The pair is passed over and everything in the hole still goes before the frame; the square
// found outside the L is still tested against the frame.
TEST(SortCutOrder, PartsLyingOnEachOtherInAHoleStopNothing) {
  const std::vector<Path> ring = {Hole(40, 40, 20, 20),
                                  Outline(fixtures::Rectangle(30, 30, 40, 40))};
  std::vector<Named> plan = {
      Named{"FRAME", {Hole(20, 20, 200, 200), Outline(fixtures::Rectangle(0, 0, 240, 240))}},
      Named{"R1", ring}, Named{"R2", ring},
      Named{"L", {Outline(fixtures::LShape(120, 30, 80, 80, 30))}}, Square("X", 160, 70, 20)};
  for (const char* name : {"S1", "S2", "S3", "S4", "S5"}) {
    plan.push_back(Square(name, 30 + 40.0 * static_cast<double>(plan.size() - 5), 150, 20));
  }
  VykresSet set = Plan(plan);
  set.SortCutOrder();
  EXPECT_EQ(Names(set), (std::vector<std::string>{"R1", "R2", "L", "X", "S5", "S4", "S3", "S2",
                                                  "S1", "FRAME"}));
  EXPECT_EQ(set.Header.Vykresu, plan.size());
}

TEST(SortCutOrder, EmptyAndUnboundedPlans) {
  VykresSet empty;
  empty.SortCutOrder();
  EXPECT_EQ(empty.Count(), 0u);
  EXPECT_EQ(empty.Header.Vykresu, 0);

  // Far apart the empty band lines between them cost no scan; beyond any sheet (where adding a
  // band height no longer changes the line) the sweep stops and the rest keeps its order.
  for (double high : {1e6, 1e300}) {
    SCOPED_TRACE(high);
    VykresSet far = Plan({Square("HIGH", 0, high), Square("LOW", 0, 0), Square("HIGH2", 0, high)});
    far.SortCutOrder();
    EXPECT_EQ(Names(far), (std::vector<std::string>{"LOW", "HIGH", "HIGH2"}));
  }
}

TEST(IsInsideHole, NearestElementDecides) {
  const VykresSet set = Plan(PlateWithHoleFixture());
  const auto plate = set.Drawings.cbegin();
  const auto inner = std::next(plate);
  const auto notch = std::next(inner);
  EXPECT_TRUE(set.IsInsideHole(plate, inner, 30, 30));
  EXPECT_FALSE(set.IsInsideHole(plate, notch, 150, 150));
  // The box test comes first: the plate does not lie within the small square.
  EXPECT_FALSE(set.IsInsideHole(inner, plate, 30, 30));
}

}  // namespace
