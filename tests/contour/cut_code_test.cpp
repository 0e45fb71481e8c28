/*
 * Checks the byte stream of cut codes from both ends: lists of elements are encoded into drawings
 * and compared byte for byte, and streams built by hand are decoded into elements, segments or
 * sequential records. A stream is a run of records, each a 16-bit code followed by the doubles
 * that code calls for, so the record walker is tested first and the encoder, decoders and readers
 * after it. Round trips then join the two directions. The sequential reader keeps its position
 * between calls, so a test rewinds it with mode 1 before reading. The last tests run the walkers
 * over streams cut at every byte.
 */
#include "contour/cut_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/element_compare.h"
#include "fixtures/threaded_test.h"
#include "platform/heap.h"

namespace {

using fixtures::StreamWriter;
using Bytes = std::vector<std::uint8_t>;

// The square of side 5 from (10, 20), first along +x, kerf side +1.
ElementList SquareList() {
  // Side 1 should appear in the stream as code 30 before the cut and code 38 after it. The list
  // also ends in a separator, which one test removes to see the encoder put it back.
  fixtures::Path square = fixtures::Rectangle(10, 20, 5, 5);
  square.side = 1;
  return fixtures::ListOfPaths({square});
}

// Takes the list by non-const reference because encoding changes it, adding a missing final
// separator and filling in its bounds. The checks are EXPECT, since ASSERT cannot be used in a
// function that returns a value. The count is therefore tested again before front() is called, and
// a wrong count gives an empty stream that fails the caller's comparison.
Bytes Encode(ElementList& list) {
  VykresSet set;
  EXPECT_TRUE(VykresSet::EncodeElements(set, list));
  EXPECT_EQ(set.Count(), 1u);
  return set.Count() == 1 ? fixtures::StreamOf(set.Drawings.front()) : Bytes{};
}

// The decoder's range includes its last drawing, so the last iterator is the one before cend().
// The set must hold at least one drawing, because an empty list has no element before its end.
ElementList DecodeAll(const VykresSet& set) {
  ElementList out;
  set.DecodeToElements(set.Drawings.cbegin(), std::prev(set.Drawings.cend()), out);
  return out;
}

// ---- The walker ----

TEST(CutCodeWalker, ReadsUnalignedRecordsAndStopsAtTruncatedOperands) {
  // The records take 2, 18, 34 and 2 bytes, so they start at offsets 0, 2, 20 and 54. Every double
  // therefore begins at an offset that is not a multiple of 8, such as 4 for the line's dx, and
  // has to be read without assuming alignment.
  const Bytes stream = StreamWriter{}.Code(7).Line(1.5, -2.25).Arc(-1, 0, 0, 3, 4).Code(99).bytes();
  cutcode::Reader r(stream.data(), stream.size());
  cutcode::Record rec;
  ASSERT_TRUE(r.Next(rec));
  EXPECT_EQ(rec.code, 7);
  ASSERT_TRUE(r.Next(rec));
  EXPECT_EQ(rec.code, 0);
  EXPECT_EQ(rec.offset, 2u);
  // The end is the offset just past the record: 2 for its start, 2 for the code and 16 for two
  // doubles give 20, where the arc begins.
  EXPECT_EQ(rec.end, 20u);
  EXPECT_EQ(rec.dx(), 1.5);
  EXPECT_EQ(rec.dy(), -2.25);
  ASSERT_TRUE(r.Next(rec));
  EXPECT_EQ(rec.code, -1);
  EXPECT_EQ(rec.cy(), 4.0);
  ASSERT_TRUE(r.Next(rec));
  EXPECT_EQ(rec.code, 99);
  // Code 99 has no operands and is passed on like any other code. Running out of bytes exactly at
  // a record boundary is a normal end and must not count as truncation.
  EXPECT_FALSE(r.Next(rec));
  EXPECT_FALSE(r.Truncated());

  // Cut inside the arc's operands: the arc is never read and the walk is over.
  cutcode::Reader cut(stream.data(), 20 + 2 + 31);
  // The arc fills bytes 20 to 53, and this reader sees only the first 53 bytes, so a single
  // operand byte is lacking. The two records before it must still be read as usual.
  ASSERT_TRUE(cut.Next(rec));
  ASSERT_TRUE(cut.Next(rec));
  EXPECT_FALSE(cut.Next(rec));
  EXPECT_TRUE(cut.Truncated());
  EXPECT_TRUE(cut.AtEnd());
}

// Changing a record may never change its length, because the records behind it stay where they
// are. A code can only be replaced by one with the same number of operands.
TEST(CutCodeWalker, RewritesInPlaceWithoutMovingRecordBoundaries) {
  Bytes stream = StreamWriter{}.Code(29).Arc(1, 2, 0, 1, 0).Line(3, 4).bytes();
  const std::size_t size = stream.size();
  cutcode::Rewriter w(stream.data(), stream.size());
  cutcode::Record rec;
  ASSERT_TRUE(w.Next(rec));
  // Codes 29 and 30 both stand alone without operands, so one can take the place of the other.
  EXPECT_TRUE(w.RewriteCode(rec, 30));
  ASSERT_TRUE(w.Next(rec));
  // A line has 2 doubles and an arc 4. Writing code 0 here would make the walk take the arc's last
  // 16 bytes for new records. The refusal must also leave the old code in place, since the record
  // is rewritten as an arc next.
  EXPECT_FALSE(w.RewriteCode(rec, 0)) << "a line has fewer operands than an arc";
  EXPECT_TRUE(w.RewriteCode(rec, -1));
  const double arc[4] = {-2, 0, -1, 0};
  EXPECT_TRUE(w.RewriteOperands(rec, arc));
  ASSERT_TRUE(w.Next(rec));
  const double line[2] = {-4, 3};
  EXPECT_TRUE(w.RewriteOperands(rec, line));

  EXPECT_EQ(stream.size(), size);
  EXPECT_EQ(stream, StreamWriter{}.Code(30).Arc(-1, -2, 0, -1, 0).Line(-4, 3).bytes());
}

// A record that does not fit is refused as a whole and leaves the writer usable, so its bytes can
// be walked at any moment without meeting half a record.
TEST(CutCodeWalker, WriterPutsWholeRecordsOnly) {
  cutcode::Writer w(20);
  EXPECT_TRUE(w.PutLine(1, 2));
  EXPECT_FALSE(w.PutLine(3, 4)) << "18 + 18 bytes do not fit in 20";
  EXPECT_TRUE(w.Put(cutcode::kCutOn));
  EXPECT_EQ(w.Length(), 20u);
  // Growing the buffer must keep the 20 bytes already written, which the comparison with the first
  // two records confirms. The next line brings the length to 38.
  EXPECT_TRUE(w.KeepHeadroom(100, 1000));
  EXPECT_TRUE(w.PutLine(3, 4));
  const platform::ZeroBuffer bytes = w.Take();
  EXPECT_EQ(Bytes(bytes.data(), bytes.data() + 38),
            StreamWriter{}.Line(1, 2).Code(7).Line(3, 4).bytes());
}

// ---- Encoding ----

// The start point lies in bytes 4 to 19 only behind a positioning code and a line; a stream that
// lacks them gets a head move to the origin in front of every record it had.
TEST(CutCodeWalker, HeadMoveFoundOrPutInFront) {
  struct Case {
    const char* name;
    Bytes stream;
    bool head;
  };
  // A full head move is code 5, a line and code 6, which is 2 + 18 + 2 = 22 bytes. The row that is
  // cut short keeps 19 of them, one fewer than the 20 that reach to the end of the start point.
  const Bytes head = StreamWriter().Head(5, 7).bytes();
  const Case cases[] = {
      {"head, kerf and cut", StreamWriter().Head(5, 7).Code(30).Code(7).Line(1, 0).bytes(), true},
      {"head move without its end code", StreamWriter().Code(5).Line(5, 7).Code(7).bytes(), true},
      {"cut first", StreamWriter().Code(7).Line(100, 0).Line(0, 60).Code(8).bytes(), false},
      {"a move without the positioning code", StreamWriter().Line(5, 7).Code(6).Code(7).bytes(),
       false},
      {"positioning code then an arc", StreamWriter().Code(5).Arc(1, 0, 0, 1, 0).bytes(), false},
      {"head move cut short", Bytes(head.begin(), head.begin() + 19), false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cutcode::BeginsWithHeadMove(c.stream), c.head);
    // The move goes in front of every stream, even one that already has a head, so the size check
    // holds for all rows. For the empty stream the result is the head move alone, and it must be
    // recognised as one.
    const platform::ZeroBuffer headed = cutcode::PrependHeadMove(c.stream);
    ASSERT_EQ(headed.size(), cutcode::kHeadMoveBytes + c.stream.size());
    const Bytes got(headed.data(), headed.data() + headed.size());
    Bytes want = StreamWriter().Head(0, 0).bytes();
    want.insert(want.end(), c.stream.begin(), c.stream.end());
    EXPECT_EQ(got, want);
    EXPECT_TRUE(cutcode::BeginsWithHeadMove(got));
  }
}

TEST(CutCodeEncode, SquareGivesTheGoldenBytes) {
  ElementList list = SquareList();
  // Without its separator the list holds four lines. The size of 5 and the separator at the back,
  // checked below, show that encoding completes the caller's list as well as the stream.
  list.Elements.pop_back();  // the encoder closes the contour itself
  const Bytes expected = StreamWriter{}
                             .Head(10, 20)
                             .Code(30)
                             .Code(7)
                             .Line(5, 0)
                             .Line(0, 5)
                             .Line(-5, 0)
                             .Line(0, -5)
                             .Code(8)
                             .Code(38)
                             .bytes();
  // The count is 22 bytes for the head, 2 each for codes 30, 7, 8 and 38, and 4 * 18 = 72 for the
  // lines: 102 in all. Checking it first keeps a mistake in the expected stream apart from one in
  // the encoder.
  ASSERT_EQ(expected.size(), 102u);
  VykresSet set;
  // A value other than zero is put in beforehand so that the later check for 0.0 proves that
  // encoding resets the field rather than leaving it alone.
  set.Wx = 7;
  ASSERT_TRUE(VykresSet::EncodeElements(set, list));
  ASSERT_EQ(set.Count(), 1u);
  const Vykres& d = set.Drawings.front();
  EXPECT_EQ(fixtures::StreamOf(d), expected);
  EXPECT_EQ(d.Header.Start, 0u);
  // The end offset in the header is the 102 bytes of the stream plus 116, so it moves with the
  // length of the code.
  EXPECT_EQ(d.Header.Konc, 102u + 116u);
  EXPECT_EQ(set.Wx, 0.0);
  EXPECT_EQ(list.Size(), 5);
  EXPECT_TRUE(IsSeparatorElementNode(list.Elements.back()));
  // Encoding also works out the bounds of the list: the square starts at x = 10, and its top is at
  // 20 + 5 = 25.
  EXPECT_EQ(list.xmin, 10.0);
  EXPECT_EQ(list.ymax, 25.0);
}

// With side 0 no kerf code is written at all. The move to the second contour is relative: the
// first contour closes at (0, 0), so the line between codes 5 and 6 is (10, 1). A start away from
// the origin would make it differ from the absolute point.
TEST(CutCodeEncode, TwoContoursWithSideZero) {
  ElementList list =
      fixtures::ListOfPaths({fixtures::Rectangle(0, 0, 4, 2), fixtures::Rectangle(10, 1, 1, 1)});
  const Bytes expected = StreamWriter{}
                             .Head(0, 0)
                             .Code(7)
                             .Line(4, 0)
                             .Line(0, 2)
                             .Line(-4, 0)
                             .Line(0, -2)
                             .Code(8)
                             .Code(5)
                             .Line(10, 1)
                             .Code(6)
                             .Code(7)
                             .Line(1, 0)
                             .Line(0, 1)
                             .Line(-1, 0)
                             .Line(0, -1)
                             .Code(8)
                             .bytes();
  EXPECT_EQ(Encode(list), expected);
}

// The limit itself counts as zero: a step of 1e-5 is dropped and 1.1e-5 is kept, in either
// direction of travel. The line after a dropped one is written with its own delta, so the skipped
// step is not added to it.
TEST(CutCodeEncode, SkipsLinesUpToTheZeroTolerance) {
  const struct {
    double dx;
    bool written;
  } cases[] = {{0.000005, false}, {1e-5, false}, {-1e-5, false}, {1.1e-5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dx);
    ElementList list;
    list.AddElement(0, 0, ElementDelta{5, 0, 0, 0, 0}, 0, 1);
    list.AddElement(5, 0, ElementDelta{c.dx, 0, 0, 0, 0}, 0, 1);
    list.AddElement(5 + c.dx, 0, ElementDelta{0, 5, 0, 0, 0}, 0, 1);
    StreamWriter expected;
    expected.Head(0, 0).Code(7).Line(5, 0);
    if (c.written) expected.Line(c.dx, 0);
    expected.Line(0, 5).Code(8);
    EXPECT_EQ(Encode(list), expected.bytes());
  }
}

// An element whose type is neither a line nor an arc is written as a bare code, which has to fit
// in a signed 16-bit integer. 40000 is above 32767, -32769 is just below the lowest value, and NaN
// has no integer value. Such an element is left out while its neighbours are still written.
TEST(CutCodeEncode, ElementWithoutA16BitCodeIsLeftOut) {
  const struct {
    double type;
    bool written;
  } cases[] = {{2.0, true},
               {-32768.0, true},
               {40000.0, false},
               {-32769.0, false},
               {std::numeric_limits<double>::quiet_NaN(), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    ElementList list;
    list.AddElement(0, 0, ElementDelta{5, 0, 0, 0, 0}, 0, 1);
    list.AddElement(5, 0, ElementDelta{0, 0, 0, 0, c.type}, 0, 1);
    list.AddElement(5, 0, ElementDelta{0, 5, 0, 0, 0}, 0, 1);
    StreamWriter expected;
    expected.Head(0, 0).Code(7).Line(5, 0);
    // The conversion is made only for types that fit, because converting a double outside the
    // range of the integer type is undefined behaviour in C++.
    if (c.written) expected.Code(static_cast<std::int16_t>(c.type));
    expected.Line(0, 5).Code(8);
    EXPECT_EQ(Encode(list), expected.bytes());
  }
}

// Sides -1, 1 and 0 are written as codes 29, 30 and 38. The first stands before code 7, while
// later ones stand inside the cut, right before the first element with the new side. The contour
// ends on side 0, so no further 38 follows code 8, unlike the square, which ends on side 1.
TEST(CutCodeEncode, KerfChangesInsideAContour) {
  ElementList list;
  list.AddElement(0, 0, ElementDelta{1, 0, 0, 0, 0}, -1, 1);
  list.AddElement(1, 0, ElementDelta{1, 0, 0, 0, 0}, 1, 1);
  list.AddElement(2, 0, ElementDelta{1, 0, 0, 0, 0}, 0, 1);
  list.AddElement(3, 0, ElementDelta{0, 0, 1, 0, 1}, 0, 1);
  const Bytes expected = StreamWriter{}
                             .Head(0, 0)
                             .Code(29)
                             .Code(7)
                             .Line(1, 0)
                             .Code(30)
                             .Line(1, 0)
                             .Code(38)
                             .Line(1, 0)
                             .Arc(1, 0, 0, 1, 0)
                             .Code(8)
                             .bytes();
  EXPECT_EQ(Encode(list), expected);
}

TEST(CutCodeEncode, EmptyListGivesEmptySet) {
  ElementList list;
  VykresSet set;
  // The set starts with a drawing so that the test shows old contents being cleared, not merely
  // that nothing was added. An empty list is a success, and it gains no separator.
  set.AddDrawing(fixtures::DrawingOfStream(StreamWriter{}.Head(1, 1).bytes()));
  EXPECT_TRUE(VykresSet::EncodeElements(set, list));
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_EQ(list.Size(), 0);
}

// When the buffer cannot grow, encoding reports false but still hands over one drawing that holds
// the records written so far, and the last of them must be whole.
TEST(CutCodeEncode, FailedGrowthKeepsCompleteRecords) {
  ElementList list;
  // The 200 lines need 3600 bytes besides the head and the codes, far more than the limit of 1500
  // set below, so the encoder is certain to ask for a block that is refused.
  for (int i = 0; i < 200; ++i) list.AddElement(i, 0, ElementDelta{1, 0, 0, 0, 0}, 0, 1);
  VykresSet set;
  platform::SetHeapFailAbove(1500);
  const bool complete = VykresSet::EncodeElements(set, list);
  // The limit is lifted before the first check, because a failing ASSERT leaves the test at once
  // and would otherwise keep the limit in force for the tests that follow.
  platform::SetHeapFailAbove(0);
  EXPECT_FALSE(complete);
  ASSERT_EQ(set.Count(), 1u);
  const Vykres& d = set.Drawings.front();
  // At 1000 bytes there is room for the 22-byte head, code 7 and 54 lines, as 24 + 54 * 18 = 996.
  // More than 40 lines must therefore survive the failed growth.
  EXPECT_LE(d.CodeLength, 1000u);
  cutcode::Reader r(cutcode::StreamBytes(d));
  cutcode::Record rec;
  int lines = 0;
  while (r.Next(rec)) lines += rec.IsLine() ? 1 : 0;
  EXPECT_FALSE(r.Truncated());
  EXPECT_GT(lines, 40);
}

// ---- Decoding ----

TEST(CutCodeDecode, SquareGivesFourLinesAndOneSeparator) {
  ElementList list = SquareList();
  const VykresSet set = fixtures::SetOfStreams({Encode(list)});
  const ElementList out = DecodeAll(set);
  ASSERT_EQ(out.Size(), 5);
  // Positions are not stored in the stream. The decoder starts at the head's point and adds each
  // delta, so (10, 20) plus (5, 0) gives the second start, (15, 20).
  const double starts[4][2] = {{10, 20}, {15, 20}, {15, 25}, {10, 25}};
  auto it = out.Elements.begin();
  for (const auto& s : starts) {
    SCOPED_TRACE(s[0]);
    EXPECT_EQ(it->x, s[0]);
    EXPECT_EQ(it->y, s[1]);
    EXPECT_EQ(it->d.type, 0.0);
    EXPECT_EQ(it->Side, 1);
    EXPECT_EQ(it->Flag, 1);
    ++it;
  }
  EXPECT_TRUE(IsSeparatorElementNode(*it));
  // Comparing 5 bytes takes in the terminating zero after PART. The magic is compared over just
  // its 4 characters.
  EXPECT_EQ(std::memcmp(out.Header.Jmeno, "PART", 5), 0);
  EXPECT_EQ(std::memcmp(out.SetHeader.Magic, "****", 4), 0);
}

// A point mark, code 2, has no operands, so the decoder gives it a tiny step of its own. The step
// is 0.005 up for the first mark and the same amount down for the next, and the position moves
// along with it: 4 becomes 4.005 and then 4 again.
TEST(CutCodeDecode, PointMarksAlternateTheirStep) {
  const VykresSet set = fixtures::SetOfStreams(
      {StreamWriter{}.Head(3, 4).Code(7).Code(2).Code(8).Code(7).Code(2).Code(8).bytes()});
  const ElementList out = DecodeAll(set);
  ASSERT_EQ(out.Size(), 4);
  auto it = out.Elements.begin();
  EXPECT_EQ(it->x, 3.0);
  EXPECT_EQ(it->y, 4.005);
  EXPECT_EQ(it->d.dy, 0.005);
  EXPECT_EQ(it->Side, 0);
  ++it;
  EXPECT_TRUE(IsSeparatorElementNode(*it));
  ++it;
  // Adding and then subtracting 0.005 need not give exactly 4 in binary, so this check allows for
  // rounding where the others compare exactly.
  EXPECT_DOUBLE_EQ(it->y, 4.0);
  EXPECT_EQ(it->d.dy, -0.005);
}

// An arc turns into a line only when both centre offsets are tiny. 0.00009 still counts as tiny
// and 0.00015 does not, and in the last row 0.00005 beside 0.0002 leaves it an arc. The line's
// centre is set to zero, so no remainder of the arc stays behind.
TEST(CutCodeDecode, ArcWithCentreAtItsStartBecomesALine) {
  const struct {
    double cx, cy;
    double type;
  } cases[] = {{0.00005, 0, 0}, {0, -0.00009, 0}, {0.00015, 0, 1}, {0.00005, 0.0002, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cx);
    const VykresSet set = fixtures::SetOfStreams(
        {StreamWriter{}.Head(0, 0).Code(7).Arc(1, 1, 0, c.cx, c.cy).Code(8).bytes()});
    const ElementList out = DecodeAll(set);
    ASSERT_EQ(out.Size(), 2);
    const Element& e = out.Elements.front();
    EXPECT_EQ(e.d.type, c.type);
    if (c.type == 0) {
      EXPECT_EQ(e.d.cx, 0.0);
      EXPECT_EQ(e.d.cy, 0.0);
    }
  }
}

TEST(CutCodeDecode, TwoDrawingsNeverGiveTwoSeparatorsInARow) {
  // The first stream cuts off twice; the second ends inside its cut section.
  const Bytes a = StreamWriter{}.Head(1, 1).Code(7).Line(2, 0).Line(-2, 0).Code(8).Code(8).bytes();
  const Bytes b = StreamWriter{}.Head(5, 5).Code(30).Code(7).Line(0, 2).Line(0, -2).bytes();
  const VykresSet set = fixtures::SetOfStreams({a, b});
  const ElementList out = DecodeAll(set);
  std::vector<double> types;
  for (const Element& e : out.Elements) types.push_back(e.d.type);
  // The second code 8 of the first stream adds no separator, since one was just placed. The second
  // stream has no code 8 at all, yet its contour is still closed at the end of the drawing.
  EXPECT_EQ(types, (std::vector<double>{0, 0, kSeparatorType, 0, 0, kSeparatorType}));
  auto it = std::next(out.Elements.begin(), 3);
  EXPECT_EQ(it->x, 5.0);
  EXPECT_EQ(it->y, 5.0);
  EXPECT_EQ(it->Side, 1);

  ElementList first_only;
  // The same iterator as first and last means one drawing, not an empty range: two lines and their
  // separator.
  set.DecodeToElements(set.Drawings.cbegin(), set.Drawings.cbegin(), first_only);
  EXPECT_EQ(first_only.Size(), 3);
}

// The second stream has no kerf code. The element decoder goes on with side -1 from code 29 in the
// first, so what a drawing decodes to can depend on the one before it. The segment decoder does
// not share this rule.
TEST(CutCodeDecode, KerfSideCarriesOverToTheNextDrawing) {
  const Bytes a = StreamWriter{}.Head(0, 0).Code(29).Code(7).Line(1, 0).Code(8).bytes();
  const Bytes b = StreamWriter{}.Head(5, 0).Code(7).Line(1, 0).Code(8).bytes();
  const VykresSet set = fixtures::SetOfStreams({a, b});
  const ElementList out = DecodeAll(set);
  ASSERT_EQ(out.Size(), 4);
  EXPECT_EQ(std::next(out.Elements.begin(), 2)->Side, -1);

  SegmentContour segments;
  set.DecodeToSegments(set.Drawings.cbegin(), std::prev(set.Drawings.cend()), segments, false);
  ASSERT_EQ(segments.Segments.size(), 4u);
  EXPECT_EQ(segments.Segments[0].kor, -1);
  EXPECT_EQ(segments.Segments[2].kor, 0) << "the segment decoder restarts the side per drawing";
}

TEST(CutCodeDecode, SegmentsSnapTinyComponentsAndCarryTheName) {
  const Bytes a = StreamWriter{}
                      .Head(2, 3)
                      .Code(7)
                      .Line(4, 1e-11)
                      .Arc(-1, 0, 0, -1e-12, 2)
                      .Code(2)
                      .Code(8)
                      .bytes();
  VykresSet set = fixtures::SetOfStreams({a});
  SetTextField(set.Drawings.front().Header.Jmeno, "A-NAME-THAT-IS-LONGER-THAN-23");
  SegmentContour out;
  // Leftovers are placed in the output so that the test shows decoding clears the sorted copy and
  // the drawn count along with the segments.
  out.SortedCopy.resize(3);
  out.Drawn = 1;
  set.DecodeToSegments(set.Drawings.cbegin(), set.Drawings.cbegin(), out, true);
  EXPECT_TRUE(out.SortedCopy.empty());
  EXPECT_EQ(out.Drawn, 0);
  // The three segments are the line, the arc and the separator. The point mark, code 2, gives an
  // element in the other decoder but no segment here.
  ASSERT_EQ(out.Segments.size(), 3u);
  const Segment& line = out.Segments[0];
  EXPECT_EQ(line.x, 2.0);
  EXPECT_EQ(line.y, 3.0);
  // The delta of 1e-11 is stored as exactly 0, and so is the arc's centre offset of -1e-12. Only
  // the stored components are snapped.
  EXPECT_EQ(line.w.dy, 0.0);
  const Segment& arc = out.Segments[1];
  EXPECT_EQ(arc.x, 6.0);
  EXPECT_EQ(arc.y, 3.0 + 1e-11) << "the current point moves by the unsnapped delta";
  EXPECT_EQ(arc.w.type, -1.0);
  EXPECT_EQ(arc.w.cx, 0.0);
  EXPECT_EQ(arc.w.cy, 2.0);
  EXPECT_TRUE(out.Segments[2].IsNamedSeparator());
  // The drawing's name is 29 characters long, and the separator keeps the first 23. With the last
  // argument false, as in the call below, the separator carries no name.
  EXPECT_EQ(out.Segments[2].SeparatorName(),
            std::string("A-NAME-THAT-IS-LONGER-THAN-23").substr(0, 23));

  SegmentContour plain;
  set.DecodeToSegments(set.Drawings.cbegin(), set.Drawings.cbegin(), plain, false);
  EXPECT_FALSE(plain.Segments.back().IsNamedSeparator());
}

// ---- Round trips ----

// Several contours of lines and arcs with kerf sides changing between and inside them.
ElementList RandomList(std::mt19937& rng, int contours, int elements_per_contour) {
  std::uniform_real_distribution<double> coord(-500.0, 500.0);
  std::uniform_real_distribution<double> step(-40.0, 40.0);
  std::uniform_int_distribution<int> side(-1, 1);
  std::uniform_int_distribution<int> kind(0, 3);
  ElementList list;
  for (int c = 0; c < contours; ++c) {
    double x = coord(rng);
    double y = coord(rng);
    int s = side(rng);
    for (int i = 0; i < elements_per_contour; ++i) {
      if (kind(rng) == 0) s = side(rng);
      ElementDelta d{step(rng), step(rng), 0, 0, 0};
      const int k = kind(rng);
      if (k == 1 || k == 2) {
        // The centre is set relative to the element's start, near the middle of the chord. The arc
        // need not be a true circle, because encoding and decoding only carry the numbers through.
        d.cx = d.dx / 2 + step(rng) / 10;
        d.cy = d.dy / 2 + 1.0;
        d.type = k == 1 ? 1.0 : -1.0;
      }
      list.AddElement(x, y, d, s, 1);
      // Each element starts where the one before it ended. The stream holds deltas alone, so a gap
      // inside a contour could not survive the round trip.
      x += d.dx;
      y += d.dy;
    }
    list.AddSeparator();
  }
  return list;
}

TEST(CutCodeRoundTrip, EncodeThenDecodeGivesTheElements) {
  // The fixed seed gives the same lists on every run, so a failing trial can be repeated by its
  // number.
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    ElementList list = RandomList(rng, 1 + trial % 4, 5 + 7 * trial);
    // Encoding may change the list it is given, so the comparison needs a copy made beforehand.
    const ElementList original = list;
    VykresSet set;
    ASSERT_TRUE(VykresSet::EncodeElements(set, list));
    if (trial == 19) {
      // The last trial has 4 contours of 5 + 7 * 19 = 138 elements. Even as lines alone these take
      // 552 * 18 = 9936 bytes, so the growing of the buffer is exercised.
      ASSERT_GT(set.Drawings.front().CodeLength, 2000u) << "the buffer grew";
    }
    // Decoded positions are sums of deltas counted from the heads, so the last digits may differ
    // from the original. The comparison therefore allows 1e-9 in one of its two tolerances.
    EXPECT_EQ(fixtures::FirstElementDifference(DecodeAll(set), original, 1e-9, 0.0), "");
  }
}

TEST(CutCodeRoundTrip, DecodeThenEncodeGivesTheBytes) {
  fixtures::Path hole = fixtures::CircleClockwise(50, 40, 10);
  hole.side = -1;
  fixtures::Path slot = fixtures::RectangleClockwise(10, 10, 20, 5);
  fixtures::Path outline = fixtures::LShape(0, 0, 120, 80, 30);
  outline.side = 1;
  fixtures::Path ring = fixtures::Circle(200, 40, 25);
  std::vector<fixtures::Path> contours = {hole, slot, outline, ring};
  for (int i = 0; i < 12; ++i) {
    // Offsets in steps of 0.25 and a height of 10.5 are exact in binary, so the moves between
    // contours come out without rounding and the streams can be compared byte for byte.
    fixtures::Path p = fixtures::Rectangle(300 + 20 * i, 0.25 * i, 10, 10.5);
    // The sides run through -1, 0 and 1 in turn, so a kerf code is needed at each change from one
    // rectangle to the next.
    p.side = i % 3 - 1;
    contours.push_back(p);
  }
  const Bytes stream = fixtures::StreamOfPaths(contours);
  const VykresSet set = fixtures::SetOfStreams({stream});
  ElementList list = DecodeAll(set);
  // The twelve rectangles alone give 12 * 5 = 60 elements with their separators, so more than 60
  // shows that the four shapes in front were decoded too.
  EXPECT_GT(list.Size(), 60);
  EXPECT_EQ(Encode(list), stream);

  SegmentContour segments;
  set.DecodeToSegments(set.Drawings.cbegin(), set.Drawings.cbegin(), segments, false);
  VykresSet again;
  ASSERT_TRUE(VykresSet::EncodeSegmentContour(again, segments));
  EXPECT_EQ(fixtures::StreamOf(again.Drawings.front()), stream);
}

// ---- Sequential reading ----

TEST(CutCodeReader, YieldsOneContinuousPathOverTwoDrawings) {
  const Bytes a = fixtures::StreamOfPaths(
      {fixtures::Rectangle(10, 20, 5, 5), fixtures::Rectangle(30, 20, 2, 2)});
  const Bytes b = fixtures::StreamOfPaths({fixtures::Rectangle(50, 20, 5, 5)});
  VykresSet set = fixtures::SetOfStreams({a, b});
  ElementDelta r;
  // Mode 1 only rewinds the reader. It uses up no record, so the first read after it returns the
  // positioning code 5. The last drawing is part of the range, as it is in the decoders.
  ASSERT_EQ(set.ReadElement(r, set.Begin(), std::prev(set.End()), 1), 0);
  std::vector<ElementDelta> records;
  while (set.ReadElement(r, set.Begin(), std::prev(set.End()), 3) == 0) records.push_back(r);
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[0].type, 5.0);
  EXPECT_EQ(records[1].type, 0.0);
  EXPECT_EQ(records[1].dx, 10.0);
  EXPECT_EQ(records[1].dy, 20.0);
  EXPECT_EQ(records[2].type, 6.0);

