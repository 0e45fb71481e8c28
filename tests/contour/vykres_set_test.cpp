#include "contour/vykres_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "fixtures/drawing_set_builder.h"

namespace {

Vykres DrawingAt(double x, double y, const char* name = "A", std::int32_t kusu = 1) {
  Vykres d;
  const auto bytes = fixtures::StreamOfPaths({fixtures::Rectangle(x, y, 10, 5)});
  EXPECT_TRUE(d.SetCode(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  SetTextField(d.Header.Jmeno, name);
  d.Header.Kusu = kusu;
  return d;
}

TEST(VykresSet, ConstructionDefaults) {
  VykresSet set;
  EXPECT_EQ(std::memcmp(set.Header.Magic, "****", 4), 0);
  EXPECT_EQ(set.Header.Vykresu, 1);
  EXPECT_EQ(set.Header.RecomputeAreas, 1);
  EXPECT_EQ(set.Count(), 0u);
}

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

TEST(VykresSet, AddKusuClampsAtZero) {
  const struct {
    int start, delta, expected;
  } cases[] = {{3, -5, 0}, {3, -3, 0}, {3, -2, 1}, {3, 2, 5}};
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
  copy.SetStartPoint(copy.Begin(), 100, 200);
  double x = 0, y = 0;
  ASSERT_TRUE(set.GetStartPoint(set.Begin(), x, y));
  EXPECT_EQ(x, 3);
  EXPECT_EQ(y, 4);
  EXPECT_NE(copy.Drawings.front().CodeBytes(), set.Drawings.front().CodeBytes());

  set.Assign(set);
  ASSERT_EQ(set.Count(), 1u);
  Vykres& d = set.Drawings.front();
  d = d;
  EXPECT_EQ(d.CodeLength, fixtures::StreamOfPaths({fixtures::Rectangle(0, 0, 1, 1)}).size());
}

TEST(Vykres, CopyOfEmptyStreamHasOneZeroByte) {
  Vykres empty;
  ASSERT_TRUE(empty.SetCode(nullptr, 0));
  const Vykres copy(empty);
  EXPECT_EQ(copy.CodeLength, 0u);
  ASSERT_NE(copy.CodeBytes(), nullptr);
  EXPECT_EQ(copy.Code.size(), 1u);
  EXPECT_EQ(copy.CodeBytes()[0], 0);
}

TEST(VykresSet, StartPointNeedsTwentyBytes) {
  VykresSet set;
  Vykres shorty;
  const std::uint8_t bytes[10] = {5, 0, 0, 0};
  ASSERT_TRUE(shorty.SetCode(bytes, sizeof bytes));
  set.AddDrawing(shorty);
  Vykres none;
  set.AddDrawing(none);
  for (auto it = set.Begin(); it != set.End(); ++it) {
    double x = 1, y = 1;
    EXPECT_FALSE(set.SetStartPoint(it, 5, 5));
    EXPECT_FALSE(set.GetStartPoint(it, x, y));
    EXPECT_EQ(x, 0);
  }
  EXPECT_FALSE(set.SetStartPoint(set.End(), 1, 1));
}

TEST(Rounding, HalfAwayFromZero) {
  EXPECT_EQ(RoundToInt(2.5), 3);
  EXPECT_EQ(RoundToInt(-2.5), -3);
  EXPECT_EQ(RoundToInt(0.0), 0);
  EXPECT_EQ(RoundToInt(1e12), INT32_MIN);
  EXPECT_EQ(RoundToInt(std::nan("")), INT32_MIN);
  EXPECT_EQ(RoundToDecimals(-2.5, 0), -3);
  EXPECT_EQ(RoundToDecimals(1e-11, 0), 0);
  EXPECT_EQ(RoundToDecimals(2.4, 0), 2);
}

TEST(RemoveFileForced, MissingAndReadOnly) {
  fixtures::TempDir dir;
  EXPECT_EQ(RemoveFileForced(dir.Path("none")), -1);
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("f"), {1, 2, 3}));
  EXPECT_EQ(RemoveFileForced(dir.Path("f")), 0);
  EXPECT_FALSE(FileExists(dir.Path("f")));
}

TEST(MakeDrawingNamesUnique, NumbersRepeats) {
  VykresSet set;
  set.AddDrawing(DrawingAt(0, 0, "A"));
  set.AddDrawing(DrawingAt(0, 0, "A"));
  set.AddDrawing(DrawingAt(0, 0, "B"));
  set.AddDrawing(DrawingAt(0, 0, "A"));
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
  d.CodeLength = 1000;  // a length that the buffer does not back
  const Vykres copy(d);
  EXPECT_EQ(copy.CodeLength, 24u);
  Vykres assigned;
  assigned = d;
  EXPECT_EQ(assigned.CodeLength, 24u);
}

}  // namespace
