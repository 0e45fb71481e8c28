/*
 * Checks how LoadFile turns the bytes of a drawing-set file into a VykresSet, and what it reports
 * when drawings cannot be taken. Most tests build a sound file with the fixtures, patch header
 * fields or the length at computed offsets, write the result to a temporary directory and load it
 * again. The layout they rely on is a set header followed by drawings back to back, each a local
 * header and then its stream, so one wrong span shifts every later drawing. Tests of the reported
 * text install a report sink that collects lines in a local vector and take it out again after
 * loading.
 */
#include "files/drawing_set_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>

#include "contour/element_list.h"
#include "contour/vykres_set.h"
#include "fixtures/contour_builder.h"
#include "fixtures/drawing_set_builder.h"
#include "platform/message_box.h"

namespace {

using fixtures::DrawingLayout;
using fixtures::SetLayout;

// Two drawings that differ in what the tests look at: A has a piece count of 3 and one contour, B
// has two contours. B lists its small circle first, so its expected start point is (40, 50), which
// is 50 - 10 on x, and not a point of the circle of radius 40.
SetLayout TwoParts() {
  SetLayout set;
  set.name = "PARTS";
  DrawingLayout a;
  a.name = "A";
  a.kusu = 3;
  a.contours = {fixtures::Rectangle(10, 20, 100, 50)};
  DrawingLayout b;
  b.name = "B";
  b.contours = {fixtures::CircleClockwise(50, 50, 10), fixtures::Circle(50, 50, 40)};
  set.drawings = {a, b};
  return set;
}

// TwoParts and a square "C" after them.
SetLayout ThreeParts() {
  SetLayout set = TwoParts();
  DrawingLayout c;
  c.name = "C";
  c.contours = {fixtures::Rectangle(0, 0, 30, 30)};
  set.drawings.push_back(c);
  return set;
}

// Overwrites four bytes in place in the machine's byte order. The vector does not grow, so at + 4
// must lie within it; edits that also change the length have to keep to that.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  std::memcpy(bytes.data() + at, &v, 4);
}

void PutU16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t v) {
  std::memcpy(bytes.data() + at, &v, 2);
}

// Copies through memcpy because the field may lie at any alignment in the byte vector.
std::uint16_t GetU16(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  std::uint16_t v = 0;
  std::memcpy(&v, bytes.data() + at, 2);
  return v;
}

// Where the set header holds its count of drawings.
constexpr std::size_t kVykresuAt = 124;

TEST(LoadFile, ReadsDrawingsAndReferencePoint) {
  fixtures::TempDir dir;
  ASSERT_TRUE(fixtures::WriteSetFile(dir.Path("p"), TwoParts()));
  VykresSet set;
  ASSERT_TRUE(LoadFile(set, dir.Path("p")));
  ASSERT_EQ(set.Count(), 2u);
  EXPECT_STREQ(set.Header.Jmeno, "PARTS");
  EXPECT_EQ(set.Wx, 10);
  EXPECT_EQ(set.Wy, 20);
  EXPECT_EQ(set.Drawings.front().Header.Kusu, 3);
  EXPECT_EQ(set.Drawings.back().StX, 40);
  EXPECT_EQ(set.Drawings.back().StY, 50);
}