  // Sum the lines: the path ends where the second drawing's square ends, (50, 20).
  double x = 0, y = 0;
  int heads = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].type != 0.0) continue;
    // A line right after code 5 is a head move. The first drawing has two, one for each contour,
    // so the third belongs to the second drawing. Its stream holds the absolute point (50, 20),
    // but the reader returns it relative to the end of the first drawing, (30, 20).
    if (i > 0 && records[i - 1].type == 5.0 && ++heads == 3) {
      EXPECT_EQ(records[i].dx, 50.0 - 30.0)
          << "the second drawing's head from the end of the first";
      EXPECT_EQ(records[i].dy, 0.0);
    }
    x += records[i].dx;
    y += records[i].dy;
  }
  EXPECT_EQ(heads, 3);
  EXPECT_EQ(x, 50.0);
  EXPECT_EQ(y, 20.0);

  // Without a rewind the last drawing is read anew.
  ASSERT_EQ(set.ReadElement(r, set.Begin(), set.Begin(), 3), 0);
  EXPECT_EQ(r.type, 5.0);
}

TEST(CutCodeReader, SnapsUnlessRaw) {
  const Bytes a =
      StreamWriter{}.Head(0.30000000004, 0.123456789).Code(7).Line(0.1234567, 0).bytes();
  VykresSet set = fixtures::SetOfStreams({a});
  // Mode 0 rounds away noise in the far decimals, so 0.30000000004 is read as 0.3, and mode 3
  // returns the stored value. 0.123456789 stays as it is in both, because its digits are real
  // detail and not noise next to a short decimal.
  for (int mode : {0, 3}) {
    SCOPED_TRACE(mode);
    ElementDelta r;
    ASSERT_EQ(set.ReadElement(r, set.Begin(), set.Begin(), 1), 0);
    ASSERT_EQ(set.ReadElement(r, set.Begin(), set.Begin(), mode), 0);
    ASSERT_EQ(set.ReadElement(r, set.Begin(), set.Begin(), mode), 0);
    EXPECT_EQ(r.dx, mode == 3 ? 0.30000000004 : 0.3);
    EXPECT_EQ(r.dy, 0.123456789);
    // The three reads pass code 6, code 7 and the cut line, and r keeps the last of them. The next
    // call finds no record and returns -1.
    for (int skip = 0; skip < 3; ++skip) {
      ASSERT_EQ(set.ReadElement(r, set.Begin(), set.Begin(), mode), 0);
    }
    EXPECT_EQ(r.dx, 0.1234567);
    EXPECT_EQ(set.ReadElement(r, set.Begin(), set.Begin(), mode), -1);
  }
}

