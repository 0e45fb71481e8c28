// Inputs the fuzz harnesses found faults with, kept as cases of the readers they broke.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "contour/segment_contour.h"
#include "contour/vykres_set.h"
#include "files/databank.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/resource_library_builder.h"
#include "platform/string_resources.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fixtures::SetLayout;

SetLayout Part(const char* name) {
  fixtures::DrawingLayout d;
  d.name = name;
  d.contours = {fixtures::Rectangle(0, 0, 40, 20)};
  SetLayout set;
  set.name = name;
  set.drawings = {d};
  return set;
}

void PutU32(Bytes& bytes, std::size_t at, std::uint32_t value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A databank of entries back to back; each edit patches the bytes of its entry (offsets within
// the entry) after the chain fields are set.
struct BankCase {
  const char* what;
  std::vector<SetLayout> sets;
  std::vector<bool> deleted;
  // The first drawing of entry 1 keeps a Start of its own (with its length kept) when not 0.
  std::uint32_t second_drawing_start = 0;
  std::size_t kept_entries = 0;
};

Bytes BankBytes(const BankCase& c, std::vector<std::size_t>& starts) {
  Bytes bytes;
  for (std::size_t i = 0; i < c.sets.size(); ++i) {
    starts.push_back(bytes.size());
    Bytes entry = fixtures::EntryBytes(c.sets[i], static_cast<std::uint32_t>(bytes.size()));
    if (c.deleted[i]) entry[offsetof(GlobalHeader, Del)] = 1;
    if (i == 1 && c.second_drawing_start != 0) {
      LocalHeader local;
      HeaderFromBytes(local, entry.data() + kGlobalHeaderBytes);
      const std::uint32_t length = local.Konc - local.Start;
      PutU32(entry, kGlobalHeaderBytes + offsetof(LocalHeader, Start), c.second_drawing_start);
      PutU32(entry, kGlobalHeaderBytes + offsetof(LocalHeader, Konc),
             c.second_drawing_start + length);
    }
    bytes.insert(bytes.end(), entry.begin(), entry.end());
  }
  return bytes;
}

// A compaction leaves a chain of the live entries that a second compaction keeps byte for byte.
TEST(FuzzRegressions, CompactionKeepsWhatItMoved) {
  const BankCase cases[] = {
      // A drawing whose stored Start lies below the bytes removed before its entry: lowering it
      // wrapped it past the entry's end, and the next compaction threw the entry away.
      {"drawing start below the removed bytes", {Part("A"), Part("B")}, {true, false}, 3, 1},
      {"drawing start at its place", {Part("A"), Part("B")}, {true, false}, 0, 1},
      {"nothing deleted", {Part("A"), Part("B")}, {false, false}, 3, 2},
  };
  fixtures::TempDir dir;
  for (const BankCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::size_t> starts;
    const std::string path = dir.Path("bank.zkb");
    ASSERT_TRUE(fixtures::WriteBytes(path, BankBytes(c, starts)));
    {
      RecordFile file(path);
      CompactDatabank(file, 0, nullptr, nullptr);
    }
    const Bytes once = fixtures::ReadBytes(path);
    std::vector<GlobalHeader> headers;
    CollectDatabankHeaders(headers, path);
    EXPECT_EQ(headers.size(), c.kept_entries);
    {
      RecordFile file(path);
      ASSERT_TRUE(file.Open(kRecordFileReadWrite));
      VykresSet entry;
      GlobalHeader last;
      HeaderFromBytes(last, once.data() + (c.kept_entries == 1 ? 0 : starts[1]));
      EXPECT_TRUE(ReadDatabankEntry(entry, last.Start, last.Konc - last.Start + 1, file, nullptr));
      EXPECT_EQ(entry.Count(), 1u);
    }
    {
      RecordFile file(path);
      CompactDatabank(file, 0, nullptr, nullptr);
    }
    EXPECT_EQ(fixtures::ReadBytes(path), once);
  }
}

std::uint32_t GetU32(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// A resource library whose string tree is replaced: types string-table entries all lead to one
// directory of bundles bundle entries, all of which lead to one language directory and one block
// of sixteen strings of 500 characters. Every path through the tree reaches the same bytes.
Bytes SharedTreeLibrary(std::uint32_t types, std::uint32_t bundles) {
  Bytes image = fixtures::StringLibraryBytes({{1, std::u16string(24000, u'x')}});
  const std::size_t pe = GetU32(image, 0x3C);
  const auto optional_size = static_cast<std::size_t>(image[pe + 20] | (image[pe + 21] << 8));
  const std::size_t section = pe + 24 + optional_size;
  const std::uint32_t rva = GetU32(image, section + 12);
  const std::size_t raw = GetU32(image, section + 20);
  const std::size_t raw_size = GetU32(image, section + 16);

  Bytes tree;
  auto u16 = [&](std::uint32_t v) {
    tree.push_back(static_cast<std::uint8_t>(v));
    tree.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFFu);
    u16(v >> 16);
  };
  auto directory = [&](std::uint32_t ids) {
    for (int i = 0; i < 6; ++i) u16(0);
    u16(0);
    u16(ids);
  };
  const std::uint32_t bundle_dir = 16 + 8 * types;
  const std::uint32_t language_dir = bundle_dir + 16 + 8 * bundles;
  const std::uint32_t data_entry = language_dir + 16 + 8;
  const std::uint32_t block = data_entry + 16;
  const std::uint32_t units = 500;
  directory(types);
  for (std::uint32_t i = 0; i < types; ++i) {
    u32(6);
    u32(0x80000000u | bundle_dir);
  }
  directory(bundles);
  for (std::uint32_t i = 0; i < bundles; ++i) {
    u32(i + 1);
    u32(0x80000000u | language_dir);
  }
  directory(1);
  u32(0);
  u32(data_entry);
  u32(rva + block);
  u32(16 * (2 + 2 * units));
  u32(0);
  u32(0);
  for (int k = 0; k < 16; ++k) {
    u16(units);
    for (std::uint32_t c = 0; c < units; ++c) u16('a' + static_cast<std::uint32_t>(k));
  }
  if (tree.size() > raw_size) return {};
  std::copy(tree.begin(), tree.end(), image.begin() + static_cast<std::ptrdiff_t>(raw));
  return image;
}

// A tree whose entries all share their directories and strings cost the reader the product of
// their counts in work (minutes for a 40 KB file); it is refused like any other damaged library,
// while the same layout with one path through it reads.
TEST(FuzzRegressions, ResourceTreeSharedByEveryEntryIsRefused) {
  const Bytes sound = SharedTreeLibrary(1, 2);
  ASSERT_FALSE(sound.empty());
  platform::StringTable table;
  ASSERT_TRUE(table.Parse(sound.data(), sound.size()));
  std::string text;
  EXPECT_TRUE(table.Find(16 + 3, text));
  EXPECT_EQ(text, std::string(500, 'd'));

  const Bytes shared = SharedTreeLibrary(1500, 1500);
  ASSERT_FALSE(shared.empty());
  EXPECT_FALSE(table.Parse(shared.data(), shared.size()));
  EXPECT_EQ(table.size(), 0u);
}

// Raw segment records carry any 32-bit kerf side; turning one around negated it, which for the
// smallest value is undefined behaviour. The sides that have a negative get it, that one keeps its
// bits.
TEST(FuzzRegressions, TurningARecordAroundTakesAnyKerfSide) {
  const struct {
    std::int32_t side;
    std::int32_t turned;
  } cases[] = {{1, -1}, {-1, 1}, {0, 0}, {INT32_MAX, -INT32_MAX}, {INT32_MIN, INT32_MIN}};
  for (const auto& c : cases) {
    Segment s;
    s.w.dx = 3.0;
    s.kor = c.side;
    s.Reverse();
    EXPECT_EQ(s.kor, c.turned) << c.side;
  }
  SegmentContour contour;
  Segment s;
  s.w.dx = 3.0;
  s.kor = INT32_MIN;
  contour.Segments = {s};
  contour.RotateMirror({.flip_y = true}, 0.0, 1.0);
  EXPECT_EQ(contour.Segments.front().kor, INT32_MIN);
}

}  // namespace
