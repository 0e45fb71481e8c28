/*
 * Checks how a VykresSet keeps its drawings, header and reference point in step while drawings are
 * added, erased, merged, sorted and copied, along with the helpers for headers, rounding, file
 * deletion and unique names. DrawingAt builds each drawing with a real element stream, so its
 * start point can serve as a mark that shows which drawing ended up where. Most tests fill a set,
 * run one operation and compare names, counts or start points in list order. The copy tests look
 * below that, at buffers and raw header bytes. Drawings are reached through iterators of the set,
 * and an operation that reorders or erases calls for a new Begin().
 */
#include "contour/vykres_set.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/drawing_set_builder.h"
#include "platform/clock.h"

namespace {

Vykres DrawingAt(double x, double y, const char* name = "A", std::int32_t kusu = 1) {
  Vykres d;
  const auto bytes = fixtures::StreamOfPaths({fixtures::Rectangle(x, y, 10, 5)});
  // An ASSERT would not compile here, because it returns without a value and this function returns
  // a Vykres; a failure is recorded and the drawing is returned anyway.
  EXPECT_TRUE(d.SetCode(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  SetTextField(d.Header.Jmeno, name);
  d.Header.Kusu = kusu;
  return d;
}

TEST(VykresSet, ConstructionDefaults) {
  VykresSet set;
  EXPECT_EQ(std::memcmp(set.Header.Magic, "****", 4), 0);
  // The header counts one drawing even while the set is empty. The first added drawing does not
  // raise the count to 2; only the second does.
  EXPECT_EQ(set.Header.Vykresu, 1);
  EXPECT_EQ(set.Header.RecomputeAreas, 1);
  EXPECT_EQ(set.Count(), 0u);
}

// The reference point comes from the first drawing. A second one leaves it alone, and erasing the
// first passes it to the drawing that is now in front, here from 3 to 7. With the extra argument
// true, erasing keeps the reference point and the box value; without it, erasing the last drawing
// sets both to 0. The drawing count in the header follows in both cases.
TEST(VykresSet, AddAndEraseKeepReferencePoint) {
  VykresSet set;
  set.AddDrawing(DrawingAt(3, 4));
  EXPECT_EQ(set.Wx, 3);
  EXPECT_EQ(set.Wy, 4);
  set.AddDrawing(DrawingAt(7, 8));
  EXPECT_EQ(set.Wx, 3);
  EXPECT_EQ(set.Header.Vykresu, 2);
  set.EraseDrawing(set.Begin());
  EXPECT_EQ(set.Wx, 7);
  EXPECT_EQ(set.Header.Vykresu, 1);
  set.xxhv = 5;
  set.EraseDrawing(set.Begin(), true);
  EXPECT_EQ(set.Wx, 7);
  EXPECT_EQ(set.xxhv, 5);
  EXPECT_EQ(set.Header.Vykresu, 0);

  set.AddDrawing(DrawingAt(1, 1));
  set.xxhv = 9;
  set.EraseDrawing(set.Begin());
  EXPECT_EQ(set.Wx, 0);
  EXPECT_EQ(set.xxhv, 0);
  EXPECT_EQ(set.Header.Vykresu, 0);
}

TEST(VykresSet, AddKusuClampsAtZeroAndAtTheLargestCount) {
  constexpr int kMax = std::numeric_limits<std::int32_t>::max();
  // The sum kMax - 1 + 5 does not fit into 32 bits, so the limit has to be applied without letting
  // the addition overflow.
  const struct {
    int start, delta, expected;
  } cases[] = {{3, -5, 0}, {3, -3, 0}, {3, -2, 1}, {3, 2, 5}, {kMax - 1, 5, kMax}, {kMax, 1, kMax}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delta);
    VykresSet set;
    set.AddDrawing(DrawingAt(0, 0, "A", c.start));
    set.AddKusu(set.Begin(), c.delta);
    EXPECT_EQ(set.GetKusu(set.Begin()), c.expected);
  }
}

TEST(VykresSet, MergeSameNamesSumsCounts) {
  VykresSet set;
  Vykres a = DrawingAt(0, 0, "A", 2);
  a.Header.Rez = 10;
  a.Header.Propal = 1;
  a.Header.HruVaha = 5;
  a.Header.CisVaha = 4;
  set.AddDrawing(a);
  set.AddDrawing(DrawingAt(0, 0, "B", 7));
  a.Header.Kusu = 3;
  set.AddDrawing(a);
  // The two drawings named A are not neighbours, yet they become one, which stays in the place of
  // the first. The other figures are plain sums per drawing and are not multiplied by the counts:
  // 10 + 10 gives 20 although the counts are 2 and 3.
  set.MergeSameNames();
  ASSERT_EQ(set.Count(), 2u);
  const Vykres& merged = set.Drawings.front();
  EXPECT_EQ(merged.Header.Kusu, 5);
  EXPECT_EQ(merged.Header.Rez, 20);
  EXPECT_EQ(merged.Header.Propal, 2);
  EXPECT_EQ(merged.Header.HruVaha, 10);
  EXPECT_EQ(merged.Header.CisVaha, 8);
}

TEST(VykresSet, MergeSameNamesHoldsHugeCountsInTheField) {
  const struct {
    // Unlike AddKusu, merging does not stop at 0: negative counts are added as they are, so 7 and
    // -3 give 4, and the sum is held only at the two ends of the 32-bit range.
    std::int32_t a, b, expected;
  } cases[] = {{INT32_MAX - 1, 5, INT32_MAX}, {INT32_MIN + 1, -5, INT32_MIN}, {7, -3, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a);
    VykresSet set;
    set.AddDrawing(DrawingAt(0, 0, "A", c.a));
    set.AddDrawing(DrawingAt(0, 0, "A", c.b));
    set.MergeSameNames();
    ASSERT_EQ(set.Count(), 1u);
    EXPECT_EQ(set.Drawings.front().Header.Kusu, c.expected);
  }
}

// Names are texts: the bytes after a name's end do not order two drawings of one name, and a
// shorter name sorts below a longer one that starts with it.
TEST(VykresSet, SortByNameDescendingComparesTheTexts) {
  VykresSet set;
  Vykres first = DrawingAt(0, 0, "AB", 1);
  // The text ends at index 2, so index 5 lies behind it. If the whole field were compared, 'z'
  // would put the second drawing before the first; as equal texts they must keep the order in
  // which they were added.
  first.Header.Jmeno[5] = 'a';
  Vykres second = DrawingAt(0, 0, "AB", 2);
  second.Header.Jmeno[5] = 'z';
  set.AddDrawing(first);
  set.AddDrawing(second);
  set.AddDrawing(DrawingAt(0, 0, "ABC", 3));
  set.AddDrawing(DrawingAt(0, 0, "\xe9", 4));
  set.SortByNameDescending();
  std::vector<std::int32_t> order;
  for (const Vykres& d : set.Drawings) order.push_back(d.Header.Kusu);
  EXPECT_EQ(order, (std::vector<std::int32_t>{4, 3, 1, 2}));
}

TEST(VykresSet, CopiesAreDeepAndSelfAssignmentIsNoOp) {
  VykresSet set;
  set.AddDrawing(DrawingAt(3, 4));
  VykresSet copy;
  copy.Assign(set);
  // The start point is stored in the stream, so changing it in the copy shows whether the two sets
  // share a buffer.
  copy.SetStartPoint(copy.Begin(), 100, 200);
  double x = 0, y = 0;
  ASSERT_TRUE(set.GetStartPoint(set.Begin(), x, y));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  EXPECT_NE(copy.Drawings.front().CodeBytes(), set.Drawings.front().CodeBytes());

  // An assignment that emptied its target before copying would lose the drawing here, as source
  // and target are the same set.
  set.Assign(set);
  ASSERT_EQ(set.Count(), 1u);
  Vykres& d = set.Drawings.front();
  // The bytes are copied, not just pointed to, because the assignment below may replace or change
  // the buffer.
  const std::vector<std::uint8_t> before(d.CodeBytes(), d.CodeBytes() + d.CodeLength);
  const LocalHeader header = d.Header;
  d = static_cast<const Vykres&>(d);  // the cast keeps the self-assignment past the compilers
  ASSERT_EQ(d.CodeLength, before.size());
  EXPECT_EQ(std::vector<std::uint8_t>(d.CodeBytes(), d.CodeBytes() + d.CodeLength), before);
  EXPECT_EQ(std::memcmp(&d.Header, &header, sizeof header), 0);
  ASSERT_TRUE(set.GetStartPoint(set.Begin(), x, y));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
}

std::vector<std::string> Names(const VykresSet& set) {
  std::vector<std::string> names;
  for (const Vykres& d : set.Drawings) names.push_back(FieldText(d.Header.Jmeno));
  return names;
}

TEST(VykresSet, SortByKusuIsUnsignedAndStableThenMerges) {
  VykresSet set;
  const struct {
    const char* name;
    std::int32_t kusu;
  } drawings[] = {{"A", 5}, {"D", 2}, {"C", -1}, {"A", 1}, {"B", 2}};
  double x = 0;
  // Each start x is the drawing's place in the order of adding, which later tells the two drawings
  // named A apart.
  for (const auto& d : drawings) set.AddDrawing(DrawingAt(x++, 0, d.name, d.kusu));
  // Sorting comes before merging, so the A with 1 piece is the first of its name and the one that
  // survives. Its count grows to 6, but it keeps its place in front, as nothing is sorted again
  // after the merge.
  set.SortByKusuAndMerge();
  // A negative count is a huge one unsigned and sorts last; D stays before B; the two A merge
  // into the first, the one with 1 piece.
  EXPECT_EQ(Names(set), (std::vector<std::string>{"A", "D", "B", "C"}));
  std::vector<std::int32_t> counts;
  for (const Vykres& d : set.Drawings) counts.push_back(d.Header.Kusu);
  EXPECT_EQ(counts, (std::vector<std::int32_t>{6, 2, 2, -1}));
  double sx = 0, sy = 0;
  ASSERT_TRUE(set.GetStartPoint(set.Begin(), sx, sy));
  EXPECT_EQ(sx, 3);  // the A of one piece, third in the file
  EXPECT_EQ(set.Header.Vykresu, 4);
}

TEST(VykresSet, SortByNameDescendingComparesUnsignedBytes) {
  VykresSet set;
  // Where char is signed, the byte E9 is negative and would sort below the letters; compared as
  // unsigned it is the largest and comes first. The two drawings named B check that equal names
  // keep their order.
  const char* names[] = {"B", "a", "AB", "\xE9T", "Z", "B"};
  double x = 0;
  for (const char* name : names) set.AddDrawing(DrawingAt(x++, 0, name));
  set.SortByNameDescending();
  EXPECT_EQ(Names(set), (std::vector<std::string>{"\xE9T", "a", "Z", "B", "B", "AB"}));
  // Each drawing's stream moves with its name.
  const double expected_x[] = {3, 1, 4, 0, 5, 2};
  std::size_t i = 0;
  for (auto it = set.Begin(); it != set.End(); ++it, ++i) {
    double sx = 0, sy = 0;
    ASSERT_TRUE(set.GetStartPoint(it, sx, sy));
    EXPECT_EQ(sx, expected_x[i]) << i;
  }
}

TEST(Headers, DefaultDateFillsAMissingDateAndCount) {
  const platform::Date today = platform::UtcDate();
  LocalHeader local = ZeroLocalHeader();
  GlobalHeader global;
  GlobalHeader::Init(global);
  // One missing part is enough to replace the whole date: the given parts of a half-filled date
  // are not mixed with today's.
  const struct {
    std::int8_t day, month;
    std::uint16_t year;
  } incomplete[] = {{0, 3, 1999}, {17, 0, 1999}, {17, 3, 0}};
  for (const auto& date : incomplete) {
    SCOPED_TRACE(int{date.day} * 100 + date.month);
    local.Den = global.Den = date.day;
    local.Mesic = global.Mesic = date.month;
    local.Rok = global.Rok = date.year;
    // Set back in each round, because the round before has filled the counts with 1.
    local.Kusu = 0;
    global.KusuTabule = 0;
    LocalHeader::DefaultDate(local);
    GlobalHeader::DefaultDate(global);
    EXPECT_EQ(local.Den, today.day);
    EXPECT_EQ(local.Mesic, today.month);
    EXPECT_EQ(local.Rok, today.year);
    EXPECT_EQ(local.Kusu, 1);
    EXPECT_EQ(global.Den, today.day);
    EXPECT_EQ(global.Mesic, today.month);
    EXPECT_EQ(global.Rok, today.year);
    EXPECT_EQ(global.KusuTabule, 1);
  }
  // A whole date and the counts stay.
  local.Den = global.Den = 17;
  local.Mesic = global.Mesic = 3;
  local.Rok = global.Rok = 1999;
  // Only 0 counts as missing, so a negative count stays.
  local.Kusu = -4;
  global.KusuTabule = 6;
  LocalHeader::DefaultDate(local);
  GlobalHeader::DefaultDate(global);
  EXPECT_EQ(local.Den, 17);
  EXPECT_EQ(local.Mesic, 3);
  EXPECT_EQ(local.Rok, 1999);
  EXPECT_EQ(local.Kusu, -4);
  EXPECT_EQ(global.Rok, 1999);
  EXPECT_EQ(global.KusuTabule, 6);
}

TEST(VykresSet, CopiedHeadersKeepTheirOwnFilePosition) {
  VykresSet set;
  Vykres source = DrawingAt(0, 0, "SOURCE", 7);
  source.Header.Start = 1000;
  source.Header.Konc = 2000;
  source.Header.Sila = 12.5f;
  SetTextField(source.Header.Pozn, "note");
  Vykres target = DrawingAt(5, 5, "TARGET", 1);
  target.Header.Start = 30;
  target.Header.Konc = 40;
  set.AddDrawing(target);
  set.AddDrawing(source);
  set.CopyLocalHeader(set.Begin(), std::next(set.Begin()));
  // The expected header is the source's in everything except Start and Konc, which belong to the
  // target. Comparing all bytes also catches a field that was forgotten in the copying.
  LocalHeader expected = source.Header;
  expected.Start = 30;
  expected.Konc = 40;
  EXPECT_EQ(std::memcmp(&set.Drawings.front().Header, &expected, sizeof expected), 0);

  VykresSet other;
  SetTextField(other.Header.Jmeno, "OTHER");
  other.Header.Start = 77;
  other.Header.Konc = 88;
  other.Header.KusuTabule = 9;
  set.Header.Start = 3;
  set.Header.Konc = 4;
  set.CopyGlobalHeader(other);
  GlobalHeader expected_global = other.Header;
  expected_global.Start = 3;
  expected_global.Konc = 4;
  EXPECT_EQ(std::memcmp(&set.Header, &expected_global, sizeof expected_global), 0);
}

TEST(VykresSet, SmallAccessors) {
  VykresSet set;
  set.AddDrawing(DrawingAt(2, 3, "A"));
  set.AddDrawing(DrawingAt(4, 5, "B"));
  for (Vykres& d : set.Drawings) d.Moved = 1;
  set.ClearMoved();
  for (const Vykres& d : set.Drawings) EXPECT_EQ(d.Moved, 0);

  // The note keeps at most 31 characters and nothing of a longer text before it.
  const std::string long_note(40, 'n');
  // The field holds 32 characters, and the last one is kept for the terminator.
  set.SetPozn(set.Begin(), long_note.c_str());
  EXPECT_EQ(set.GetPozn(set.Begin()), long_note.substr(0, 31));
  EXPECT_EQ(set.Drawings.front().Header.Pozn[31], '\0');
  set.SetPozn(set.Begin(), "short");
  EXPECT_EQ(set.GetPozn(set.Begin()), "short");
  // The short note ends at index 5, and the places after it held the letters of the long one. They
  // must be cleared so that no rest of the old text stays in the header.
  EXPECT_EQ(set.Drawings.front().Header.Pozn[6], '\0');
  EXPECT_EQ(set.Drawings.front().Header.Pozn[30], '\0');

  // The tag uses the top bit and more digits than a double can hold exactly, so passing it through
  // a signed, shorter or floating type would show.
  const LineRecord line = MakeLineRecord(1.5, -2.0, 3.25, 4.0, 0xFEDCBA9876543210u);
  EXPECT_EQ(line.x, 1.5);
  EXPECT_EQ(line.y, -2.0);
  EXPECT_EQ(line.dx, 3.25);
  EXPECT_EQ(line.dy, 4.0);
  EXPECT_EQ(line.tag, 0xFEDCBA9876543210u);

  // Clearing the drawings leaves the header, the box and the reference point.
  set.UpdateDrawingBounds();
  const double xmax = set.xxhv;
  SetTextField(set.Header.Jmeno, "KEPT");
  set.ClearDrawings();
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_EQ(set.Wx, 2);
  EXPECT_EQ(set.Wy, 3);
  EXPECT_EQ(set.xxhv, xmax);
  // Without this check, the comparison of the box before and after clearing could pass with two
  // zeros.
  EXPECT_GT(xmax, 0);
  EXPECT_EQ(FieldText(set.Header.Jmeno), "KEPT");
  // The header still says 2 although the set is empty: clearing does not update this count,
  // whereas EraseDrawing does.
  EXPECT_EQ(set.Header.Vykresu, 2);
}

TEST(Vykres, CopyOfEmptyStreamHasOneZeroByte) {
  Vykres empty;
  ASSERT_TRUE(empty.SetCode(nullptr, 0));
  const Vykres copy(empty);
  EXPECT_EQ(copy.CodeLength, 0u);
  ASSERT_NE(copy.CodeBytes(), nullptr);
  // The length stays 0, but the copy owns one zero byte, so its CodeBytes() is not null and can be
  // read at index 0.
  EXPECT_EQ(copy.Code.size(), 1u);
  EXPECT_EQ(copy.CodeBytes()[0], 0);
}

TEST(VykresSet, StartPointNeedsTwentyBytes) {
  VykresSet set;
  Vykres shorty;
  const std::uint8_t bytes[10] = {5, 0, 0, 0};
  ASSERT_TRUE(shorty.SetCode(bytes, sizeof bytes));
  set.AddDrawing(shorty);
  // This drawing has never been given a stream, which must be refused in the same way as one that
  // is too short.
  Vykres none;
  set.AddDrawing(none);
  for (auto it = set.Begin(); it != set.End(); ++it) {
    // The values start at 1, so the check for 0 shows that a refused read still overwrites its
    // output.
    double x = 1, y = 1;
    EXPECT_FALSE(set.SetStartPoint(it, 5, 5));
    EXPECT_FALSE(set.GetStartPoint(it, x, y));
    EXPECT_EQ(x, 0);
  }
  // The end iterator refers to no drawing and must be refused, not followed.
  EXPECT_FALSE(set.SetStartPoint(set.End(), 1, 1));
}

TEST(Rounding, HalfAwayFromZero) {
  // Rounding halves to the nearest even number would give 2 and -2 here.
  EXPECT_EQ(RoundToInt(2.5), 3);
  EXPECT_EQ(RoundToInt(-2.5), -3);
  EXPECT_EQ(RoundToInt(0.0), 0);
  // Values that do not fit into 32 bits and values that are not numbers share one result,
  // INT32_MIN, so a caller cannot tell them from a real INT32_MIN.
  EXPECT_EQ(RoundToInt(1e12), INT32_MIN);
  EXPECT_EQ(RoundToInt(std::nan("")), INT32_MIN);
  EXPECT_EQ(RoundToDecimals(-2.5, 0), -3);
  EXPECT_EQ(RoundToDecimals(1e-11, 0), 0);
  EXPECT_EQ(RoundToDecimals(2.4, 0), 2);
}

TEST(RemoveFileForced, MissingReadOnlyAndRefused) {
  fixtures::TempDir dir;
  // The result has three meanings: -1 when there is no such file, 0 when it was deleted, and a
  // positive value when deletion was refused.
  EXPECT_EQ(RemoveFileForced(dir.Path("none")), -1);
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("f"), {1, 2, 3}));
  EXPECT_EQ(RemoveFileForced(dir.Path("f")), 0);
  EXPECT_FALSE(FileExists(dir.Path("f")));