TEST(CutCodeReader, SkipsZeroLinesAfterTheHeadAndStopsAtAnEmptyDrawing) {
  const Bytes a = StreamWriter{}.Head(0, 0).Code(7).Line(0, 0).Line(1, 0).bytes();
  VykresSet set = fixtures::SetOfStreams({a, a});
  // The second drawing has neither buffer nor length. Reading must end there and not start over or
  // fail.
  set.Drawings.back().Code.Reset();
  set.Drawings.back().CodeLength = 0;
  ElementDelta r;
  (void)set.ReadElement(r, set.Begin(), std::prev(set.End()), 1);
  std::vector<double> types;
  std::vector<double> dxs;
  while (set.ReadElement(r, set.Begin(), std::prev(set.End()), 3) == 0) {
    types.push_back(r.type);
    dxs.push_back(r.dx);
  }
  // The head's line is returned even though it is zero, while the zero line after code 7 is passed
  // over. The only line left in the cut is the one with dx 1.
  EXPECT_EQ(types, (std::vector<double>{5, 0, 6, 7, 0}));
  EXPECT_EQ(dxs, (std::vector<double>{0, 0, 0, 0, 1}));
}

THREADED_TEST(CutCodeReader, StateBelongsToTheCallingThread) {
  const Bytes a = fixtures::StreamOfPaths({fixtures::Rectangle(1, 2, 3, 4)});
  VykresSet set = fixtures::SetOfStreams({a});
  VykresSet other = fixtures::SetOfStreams({a});
  ElementDelta r;
  (void)set.ReadElement(r, set.Begin(), set.Begin(), 1);
  (void)set.ReadElement(r, set.Begin(), set.Begin(), 3);
  // The other thread rewinds and reads a set of its own right to the end. If the position were
  // shared between threads, the next read here would not continue with the head's line, (1, 2),
  // which follows the code 5 already read.
  std::thread t([&] {
    ElementDelta q;
    (void)other.ReadElement(q, other.Begin(), other.Begin(), 1);
    while (other.ReadElement(q, other.Begin(), other.Begin(), 3) == 0) {
    }
  });
  t.join();
  ASSERT_EQ(set.ReadElement(r, set.Begin(), set.Begin(), 3), 0);
  EXPECT_EQ(r.dx, 1.0);
  EXPECT_EQ(r.dy, 2.0);
}