// Each case edits the bytes of a good two-drawing file and says what must be read.
TEST(LoadFile, EdgeCases) {
  const std::vector<std::uint8_t> good = fixtures::EntryBytes(TwoParts());
  // Offsets of the two local headers: the first follows the set header directly, the second comes
  // after the first local header and its stream. The cases patch fields relative to these, so they
  // hold if the fixture's contours change size.
  const std::size_t first_local = kGlobalHeaderBytes;
  const std::uint32_t first_blob =
      static_cast<std::uint32_t>(fixtures::StreamOfPaths(TwoParts().drawings[0].contours).size());
  const std::size_t second_local = first_local + kLocalHeaderBytes + first_blob;

  // One edit of the good bytes, whether LoadFile must return true, and how many drawings must
  // remain. A true result with fewer drawings is normal: damage behind a whole set header ends the
  // reading but does not fail the load.
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> edit;
    bool loads;
    std::size_t drawings;
  };
  const std::vector<Case> cases = {
      {"whole file", [](auto&) {}, true, 2},
      {"header only with count 3",
       [](auto& b) {
         // The set header is whole but nothing follows it, so the load succeeds with 0 drawings
         // although 3 are counted.
         b.resize(kGlobalHeaderBytes);
         b[124] = 3;
       },
       true, 0},
      {"100 bytes", [](auto& b) { b.resize(100); }, false, 0},
      {"empty file", [](auto& b) { b.clear(); }, false, 0},
      {"count 0 with drawings behind",
       [](auto& b) {
         // Both bytes of the 16-bit count are cleared; the drawings still in the file must then be
         // ignored.
         b[124] = 0;
         b[125] = 0;
       },
       true, 0},
      {"19-byte blob stops reading",
       [&](auto& b) {
         // Offsets 100 and 104 of a local header hold Start and Konc, and the stream length is
         // Konc - Start - 115. Here 134 - 0 - 115 = 19, one byte too short, so only the first
         // drawing is kept.
         PutU32(b, second_local + 100, 0);
         PutU32(b, second_local + 104, 134);
       },
       true, 1},
      {"20-byte blob, the shortest stream, is read",
       [&](auto& b) {
         // 135 - 0 - 115 = 20, the smallest length accepted. Start is 0 here and not the drawing's
         // place in the file, so only the difference of the two fields counts.
         PutU32(b, second_local + 100, 0);
         PutU32(b, second_local + 104, 135);
       },
       true, 2},
      {"blob too long for the limit stops reading",
       [&](auto& b) {
         // 100,000,116 - 115 gives a stream of 100,000,001 bytes, which must be refused.
         PutU32(b, second_local + 100, 0);
         PutU32(b, second_local + 104, 100'000'116);
       },
       true, 1},
      {"Start above Konc wraps and stops reading",
       [&](auto& b) {
         // In unsigned 32-bit arithmetic 10 - 500 becomes 4,294,966,806, so the reader must not
         // take the difference for a usable length.
         PutU32(b, second_local + 100, 500);
         PutU32(b, second_local + 104, 10);
       },
       true, 1},
      {"truncated second blob is dropped", [](auto& b) { b.resize(b.size() - 5); }, true, 1},
      {"truncated second header", [&](auto& b) { b.resize(second_local + 50); }, true, 1},
      {"magic and start do not matter",
       [](auto& b) {
         // Overwrites the first four bytes and the start offset of the set header; both drawings
         // must still be found.
         std::memcpy(b.data(), "ABCD", 4);
         PutU32(b, 104, 5000);
       },
       true, 2},
  };
  fixtures::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits a fresh copy, so no edit carries over into the next case.
    std::vector<std::uint8_t> bytes = good;
    c.edit(bytes);
    ASSERT_TRUE(fixtures::WriteBytes(dir.Path("f"), bytes));
    VykresSet set;
    set.AddDrawing(Vykres());  // whatever was there is replaced
    EXPECT_EQ(LoadFile(set, dir.Path("f")), c.loads);
    EXPECT_EQ(set.Count(), c.drawings);
    // After a successful load the count in the header must agree with the drawings held, not with
    // the file: the case that counts 3 with nothing behind it ends with Vykresu 0.
    if (c.loads) {
      EXPECT_EQ(std::size_t{set.Header.Vykresu}, c.drawings);
    }
  }
}

