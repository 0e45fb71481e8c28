// Inputs the fuzz harnesses found faults with, kept as cases of the readers they broke.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "contour/vykres_set.h"
#include "files/databank.h"
#include "fixtures/drawing_set_builder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using fixtures::SetSpec;

SetSpec Part(const char* name) {
  fixtures::DrawingSpec d;
  d.name = name;
  d.contours = {fixtures::Rectangle(0, 0, 40, 20)};
  SetSpec set;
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
  std::vector<SetSpec> sets;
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
      EXPECT_TRUE(entry.ReadDatabankEntry(last.Start, last.Konc - last.Start + 1, file, nullptr));
      EXPECT_EQ(entry.Count(), 1u);
    }
    {
      RecordFile file(path);
      CompactDatabank(file, 0, nullptr, nullptr);
    }
    EXPECT_EQ(fixtures::ReadBytes(path), once);
  }
}

}  // namespace