TEST(CutCodeReader, SharedReaderFindsKerfCodesAndReadsPointRecords) {
  VykresSet set = fixtures::SetOfStreams(
      {StreamWriter{}.Head(1, 1).Code(7).Line(1, 0).Code(8).bytes(),
       StreamWriter{}.Head(1, 1).Code(100).Real(7.30000000001).Real(8).Code(29).Code(7).bytes()});
  EXPECT_FALSE(set.HasKerfCodes(set.Begin()));
  EXPECT_TRUE(set.HasKerfCodes(std::next(set.Begin())));
  // The end iterator is accepted and gives false, so a caller need not test for it first.
  EXPECT_FALSE(set.HasKerfCodes(set.End()));

  ElementDelta r;
  auto second = std::next(set.Begin());
  (void)set.ReadElementShared(r, second, second, 1);
  std::vector<double> types;
  while (set.ReadElementShared(r, second, second, 0) == 0) {
    types.push_back(r.type);
    // Code 100 is followed by two bare doubles, which this reader returns as dx and dy of the same
    // record. It snaps them too, so 7.30000000001 becomes 7.3. Taking them for records would upset
    // everything read after them.
    if (r.type == 100) {
      EXPECT_EQ(r.dx, 7.3);
      EXPECT_EQ(r.dy, 8.0);
    }
  }
  EXPECT_EQ(types, (std::vector<double>{5, 0, 6, 100, 29, 7}));
}