// A file that loses drawings says which, of which file, and why; a whole file says nothing.
TEST(LoadFile, SaysWhichDrawingsAreNotReadAndWhy) {
  const SetLayout three = ThreeParts();
  const std::vector<std::uint8_t> good = fixtures::EntryBytes(three);
  // Byte offsets of the three local headers, each found by adding the header and stream length of
  // the drawing before it. The expected messages quote these positions.
  std::size_t local[3] = {kGlobalHeaderBytes, 0, 0};
  for (std::size_t n = 1; n < 3; ++n) {
    local[n] = local[n - 1] + kLocalHeaderBytes +
               fixtures::StreamOfPaths(three.drawings[n - 1].contours).size();
  }
  // Reads a 32-bit field of drawing n (counted from 0) out of the unedited bytes, so an edit can
  // be stated relative to the sound value.
  auto field = [&](std::size_t n, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, good.data() + local[n] + at, 4);
    return v;
  };
  // Stream length of the third drawing, from Konc - Start - 115. The truncation case cuts 5 bytes
  // off the end of the file and expects the message to give this length as needed and 5 less as
  // left.
  const std::uint32_t third_stream = field(2, 104) - field(2, 100) - 115;
  const std::string third_from = std::to_string(local[2] + kLocalHeaderBytes);

  // The words are fragments looked for separately, so a case fixes the facts a message must give
  // without fixing its whole wording.
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> edit;
    std::size_t drawings;
    std::vector<std::string> words;  // what the line must hold; none: no line
  };
  const std::vector<Case> cases = {
      {"whole file", [](auto&) {}, 3, {}},
      {"end offset below start",
       [&](auto& b) {
         // The difference would be -1000. Reading stops at drawing 2, and since the place of
         // drawing 3 follows from that span, drawing 3 is lost as well.
         PutU32(b, local[1] + 100, 5000);
         PutU32(b, local[1] + 104, 4000);
       },
       1,
       {"lists 3 drawings", "but 1 was read",
        "header of drawing 2 at byte " + std::to_string(local[1]), "lies below its start",
        "drawings 2 to 3 are not read"}},
      {"span 40 bytes short",
       [&](auto& b) { PutU32(b, local[0] + 104, field(0, 104) - 40); },
       1,
       {"but 1 was read", "header of drawing 2", "is damaged", "span of drawing 1",
        "drawings 2 to 3 are not read"}},
      {"span too short for a stream",
       [&](auto& b) { PutU32(b, local[2] + 104, field(2, 100) + 134); },
       2,
       {"but 2 were read", "span of 134 bytes", "drawing 3 is not read"}},
      {"file ends inside a stream",
       [](auto& b) { b.resize(b.size() - 5); },
       2,
       {"the file ends inside the stream of drawing 3 \"C\"",
        "needs " + std::to_string(third_stream) + " bytes from byte " + third_from + ", " +
            std::to_string(third_stream - 5) + " are left"}},
      {"last drawing ends 50 MB past the file",
       [&](auto& b) { PutU32(b, local[2] + 104, field(2, 104) + 50'000'000); },
       2,
       {"the file ends inside the stream of drawing 3", "drawing 3 is not read"}},
      {"file ends where a drawing should begin",
       [&](auto& b) { b.resize(local[2]); },
       2,
       {"the file ends at byte " + std::to_string(local[2]), "where drawing 3 should begin"}},
      {"file ends inside a drawing header",
       [&](auto& b) { b.resize(local[1] + 50); },
       1,
       {"the file ends at byte " + std::to_string(local[1] + 50), "inside the header of drawing 2",
        "drawings 2 to 3 are not read"}},
      // The 16-bit count of drawings written too small, or wrapped round past 65,535.
      {"header counts 2 of 3",
       [](auto& b) { PutU16(b, kVykresuAt, 2); },
       2,
       {"lists 2 drawings in its header",
        "holds " + std::to_string(good.size() - local[2]) + " more bytes after them",
        "(1 more drawing)", "not read"}},
      {"header counts 1 of 3",
       [](auto& b) { PutU16(b, kVykresuAt, 1); },
       1,
       {"lists 1 drawing in its header", "more bytes after it (2 more drawings)"}},
      {"bytes past the count that are no drawing",
       [&](auto& b) {
         // The count hides drawing 3, and its Konc of 0 lies below its Start. The bytes left over
         // cannot be counted as drawings, so the message gives their number but no "(1 more
         // drawing)".
         PutU16(b, kVykresuAt, 2);
         PutU32(b, local[2] + 104, 0);
       },
       2,
       {"lists 2 drawings in its header",
        "holds " + std::to_string(good.size() - local[2]) + " more bytes after them: they"}},
      {"a next entry of a chain behind the entry",
       [&](auto& b) {
         // The second entry is built with offsets that begin at the current end of the bytes, as
         // in a file that chains entries. Such bytes behind the counted drawings belong to the
         // next entry and must not be reported as lost.
         const std::vector<std::uint8_t> next =
             fixtures::EntryBytes(three, static_cast<std::uint32_t>(b.size()));
         b.insert(b.end(), next.begin(), next.end());
       },
       3,
       {}},
  };
  fixtures::TempDir dir;
  std::vector<std::string> lines;
  platform::SetReportSink([&lines](const std::string& line) { lines.push_back(line); });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::uint8_t> bytes = good;
    k.edit(bytes);
    const std::string path = dir.Path("parts.dat");
    ASSERT_TRUE(fixtures::WriteBytes(path, bytes));
    lines.clear();
    VykresSet set;
    ASSERT_TRUE(LoadFile(set, path));
    EXPECT_EQ(set.Count(), k.drawings);
    // A case without words demands silence, so a sound file must not produce even a harmless line.
    if (k.words.empty()) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    // One line per load, even when several drawings are lost; the range "drawings 2 to 3" covers
    // them together.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"" + path + "\""), std::string::npos) << lines[0];
    for (const std::string& w : k.words) EXPECT_NE(lines[0].find(w), std::string::npos) << lines[0];
  }
  platform::SetReportSink({});
}

