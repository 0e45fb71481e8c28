/*
 * Checks the operations that change or divide one element's delta: mirroring with rotation, arc
 * repair, and splitting into two pieces. Fixed cases pin exact results, while property tests run a
 * shared set of samples through the same calls. Those compare length and sweep before and after,
 * undo each transform to get the sample back, and check that split pieces join up. An arc's centre
 * is relative to its start throughout, so a second piece has to express the same centre from a new
 * origin.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>
#include <string>
#include <vector>

#include "contour/element.h"
#include "contour/kernel.h"
#include "fixtures/element_deltas.h"

namespace {

using geometry_test::Arc;
using geometry_test::Circle;
using geometry_test::Line;

// ElementLength takes a list iterator, so the delta is wrapped in a list of one element.
double LengthOf(const ElementDelta& d) {
  std::list<Element> one(1);
  one.front().d = d;
  return ElementLength(one.cbegin());
}

// The type is compared exactly even when a tolerance is given, because it selects line, arc
// direction or mark and has no meaningful near miss.
void ExpectNearDelta(const ElementDelta& got, const ElementDelta& want, double tolerance) {
  EXPECT_NEAR(got.dx, want.dx, tolerance);
  EXPECT_NEAR(got.dy, want.dy, tolerance);
  EXPECT_NEAR(got.cx, want.cx, tolerance);
  EXPECT_NEAR(got.cy, want.cy, tolerance);
  EXPECT_EQ(got.type, want.type);
}

// Elements for the transform properties: lines, arcs both ways, a full circle, an arc through
// the 0 / 2*pi seam, a long arc and a tiny one.
struct Sample {
  const char* name;
  ElementDelta d;
};
// Arc takes start, centre, end and direction in absolute coordinates: Arc(10, 0, 0, 0, 5, -8.66,
// 1) runs from angle 0 counter-clockwise to 300 degrees.
const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = {
      {"line", Line(3, -4)},
      {"vertical line", Line(0, 7)},
      {"ccw quarter", Arc(1, 0, 0, 0, 0, 1, 1)},
      {"cw quarter the long way", Arc(1, 0, 0, 0, 0, 1, -1)},
      {"full circle", Circle(2, 3, 5, 3)},
      {"cw full circle", Circle(0, 0, 0, -2, -1)},
      {"ccw half through the seam", Arc(0, -1, 0, 0, 0, 1, 1)},
      {"cw half through the seam", Arc(0, 1, 0, 0, 0, -1, -1)},
      {"ccw arc of 300 degrees", Arc(10, 0, 0, 0, 5, -5 * std::sqrt(3.0), 1)},
      {"tiny ccw arc", Arc(1, 0, 0, 0, std::cos(1e-3), std::sin(1e-3), 1)},
  };
  return samples;
}

TEST(ElementTransforms, MirrorRotateCases) {
  constexpr Mirroring kFlipY{.flip_y = true};
  constexpr Mirroring kFlipX{.flip_x = true};
  constexpr Mirroring kFlipBoth{.flip_y = true, .flip_x = true};
  struct Case {
    const char* name;
    // A single flip negates the type of an arc, since its turning is reversed, while two flips
    // cancel out and amount to a half turn. Types 0 and 2 have no turning and stay the same.
    ElementDelta in;
    Mirroring mirror;
    double angle;
    bool keepTiny;
    ElementDelta out;
  } cases[] = {
      {"quarter turn of (1, 0), snapped", Line(1, 0), kNoMirroring, kHalfPi, false, Line(0, 1)},
      {"both flips: a half turn, direction kept", ElementDelta{1, 2, 3, -4, 1}, kFlipBoth, 0, false,
       ElementDelta{-1, -2, -3, 4, 1}},
      {"flip y reverses an arc", ElementDelta{1, 2, 3, -4, 1}, kFlipY, 0, false,
       ElementDelta{1, -2, 3, 4, -1}},
      {"flip x reverses an arc", ElementDelta{1, 2, 3, -4, -1}, kFlipX, 0, false,
       ElementDelta{-1, 2, -3, -4, 1}},
      {"a line keeps its type", Line(1, 2), kFlipY, 0, false, Line(1, -2)},
      {"a point mark keeps its type", ElementDelta{1, 2, 0, 0, 2}, kFlipX, 0, false,
       ElementDelta{-1, 2, 0, 0, 2}},
      // The mirror comes first: (1, 1) mirrored in y is (1, -1), turned left it is (1, 1).
      {"mirror, then rotate", Line(1, 1), kFlipY, kHalfPi, false, Line(1, 1)},
      {"snaps what the caller left tiny", ElementDelta{1e-11, 2, -3e-11, 1, 1}, kNoMirroring, 0,
       false, ElementDelta{0, 2, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ElementDelta d = c.in;
    d.MirrorRotate(c.mirror, c.angle, c.keepTiny);
    ExpectNearDelta(d, c.out, 1e-15);
  }
  // A quarter turn is exact with and without snapping (its cosine is exactly 0 on every
  // system); keepTiny leaves a tiny product of another angle in place.
  for (const bool keep_tiny : {false, true}) {
    ElementDelta turned = Line(1, 0);
    turned.MirrorRotate(kNoMirroring, kHalfPi, keep_tiny);
    EXPECT_EQ(turned.dx, 0.0);
    EXPECT_EQ(turned.dy, 1.0);
  }
  // Turning (1e-12, 0) by 0.5 gives a dx of about 8.8e-13, small enough to be snapped to 0 unless
  // keepTiny is set.
  ElementDelta kept = Line(1e-12, 0);
  kept.MirrorRotate(kNoMirroring, 0.5, true);
  EXPECT_NE(kept.dx, 0.0);
  ElementDelta snapped = Line(1e-12, 0);
  snapped.MirrorRotate(kNoMirroring, 0.5, false);
  EXPECT_EQ(snapped.dx, 0.0);
}

TEST(ElementTransforms, MirrorRotateSinCosCases) {
  ElementDelta d{1, 2, 3, -4, 1};
  // The sine comes before the cosine, so 0 and -1 mean a half turn and every offset changes sign
  // while the direction stays.
  d.MirrorRotateSinCos(kNoMirroring, 0.0, -1.0);
  ExpectNearDelta(d, ElementDelta{-1, -2, -3, 4, 1}, 0.0);

  ElementDelta same{1e-12, 2, 3, -4e-12, -1};
  // With sine 0 and cosine 1 even values of 1e-12 come through unchanged, unlike in MirrorRotate
  // without keepTiny.
  same.MirrorRotateSinCos(kNoMirroring, 0.0, 1.0);
  EXPECT_EQ(same.dx, 1e-12);
  EXPECT_EQ(same.cy, -4e-12);

  // Never snapped, and a line's centre fields are left alone.
  ElementDelta line{1, 0, 5, 0, 0};
  // The cosine of kHalfPi computed in floating point is tiny but not 0. It stays visible in dx,
  // because the caller's sine and cosine are used as given.
  line.MirrorRotateSinCos(kNoMirroring, 1.0, std::cos(kHalfPi));
  EXPECT_NE(line.dx, 0.0);
  EXPECT_NEAR(line.dy, 1.0, 1e-15);
  EXPECT_EQ(line.cx, 5.0);

  ElementDelta arc{1, 0, 5, 0, -1};
  // The flip leaves (1, 0) and (5, 0) where they are but turns the type from -1 to 1; the quarter
  // turn then moves them to (0, 1) and (0, 5).
  arc.MirrorRotateSinCos({.flip_y = true}, 1.0, 0.0);
  ExpectNearDelta(arc, ElementDelta{0, 1, 0, 5, 1}, 0.0);
}

TEST(ElementTransforms, RotationAndMirrorProperties) {
  // The angles include one beyond a full turn, negative ones and one of 1e-7, so neither range
  // reduction nor small-angle handling may change the result.
  const double angles[] = {0.3, -1.1, kHalfPi, kPi, 2.5, -kPi, 7.0, 1e-7};
  for (const Sample& s : Samples()) {
    SCOPED_TRACE(s.name);
    // Length and sweep are measured once on the untouched sample, because rotations and mirrors
    // must preserve both.
    const double length = LengthOf(s.d);
    const double sweep = ArcSweep(s.d);
    for (double a : angles) {
      SCOPED_TRACE(a);
      for (bool keep : {false, true}) {
        ElementDelta d = s.d;
        d.MirrorRotate(kNoMirroring, a, keep);
        EXPECT_NEAR(LengthOf(d), length, 1e-9);
        EXPECT_NEAR(ArcSweep(d), sweep, 1e-9);
        // Turning back by the opposite angle must restore the sample. The tolerance of 1e-9 covers
        // rounding and any values snapped to 0 on the way.
        d.MirrorRotate(kNoMirroring, -a, keep);
        ExpectNearDelta(d, s.d, 1e-9);
      }
      ElementDelta d = s.d;
      d.MirrorRotateSinCos(kNoMirroring, std::sin(a), std::cos(a));
      EXPECT_NEAR(LengthOf(d), length, 1e-9);
      d.MirrorRotateSinCos(kNoMirroring, std::sin(-a), std::cos(-a));
      ExpectNearDelta(d, s.d, 1e-9);
    }
    // Bit 0 selects flip_y and bit 1 flip_x, so 1 to 3 cover each flip alone and both together; 0
    // would be no mirror at all.
    for (int flags = 1; flags < 4; ++flags) {
      const Mirroring mirror{.flip_y = (flags & 1) != 0, .flip_x = (flags & 2) != 0};
      ElementDelta d = s.d;
      d.MirrorRotate(mirror, 0.0, true);
      EXPECT_NEAR(LengthOf(d), length, 1e-9);
      EXPECT_NEAR(ArcSweep(d), sweep, 1e-9);
      d.MirrorRotate(mirror, 0.0, true);
      // A mirror is its own inverse and changes only signs, so the second pass must give the
      // sample back exactly.
      ExpectNearDelta(d, s.d, 0.0);
      ElementDelta e = s.d;
      e.MirrorRotateSinCos(mirror, 0.0, 1.0);
      e.MirrorRotateSinCos(mirror, 0.0, 1.0);
      ExpectNearDelta(e, s.d, 0.0);
    }
  }
}

TEST(ElementTransforms, RepairArcCases) {
  // Arcs of radius 1 that nearly close: the end is 0.005 (or 0.004) from the start.
  const double h = std::sqrt(1 - 0.0025 * 0.0025);
  // The centre (0.0025, -h) is at distance 1 from both the start and the end (0.005, 0), because h
  // was chosen so that 0.0025 squared plus h squared is 1.
  const ElementDelta open_x{0.005, 0, 0.0025, -h, 1};
  const double hy = std::sqrt(1 - 0.002 * 0.002);
  const ElementDelta open_y{0, -0.004, hy, -0.002, -1};
  // The centre lies 0.7 from the chord's midpoint, square to the chord, so both ends are equally
  // far from it.
  const ElementDelta open_diagonal{0.005, 0.005, 0.0025 + 0.7 * 0.7071, 0.0025 - 0.7 * 0.7071, 1};
  // The bound is 0.1 less than a full turn. These assertions stop the test if a sample does not
  // sweep far enough to count as nearly closed.
  ASSERT_GT(ArcSweep(open_x), 6.183185307179587);
  ASSERT_GT(ArcSweep(open_y), 6.183185307179587);
  ASSERT_GT(ArcSweep(open_diagonal), 6.183185307179587);

  // Sweep 0.05 over a chord of 0.004 along y, through the seam.
  const double r = 0.002 / std::sin(0.025);
  const ElementDelta tiny_y{0, 0.004, -std::sqrt(r * r - 0.002 * 0.002), 0.002, 1};
  ASSERT_NEAR(ArcSweep(tiny_y), 0.05, 1e-9);

  {
    SCOPED_TRACE("nearly full circle, end along x: closed");
    ElementDelta d = open_x;
    // A result of 0 goes with an arc that was closed into a full circle, whose end delta is set to
    // exactly (0, 0) so that its sweep is a whole turn.
    EXPECT_EQ(d.RepairArc(0), 0);
    EXPECT_EQ(d.dx, 0.0);
    EXPECT_EQ(d.dy, 0.0);
    EXPECT_EQ(d.type, 1.0);
    EXPECT_EQ(ArcSweep(d), kTwoPi);
  }
  {
    SCOPED_TRACE("nearly full circle, end along y: closed");
    ElementDelta d = open_y;
    EXPECT_EQ(d.RepairArc(0), 0);
    EXPECT_EQ(d.dx, 0.0);
    EXPECT_EQ(d.dy, 0.0);
  }
  {
    SCOPED_TRACE("nearly full circle, end off both axes: kept open");
    ElementDelta d = open_diagonal;
    EXPECT_EQ(d.RepairArc(0), 1);
    EXPECT_EQ(d.dx, 0.005);
    EXPECT_EQ(d.dy, 0.005);
    // Even when the arc stays open the repair has to leave the centre equally far from start and
    // end.
    EXPECT_NEAR(VectorLength(d.cx, d.cy), VectorLength(d.cx - d.dx, d.cy - d.dy), 1e-9);
  }
  {
    SCOPED_TRACE("tiny sweep, end along y: a line");
    ElementDelta d = tiny_y;
    EXPECT_EQ(d.RepairArc(0), 1);
    // All centre fields are cleared along with the type, so no trace of the arc remains in the
    // line.
    ExpectNearDelta(d, Line(0, 0.004), 0.0);
  }
  {
    SCOPED_TRACE("end moved off the circle by 0.02");
    // Quarter arc from (0, 0) about (5, 0) to (5, -5), its end pushed out to (5, -5.02).
    ElementDelta d{5, -5.02, 5, 0, 1};
    EXPECT_EQ(d.RepairArc(0), 1);
    EXPECT_EQ(d.dx, 5.0);
    EXPECT_EQ(d.dy, -5.02);
    // The centre is 5 from the start and 5.02 from the end. The repair keeps the end point and
    // moves the centre instead, and both radii become the mean, 5.01.
    EXPECT_NEAR(VectorLength(d.cx, d.cy), 5.01, 1e-9);
    EXPECT_NEAR(VectorLength(d.cx - d.dx, d.cy - d.dy), 5.01, 1e-9);
    EXPECT_NEAR(d.cx, 5, 0.05);
    EXPECT_NEAR(d.cy, 0, 0.05);
    EXPECT_NEAR(ArcSweep(d), kHalfPi, 0.01);
  }
  {
    SCOPED_TRACE("a consistent arc stays as it is");
    ElementDelta d = Arc(0, -1, 0, 0, 0, 1, 1);
    EXPECT_EQ(d.RepairArc(0), 1);
    ExpectNearDelta(d, Arc(0, -1, 0, 0, 0, 1, 1), 1e-12);
  }
  {
    SCOPED_TRACE("a line is snapped and kept");
    ElementDelta d{3, 1e-12, 0, 0, 0};
    EXPECT_EQ(d.RepairArc(0), 1);
    ExpectNearDelta(d, Line(3, 0), 0.0);
  }
  {
    SCOPED_TRACE("a centre that is not a number ends the tries");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ElementDelta d{1, 1, nan, 0, 1};
    // This also returns 0, so that value alone does not mean a closed circle; the end delta, still
    // (1, 1), tells the two apart.
    EXPECT_EQ(d.RepairArc(0), 0);
    EXPECT_EQ(d.dx, 1.0);
  }
}

TEST(ElementTransforms, SplitHalfCases) {
  // The counter-clockwise half circle from (0, 0) about (1, 0) to (2, 0).
  ElementDelta half{2, 0, 1, 0, 1};
  ElementDelta first, second;
  EXPECT_EQ(half.SplitHalf(first, second), 0);
  const double ulp = std::numeric_limits<double>::epsilon();
  // The first half ends at the lowest point (1, -1). Seen from there the centre (1, 0) lies at (0,
  // 1), which is what the second piece stores.
  ExpectNearDelta(first, ElementDelta{1, -1, 1, 0, 1}, ulp);
  ExpectNearDelta(second, ElementDelta{1, 1, 0, 1, 1}, ulp);
  ExpectNearDelta(half, ElementDelta{2, 0, 1, 0, 1}, 0.0);

  ElementDelta line = Line(3, 4);
  // A line is not divided: the first piece is all zero and the second is the whole line. Callers
  // have to expect an empty first piece, which the adders of ElementList refuse to store.
  EXPECT_EQ(line.SplitHalf(first, second), 0);
  ExpectNearDelta(first, ElementDelta{}, 0.0);
  ExpectNearDelta(second, Line(3, 4), 0.0);

  // The element may receive its own first part.
  ElementDelta self = half;
  // The second piece must be derived from the original fields, so writing the first piece over
  // them too early would spoil it.
  self.SplitHalf(self, second);
  ExpectNearDelta(self, ElementDelta{1, -1, 1, 0, 1}, ulp);
  ExpectNearDelta(second, ElementDelta{1, 1, 0, 1, 1}, ulp);

  // A nearly closed circle counts as full, and its end delta becomes exactly (0, 0).
  ElementDelta nearly{1e-11, 0, 1, 0, 1};
  nearly.SplitHalf(first, second);
  EXPECT_EQ(nearly.dx, 0.0);
  // Both halves span the diameter of 2, one out and one back. Taken as an open arc, the same delta
  // would have a sweep close to 0.
  ExpectNearDelta(first, ElementDelta{2, 0, 1, 0, 1}, 1e-15);
  ExpectNearDelta(second, ElementDelta{-2, 0, -1, 0, 1}, 1e-15);
}

TEST(ElementTransforms, SplitPiecesJoinAndSumToTheSweep) {
  struct Split {
    const char* name;
    int (ElementDelta::*split)(ElementDelta&, ElementDelta&) noexcept;
    double share;  // sweep of the first piece as a share of the whole, or < 0 for a quarter
  } splits[] = {
      {"half", &ElementDelta::SplitHalf, 0.5},
      {"third", &ElementDelta::SplitThird, 1.0 / 3.0},
      {"quarter", &ElementDelta::SplitQuarter, -1},
  };
  for (const Split& sp : splits) {
    SCOPED_TRACE(sp.name);
    for (const Sample& s : Samples()) {
      // Lines are left out because their first piece is all zero, so the centre, type and sweep
      // checks below have nothing to measure.
      if (s.d.type == 0.0) continue;
      const double sweep = ArcSweep(s.d);
      // A quarter split of an arc shorter than a quarter circle runs the long way round.
      if (sp.share < 0 && sweep <= kHalfPi) continue;
      SCOPED_TRACE(s.name);
      ElementDelta whole = s.d;
      ElementDelta first, second;
      (whole.*sp.split)(first, second);
      // The pieces join: first starts at the start, second where first ends, and ends at the end,
      // both about the same centre and in the same direction.
      EXPECT_NEAR(first.dx + second.dx, s.d.dx, 1e-12);
      EXPECT_NEAR(first.dy + second.dy, s.d.dy, 1e-12);
      EXPECT_NEAR(first.cx, s.d.cx, 1e-12);
      EXPECT_NEAR(first.cy, s.d.cy, 1e-12);
      // The second piece stores its centre from its own start, so the first piece's delta is added
      // to get back to the original origin.
      EXPECT_NEAR(first.dx + second.cx, s.d.cx, 1e-12);
      EXPECT_NEAR(first.dy + second.cy, s.d.cy, 1e-12);
      EXPECT_EQ(first.type, s.d.type);
      EXPECT_EQ(second.type, s.d.type);
      const double want_first = sp.share < 0 ? kHalfPi : sweep * sp.share;
      EXPECT_NEAR(ArcSweep(first), want_first, 1e-9);
      // The sweeps must add up as well as the end points: a piece running the wrong way round
      // could still join correctly.
      EXPECT_NEAR(ArcSweep(first) + ArcSweep(second), sweep, 1e-9);
      EXPECT_NEAR(LengthOf(first) + LengthOf(second), LengthOf(s.d), 1e-9);
    }
  }
  // The quarter split of a 45 degree arc: a quarter circle, then on round the long way.
  ElementDelta short_arc = Arc(1, 0, 0, 0, std::cos(kPi / 4), std::sin(kPi / 4), 1);
  ElementDelta first, second;
  short_arc.SplitQuarter(first, second);
  EXPECT_NEAR(ArcSweep(first), kHalfPi, 1e-12);
  // The first piece passes the arc's end at 45 degrees and stops at 90, so the second needs 315
  // degrees to come round to it. Together they sweep 405 degrees rather than 45, which is why the
  // loop above skips such arcs.
  EXPECT_NEAR(ArcSweep(second), kTwoPi - kPi / 4, 1e-12);
}

}  // namespace