// The walk gives the records the sequential reader gives after a rewind, for any span of the
// list, in every reading, and stops where its visitor says.
TEST(CutCodeReader, WalkGivesTheSequentialReadersRecords) {
  const Bytes a = fixtures::StreamOfPaths(
      {fixtures::Rectangle(10.04, 20, 5, 5), fixtures::Rectangle(30, 20.06, 2, 2)});
  const Bytes b = StreamWriter{}.Head(0, 0).Code(7).Line(0, 0).Line(1.25, 0).Code(8).bytes();
  const Bytes c = StreamWriter{}.Head(1, 1).Code(100).Real(7.30000000001).Real(8).Code(29).bytes();
  VykresSet set = fixtures::SetOfStreams({a, b, c, a});
  // Fields are compared exactly, because both ways of reading have to do the same arithmetic on
  // the same stored values.
  auto same = [](const ElementDelta& x, const ElementDelta& y) {
    return x.type == y.type && x.dx == y.dx && x.dy == y.dy && x.cx == y.cx && x.cy == y.cy;
  };
  const struct {
    VykresSet::RecordReading reading;
    int mode;
    bool shared;
  } readings[] = {{VykresSet::RecordReading::kRaw, 3, false},
                  {VykresSet::RecordReading::kSnapped, 0, false},
                  {VykresSet::RecordReading::kShared, 0, true}};
  for (const auto& reading : readings) {
    for (int first = 0; first < 4; ++first) {
      // last == 4 is the end of the list; a last before first reads to the end as well.
      for (int last = 0; last <= 4; ++last) {
        SCOPED_TRACE(testing::Message() << reading.mode << reading.shared << first << last);
        const auto f = std::next(set.Begin(), first);
        const auto l = std::next(set.Begin(), last);
        std::vector<ElementDelta> expected;
        ElementDelta r;
        if (reading.shared) {
          (void)set.ReadElementShared(r, f, l, 1);
          while (set.ReadElementShared(r, f, l, reading.mode) == 0) expected.push_back(r);
        } else {
          (void)set.ReadElement(r, f, l, 1);
          while (set.ReadElement(r, f, l, reading.mode) == 0) expected.push_back(r);
        }
        std::vector<ElementDelta> walked;
        EXPECT_TRUE(set.ForEachRecord(f, l, reading.reading, [&](const ElementDelta& d) {
          walked.push_back(d);
          return true;
        }));
        ASSERT_EQ(walked.size(), expected.size());
        for (std::size_t i = 0; i < walked.size(); ++i)
          EXPECT_TRUE(same(walked[i], expected[i])) << i;
        // The early stop is tested at the third record, so a span with fewer records cannot show
        // it.
        if (expected.size() < 3) continue;
        std::size_t seen = 0;
        // The visitor returns false on its third call. The walk must make no fourth call and must
        // return false, whereas a walk that reaches the end returns true.
        EXPECT_FALSE(set.ForEachRecord(f, l, reading.reading,
                                       [&seen](const ElementDelta&) { return ++seen < 3; }));
        EXPECT_EQ(seen, 3u);
      }
    }
  }
  // This visitor would stop at the first record, so a result of true shows that it was never
  // called for an empty span.
  EXPECT_TRUE(set.ForEachRecord(set.End(), set.End(), VykresSet::RecordReading::kRaw,
                                [](const ElementDelta&) { return false; }));
}