// Read on past the count, every drawing the file holds is taken whatever the header counts, and
// what stops the reading is handed to the caller in words (the reader says nothing itself): bytes
// past the count that are no whole drawing, or more drawings than the caller takes.
TEST(LoadFile, PastTheCountEveryDrawingIsReadOrTheLossTold) {
  const SetLayout three = ThreeParts();
  const std::vector<std::uint8_t> good = fixtures::EntryBytes(three);
  // Offset of the third local header, worked back from the end of the file. It is also the Start
  // stored there, which is why the expected text below gives the same number as start offset.
  const std::size_t third =
      good.size() - kLocalHeaderBytes - fixtures::StreamOfPaths(three.drawings[2].contours).size();
  // Reaching the caller's limit is told through too_many alone: that case expects an empty why and
  // lost false, so a caller has to look at both.
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> edit;
    std::size_t most;
    std::size_t drawings;
    std::string why;  // the loss told; empty: none
    bool too_many;
  };
  const std::size_t all = std::numeric_limits<std::size_t>::max();
  const std::vector<Case> cases = {
      {"count as held", [](auto&) {}, all, 3, "", false},
      {"count 1 of 3", [](auto& b) { PutU16(b, kVykresuAt, 1); }, all, 3, "", false},
      {"count 0 of 3", [](auto& b) { PutU16(b, kVykresuAt, 0); }, all, 3, "", false},
      {"past the count, a span that is no drawing's",
       [&](auto& b) {
         // Drawing 2 lies past the count of 1 and is still taken; drawing 3 has a Konc of 0 and
         // ends the reading, which leaves 2.
         PutU16(b, kVykresuAt, 1);
         PutU32(b, third + 104, 0);
       },
       all, 2,
       "the header of drawing 3 at byte " + std::to_string(third) +
           " is damaged (its end offset (0) lies below its start offset (" + std::to_string(third) +
           ")), or the span of drawing 2 before it does not lead to it " +
           "(past the 1 drawing its header counts)",
       false},
      {"bytes behind the last drawing", [](auto& b) { b.insert(b.end(), 10, 0); }, all, 3,
       "the file ends at byte " + std::to_string(good.size() + 10) +
           ", inside the header of drawing 4 that begins at byte " + std::to_string(good.size()) +
           " (past the 3 drawings its header counts)",
       false},
      {"more than the caller takes", [](auto& b) { PutU16(b, kVykresuAt, 1); }, 2, 2, "", true},
  };
  fixtures::TempDir dir;
  std::vector<std::string> lines;
  platform::SetReportSink([&lines](const std::string& line) { lines.push_back(line); });
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::uint8_t> bytes = good;
    k.edit(bytes);
    const std::string path = dir.Path("occupied.dat");
    ASSERT_TRUE(fixtures::WriteBytes(path, bytes));
    lines.clear();
    VykresSet set;
    LoadLoss loss;
    LoadOptions options;
    // With past_count set, the header's count no longer ends the reading; most_drawings sets the
    // upper bound instead.
    options.past_count = true;
    options.most_drawings = k.most;
    ASSERT_TRUE(LoadFile(set, path, {}, &loss, options));
    // Checked before the second load below, which runs without these options and may report
    // through the same sink. The clear at the top of the loop discards such lines.
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(set.Count(), k.drawings);
    EXPECT_EQ(loss.whole, k.drawings);
    EXPECT_EQ(loss.lost, !k.why.empty());
    EXPECT_EQ(loss.why, k.why);
    EXPECT_EQ(loss.too_many, k.too_many);
    // Without the option the same file is read as the header counts, as sheets and parts are.
    VykresSet counted;
    ASSERT_TRUE(LoadFile(counted, path));
    EXPECT_EQ(counted.Count(), std::min<std::size_t>(GetU16(bytes, kVykresuAt), 3));
  }
  platform::SetReportSink({});
}