  // A file without write permission is deleted all the same.
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("read-only"), {1}));
  ASSERT_EQ(::chmod(dir.Path("read-only").c_str(), 0444), 0);
  EXPECT_EQ(RemoveFileForced(dir.Path("read-only")), 0);
  EXPECT_FALSE(FileExists(dir.Path("read-only")));

  // A deletion that stays refused after the retry is a failure, and the file stays.
  const std::string locked = dir.Path("locked");
  ASSERT_TRUE(fixtures::WriteBytes(locked, {1}));
#if defined(_WIN32)
  // Another holder that does not share deletion refuses it for as long as it holds the file.
  const HANDLE holder = ::CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  EXPECT_GT(RemoveFileForced(locked), 0);
  EXPECT_TRUE(FileExists(locked));
  ::CloseHandle(holder);
#else
  // An immutable file refuses even the superuser; where the flag cannot be set, a folder without
  // write permission refuses anyone else.
  const int fd = ::open(locked.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The set call runs only after the flags have been read, and the new flag is added to them, so
  // the file's other flags survive. File systems without such flags, or a user without the needed
  // right, make the expression false.
  const bool immutable = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                         (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
  if (immutable) {
    EXPECT_GT(RemoveFileForced(locked), 0);
    EXPECT_TRUE(FileExists(locked));
    // The flag must go again, or neither the last deletion below nor the clean-up of the temporary
    // folder could remove the file.
    flags &= ~FS_IMMUTABLE_FL;
    EXPECT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
  }
  ::close(fd);
  // The superuser may delete in a folder despite its permissions, so this way of refusing would
  // not work for that user.
  if (!immutable && ::geteuid() != 0) {
    // Deleting changes the folder and not the file, so the folder's write permission is what
    // counts. It is given back afterwards so that the file can be removed.
    ASSERT_EQ(::chmod(dir.dir().c_str(), 0555), 0);
    EXPECT_GT(RemoveFileForced(locked), 0);
    EXPECT_TRUE(FileExists(locked));
    ASSERT_EQ(::chmod(dir.dir().c_str(), 0755), 0);
  }
#endif
  // With the hindrance gone the same file can be deleted, which shows that the refusals came from
  // the lock.
  EXPECT_EQ(RemoveFileForced(locked), 0);
}

TEST(MakeDrawingNamesUnique, NumbersRepeats) {
  VykresSet set;
  set.AddDrawing(DrawingAt(0, 0, "A"));
  set.AddDrawing(DrawingAt(0, 0, "A"));
  set.AddDrawing(DrawingAt(0, 0, "B"));
  set.AddDrawing(DrawingAt(0, 0, "A"));
  // The first drawing of a name keeps it, and the repeats are numbered from 1 in list order,
  // whatever stands between them.
  MakeDrawingNamesUnique(set);
  std::vector<std::string> names;
  for (auto it = set.Begin(); it != set.End(); ++it) names.push_back(set.GetJmeno(it));
  EXPECT_EQ(names, (std::vector<std::string>{"A", "A(1)", "B", "A(2)"}));
}

}  // namespace

namespace {

TEST(Vykres, CopyNeverReadsPastTheBuffer) {
  Vykres d;
  const std::uint8_t bytes[24] = {5};
  ASSERT_TRUE(d.SetCode(bytes, sizeof bytes));
  // The buffer still holds 24 bytes. A copy that believed the length would read 976 bytes past its
  // end, so both the copy constructor and the assignment must cut the length down to what the
  // buffer holds.
  d.CodeLength = 1000;  // a length that the buffer does not back
  const Vykres copy(d);
  EXPECT_EQ(copy.CodeLength, 24u);
  Vykres assigned;
  assigned = d;
  EXPECT_EQ(assigned.CodeLength, 24u);
}

}  // namespace