// ---- Rounding ----

TEST(CutCodeRounding, RoundCoordinateAndSnapping) {
  // Halves go away from zero, so 2.5 becomes 3 and -2.5 becomes -3. A count of -2 places still
  // gives whole numbers, -7.77 becoming -8 and not 0, and a value as large as 1e300 comes back
  // unchanged.
  const struct {
    double x;
    int n;
    double expected;
  } rounds[] = {{-0.25, 1, -0.3}, {0.25, 1, 0.3},         {2.5, 0, 3},       {-2.5, 0, -3},
                {0, 3, 0},        {1.23456, 12, 1.23456}, {1e300, 3, 1e300}, {-7.77, -2, -8}};
  for (const auto& c : rounds) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(RoundCoordinate(c.x, c.n), c.expected);
  }
  const struct {
    double v, expected;
  } snaps[] = {{0.30000000004, 0.3},
               {0.123456789, 0.123456789},
               {0.1234567, 0.1234567},
               {-12.29999999996, -12.3},
               {5.0, 5.0}};
  for (const auto& c : snaps) {
    SCOPED_TRACE(c.v);
    EXPECT_EQ(SnapCoordinate(c.v), c.expected);
  }
  // NaN is unequal to everything, itself included, so it needs its own check and cannot be a row
  // of the table.
  EXPECT_TRUE(std::isnan(RoundCoordinate(std::nan(""), 2)));
}

}  // namespace