// A stream that begins with its cut, without the head move to its start: bytes 4 to 19 hold
// the first side, and moving the drawing would write over it. It is read as starting at the
// origin, with a head move put in front, and moving it keeps every side.
TEST(LoadFile, AStreamWithoutItsHeadMoveKeepsEverySide) {
  SetLayout set_layout = TwoParts();
  DrawingLayout headless;
  headless.name = "HEADLESS";
  headless.raw_stream = fixtures::HeadlessRectangleStream(100, 60);
  // Placed between A and B, so the message must call it drawing 2, and the drawings on both sides
  // show that the inserted head does not disturb their reading.
  set_layout.drawings.insert(set_layout.drawings.begin() + 1, headless);
  fixtures::TempDir dir;
  const std::string path = dir.Path("parts.dat");
  ASSERT_TRUE(fixtures::WriteSetFile(path, set_layout));
  std::vector<std::string> lines;
  platform::SetReportSink([&lines](const std::string& line) { lines.push_back(line); });
  VykresSet set;
  const bool loaded = LoadFile(set, path);
  // The sink refers to the local lines, so it is taken out before the ASSERTs below, which can
  // leave the function early.
  platform::SetReportSink({});
  ASSERT_TRUE(loaded);
  ASSERT_EQ(set.Count(), 3u);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("drawing 2 \"HEADLESS\" of the drawing-set file \"" + path + "\""),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find("is read as starting at the origin"), std::string::npos) << lines[0];
  const auto it = std::next(set.Begin());
  const std::vector<std::uint8_t> stored = fixtures::StreamOf(*it);
  // The head move put in front takes 22 bytes; the stored stream must follow it unchanged.
  ASSERT_EQ(stored.size(), 22u + headless.raw_stream.size());
  EXPECT_TRUE(
      std::equal(headless.raw_stream.begin(), headless.raw_stream.end(), stored.begin() + 22));
  // Konc has to grow with the stream, or the length worked out from the header would cut off the
  // last 22 bytes.
  EXPECT_EQ(it->Header.Konc - it->Header.Start - 115u, stored.size());
  EXPECT_EQ(it->StX, 0.0);
  EXPECT_EQ(it->StY, 0.0);
  // The drawings with a head keep their streams as stored.
  EXPECT_EQ(fixtures::StreamOf(set.Drawings.front()),
            fixtures::StreamOfPaths(set_layout.drawings[0].contours));

  // Moving the drawing from the origin to (10, 20) is the step that writes into the head. All four
  // sides must come back shifted by that amount with their lengths unchanged.
  set.SetStartPoint(it, 10, 20);
  ElementList list;
  set.DecodeToElements(it, it, list);
  std::vector<std::array<double, 4>> sides;
  for (const Element& e : list.Elements) {
    // Separators are not sides of the contour and would upset the comparison with the four
    // expected ones.
    if (!e.IsSeparator()) sides.push_back({e.x, e.y, e.d.dx, e.d.dy});
  }
  const std::vector<std::array<double, 4>> square = {
      {10, 20, 100, 0}, {110, 20, 0, 60}, {110, 80, -100, 0}, {10, 80, 0, -60}};
  EXPECT_EQ(sides, square);
}

