/*
 * Checks turning and mirroring of contours in three forms: the coded streams of a VykresSet, the
 * decoded ElementList and the SegmentContour. Many of the tests build the same two parts afresh,
 * take a snapshot as bytes, records or elements, transform, and compare with the snapshot or with
 * another form that went the same way. The pivot is the start of the first contour, which
 * therefore stays put while everything after it moves. Results that involve no angle can be
 * compared exactly; turned ones get a small tolerance for rounding.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

#include "contour/cut_code.h"
#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "contour/tolerances.h"
#include "contour/vykres_set.h"
#include "fixtures/contour_builder.h"
#include "fixtures/contour_measure.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/element_compare.h"
#include "fixtures/threaded_test.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fixtures::StreamWriter;

// A part with a clockwise round hole (kerf left) inside an L outline (kerf right).
Bytes PartWithHole() {
  // The hole comes first in the stream, so its leftmost point (5, 8) is the first start and
  // becomes the pivot for the whole set.
  fixtures::Path hole = fixtures::CircleClockwise(8, 8, 3);
  hole.side = -1;
  fixtures::Path outline = fixtures::LShape(0, 0, 30, 20, 14);
  outline.side = 1;
  return fixtures::StreamOfPaths({hole, outline});
}

// A D shape from (20, 5): a line, a counter-clockwise half arc bulging east, two lines back;
// with a zero line inside the cut, which the transform must leave as it is.
Bytes DShape() {
  // The path goes from (20, 5) to (30, 5), by the arc about (30, 10) to (30, 15), then to (20, 15)
  // and back to (20, 5). The arc reaches x = 35. The kerf code 30 at the front must turn into 29
  // under a single mirror.
  StreamWriter w;
  w.Head(20, 5).Code(30).Code(7);
  w.Line(10, 0).Arc(1, 0, 10, 0, 5).Line(0, 0).Line(-10, 0).Line(0, -10);
  w.Code(8).Code(38);
  return w.bytes();
}

// Each call builds a new set, so a test may transform its own and call again for an untouched one.
// The order matters: the part with the hole supplies the pivot, and the D shape shows whether
// later drawings are carried along.
VykresSet TwoParts() { return fixtures::SetOfStreams({PartWithHole(), DShape()}); }

// The second iterator names the last drawing itself, not the end behind it, so an empty set has to
// be kept out: there std::prev would step before the beginning.
ElementList DecodeAll(const VykresSet& set) {
  ElementList out;
  if (!set.Drawings.empty()) {
    set.DecodeToElements(set.Drawings.cbegin(), std::prev(set.Drawings.cend()), out);
  }
  return out;
}

// Reading stops at the first record that Next cannot deliver, so a cut record at the end of a
// stream does not appear in the result.
std::vector<cutcode::Record> Records(const Bytes& stream) {
  std::vector<cutcode::Record> out;
  cutcode::Reader r(stream.data(), stream.size());
  cutcode::Record rec;
  while (r.Next(rec)) out.push_back(rec);
  return out;
}

// Copies the bytes of each drawing, so a snapshot taken before a transform stays as it was while
// the set is rewritten.
std::vector<Bytes> Streams(const VykresSet& set) {
  std::vector<Bytes> out;
  for (const Vykres& d : set.Drawings) out.push_back(fixtures::StreamOf(d));
  return out;
}

// The mirrors are kept as 0 or 1 so that a trace line can print them side by side; callers turn
// them into flags with != 0. The angle is in radians, counter-clockwise when positive.
struct Transform {
  int flipY;
  int flipX;
  double angle;
};

// Holds plain turns both ways, each mirror alone, both together, and mirrors combined with a turn.
// The 1e-7 turn still moves the D's start, some 15 from the pivot, by about 1.5e-6. That is far
// above the 1e-9 tolerances, so one form may not drop it while another applies it.
const Transform kTransforms[] = {
    {0, 0, kPi / 2}, {0, 0, -0.7}, {0, 0, 3.0},  {1, 0, 0.0},  {0, 1, 0.0},
    {1, 1, 0.0},     {1, 0, 1.1},  {0, 1, -2.5}, {1, 1, 0.25}, {0, 0, 1e-7},
};

// ---- Drawing sets ----

TEST(VykresSetRotateMirror, QuarterTurnKeepsThePivotAndMovesLaterDrawings) {
  // The pivot is (10, 0). The second start lies (10, 0) away from it, a quarter turn makes that
  // (0, 10), and the start lands on (10, 10).
  StreamWriter a;
  a.Head(10, 0).Code(7).Line(5, 0).Code(8);
  StreamWriter b;
  b.Head(20, 0).Code(7).Line(5, 0).Code(8);
  VykresSet set = fixtures::SetOfStreams({a.bytes(), b.bytes()});
  set.RotateMirror(kNoMirroring, kPi / 2);

  double x = 0, y = 0;
  ASSERT_TRUE(set.GetStartPoint(set.Begin(), x, y));
  // The pivot must come through exactly; the second start only nearly, because the cosine of kPi /
  // 2 is not exactly 0 in a double.
  EXPECT_EQ(x, 10.0);
  EXPECT_EQ(y, 0.0);
  ASSERT_TRUE(set.GetStartPoint(std::next(set.Begin()), x, y));
  EXPECT_NEAR(x, 10.0, 1e-12);
  EXPECT_NEAR(y, 10.0, 1e-12);
  for (const Vykres& d : set.Drawings) {
    const auto recs = Records(fixtures::StreamOf(d));
    // Record 4 of the 6 is the line. Its (5, 0) turns into (0, 5) in both drawings, since a
    // displacement turns without regard to the pivot.
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_NEAR(recs[4].dx(), 0.0, 1e-12);
    EXPECT_NEAR(recs[4].dy(), 5.0, 1e-12);
  }
}

TEST(VykresSetRotateMirror, OneMirrorSwapsArcAndKerfCodesBothMirrorsAreAHalfTurn) {
  struct Case {
    int flipY;
    int flipX;
    bool codesFlip;
  };
  // A single mirror reverses the sense of travel, so a counter-clockwise arc becomes clockwise and
  // the kerf changes sides. A second mirror reverses both again, which is why {1, 1} must leave
  // every code alone.
  for (const Case c : {Case{0, 1, true}, Case{1, 0, true}, Case{1, 1, false}}) {
    SCOPED_TRACE(testing::Message() << c.flipY << c.flipX);
    VykresSet set = TwoParts();
    const auto before = Streams(set);
    set.RotateMirror({.flip_y = c.flipY != 0, .flip_x = c.flipX != 0}, 0.0);
    const auto after = Streams(set);
    for (std::size_t d = 0; d < before.size(); ++d) {
      const auto rb = Records(before[d]);
      const auto ra = Records(after[d]);
      // Checked before the loop, which uses one index for both record lists.
      ASSERT_EQ(rb.size(), ra.size());
      for (std::size_t i = 0; i < rb.size(); ++i) {
        std::int16_t expected = rb[i].code;
        if (c.codesFlip) {
          if (rb[i].IsArc()) expected = static_cast<std::int16_t>(-expected);
          // The kerf codes trade places; an else is needed, or a 29 just changed to 30 would be
          // changed straight back.
          if (expected == 29) {
            expected = 30;
          } else if (expected == 30) {
            expected = 29;
          }
        }
        EXPECT_EQ(ra[i].code, expected) << d << ":" << i;
        // Mirroring in x negates the x parts of chord and centre offset and leaves the y parts.
        // With no angle there is no rounding, so the values have to match exactly.
        if (rb[i].IsArc() && c.flipX == 1 && c.flipY == 0) {
          EXPECT_EQ(ra[i].dx(), -rb[i].dx());
          EXPECT_EQ(ra[i].cx(), -rb[i].cx());
          EXPECT_EQ(ra[i].dy(), rb[i].dy());
          EXPECT_EQ(ra[i].cy(), rb[i].cy());
        }
      }
    }
  }
  // Both mirrors at once are the half turn.
  VykresSet mirrored = TwoParts();
  mirrored.RotateMirror({.flip_y = true, .flip_x = true}, 0.0);
  VykresSet turned = TwoParts();
  turned.RotateMirror(kNoMirroring, kPi);
  // The comparison needs a tolerance although both ways mean the same: the sine of kPi is not
  // exactly 0, so the turned set carries a tiny error that the mirrored one does not.
  EXPECT_EQ(fixtures::FirstElementDifference(DecodeAll(mirrored), DecodeAll(turned), 1e-9, 1e-9),
            "");
}

// The pivot's y is 8, so a point at y goes to 2 * 8 - y: the D's start at 5 moves to 11.
// Displacements have no fixed point and just change sign. Arc type and side are negated too, while
// x stays.
TEST(VykresSetRotateMirror, MirrorWithoutTurnNegatesYAboutThePivot) {
  VykresSet set = TwoParts();
  const ElementList before = DecodeAll(set);
  set.RotateMirror({.flip_y = true}, 0.0);
  double x = 0, y = 0;
  ASSERT_TRUE(set.GetStartPoint(set.Begin(), x, y));
  EXPECT_EQ(x, 5.0);  // the hole's leftmost point
  EXPECT_EQ(y, 8.0);
  const ElementList after = DecodeAll(set);
  ASSERT_EQ(before.Size(), after.Size());
  auto ia = after.Elements.begin();
  for (const Element& eb : before.Elements) {
    // The second iterator advances before separators are skipped, so both lists stay in step.
    const Element& ea = *ia++;
    if (eb.IsSeparator()) continue;
    EXPECT_EQ(ea.x, eb.x);
    EXPECT_EQ(ea.y, 16.0 - eb.y);
    EXPECT_EQ(ea.d.dx, eb.d.dx);
    EXPECT_EQ(ea.d.dy, -eb.d.dy);
    EXPECT_EQ(ea.d.type, -eb.d.type);
    EXPECT_EQ(ea.Side, -eb.Side);
  }
}

TEST(VykresSetRotateMirror, KeepsLengthsRecordBoundariesAndZeroLines) {
  for (const Transform& t : kTransforms) {
    SCOPED_TRACE(testing::Message() << t.flipY << t.flipX << " " << t.angle);
    VykresSet set = TwoParts();
    const auto before = Streams(set);
    set.RotateMirror({.flip_y = t.flipY != 0, .flip_x = t.flipX != 0}, t.angle);
    const auto after = Streams(set);
    ASSERT_EQ(before.size(), after.size());
    for (std::size_t d = 0; d < before.size(); ++d) {
      ASSERT_EQ(before[d].size(), after[d].size());
      const auto rb = Records(before[d]);
      const auto ra = Records(after[d]);
      ASSERT_EQ(rb.size(), ra.size());
      for (std::size_t i = 0; i < rb.size(); ++i) {
        // Each record must keep its place and size, because the transform may change operands and
        // codes but not the layout of the stream.
        EXPECT_EQ(ra[i].offset, rb[i].offset);
        EXPECT_EQ(ra[i].end, rb[i].end);
        // Comparing numbers would not be enough here: negating 0.0 gives -0.0, which compares
        // equal to 0.0 but differs in its sign bit.
        if (rb[i].IsLine() && rb[i].dx() == 0.0 && rb[i].dy() == 0.0) {
          // Byte for byte, so no negative zero appears.
          EXPECT_EQ(0, std::memcmp(after[d].data() + ra[i].offset, before[d].data() + rb[i].offset,
                                   ra[i].end - ra[i].offset));
        }
      }
    }
  }
}

TEST(VykresSetRotateMirror, TurningBackRestoresTheStreams) {
  // Turning back works because the first start does not move, so the second call finds the same
  // pivot. Both calls round, hence the comparison of operands within 1e-9 instead of bytes.
  for (const double a : {0.3, kPi / 2, 2.0, -1.234, kPi}) {
    SCOPED_TRACE(a);
    VykresSet set = TwoParts();
    const auto before = Streams(set);
    set.RotateMirror(kNoMirroring, a);
    set.RotateMirror(kNoMirroring, -a);
    const auto after = Streams(set);
    for (std::size_t d = 0; d < before.size(); ++d) {
      const auto rb = Records(before[d]);
      const auto ra = Records(after[d]);
      ASSERT_EQ(rb.size(), ra.size());
      for (std::size_t i = 0; i < rb.size(); ++i) {
        EXPECT_EQ(ra[i].code, rb[i].code);
        for (int k = 0; k < rb[i].count; ++k) {
          EXPECT_NEAR(ra[i].operand[k], rb[i].operand[k], 1e-9) << d << ":" << i << ":" << k;
        }
      }
    }
  }
}

// Without a turn the two calls cancel to the last bit. Mirrored in x about 5, the D's start goes
// from 20 to -10 and back to 20. The check for a difference in between keeps a transform that does
// nothing from passing.
TEST(VykresSetRotateMirror, MirroringTwiceRestoresEveryByte) {
  for (const Transform t : {Transform{1, 0, 0.0}, Transform{0, 1, 0.0}, Transform{1, 1, 0.0}}) {
    SCOPED_TRACE(testing::Message() << t.flipY << t.flipX);
    VykresSet set = TwoParts();
    const auto before = Streams(set);
    set.RotateMirror({.flip_y = t.flipY != 0, .flip_x = t.flipX != 0}, 0.0);
    EXPECT_NE(Streams(set), before);
    set.RotateMirror({.flip_y = t.flipY != 0, .flip_x = t.flipX != 0}, 0.0);
    EXPECT_EQ(Streams(set), before);
  }
}

TEST(VykresSetRotateMirror, KeepsAreaAndLength) {
  const ElementList original = DecodeAll(TwoParts());
  const double area = fixtures::SignedArea(original);
  const double length = fixtures::PathLength(original);
  // The L of 30 x 20 without its 16 x 6 corner, less the hole of radius 3; the D of 100 + half
  // a circle of radius 5.
  ASSERT_NEAR(area, 600.0 - 96.0 - 9.0 * kPi + 100.0 + 12.5 * kPi, 1e-9);
  for (const Transform& t : kTransforms) {
    SCOPED_TRACE(testing::Message() << t.flipY << t.flipX << " " << t.angle);
    VykresSet set = TwoParts();
    set.RotateMirror({.flip_y = t.flipY != 0, .flip_x = t.flipX != 0}, t.angle);
    const ElementList turned = DecodeAll(set);
    // The hole runs clockwise and counts as negative area, which gives about 615.0 in all. One
    // mirror reverses every contour and so the sign of the sum; two mirrors or a plain turn keep
    // it.
    const double sign = (t.flipY != t.flipX) ? -1.0 : 1.0;
    EXPECT_NEAR(fixtures::SignedArea(turned), sign * area, 1e-9);
    EXPECT_NEAR(fixtures::PathLength(turned), length, 1e-9);
  }
}

TEST(VykresSetRotateMirror, AgreesWithTheDecodedForms) {
  for (const Transform& t : kTransforms) {
    SCOPED_TRACE(testing::Message() << t.flipY << t.flipX << " " << t.angle);
    VykresSet set = TwoParts();
    // Both decoded forms are taken before the set is transformed. Each is then transformed on its
    // own and compared with a fresh decoding of the transformed set, so the order of these steps
    // must stay.
    ElementList list = DecodeAll(set);
    SegmentContour segments;
    set.DecodeToSegments(set.Drawings.cbegin(), std::prev(set.Drawings.cend()), segments, false);

    set.RotateMirror({.flip_y = t.flipY != 0, .flip_x = t.flipX != 0}, t.angle);
    EXPECT_EQ(list.RotateMirror({.flip_y = t.flipY != 0, .flip_x = t.flipX != 0}, t.angle), 0.0);
    EXPECT_EQ(fixtures::FirstElementDifference(list, DecodeAll(set), 1e-9, 1e-9), "");

    // The segment form takes the sine and cosine, in that order, where the other two take the
    // angle.
    segments.RotateMirror({.flip_y = t.flipY != 0, .flip_x = t.flipX != 0}, std::sin(t.angle),
                          std::cos(t.angle));
    SegmentContour expected;
    set.DecodeToSegments(set.Drawings.cbegin(), std::prev(set.Drawings.cend()), expected, false);
    ASSERT_EQ(segments.Segments.size(), expected.Segments.size());
    for (std::size_t i = 0; i < expected.Segments.size(); ++i) {
      SCOPED_TRACE(i);
      const Segment& a = segments.Segments[i];
      const Segment& b = expected.Segments[i];
      EXPECT_NEAR(a.x, b.x, 1e-9);
      EXPECT_NEAR(a.y, b.y, 1e-9);
      EXPECT_NEAR(a.w.dx, b.w.dx, 1e-9);
      EXPECT_NEAR(a.w.dy, b.w.dy, 1e-9);
      EXPECT_NEAR(a.w.cx, b.w.cx, 1e-9);
      EXPECT_NEAR(a.w.cy, b.w.cy, 1e-9);
      // Type and kor are codes, not measures, so they must match exactly even after a turn.
      EXPECT_EQ(a.w.type, b.w.type);
      EXPECT_EQ(a.kor, b.kor);
    }
  }
}

TEST(VykresSetRotateMirror, NothingForNoTransformOrAnEmptySet) {
  VykresSet set = TwoParts();
  const auto before = Streams(set);
  set.RotateMirror(kNoMirroring, 0.0);
  EXPECT_EQ(Streams(set), before);
  // An empty set has no first start to serve as a pivot; the call must return and leave it empty.
  VykresSet empty;
  empty.RotateMirror({.flip_y = true}, 1.0);
  EXPECT_EQ(empty.Count(), 0u);
}

// A stream cut anywhere, alone in its buffer (also with a stored length beyond the buffer): the
// complete records are rewritten as in the whole stream, the cut record is left as it is, and
// nothing beyond the buffer is touched (the address sanitizer watches).
TEST(VykresSetRotateMirror, TruncatedStreamsChangeOnlyTheirCompleteRecords) {
  const Bytes full = PartWithHole();
  const Bytes other = DShape();
  // One mirror with a turn changes arc codes, kerf codes and operands alike, so a record that was
  // wrongly skipped or wrongly rewritten shows up in the bytes.
  const Transform t{0, 1, 0.8};
  // The cut stream is tried in both places: at the front it also has to supply the pivot, at the
  // back it is moved about the pivot of the other drawing.
  for (const bool truncatedFirst : {true, false}) {
    VykresSet whole = truncatedFirst ? fixtures::SetOfStreams({full, other})
                                     : fixtures::SetOfStreams({other, full});
    whole.RotateMirror({.flip_y = t.flipY != 0, .flip_x = t.flipX != 0}, t.angle);
    const Bytes turned =
        fixtures::StreamOf(truncatedFirst ? whole.Drawings.front() : whole.Drawings.back());
    // Runs from the empty stream to the full one, both ends included.
    for (std::size_t n = 0; n <= full.size(); ++n) {
      SCOPED_TRACE(testing::Message() << truncatedFirst << " " << n);
      const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
      VykresSet set = truncatedFirst ? fixtures::SetOfStreams({cut, other})
                                     : fixtures::SetOfStreams({other, cut});
      Vykres& d = truncatedFirst ? set.Drawings.front() : set.Drawings.back();
      // For odd n the stored length claims the full size although the buffer holds only n bytes,
      // so the transform may not rely on that length alone.
      if (n % 2 == 1) d.CodeLength = static_cast<std::uint32_t>(full.size());
      set.RotateMirror({.flip_y = t.flipY != 0, .flip_x = t.flipX != 0}, t.angle);

      // Becomes the offset just behind the last whole record. If a record started at 40 and the
      // cut fell at 43, complete would be 40 and bytes 40 to 42 would have to stay as they were.
      std::size_t complete = 0;
      {
        cutcode::Reader r(cut.data(), cut.size());
        cutcode::Record rec;
        while (r.Next(rec)) complete = rec.end;
      }
      // Reads n bytes, the true size of the buffer, because CodeLength may claim more.
      const Bytes got(d.CodeBytes(), d.CodeBytes() + n);
      // The turned front and the old tail can be joined at one offset only because the transform
      // keeps record boundaries.
      Bytes expected(turned.begin(), turned.begin() + static_cast<std::ptrdiff_t>(complete));
      expected.insert(expected.end(), cut.begin() + static_cast<std::ptrdiff_t>(complete),
                      cut.end());
      ASSERT_EQ(got, expected);
    }
  }
}

THREADED_TEST(VykresSetRotateMirror, SetsTurnedOnSeveralThreadsAgree) {
  VykresSet reference = TwoParts();
  reference.RotateMirror({.flip_y = true}, 0.9);
  const auto expected = Streams(reference);
  // Each thread works on a set of its own through a reference into this vector, so the vector must
  // not grow while they run.
  std::vector<VykresSet> sets(4, TwoParts());
  std::vector<std::thread> threads;
  for (VykresSet& s : sets) {
    threads.emplace_back([&s] {
      // The three calls cancel each other because the mirror is applied before the turn: mirror
      // and turn by 0.9, turn back, mirror back. After 200 rounds the set is where it started
      // apart from rounding, and one more transform must bring it to the reference.
      for (int i = 0; i < 200; ++i) {
        s.RotateMirror({.flip_y = true}, 0.9);
        s.RotateMirror(kNoMirroring, -0.9);
        s.RotateMirror({.flip_y = true}, 0.0);
      }
      s.RotateMirror({.flip_y = true}, 0.9);
    });
  }
  // The sets are read only after all threads have ended; a std::thread destroyed without a join
  // would end the program.
  for (std::thread& th : threads) th.join();
  for (const VykresSet& s : sets) {
    const auto got = Streams(s);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t d = 0; d < got.size(); ++d) {
      const auto rg = Records(got[d]);
      const auto re = Records(expected[d]);
      ASSERT_EQ(rg.size(), re.size());
      for (std::size_t i = 0; i < rg.size(); ++i) {
        EXPECT_EQ(rg[i].code, re[i].code);
        for (int k = 0; k < rg[i].count; ++k) EXPECT_NEAR(rg[i].operand[k], re[i].operand[k], 1e-9);
      }
    }
  }
}

// ---- Element lists ----

TEST(ElementListRotateMirror, MirrorInXAboutTheFirstStart) {
  // The pivot is (5, 5), so x goes to 10 - x: 9 becomes 1, and the second contour's 7 becomes 3,
  // about the first contour's start and not its own. Sides and arc types change sign, type -3 to 3
  // included, while separators keep their zeros and their 1e30.
  ElementList list;
  list.AddElement(5, 5, ElementDelta{4, 0, 0, 0, 0}, 1, 1);
  list.AddElement(9, 5, ElementDelta{0, 4, -2, 2, 1}, -1, 1);
  list.AddElement(9, 9, ElementDelta{-4, -4, 0, 0, -3}, 0, 0);
  list.AddSeparator();
  list.AddElement(7, 1, ElementDelta{0, 0, 1, 0, -1}, 1, 0);
  list.AddSeparator();
  EXPECT_EQ(list.RotateMirror({.flip_x = true}, 0.0), 0.0);

  const std::vector<Element> got(list.Elements.begin(), list.Elements.end());
  ASSERT_EQ(got.size(), 6u);
  struct Want {
    double x, y, dx, dy, cx, cy, type;
    int side;
  };
  const Want want[] = {{5, 5, -4, 0, 0, 0, 0, -1}, {1, 5, 0, 4, 2, 2, -1, 1},
                       {1, 9, 4, -4, 0, 0, 3, 0},  {0, 0, 0, 0, 0, 0, 1e30, 0},
                       {3, 1, 0, 0, -1, 0, 1, -1}, {0, 0, 0, 0, 0, 0, 1e30, 0}};
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].x, want[i].x);
    EXPECT_EQ(got[i].y, want[i].y);
    EXPECT_EQ(got[i].d.dx, want[i].dx);
    EXPECT_EQ(got[i].d.dy, want[i].dy);
    EXPECT_EQ(got[i].d.cx, want[i].cx);
    EXPECT_EQ(got[i].d.cy, want[i].cy);
    EXPECT_EQ(got[i].d.type, want[i].type);
    EXPECT_EQ(got[i].Side, want[i].side);
  }

  // No mirror and no angle must change nothing at all, hence the tolerances of 0.
  ElementList untouched = list;
  EXPECT_EQ(untouched.RotateMirror(kNoMirroring, 0.0), 0.0);
  EXPECT_EQ(fixtures::FirstElementDifference(untouched, list, 0.0, 0.0), "");
}

// An element keeps a component of 1e-12 as it is, whereas building a Segment stores such small
// values as 0.
TEST(ElementListRotateMirror, KeepsTinyComponents) {
  ElementList list;
  list.AddElement(0, 0, ElementDelta{1e-12, 3, 0, 0, 0}, 0, 0);
  (void)list.RotateMirror({.flip_y = true}, 0.0);
  EXPECT_EQ(list.Elements.front().d.dx, 1e-12);
  EXPECT_EQ(list.Elements.front().d.dy, -3.0);
}

// ---- Segment contours ----

TEST(SegmentContourRotateMirror, KorFollowsTheMirrorsAndSeparatorsStay) {
  struct Case {
    int flipY;
    int flipX;
    int korSign;
  };
  // kor changes sign with a single mirror only; the turn by 0.4 has no influence on it.
  for (const Case c : {Case{1, 1, 1}, Case{1, 0, -1}, Case{0, 1, -1}, Case{0, 0, 1}}) {
    SCOPED_TRACE(testing::Message() << c.flipY << c.flipX);
    VykresSet set = TwoParts();
    SegmentContour contour;
    set.DecodeToSegments(set.Drawings.cbegin(), std::prev(set.Drawings.cend()), contour, false);
    const std::vector<Segment> before = contour.Segments;
    contour.RotateMirror({.flip_y = c.flipY != 0, .flip_x = c.flipX != 0}, std::sin(0.4),
                         std::cos(0.4));
    // No sorted copy existed before the call, so none may appear.
    EXPECT_TRUE(contour.SortedCopy.empty());
    ASSERT_EQ(contour.Segments.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
      SCOPED_TRACE(i);
      const Segment& a = contour.Segments[i];
      if (before[i].IsSeparator()) {
        // A separator has no place in the plane: its zeros must not be turned about the pivot (5,
        // 8) like a point.
        EXPECT_EQ(a.x, 0.0);
        EXPECT_EQ(a.y, 0.0);
        EXPECT_TRUE(a.IsSeparator());
        continue;
      }
      EXPECT_EQ(a.kor, c.korSign * before[i].kor);
    }
    EXPECT_EQ(contour.Segments.front().x, before.front().x);
    EXPECT_EQ(contour.Segments.front().y, before.front().y);
  }
}

TEST(SegmentContourRotateMirror, RebuildsASortedCopyThatWasThere) {
  VykresSet set = TwoParts();
  SegmentContour contour;
  set.DecodeToSegments(set.Drawings.cbegin(), std::prev(set.Drawings.cend()), contour, false);
  contour.RebuildSortedCopy();
  contour.RotateMirror({.flip_x = true}, std::sin(2.0), std::cos(2.0));
  // The expected copy is sorted afresh from the segments already transformed. Mirroring changes
  // which end is leftmost, so extents carried over from before would not match.
  SegmentContour expected;
  expected.Segments = contour.Segments;
  expected.RebuildSortedCopy();
  ASSERT_EQ(contour.SortedCopy.size(), expected.SortedCopy.size());
  for (std::size_t i = 0; i < expected.SortedCopy.size(); ++i) {
    EXPECT_EQ(contour.SortedCopy[i].x, expected.SortedCopy[i].x);
    EXPECT_EQ(contour.SortedCopy[i].x1, expected.SortedCopy[i].x1);
    EXPECT_EQ(contour.SortedCopy[i].x2, expected.SortedCopy[i].x2);
  }

  SegmentContour none;
  none.RotateMirror({.flip_y = true}, 0.0, 1.0);
  EXPECT_TRUE(none.Segments.empty());
}

}  // namespace