namespace {

// Runs every walker over the drawing and returns the number of line and arc elements decoded.
int WalkEverything(VykresSet& set) {
  ElementList elements;
  set.DecodeToElements(set.Drawings.cbegin(), std::prev(set.Drawings.cend()), elements);
  SegmentContour segments;
  set.DecodeToSegments(set.Drawings.cbegin(), std::prev(set.Drawings.cend()), segments, true);
  for (int mode : {0, 3}) {
    ElementDelta r;
    (void)set.ReadElement(r, set.Begin(), std::prev(set.End()), 1);
    int guard = 0;
    // The guard ends the loop if a damaged stream keeps the reader from ever reporting the end.
    // The test then fails on the check below and does not hang.
    while (set.ReadElement(r, set.Begin(), std::prev(set.End()), mode) == 0 && ++guard < 10000) {
    }
    EXPECT_LT(guard, 10000);
  }
  for (auto it = set.Begin(); it != set.End(); ++it) (void)set.HasKerfCodes(it);
  set.ComputeBounds(set.Begin(), set.End(), 0, false);
  set.ComputeBounds(set.Begin(), set.End(), 1, true);
  set.UpdateDrawingBounds();
  for (Vykres& d : set.Drawings) {
    // Each record gets its own operands written back, which exercises the write path at every
    // position and leaves the values as they were.
    cutcode::Rewriter w(cutcode::StreamBytes(d));
    cutcode::Record rec;
    while (w.Next(rec)) (void)w.RewriteOperands(rec, rec.operand);
  }
  int geometry = 0;
  for (const Element& e : elements.Elements) geometry += IsSeparatorElementNode(e) ? 0 : 1;
  // Segments include separators, which the geometry count leaves out, hence the allowance of 4.
  // Point marks work the other way, as they are elements but not segments.
  EXPECT_LE(static_cast<int>(segments.Segments.size()), geometry + 4);
  return geometry;
}

TEST(CutCodeWalkers, NeverReadPastATruncatedStream) {
  fixtures::Path outline = fixtures::Rectangle(0, 0, 30, 20);
  outline.side = 1;
  const Bytes full = [&] {
    Bytes s = fixtures::StreamOfPaths({fixtures::CircleClockwise(10, 10, 3), outline});
    // The tail adds a point mark, a code 100 with no doubles of its own, and an arc. The element
    // decoder takes that 100 as a bare code, so the arc behind it still counts as geometry.
    const Bytes tail = StreamWriter{}.Code(7).Code(2).Code(100).Arc(1, 0, 0, 2, 0).Code(8).bytes();
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
  }();
  const Bytes second = fixtures::StreamOfPaths({fixtures::Rectangle(40, 0, 5, 5)});
  int previous = 0;
  // The cut runs from 0 to the full size, so the empty stream, every place inside a record and the
  // whole stream are all covered.
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    SCOPED_TRACE(cut);
    const Bytes prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    // The truncated drawing alone and followed by a good one; buffers hold exactly the bytes.
    VykresSet alone = fixtures::SetOfStreams({prefix});
    const int geometry = WalkEverything(alone);
    EXPECT_GE(geometry, previous) << "a longer prefix never loses geometry";
    previous = geometry;
    VykresSet pair = fixtures::SetOfStreams({prefix, second});
    // The rectangle in the second drawing adds its four lines wherever the first was cut, so a
    // truncated drawing must not stop the ones after it from being read.
    EXPECT_GE(WalkEverything(pair), geometry + 4);
  }
  EXPECT_EQ(previous, 8) << "the circle's two arcs, four lines, the point mark and the last arc";
}

TEST(CutCodeWalkers, LengthBeyondTheBufferIsNotRead) {
  const Bytes stream = fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 3, 3)});
  VykresSet set = fixtures::SetOfStreams({stream});
  // The stated length is far larger than the buffer. The view of the stream must be limited to the
  // bytes that are really there, and the walkers then find the rectangle's 4 lines as usual.
  set.Drawings.front().CodeLength = 100000;
  EXPECT_EQ(cutcode::StreamBytes(set.Drawings.front()).size(), stream.size());
  EXPECT_EQ(WalkEverything(set), 4);
}

}  // namespace