// Text fields of 24 bytes filled to the end must come back as 23 characters, as the last place is
// kept for the terminator. A SecondCount of 1,000,000 is kept, while 1,000,001 is read as 0.
TEST(LoadFile, TextFieldsAndSecondCount) {
  std::vector<std::uint8_t> bytes = fixtures::EntryBytes(TwoParts());
  const std::size_t local = kGlobalHeaderBytes;
  std::memset(bytes.data() + local, 'N', 24);  // no NUL inside the name
  std::memset(bytes.data() + 4, 'S', 24);
  PutU32(bytes, local + 96, 1'000'001);
  const std::size_t second_local =
      local + kLocalHeaderBytes + fixtures::StreamOfPaths(TwoParts().drawings[0].contours).size();
  PutU32(bytes, second_local + 96, 1'000'000);
  fixtures::TempDir dir;
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("f"), bytes));
  VykresSet set;
  ASSERT_TRUE(LoadFile(set, dir.Path("f")));
  ASSERT_EQ(set.Count(), 2u);
  EXPECT_EQ(set.GetJmeno(set.Begin()), std::string(23, 'N'));
  EXPECT_EQ(std::string(set.Header.Jmeno), std::string(23, 'S'));
  EXPECT_EQ(set.Drawings.front().Header.SecondCount, 0);
  EXPECT_EQ(set.Drawings.back().Header.SecondCount, 1'000'000);
}

// A file that cannot be opened gives false and leaves the set empty.
TEST(LoadFile, MissingFile) {
  VykresSet set;
  EXPECT_FALSE(LoadFile(set, "/nonexistent/file"));
  EXPECT_EQ(set.Count(), 0u);
}

// The fixed seed makes all 200 rounds repeatable, so a failing round comes back on the next run.
// The result of LoadFile is ignored because random damage may or may not leave a readable set
// header.
TEST(LoadFile, GarbageNeverCrashes) {
  fixtures::TempDir dir;
  std::mt19937 random(7);
  const std::vector<std::uint8_t> good = fixtures::EntryBytes(TwoParts());
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> bytes = good;
    // Lengths run from 0 to good.size() + 49. A longer file is padded with zeros, too few to hold
    // a third local header behind two whole drawings.
    bytes.resize(random() % (good.size() + 50));
    // The check for empty bytes also keeps the modulo below from dividing by zero.
    for (int flips = 0; flips < 8 && !bytes.empty(); ++flips) {
      bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
    }
    ASSERT_TRUE(fixtures::WriteBytes(dir.Path("g"), bytes));
    VykresSet set;
    (void)LoadFile(set, dir.Path("g"));
    EXPECT_LE(set.Count(), 2u);
  }
}

}  // namespace
