/*
 * Checks the text, path, file-size and number-formatting helpers against small tables of inputs
 * and exact results. Character removal works in place, so those tests copy each literal into a
 * writable buffer and read the result back as a C string. The size test needs real files and
 * writes them into a temporary folder. The last test pins the defaults of a parameter struct.
 */
#include "files/text_utils.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "fixtures/drawing_set_builder.h"

namespace {

TEST(RemoveChar, RemovesEveryOccurrence) {
  const struct {
    const char* text;
    char c;
    const char* after;
  } cases[] = {{"", 'x', ""}, {"xaxbx", 'x', "ab"}, {"abc", 'x', "abc"}, {"xxx", 'x', ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string buffer = c.text;
    RemoveChar(buffer.data(), c.c);
    // RemoveChar gets a bare pointer and cannot change buffer.size(): after "xaxbx" becomes "ab"
    // the size is still 5, so the check must stop at the terminator.
    EXPECT_STREQ(buffer.c_str(), c.after);
  }
  // A null pointer must be accepted; returning at all is the check.
  RemoveChar(nullptr, 'x');
}

TEST(RemoveChars, RemovesBothCharacters) {
  std::string buffer = "a-b_c-_d";
  RemoveChars(buffer.data(), '-', '_');
  EXPECT_STREQ(buffer.c_str(), "abcd");
}

TEST(FileTitle, CutsFolderAndExtension) {
  // The extension goes before the folder: "C:\A.B\file" is cut at its last dot to "C:\A", which
  // leaves "A".
  const struct {
    const char* path;
    const char* title;
  } cases[] = {{"C:\\parts\\plate.dxf", "plate"},
               {"plate", "plate"},
               {"C:\\A.B\\file", "A"},
               {"/tmp/x/part.cnc", "part"},
               {"a.b.c", "a.b"},
               {"C:\\dir\\", ""},
               {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileTitle(c.path), c.title);
  }
  // A path far longer than any fixed buffer.
  EXPECT_EQ(FileTitle(std::string(1000, 'd') + "\\" + std::string(400, 'n') + ".x"),
            std::string(400, 'n'));
}

TEST(FileSizeOf, SizeOrZero) {
  fixtures::TempDir dir;
  // A missing file gives 0 just as an empty one does, so the result cannot tell them apart.
  EXPECT_EQ(FileSizeOf(dir.Path("missing")), 0u);
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("five"), {1, 2, 3, 4, 5}));
  EXPECT_EQ(FileSizeOf(dir.Path("five")), 5u);
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("empty"), {}));
  EXPECT_EQ(FileSizeOf(dir.Path("empty")), 0u);
}

// As "%g" where that reads back as the value, else with the digits it takes: a value just
// below a limit is never written as the limit.
TEST(NumberText, AsPrintfGWhereExactElseEveryDigitNeeded) {
  // Plain "%g" keeps six digits and would turn 2.9999999 into "3". A NaN loses its sign, an
  // infinity keeps it.
  const struct {
    double value;
    const char* text;
  } cases[] = {{5.0, "5"},
               {100.0, "100"},
               {1e6, "1e+06"},
               {-0.5, "-0.5"},
               {2.9999999, "2.9999999"},
               {0.1, "0.1"},
               {1.0 / 3.0, "0.3333333333333333"},
               {1e-300, "1e-300"},
               {std::numeric_limits<double>::infinity(), "inf"},
               {-std::numeric_limits<double>::infinity(), "-inf"},
               {std::numeric_limits<double>::quiet_NaN(), "nan"},
               {-std::numeric_limits<double>::quiet_NaN(), "nan"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(NumberText(c.value), c.text);
  }
}

TEST(DrawParams, StartsZeroAndEmpty) {
  const DrawParams params;
  EXPECT_EQ(params.Left, 0);
  EXPECT_EQ(params.Top, 0);
  EXPECT_EQ(params.Right, 0);
  EXPECT_EQ(params.Bottom, 0);
  EXPECT_EQ(params.Margin, 0);
  EXPECT_EQ(params.Flag, 0);
  EXPECT_EQ(params.Value, 0);
  EXPECT_EQ(params.Byte, 0);
  EXPECT_TRUE(params.Text.empty());
}

}  // namespace
