/*
 * Checks that string resources come out of library images as code page 1250 text, first through
 * the portable StringTable on bytes in memory, then through libraries loaded from disk. One table
 * of strings, kStrings, feeds the fixture that builds the images and gives the expected answers.
 * Damaged and foreign input goes to the parser directly, while the library tests cover which names
 * may be loaded from the resource directory. The last test holds both ways of reading against each
 * other on one file.
 */
#include "platform/string_resources.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fixtures/drawing_set_builder.h"
#include "fixtures/resource_library_builder.h"
#include "platform/path.h"

namespace {

// String resources are stored in bundles of sixteen ids, so 15 and 16 stand on either side of a
// boundary and 2128 (133 x 16) opens a bundle. The last text mixes letters that code page 1250 has
// with two characters it lacks.
const std::map<std::uint32_t, std::u16string> kStrings = {
    {0, u"zero"},
    {15, u"last of bundle 1"},
    {16, u"first of bundle 2"},
    {1546, u"Standard"},
    {2128, u"Soubor"},
    {2129, u"je obsazen"},
    {3000, u"\u010Desk\u00FD \u20AC \u4E2D \U0001F600!"}};

TEST(StringTable, ReadsEveryIdAcrossBundlesInBothImageKinds) {
  for (const bool pe32_plus : {false, true}) {
    SCOPED_TRACE(pe32_plus ? "PE32+" : "PE32");
    const std::vector<std::uint8_t> image = fixtures::StringLibraryBytes(kStrings, pe32_plus);
    platform::StringTable table;
    ASSERT_TRUE(table.Parse(image.data(), image.size()));
    // Only strings that are present count, not the empty slots that fill up their bundles.
    EXPECT_EQ(table.size(), kStrings.size());
    std::string text;
    ASSERT_TRUE(table.Find(0, text));
    EXPECT_EQ(text, "zero");
    ASSERT_TRUE(table.Find(15, text));
    EXPECT_EQ(text, "last of bundle 1");
    ASSERT_TRUE(table.Find(16, text));
    EXPECT_EQ(text, "first of bundle 2");
    ASSERT_TRUE(table.Find(2129, text));
    EXPECT_EQ(text, "je obsazen");
    // Code page 1250: c-caron 0xE8, y-acute 0xFD, euro 0x80; others become one '?' each.
    ASSERT_TRUE(table.Find(3000, text));
    // The literal is split after \xE8 because the e that follows is a hex digit and would be taken
    // into the escape. The emoji is two UTF-16 units yet gives a single question mark.
    EXPECT_EQ(text,
              "\xE8"
              "esk\xFD \x80 ? ?!");
    // Id 1 shares a bundle with 0 and 15, so its slot exists but is empty. The miss must also
    // clear the text left by the search before.
    EXPECT_FALSE(table.Find(1, text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(table.Find(2130, text));
  }
}

TEST(StringTable, EmbeddedNulEndsTheText) {
  // The explicit length of 5 keeps the NUL and what follows it; without it the string would end at
  // "ab" before reaching the image.
  const auto image = fixtures::StringLibraryBytes({{7, std::u16string(u"ab\0cd", 5)}});
  platform::StringTable table;
  ASSERT_TRUE(table.Parse(image.data(), image.size()));
  std::string text;
  ASSERT_TRUE(table.Find(7, text));
  EXPECT_EQ(text, "ab");
}

TEST(StringTable, RefusesFilesThatAreNoImage) {
  platform::StringTable table;
  const std::vector<std::uint8_t> text_file = {'i', 'd', '\t', 'x', '\n'};
  EXPECT_FALSE(table.Parse(text_file.data(), text_file.size()));
  // No data at all is refused like any other file that is no image.
  EXPECT_FALSE(table.Parse(nullptr, 0));
  std::vector<std::uint8_t> image = fixtures::StringLibraryBytes(kStrings);
  image[0x40] = 'X';  // no "PE\0\0"
  EXPECT_FALSE(table.Parse(image.data(), image.size()));
  EXPECT_EQ(table.size(), 0u);
}

// Every truncation and a run of corrupted bytes: the reader stays inside the buffer (the
// sanitizer run checks it) and never yields a string that was not in the table.
TEST(StringTable, DamagedImagesNeverReadOutsideTheFile) {
  const std::vector<std::uint8_t> image = fixtures::StringLibraryBytes(kStrings);
  for (std::size_t size = 0; size < image.size(); ++size) {
    // Each cut is copied into a vector of its own, so that a read past the cut leaves the
    // allocation instead of landing in the rest of the full image.
    const std::vector<std::uint8_t> cut(image.begin(), image.begin() + static_cast<long>(size));
    platform::StringTable table;
    (void)table.Parse(cut.data(), cut.size());
    // The result of Parse is left open, as a cut may or may not spoil the image; what counts is
    // that no extra strings appear.
    EXPECT_LE(table.size(), kStrings.size());
  }
  // The fixed seed repeats the same damage on every run, so a failure can be reproduced.
  std::mt19937 random(12345);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> damaged = image;
    for (int flips = 0; flips < 4; ++flips) {
      const std::size_t at = random() % damaged.size();
      // Up to four bytes change in a round, as a position may be drawn twice or a byte replaced by
      // its own value. Nothing is asserted about the table, since damage may alter its texts or
      // ids.
      damaged[at] = static_cast<std::uint8_t>(random());
    }
    platform::StringTable table;
    (void)table.Parse(damaged.data(), damaged.size());
  }
}

TEST(ResourceLibrary, FoundOnlyByBareNameInTheResourceDirectory) {
  fixtures::TempDir dir;
  ASSERT_TRUE(fixtures::WriteStringLibrary(dir.Path("LANGCZ.DLL"), kStrings));
  fixtures::ResourceDirectoryScope scope(dir.dir());
  EXPECT_EQ(platform::ResourceDirectory(), dir.dir());

  const platform::ResourceLibrary library = platform::LoadResourceLibrary("LANGCZ.DLL");
  ASSERT_NE(library, nullptr);
  std::string text;
  EXPECT_TRUE(library->Find(1546, text));
  EXPECT_EQ(text, "Standard");

  // A bare name without a file behind it gives null, not an empty library.
  EXPECT_EQ(platform::LoadResourceLibrary("LANGAN.DLL"), nullptr);
#if !defined(_WIN32)  // Windows file names ignore case
  EXPECT_EQ(platform::LoadResourceLibrary("langcz.dll"), nullptr);  // names are exact
#endif
  EXPECT_EQ(platform::LoadResourceLibrary(""), nullptr);
  EXPECT_EQ(platform::LoadResourceLibrary("../LANGCZ.DLL"), nullptr);
  // This path leads to the very file loaded above, so it is refused for its form and not because
  // nothing is there.
  EXPECT_EQ(platform::LoadResourceLibrary(dir.Path("LANGCZ.DLL")), nullptr);
  EXPECT_EQ(platform::LoadResourceLibrary("sub\\LANGCZ.DLL"), nullptr);
}

TEST(ResourceLibrary, DefaultDirectoryIsTheProgramDirectory) {
  // An empty directory brings back the default, which is where the program itself lies.
  platform::SetResourceDirectory({});
  EXPECT_EQ(platform::ResourceDirectory(), platform::ProgramDirectory());
  EXPECT_FALSE(platform::ResourceDirectory().empty());
}

// The system's loader (on Windows: the library mapped as data, LoadStringW) and the portable
// reader give the same texts from one library, ids missing from it included.
TEST(ResourceLibrary, SystemLoaderAndPortableReaderAgree) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("LANGCZ.DLL");
  ASSERT_TRUE(fixtures::WriteStringLibrary(path, kStrings));
  platform::StringTable portable;
  ASSERT_TRUE(portable.LoadFile(path));
  {
    const platform::ResourceLibrary loaded = platform::LoadLibraryFile(path);
    ASSERT_NE(loaded, nullptr);
    // Present ids are mixed with absent ones: 1, 14, 17 and 3001 are empty slots in bundles that
    // exist, while 2127 ends a bundle (132 x 16 + 15) that holds no string at all.
    for (std::uint32_t id :
         {0u, 1u, 14u, 15u, 16u, 17u, 1546u, 2127u, 2128u, 2129u, 3000u, 3001u}) {
      SCOPED_TRACE(id);
      std::string from_system;
      std::string from_reader;
      // Both the found flag and the text must match, so for an absent id the two readers have to
      // leave the same text behind too.
      EXPECT_EQ(loaded->Find(id, from_system), portable.Find(id, from_reader));
      EXPECT_EQ(from_system, from_reader);
    }
    std::string czech;
    ASSERT_TRUE(loaded->Find(3000, czech));
    EXPECT_EQ(czech,
              "\xE8"
              "esk\xFD \x80 ? ?!");  // code page 1250 whatever the machine's
  }
  EXPECT_EQ(platform::LoadLibraryFile(dir.Path("missing.dll")), nullptr);
}

}  // namespace
