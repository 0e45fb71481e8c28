/*
 * Runs the databank functions on small databank files built in memory and written to a temporary
 * folder, then checks results, file bytes and returned offsets. A databank here is a chain of
 * entries, each a 132-byte global header followed by drawings made of a 116-byte local header and
 * a code stream. Start and Konc are absolute file offsets and Konc is the last byte itself, so an
 * entry's layout depends on where it lies. Part describes a set, Bank chains such sets into bytes
 * and remembers where they begin, and DatabankTest puts the bytes on disk and opens them.
 * QueryTest adds a fixed bank of five entries for the listing and search tests, and the last tests
 * work on header lists in memory.
 */
#include "files/databank.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <random>

#include "contour/vykres_set.h"
#include "files/drawing_set_file.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/recorded_boxes.h"
#include "platform/message_box.h"
#include "platform/path.h"

namespace {

using fixtures::DrawingLayout;
using fixtures::RecordedBoxes;
using fixtures::SetLayout;
using Bytes = std::vector<std::uint8_t>;
using HeaderEdit = std::function<void(GlobalHeader&)>;

// Gives each drawing values that depend on its index, so that a test can tell which one it got:
// drawing i has 2 + i pieces and a 40 x 20 rectangle whose corner is at (10 * (i + 1), 5).
// Part("B", 3) therefore ends with "B-2", 4 pieces and a corner at (30, 5).
SetLayout Part(const std::string& name, int drawings = 1) {
  SetLayout set;
  set.name = name;
  for (int i = 0; i < drawings; ++i) {
    DrawingLayout d;
    d.name = name + "-" + std::to_string(i);
    d.kusu = 2 + i;
    d.contours = {fixtures::Rectangle(10.0 * (i + 1), 5.0, 40.0, 20.0)};
    set.drawings.push_back(d);
  }
  return set;
}

// There is no bounds check: the caller must pass an offset with a whole global header behind it.
GlobalHeader HeaderOf(const Bytes& entry, std::size_t at = 0) {
  GlobalHeader h;
  HeaderFromBytes(h, entry.data() + at);
  return h;
}
// Unpacks the header, lets the edit change fields and packs it back in place, so the length of the
// bytes and everything behind the header stay as they were.
void EditHeader(Bytes& bytes, std::size_t at, const HeaderEdit& edit) {
  GlobalHeader h = HeaderOf(bytes, at);
  edit(h);
  HeaderToBytes(h, bytes.data() + at);
}

struct EntryLayout {
  SetLayout set;
  HeaderEdit edit = nullptr;
};

// A databank: the entries chained one after another from offset 0, each header edited after.
class Bank {
 public:
  // The entry is built for the offset it will get, which makes its Start and Konc fit the chain
  // without further work. The edit runs after that, so a test can break these offsets on purpose,
  // and the recorded start is the real position whatever the edited header claims.
  Bank& Add(const SetLayout& set, const HeaderEdit& edit = nullptr) {
    starts.push_back(bytes.size());
    Bytes entry = fixtures::EntryBytes(set, static_cast<std::uint32_t>(bytes.size()));
    if (edit) EditHeader(entry, 0, edit);
    bytes.insert(bytes.end(), entry.begin(), entry.end());
    return *this;
  }
  // Filler bytes get no place in starts, so indexes into starts count the added entries only.
  Bank& Garbage(std::size_t n, std::uint8_t value = 0x5A) {
    bytes.insert(bytes.end(), n, value);
    return *this;
  }
  // Reads Konc from the stored header, so an edited Konc changes the result. Konc is inclusive,
  // hence the one added; adding it as size_t keeps a Konc of 0xFFFFFFFF from wrapping to 0 where
  // size_t has 64 bits.
  [[nodiscard]] std::size_t EndOf(std::size_t k) const {
    return HeaderOf(bytes, starts[k]).Konc + std::size_t{1};
  }
  Bytes bytes;
  std::vector<std::size_t> starts;
};

HeaderEdit Deleted() {
  return [](GlobalHeader& h) { h.Del = 1; };
}

class DatabankTest : public ::testing::Test {
 protected:
  // The language index of the test's run.
  std::atomic<std::int32_t> language{0};
  std::string Write(const Bytes& bytes, const std::string& name = "bank.zkb") {
    const std::string path = dir.Path(name);
    EXPECT_TRUE(fixtures::WriteBytes(path, bytes));
    return path;
  }
  // A record file open for reading and writing on the bytes.
  RecordFile& Open(const Bytes& bytes) {
    // The same RecordFile and the same file name serve each call, so it is closed before its path
    // is set again. A reference returned earlier is the same object and from now on sees the new
    // bytes.
    file.Close();
    EXPECT_TRUE(file.SetPath(Write(bytes)));
    EXPECT_TRUE(file.Open(kRecordFileReadWrite));
    return file;
  }
  // Members are destroyed in reverse order, so the folder outlives the record file that works
  // inside it.
  fixtures::TempDir dir;
  RecordFile file;
  // Answers message boxes with cancel and records them, so that an error path does not wait for a
  // user.
  RecordedBoxes boxes{platform::BoxAnswer::kCancel};
};

// ---- Checks ----

TEST(CheckGlobalHeader, SizeNameAndMagic) {
  GlobalHeader base;
  GlobalHeader::Init(base);
  SetTextField(base.Jmeno, "PART");
  // The difference of 299 stands for 300 bytes, because Konc is the last byte. Both ways of giving
  // a size occur, and the cases below pin the accepted range to 298 through 300.
  base.Start = 1000;
  base.Konc = 1299;  // Konc - Start = 299
  struct Case {
    const char* name;
    std::function<void(GlobalHeader&)> edit;
    const char* wanted_name;
    std::uint32_t size;
    bool ok;
  };
  // A null name and a size of 0 switch off their checks. The wanted name must match as a whole, so
  // both "PAR" and "PARTS" fail against "PART". Konc equal to Start still passes, and only a Konc
  // below Start is refused.
  const Case cases[] = {
      {"plain", nullptr, nullptr, 0, true},
      {"size exact", nullptr, nullptr, 299, true},
      {"size one more", nullptr, nullptr, 300, true},
      {"size one less", nullptr, nullptr, 298, true},
      {"size two more", nullptr, nullptr, 301, false},
      {"size two less", nullptr, nullptr, 297, false},
      {"name equal", nullptr, "PART", 0, true},
      {"name prefix only", nullptr, "PAR", 0, false},
      {"name longer", nullptr, "PARTS", 0, false},
      {"Konc below Start", [](GlobalHeader& h) { h.Konc = 999; }, nullptr, 0, false},
      {"Konc equal Start", [](GlobalHeader& h) { h.Konc = 1000; }, nullptr, 0, true},
      {"magic with zero byte", [](GlobalHeader& h) { std::memcpy(h.Magic, "**\0*", 4); }, nullptr,
       0, true},
      {"magic of letters", [](GlobalHeader& h) { std::memcpy(h.Magic, "ABCD", 4); }, nullptr, 0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalHeader h = base;
    if (c.edit) c.edit(h);
    EXPECT_EQ(CheckGlobalHeader(h, c.wanted_name, c.size), c.ok);
    // An accepted header must come out with four stars even when one of them was a zero byte on
    // the way in: the check repairs the magic in the header it is given, which is why each case
    // works on its own copy of base.
    if (c.ok) {
      EXPECT_EQ(std::memcmp(h.Magic, "****", 4), 0);
    }
  }
}

TEST(CheckLocalHeader, OrderAndLimit) {
  LocalHeader h = ZeroLocalHeader();
  h.Start = 200;
  h.Konc = 400;
  // Without a second argument there is no upper limit. With one, Konc may equal the limit: 400
  // passes against 400 and fails against 399.
  EXPECT_TRUE(CheckLocalHeader(h));
  EXPECT_TRUE(CheckLocalHeader(h, 400));
  EXPECT_FALSE(CheckLocalHeader(h, 399));
  h.Konc = 199;
  EXPECT_FALSE(CheckLocalHeader(h));
}

// ---- Chain walks ----

TEST_F(DatabankTest, AppendOffsetFollowsTheValidChain) {
  struct Case {
    const char* name;
    std::function<void(Bank&)> build;
    std::function<std::size_t(const Bank&)> expected;
  };
  auto two = [](Bank& b) { b.Add(Part("A")).Add(Part("B", 2)); };
  // Each expected offset is the end of the last entry that the walk may accept. A wrong link in
  // the second entry must bring the result back to EndOf(0), and a bad first entry to 0. New data
  // would be written at this offset, so a result too low overwrites good entries and one too high
  // breaks the chain.
  const Case cases[] = {
      {"empty file", [](Bank&) {}, [](const Bank&) { return std::size_t{0}; }},
      {"two entries", two, [](const Bank& b) { return b.EndOf(1); }},
      {"garbage after two",
       [&](Bank& b) {
         two(b);
         b.Garbage(300);
       },
       [](const Bank& b) { return b.EndOf(1); }},
      {"magic of three stars and a zero",
       [](Bank& b) { b.Add(Part("A")).Add(Part("B"), [](GlobalHeader& h) { h.Magic[3] = 0; }); },
       [](const Bank& b) { return b.EndOf(1); }},
      {"magic of letters ends the walk",
       [](Bank& b) {
         b.Add(Part("A")).Add(Part("B"), [](GlobalHeader& h) { std::memcpy(h.Magic, "ABCD", 4); });
       },
       [](const Bank& b) { return b.EndOf(0); }},
      // The first entry is taken whatever its Start says: a tool that wrote another offset
      // there must not make the next append write over the whole databank.
      {"first Start not 0",
       [](Bank& b) { b.Add(Part("A"), [](GlobalHeader& h) { h.Start = 7; }).Add(Part("B")); },
       [](const Bank& b) { return b.EndOf(1); }},
      {"second Start not where expected",
       [](Bank& b) { b.Add(Part("A")).Add(Part("B"), [](GlobalHeader& h) { h.Start += 1; }); },
       [](const Bank& b) { return b.EndOf(0); }},
      {"Konc of all ones",
       [](Bank& b) { b.Add(Part("A"), [](GlobalHeader& h) { h.Konc = 0xFFFFFFFF; }); },
       [](const Bank&) { return std::size_t{0}; }},
      {"second Konc backward",
       [](Bank& b) {
         b.Add(Part("A")).Add(Part("B"), [](GlobalHeader& h) {
           h.Start = 0;
           h.Konc = 10;
         });
       },
       [](const Bank& b) { return b.EndOf(0); }},
      {"last entry cut short",
       [](Bank& b) {
         // The last header is whole, but its Konc now lies 10 bytes past the end of the file, so
         // the entry does not count and the append offset falls back to the end of the first one.
         b.Add(Part("A")).Add(Part("B"));
         b.bytes.resize(b.bytes.size() - 10);
       },
       [](const Bank& b) { return b.EndOf(0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bank bank;
    c.build(bank);
    EXPECT_EQ(FindDatabankAppendOffset(Open(bank.bytes)), c.expected(bank));
  }
  // A closed file gives offset 0 and not an error, so a caller cannot tell it from an empty
  // databank by the result.
  file.Close();
  EXPECT_EQ(FindDatabankAppendOffset(file), 0u);
}

TEST_F(DatabankTest, NextNestNumberSkipsDeletedEntries) {
  Bank bank;
  // The highest live number is 12, so the next one is 13. NEST40 is deleted and does not count as
  // a name, yet the walk still passes over its bytes, and the append offset is the end of the
  // file.
  bank.Add(Part("NEST3")).Add(Part("PLATE")).Add(Part("NEST12")).Add(Part("NEST40"), Deleted());
  std::uint32_t append = 0;
  EXPECT_EQ(NextNestNumber(Open(bank.bytes), &append), 13);
  EXPECT_EQ(append, bank.bytes.size());

  // The first entry's Start is not tested here either.
  Bank shifted;
  shifted.Add(Part("NEST5"), [](GlobalHeader& h) { h.Start = 7; }).Add(Part("NEST8"));
  EXPECT_EQ(NextNestNumber(Open(shifted.bytes), &append), 9);
  EXPECT_EQ(append, shifted.bytes.size());

  Bank none;
  // Neither a negative number nor a letter behind NEST counts as a nest number, so numbering
  // starts at 1.
  none.Add(Part("NEST-4")).Add(Part("NESTX"));
  EXPECT_EQ(NextNestNumber(Open(none.bytes), &append), 1);
  Bank huge;
  // The number does not fit into 32 bits. The result stays at the largest int instead of wrapping
  // to a negative one, and the append pointer may be null.
  huge.Add(Part("NEST99999999999"));
  EXPECT_EQ(NextNestNumber(Open(huge.bytes), nullptr), 2147483647);
}

TEST_F(DatabankTest, LastEntryNameFromAStartOffset) {
  Bank bank;
  bank.Add(Part("FIRST")).Add(Part("SECOND")).Add(Part("THIRD"));
  RecordFile bank_file(Write(bank.bytes));
  EXPECT_EQ(FindLastDatabankEntryName(bank_file, 0), "THIRD");
  // The start offset only says where the walk begins; from the second entry it still runs on to
  // the last one.
  EXPECT_EQ(FindLastDatabankEntryName(bank_file, static_cast<std::uint32_t>(bank.starts[1])),
            "THIRD");
  // An offset beyond the file starts at 0; one inside an entry finds nothing.
  EXPECT_EQ(FindLastDatabankEntryName(bank_file, 1u << 30), "THIRD");
  EXPECT_EQ(FindLastDatabankEntryName(bank_file, 7), "");
  // The file was given as a path and not opened by the test. The search opens it itself and leaves
  // it closed again.
  EXPECT_FALSE(bank_file.IsOpen());
  RecordFile missing(dir.Path("missing"));
  // A file that cannot be opened gives no value at all, which differs from the empty name returned
  // above for a readable file without an entry at the offset.
  EXPECT_FALSE(FindLastDatabankEntryName(missing, 0).has_value());
}

TEST_F(DatabankTest, FindEntryByNameAndVerifyEntry) {
  Bank bank;
  // Two entries share the name GONE, the first of them deleted, so a search that ignored the flag
  // would stop at starts[1] instead of starts[3].
  bank.Add(Part("A")).Add(Part("GONE"), Deleted()).Add(Part("B", 2)).Add(Part("GONE"));
  RecordFile& f = Open(bank.bytes);
  std::uint32_t size = 0;
  EXPECT_EQ(f.FindEntryByName("B", &size), bank.starts[2]);
  // The size handed back is Konc - Start, one less than the number of bytes in the entry.
  EXPECT_EQ(size, bank.EndOf(2) - 1 - bank.starts[2]);
  EXPECT_EQ(f.FindEntryByName("GONE", nullptr), bank.starts[3]);
  EXPECT_EQ(f.FindEntryByName("C", nullptr), kNoDatabankEntry);
  EXPECT_EQ(f.FindEntryByName(nullptr, nullptr), kNoDatabankEntry);

  // Starts at a value no check expects, so the 0 below proves that the call wrote it.
  std::int64_t shift = 99;
  EXPECT_TRUE(f.VerifyEntry(static_cast<std::uint32_t>(bank.starts[2]), "B", &shift));
  EXPECT_EQ(shift, 0);
  // One byte in, the magic reads "***B": no entry there.
  const std::uint32_t wrong = static_cast<std::uint32_t>(bank.starts[2]) + 1;
  // With a name, a wrong offset is repaired by searching: the call succeeds and shift tells how
  // far the given offset lies behind the real one. Without a match or without a name it fails, as
  // the next two lines show.
  EXPECT_TRUE(f.VerifyEntry(wrong, "B", &shift));
  EXPECT_EQ(shift, 1);
  EXPECT_FALSE(f.VerifyEntry(wrong, "C", &shift));
  EXPECT_FALSE(f.VerifyEntry(wrong, nullptr, &shift));
  // A null name is fine as long as a valid entry lies at the offset.
  EXPECT_TRUE(f.VerifyEntry(0, nullptr, &shift));
}

// Damaged and hostile files: every walk ends, stays inside the file, and the read-only ones leave
// the file as it was.
TEST_F(DatabankTest, WalksEndOnDamagedFiles) {
  // The fixed seed makes each run damage the files in the same way, so a failing round can be
  // repeated. Adding, removing or reordering a draw changes all the rounds that follow it.
  std::mt19937 random(7);
  for (int round = 0; round < 150; ++round) {
    Bank bank;
    const int entries = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < entries; ++k) {
      bank.Add(Part(k % 2 ? "NEST" + std::to_string(k) : "BRA", 1 + k % 2),
               [&](GlobalHeader& h) { h.Sestava = static_cast<std::uint16_t>(random() % 2); });
    }
    // Damage a few 32-bit words at random, preferring the offset fields of the headers.
    const int damages = 1 + static_cast<int>(random() % 4);
    for (int d = 0; d < damages; ++d) {
      const std::size_t entry = bank.starts[random() % bank.starts.size()];
      // The offsets are relative to the entry: 104 and 108 are Start and Konc of the global
      // header, 132 + 100 and 132 + 104 those of the first local header. The last choice hits any
      // place in the first 131 bytes.
      const std::size_t fields[] = {104, 108, 124, 132 + 100, 132 + 104, random() % 128};
      const std::size_t at = entry + fields[random() % 6];
      // Mixes values likely to upset offset arithmetic: all ones for overflow, 0 for a walk that
      // would stand still, the file size for an off-by-one at the end, and small numbers that
      // point back into earlier entries.
      const std::uint32_t values[] = {0xFFFFFFFFu, 0, static_cast<std::uint32_t>(random()),
                                      static_cast<std::uint32_t>(bank.bytes.size()),
                                      static_cast<std::uint32_t>(random() % 600)};
      const std::uint32_t v = values[random() % 5];
      // Damage to a later entry may reach past the end of the bytes, so the write is skipped where
      // four bytes are not left.
      if (at + 4 <= bank.bytes.size()) std::memcpy(bank.bytes.data() + at, &v, 4);
    }
    // Cuts at most 199 bytes. Even a bank of one entry has 248 bytes of headers, so the
    // subtraction cannot go below zero.
    if (random() % 3 == 0) bank.bytes.resize(bank.bytes.size() - random() % 200);
    const std::string path = Write(bank.bytes);
    const std::uint64_t size = bank.bytes.size();

    RecordFile f(path);
    ASSERT_TRUE(f.Open(kRecordFileReadWrite));
    EXPECT_LE(FindDatabankAppendOffset(f), size);
    std::uint32_t append = 0;
    static_cast<void>(NextNestNumber(f, &append));
    EXPECT_LE(append, size);
    const std::uint32_t found = f.FindEntryByName("BRA", nullptr);
    EXPECT_TRUE(found == kNoDatabankEntry || found < size);
    std::int64_t shift = 0;
    static_cast<void>(f.VerifyEntry(17, "NEST1", &shift));
    VykresSet set;
    // The largest size together with a name to look for takes the reader through both the size
    // checks and the search. The result may be either, and what counts is that the call returns
    // and the file stays unchanged.
    static_cast<void>(ReadDatabankEntry(set, 0, 0xFFFFFFFFu, f, "NEST1"));
    f.Close();
    static_cast<void>(FindLastDatabankEntryName(f, 0));
    static_cast<void>(ReadDatabankEntryByHeader(set, 0, path, nullptr));
    std::vector<GlobalHeader> headers;
    CollectDatabankHeaders(headers, path);
    EXPECT_LE(headers.size(), static_cast<std::size_t>(entries));
    DatabankQuery query;
    // The list still holds the collected headers when the query gets it, so the bound after this
    // call would also be broken by a query that piled its results on top of them.
    EXPECT_EQ(QueryDatabank(headers, path, query, false, true), static_cast<std::int64_t>(size));
    EXPECT_LE(headers.size(), static_cast<std::size_t>(entries));
    EXPECT_EQ(fixtures::ReadBytes(path), bank.bytes) << "round " << round;

    // The scan has to come after the byte comparison above, because it may write: it repairs the
    // header of a first entry that does not start at 0.
    std::vector<DatabankRun> runs;
    EXPECT_EQ(ScanDatabankRuns(runs, path, nullptr), static_cast<std::int64_t>(size));
    // The sum is formed in 64 bits, as two damaged 32-bit values could wrap and slip under the
    // bound.
    for (const DatabankRun& run : runs) EXPECT_LE(std::uint64_t{run.Start} + run.Length, size + 1);

    CfgRecord settings;
    // Upgrading and compacting change the file and therefore come last. Whatever they make of the
    // damage, the file must not have grown.
    static_cast<void>(UpgradeDatabank(f, settings));
    CompactDatabank(f, 0, nullptr, nullptr);
    EXPECT_LE(fixtures::ReadBytes(path).size(), size);
  }
}

// ---- Reading entries ----

TEST_F(DatabankTest, ReadDatabankEntryReadsEveryDrawing) {
  Bank bank;
  bank.Add(Part("A")).Add(Part("B", 3)).Add(Part("C"));
  RecordFile& f = Open(bank.bytes);
  const std::uint32_t start = static_cast<std::uint32_t>(bank.starts[1]);
  // The reader takes the full number of bytes, Konc - Start + 1, and not the Konc - Start that
  // FindEntryByName hands back.
  const std::uint32_t size = static_cast<std::uint32_t>(bank.EndOf(1) - start);
  VykresSet set;
  ASSERT_TRUE(ReadDatabankEntry(set, start, size, f, nullptr));
  ASSERT_EQ(set.Count(), 3u);
  EXPECT_STREQ(set.Header.Jmeno, "B");
  EXPECT_STREQ(set.Drawings.back().Header.Jmeno, "B-2");
  EXPECT_EQ(set.Drawings.back().Header.Kusu, 4);
  // The position of the set is the corner of its first drawing, (10, 5), while the last drawing
  // read has its corner at (30, 5).
  EXPECT_EQ(set.Wx, 10.0);
  EXPECT_EQ(set.Wy, 5.0);
  // The stream is the stored one, byte for byte.
  const Bytes stream = fixtures::StreamOfPaths(Part("B", 3).drawings[2].contours);
  ASSERT_EQ(set.Drawings.back().CodeLength, stream.size());
  EXPECT_EQ(std::memcmp(set.Drawings.back().CodeBytes(), stream.data(), stream.size()), 0);
}

TEST_F(DatabankTest, ReadDatabankEntryCases) {
  Bank bank;
  bank.Add(Part("A")).Add(Part("B", 2));
  const std::uint32_t start = static_cast<std::uint32_t>(bank.starts[1]);
  const std::uint32_t size = static_cast<std::uint32_t>(bank.EndOf(1) - start);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> edit;
    std::uint32_t offset;
    std::uint32_t size;
    const char* lookup;
    bool ok;
    std::size_t drawings;
  };
  // The second local header follows directly on the first drawing's stream, so its place is the
  // entry start plus both header sizes plus the length of that stream.
  const std::size_t second_local =
      bank.starts[1] + kGlobalHeaderBytes + kLocalHeaderBytes +
      fixtures::StreamOfPaths(Part("B", 2).drawings[0].contours).size();
  // Failures differ in what they leave behind. An entry refused at its global header leaves no
  // drawing, while one that breaks in the second drawing returns false and keeps the first. A
  // lookup name repairs both a wrong offset and a wrong size. So a caller must look at the result
  // and not only at the count.
  const Case cases[] = {
      {"exact", nullptr, start, size, nullptr, true, 2},
      {"one byte short", nullptr, start, size - 1, nullptr, false, 1},
      {"wrong offset without name", nullptr, start + 8, size, nullptr, false, 0},
      {"wrong offset found by name", nullptr, start + 8, size, "B", true, 2},
      {"wrong size found by name", nullptr, start, size + 50, "B", true, 2},
      {"name not there", nullptr, start + 8, size, "Z", false, 0},
      {"hostile size", nullptr, start, 0xFFFFFFFFu, nullptr, false, 0},
      {"second blob claims too much",
       [&](Bytes& b) {
         std::uint32_t konc;
         // Konc lies 104 bytes into the local header. Raising it by 1000 makes the second drawing
         // claim bytes beyond its entry, and the reader must stop there although the first drawing
         // was good.
         std::memcpy(&konc, b.data() + second_local + 104, 4);
         konc += 1000;
         std::memcpy(b.data() + second_local + 104, &konc, 4);
       },
       start, size, nullptr, false, 1},
      {"file cut inside the entry", [](Bytes& b) { b.resize(b.size() - 30); }, start, size, nullptr,
       false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case edits its own copy, so damage from one does not reach the next.
    Bytes bytes = bank.bytes;
    if (c.edit) c.edit(bytes);
    VykresSet set;
    EXPECT_EQ(ReadDatabankEntry(set, c.offset, c.size, Open(bytes), c.lookup), c.ok);
    EXPECT_EQ(set.Count(), c.drawings);
  }
}

TEST_F(DatabankTest, ReadDatabankEntryByHeaderSetsStartPoints) {
  Bank bank;
  bank.Add(Part("A")).Add(Part("B", 2));
  const std::string path = Write(bank.bytes);
  VykresSet set;
  ASSERT_TRUE(
      ReadDatabankEntryByHeader(set, static_cast<std::uint32_t>(bank.starts[1]), path, nullptr));
  ASSERT_EQ(set.Count(), 2u);
  // The start point of the second drawing is the corner that Part gave it, 10 * (1 + 1) and 5.
  EXPECT_EQ(set.Drawings.back().StX, 20.0);
  EXPECT_EQ(set.Drawings.back().StY, 5.0);
  // The box is the start point widened by the geometry: the 40 x 20 rectangle from (20, 5).
  EXPECT_EQ(set.Drawings.back().xsv, 20.0);
  EXPECT_EQ(set.Drawings.back().ysv, 5.0);
  EXPECT_EQ(set.Drawings.back().xhv, 60.0);
  EXPECT_EQ(set.Drawings.back().yhv, 25.0);
  EXPECT_EQ(fixtures::ReadBytes(path), bank.bytes);

  // With settings the header is completed in memory; the databank is not written.
  CfgRecord settings;
  // The settings file does not exist, so loading runs into its retries and message boxes. The
  // sleep between retries is replaced by nothing and the boxes are answered with OK, which keeps
  // the test quick and free of input.
  SetCfgRetrySleep([](unsigned) {});
  auto quiet = platform::SetMessageBoxSink(
      [](const platform::MessageBoxCall&) { return platform::BoxAnswer::kOk; });
  settings.Load(language, dir.Path("no-settings"));
  // Despite its name, quiet holds what the first call returned. Passing it back ends the temporary
  // sink once the settings are loaded.
  platform::SetMessageBoxSink(quiet);
  SetCfgRetrySleep(nullptr);
  ASSERT_TRUE(
      ReadDatabankEntryByHeader(set, static_cast<std::uint32_t>(bank.starts[1]), path, &settings));
  EXPECT_EQ(set.Header.RecomputeAreas, 0);
  EXPECT_GT(set.Header.CisVaha, 0.0f);
  EXPECT_EQ(fixtures::ReadBytes(path), bank.bytes);

  // Offset 1 is inside the first entry. There is no search by name here, so the call fails, and it
  // also empties the set that still held two drawings from the call before.
  EXPECT_FALSE(ReadDatabankEntryByHeader(set, 1, path, nullptr));
  EXPECT_EQ(set.Count(), 0u);
  EXPECT_FALSE(ReadDatabankEntryByHeader(set, 0, dir.Path("missing"), nullptr));

  // Drawing headers that point back at an earlier blob end the drawings instead of repeating it.
  Bytes hostile = bank.bytes;
  EditHeader(hostile, bank.starts[1], [](GlobalHeader& h) { h.Vykresu = 60000; });
  const std::size_t second_local =
      bank.starts[1] + kGlobalHeaderBytes + kLocalHeaderBytes +
      fixtures::StreamOfPaths(Part("B", 2).drawings[0].contours).size();
  // The copied header has the offsets of the first drawing, so the second seems to lie where the
  // first one does. With 60000 drawings claimed, a reader that followed such offsets would load
  // the same stream again and again.
  std::memcpy(hostile.data() + second_local, hostile.data() + bank.starts[1] + kGlobalHeaderBytes,
              kLocalHeaderBytes);
  ASSERT_TRUE(ReadDatabankEntryByHeader(set, static_cast<std::uint32_t>(bank.starts[1]),
                                        Write(hostile, "hostile"), nullptr));
  EXPECT_EQ(set.Count(), 1u);
}

TEST_F(DatabankTest, LoadSingleDrawingFile) {
  const Bytes one = fixtures::EntryBytes(Part("SINGLE"));
  VykresSet set;
  LoadSingleDrawingFile(set, Write(one, "one"));
  ASSERT_EQ(set.Count(), 1u);
  EXPECT_STREQ(set.Header.Jmeno, "SINGLE");
  EXPECT_EQ(set.Drawings.front().CodeLength, one.size() - 248);
  // Start is the first byte of the local header and Konc the last byte of the stream, so Konc -
  // Start is 116 + length - 1, and taking off 115 leaves the stream length. A stream of 50 bytes
  // gives 165 - 115 = 50.
  EXPECT_EQ(set.Drawings.front().Header.Konc - set.Drawings.front().Header.Start - 115u,
            one.size() - 248);

  // Offsets of another file do not matter: the drawing is the rest of the file.
  Bytes moved = one;
  // Puts 5000 into the drawing's Start, an offset this file does not reach.
  std::uint32_t start = 5000;
  std::memcpy(moved.data() + 132 + 100, &start, 4);
  LoadSingleDrawingFile(set, Write(moved, "moved"));
  ASSERT_EQ(set.Count(), 1u);
  EXPECT_EQ(set.Drawings.front().CodeLength, one.size() - 248);

  // The longest of these has both headers and 19 bytes of stream and still counts as too short.
  // The set held a drawing before, so an empty one also shows that a failed load drops the old
  // content.
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, std::size_t{267}}) {
    SCOPED_TRACE(size);
    LoadSingleDrawingFile(
        set, Write(Bytes(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(size)), "short"));
    EXPECT_EQ(set.Count(), 0u);
  }
  LoadSingleDrawingFile(set, dir.Path("missing"));
  EXPECT_EQ(set.Count(), 0u);
}

TEST_F(DatabankTest, RewriteHeadersInFileKeepsOffsetsAndStreams) {
  Bank bank;
  bank.Add(Part("A")).Add(Part("B", 2)).Add(Part("C"));
  RecordFile& f = Open(bank.bytes);
  const std::uint32_t start = static_cast<std::uint32_t>(bank.starts[1]);
  const std::uint32_t size = static_cast<std::uint32_t>(bank.EndOf(1) - start);
  VykresSet edited;
  ASSERT_TRUE(ReadDatabankEntry(edited, start, size, f, nullptr));
  SetTextField(edited.Header.Jmeno, "RENAMED");
  // These offsets are nonsense on purpose. Writing them would break the chain, so the rewrite has
  // to put the real ones in the file, which the read back from the old place confirms.
  edited.Header.Start = 1;
  edited.Header.Konc = 2;
  for (Vykres& d : edited.Drawings) {
    SetTextField(d.Header.Pozn, "NOTE");
    d.Header.Start = 77;
  }
  ASSERT_TRUE(RewriteHeadersInFile(edited, f, start, size));

  VykresSet back;
  ASSERT_TRUE(ReadDatabankEntry(back, start, size, f, nullptr));
  EXPECT_STREQ(back.Header.Jmeno, "RENAMED");
  EXPECT_EQ(back.Header.Start, start);
  for (const Vykres& d : back.Drawings) EXPECT_STREQ(d.Header.Pozn, "NOTE");
  // f is the fixture's own file. It is closed before its bytes are read back through the path.
  f.Close();
  Bytes expected = bank.bytes;
  const Bytes after = fixtures::ReadBytes(f.Path());
  ASSERT_EQ(after.size(), expected.size());
  // Outside the rewritten entry nothing changed.
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + start, expected.begin()));
  EXPECT_TRUE(std::equal(after.begin() + static_cast<std::ptrdiff_t>(bank.EndOf(1)), after.end(),
                         expected.begin() + static_cast<std::ptrdiff_t>(bank.EndOf(1))));

  // A set of another drawing count is not written.
  VykresSet other;
  // Opening again restores the unedited bytes. The set read next has one drawing while the entry
  // at start has two, so its headers cannot be matched to the drawings in the file.
  ASSERT_TRUE(Open(bank.bytes).IsOpen());
  ASSERT_TRUE(
      ReadDatabankEntry(other, 0, static_cast<std::uint32_t>(bank.EndOf(0)), file, nullptr));
  EXPECT_FALSE(RewriteHeadersInFile(other, file, start, size));
}

// ---- Editing entries ----

TEST_F(DatabankTest, DeletedFlagAndCounts) {
  Bank bank;
  bank.Add(Part("A")).Add(Part("B"));
  const std::string path = Write(bank.bytes);
  RecordFile f(path);
  const std::uint32_t second = static_cast<std::uint32_t>(bank.starts[1]);
  EXPECT_EQ(f.ReadHeaderAt(second, true), 0);
  f.SetDeleted(second, 1, true);
  EXPECT_EQ(f.ReadHeaderAt(second, true), 1);
  // An offset past the end of the file gives 0, the same answer as for an entry that is not
  // deleted.
  EXPECT_EQ(f.ReadHeaderAt(second + 5000, true), 0);
  // Not an entry header: nothing is written.
  f.SetDeleted(second + 3, 1, true);
  EXPECT_FALSE(f.IsOpen());

  RecordFile other(dir.Path("elsewhere"));
  // The record file has a path of its own and only borrows the databank's for the call. Its own
  // path must be back afterwards, or later work through the object would go to the wrong file.
  other.SetEntryCounts(path, second, 3, 4, true);
  EXPECT_EQ(other.Path(), dir.Path("elsewhere"));
  std::int32_t kusu = -1, typ = -1, count = -1;
  ASSERT_TRUE(other.GetEntryCounts(path, second, &kusu, &typ, &count, true));
  // The 7 is the sum of the two values just written, 3 + 4, and replaces the 2 pieces that Part
  // gave the drawing.
  EXPECT_EQ(kusu, 7);
  EXPECT_EQ(typ, 3);
  EXPECT_EQ(count, 4);
  // With false as the last argument the two values are stored but the piece count is not formed
  // anew, so it stays 7 and does not become 1 + 1 = 2.
  other.SetEntryCounts(path, second, 1, 1, false);
  ASSERT_TRUE(other.GetEntryCounts(path, second, &kusu, &typ, &count, true));
  EXPECT_EQ(kusu, 7);
  // Set to a marker to show that a failed read leaves the caller's variables alone.
  kusu = -1;
  EXPECT_FALSE(other.GetEntryCounts(path, second + 1, &kusu, &typ, &count, true));
  EXPECT_EQ(kusu, -1);

  // Builds the expected file from the original by applying just the changes that should have
  // happened: the deleted flag and three fields of the first local header. Comparing all bytes
  // then also shows that the calls at wrong offsets wrote nothing.
  const Bytes after = fixtures::ReadBytes(path);
  Bytes expected = bank.bytes;
  EditHeader(expected, second, Deleted());
  LocalHeader local;
  HeaderFromBytes(local, expected.data() + second + 132);
  local.Typ = 1;
  local.SecondCount = 1;
  local.Kusu = 7;
  HeaderToBytes(local, expected.data() + second + 132);
  EXPECT_EQ(after, expected);
}

TEST_F(DatabankTest, UpgradeStopsAtTheFirstNewVersion) {
  // Fields as an old version may have left them: no grade, no thickness, and piece counts that the
  // upgrade has to set anew. RecomputeAreas asks for the areas to be computed again.
  auto old_part = [](GlobalHeader& h) {
    h.Version = 0;
    SetTextField(h.Jakost, "0");
    h.Sila = 0;
    h.KusuTabule = 9;
    h.KusuVyk = 5;
    h.RecomputeAreas = 1;
  };
  SetLayout part = Part("OLD");
  part.drawings[0].kusu = 0;
  Bank bank;
  // The last entry is as old as the first but lies behind one of version 7. It must stay old,
  // because the upgrade takes the first new version as a sign that nothing behind it needs work.
  bank.Add(part, old_part)
      .Add(Part("PLAN", 2),
           [](GlobalHeader& h) {
             h.Sestava = 1;
             h.KusuTabule = 0;
             h.Version = 2;
           })
      .Add(Part("NEW"), [](GlobalHeader& h) { h.Version = 7; })
      .Add(Part("OLD2"), old_part);
  {
    // The drawing of the first entry has a grade and a thickness of its own.
    LocalHeader local;
    HeaderFromBytes(local, bank.bytes.data() + 132);
    SetTextField(local.Jakost, "S235");
    local.Sila = 6.0f;
    local.SecondCount = 4;
    local.Typ = 3;
    HeaderToBytes(local, bank.bytes.data() + 132);
  }
  RecordFile f(Write(bank.bytes));
  CfgRecord settings;
  settings.Set<double>(cfg::kDefaultThickness, 8.0);
  EXPECT_TRUE(UpgradeDatabank(f, settings));
  const Bytes after = fixtures::ReadBytes(f.Path());
  ASSERT_EQ(after.size(), bank.bytes.size());

  const GlobalHeader first = HeaderOf(after, 0);
  LocalHeader first_local;
  HeaderFromBytes(first_local, after.data() + 132);
  // Upgraded entries end at version 3. Grade and thickness come from the first drawing, S235 and
  // 6, since the global header had none. The drawing's 0 pieces become 1, and its SecondCount of 4
  // and Typ of 3 are reset to 0.
  EXPECT_EQ(first.Version, 3);
  EXPECT_EQ(first.RecomputeAreas, 0);
  EXPECT_STREQ(first.Jakost, "S235");
  EXPECT_EQ(first.Sila, 6.0f);
  EXPECT_EQ(first_local.Kusu, 1);
  EXPECT_EQ(first.KusuTabule, 1);
  EXPECT_EQ(first.KusuVyk, 0);
  EXPECT_EQ(first.Vykresu, 1);
  EXPECT_EQ(first_local.SecondCount, 0);
  EXPECT_EQ(first_local.Typ, 0);

  const GlobalHeader plan = HeaderOf(after, bank.starts[1]);
  EXPECT_EQ(plan.Version, 3);
  // A sheet plan with a count of 0 gets 1 as well, while its two drawings are still counted as
  // two.
  EXPECT_EQ(plan.KusuTabule, 1);
  EXPECT_EQ(plan.Vykresu, 2);
  // The entry of version 7 and everything behind it is untouched.
  EXPECT_TRUE(std::equal(after.begin() + static_cast<std::ptrdiff_t>(bank.starts[2]), after.end(),
                         bank.bytes.begin() + static_cast<std::ptrdiff_t>(bank.starts[2])));

  // Without a newer entry the walk runs to the end; the default thickness fills a missing one.
  Bank plain;
  plain.Add(Part("P"), old_part);
  RecordFile g(Write(plain.bytes, "plain"));
  EXPECT_TRUE(UpgradeDatabank(g, settings));
  EXPECT_EQ(HeaderOf(fixtures::ReadBytes(g.Path())).Sila, 8.0f);
  // A broken chain ends the upgrade with false.
  Bank broken;
  // After the only entry come bytes that form no header, so the walk cannot reach the end of the
  // file.
  broken.Add(Part("P")).Garbage(200);
  RecordFile h(Write(broken.bytes, "broken"));
  EXPECT_FALSE(UpgradeDatabank(h, settings));
  RecordFile missing(dir.Path("missing"));
  EXPECT_FALSE(UpgradeDatabank(missing, settings));
}

// Keeps the progress calls of a compaction in order, so that a test can check their number and
// values afterwards.
class RecordedProgress : public CompactProgress {
 public:
  void Advance(double fraction, std::uint32_t colour, std::uint8_t alpha) override {
    steps.push_back({fraction, colour, alpha});
  }
  void Finish() override { ++finished; }
  struct Step {
    double fraction;
    std::uint32_t colour;
    std::uint8_t alpha;
  };
  std::vector<Step> steps;
  int finished = 0;
};

TEST_F(DatabankTest, CompactRemovesDeletedEntriesAndGarbage) {
  struct Case {
    const char* name;
    std::function<void(Bank&)> build;
    std::vector<SetLayout> kept;
  };
  // The kept sets are listed and not their bytes, because an entry that moves needs new offsets.
  // In the first case C takes the place of B, and both its Start and its Konc have to drop by the
  // length of B.
  const Case cases[] = {
      {"deleted middle",
       [](Bank& b) { b.Add(Part("A")).Add(Part("B", 2), Deleted()).Add(Part("C", 2)); },
       {Part("A"), Part("C", 2)}},
      {"deleted first and last",
       [](Bank& b) { b.Add(Part("A"), Deleted()).Add(Part("B")).Add(Part("C"), Deleted()); },
       {Part("B")}},
      {"garbage between",
       [](Bank& b) {
         b.Add(Part("A")).Add(Part("X"), Deleted());
         // The 77 bytes break the chain, so C cannot be reached by going from Konc to the next
         // Start. It is still a live entry and compaction must find and keep it.
         b.Garbage(77);
         const std::size_t at = b.bytes.size();
         Bytes c = fixtures::EntryBytes(Part("C"), static_cast<std::uint32_t>(at));
         b.bytes.insert(b.bytes.end(), c.begin(), c.end());
       },
       {Part("A"), Part("C")}},
      {"garbage behind",
       [](Bank& b) { b.Add(Part("A")).Add(Part("B"), Deleted()).Garbage(40); },
       {Part("A")}},
      {"all deleted", [](Bank& b) { b.Add(Part("A"), Deleted()); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bank bank;
    c.build(bank);
    const std::string path = Write(bank.bytes);
    // Sets the time back a day so that a rewrite would show in it. Compaction has to restore the
    // time that the file had before.
    std::filesystem::last_write_time(
        path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24));
    // As the system stored it (the C runtime of the Windows build sets whole seconds only).
    const auto old_time = std::filesystem::last_write_time(path);
    RecordFile f(path);
    ASSERT_TRUE(f.Open(kRecordFileReadWrite));
    CompactDatabank(f, 1, nullptr, nullptr);
    EXPECT_FALSE(f.IsOpen());
    Bytes expected;
    // Each kept entry is built for the offset where the previous one ends, which is what
    // compaction must reproduce byte for byte. With nothing kept the expected file is empty.
    for (const SetLayout& set : c.kept) {
      const Bytes entry = fixtures::EntryBytes(set, static_cast<std::uint32_t>(expected.size()));
      expected.insert(expected.end(), entry.begin(), entry.end());
    }
    EXPECT_EQ(fixtures::ReadBytes(path), expected);
    EXPECT_EQ(std::filesystem::last_write_time(path), old_time);
  }
}

TEST_F(DatabankTest, CompactNeedsEnoughDeletedEntriesAndReportsProgress) {
  Bank bank;
  bank.Add(Part("A")).Add(Part("B"), Deleted());
  const std::string path = Write(bank.bytes);
  RecordFile f(path);
  RecordedProgress progress;
  // Only one entry is deleted and two are asked for, so the file stays as it is and the progress
  // object is not told of an end either.
  CompactDatabank(f, 2, &progress, nullptr);
  EXPECT_EQ(fixtures::ReadBytes(path), bank.bytes);
  EXPECT_EQ(progress.finished, 0);

  Bank many;
  // Every third entry is deleted, 40 of 120, which is enough entries for the compaction to report
  // progress on the way.
  for (int i = 0; i < 120; ++i)
    many.Add(Part("P" + std::to_string(i)), i % 3 == 0 ? Deleted() : nullptr);
  RecordFile g(Write(many.bytes, "many"));
  CfgRecord dark;  // a black view colour
  CompactDatabank(g, 1, &progress, &dark);
  ASSERT_EQ(progress.steps.size(), 2u);
  EXPECT_EQ(progress.finished, 1);
  // White, so that the progress can be seen against the black view colour of the settings.
  EXPECT_EQ(progress.steps[0].colour, 0xFFFFFFu);
  EXPECT_EQ(progress.steps[0].alpha, 90);
  EXPECT_GT(progress.steps[1].fraction, progress.steps[0].fraction);
  EXPECT_LE(progress.steps[1].fraction, 1.0);
  RecordFile check(g.Path());
  ASSERT_TRUE(check.Open(kRecordFileReadShared));
  // The chain is valid up to the last byte only if each moved entry got offsets that fit its new
  // place.
  EXPECT_EQ(FindDatabankAppendOffset(check), fixtures::ReadBytes(g.Path()).size());
}

TEST(ShowSeekError, ShowsTheBoxAndGivesFalse) {
  RecordedBoxes boxes{platform::BoxAnswer::kCancel};
  EXPECT_FALSE(ShowSeekError());
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_EQ(boxes.calls[0].text, "Error SetFilePointer");
}

// ---- File choice ----

TEST_F(DatabankTest, ChooseDatabankFiles) {
  const std::string existing = Write(Bank().Add(Part("A")).bytes, "MAIN.ZKB");
  CfgRecord settings;
  ASSERT_TRUE(settings.SetText(cfg::kPartsDatabankPath, kCfgPathChars, existing));
  int asked = 0;
  std::optional<std::string> answer;
  std::string asked_folder;
  // Stands in for the user. It captures by reference, so changing answer between calls decides
  // what the next dialog returns, and an empty answer means the user cancelled.
  const DatabankFileDialog dialog = [&](const std::string& folder, const std::string&) {
    ++asked;
    asked_folder = folder;
    return answer;
  };
  RecordFile f;
  ASSERT_TRUE(ChooseDatabankFiles(f, dialog, false, settings, language, dir.dir()));
  // The stored path leads to an existing file, so no question is needed and the record file simply
  // gets that path.
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(f.Path(), existing);
  // The remnant databank had no path in the settings and gets the default one, below the current
  // folder and not below the folder passed in.
  EXPECT_EQ(settings.RemnantDatabankPath(),
            platform::JoinPath(std::filesystem::current_path().string(),
                               platform::NativePath("DATABANK\\ZBYTKY.ZKB")));

  // Forced: the dialog starts in the folder of the databank; a name without '.' gets ".ZKB" and a
  // missing file is created empty.
  answer = dir.Path("fresh");
  ASSERT_TRUE(ChooseDatabankFiles(f, dialog, true, settings, language, dir.dir()));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(asked_folder, dir.dir());
  EXPECT_EQ(f.Path(), dir.Path("fresh.ZKB"));
  EXPECT_EQ(settings.PartsDatabankPath(), dir.Path("fresh.ZKB"));
  EXPECT_TRUE(platform::PathExists(dir.Path("fresh.ZKB")));

  // An ending other than the databank's own is not replaced but extended, so other.dat becomes
  // other.dat.ZKB.
  answer = dir.Path("other.dat");
  ASSERT_TRUE(ChooseDatabankFiles(f, dialog, true, settings, language, dir.dir()));
  EXPECT_EQ(settings.PartsDatabankPath(), dir.Path("other.dat.ZKB"));

  // A missing databank asks even unforced; cancelling gives false.
  ASSERT_TRUE(settings.SetText(cfg::kPartsDatabankPath, kCfgPathChars, dir.Path("gone.ZKB")));
  answer.reset();
  EXPECT_FALSE(ChooseDatabankFiles(f, dialog, false, settings, language, dir.dir()));
  // Two forced calls and this one have asked. The call with an existing file and no force did not.
  EXPECT_EQ(asked, 3);
  // Without a dialog there is nobody to ask, so a missing databank gives false at once.
  EXPECT_FALSE(ChooseDatabankFiles(f, nullptr, false, settings, language, dir.dir()));
}

TEST_F(DatabankTest, DatabankChangedAfterReload) {
  // The settings are reloaded from the folder of the settings file.
  CfgRecord stored;
  ASSERT_TRUE(stored.SetText(cfg::kPartsDatabankPath, kCfgPathChars, "P.ZKB"));
  ASSERT_TRUE(stored.SetText(cfg::kRemnantDatabankPath, kCfgPathChars, "R.ZKB"));
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path(kCfgFileName),
                                   Bytes(stored.data(), stored.data() + stored.size())));
  CfgRecord settings;
  ASSERT_TRUE(settings.SetText(cfg::kPartsDatabankPath, kCfgPathChars, "P.ZKB"));
  ASSERT_TRUE(settings.SetText(cfg::kRemnantDatabankPath, kCfgPathChars, "OLD.ZKB"));
  // The remnant path differs from the stored one at this point, but only the parts path counts for
  // this question.
  EXPECT_FALSE(IsPartsDatabankChanged(settings, language, dir.dir()));
  ASSERT_TRUE(settings.SetText(cfg::kPartsDatabankPath, kCfgPathChars, "OLD.ZKB"));
  EXPECT_TRUE(IsPartsDatabankChanged(settings, language, dir.dir()));
  ASSERT_TRUE(settings.SetText(cfg::kRemnantDatabankPath, kCfgPathChars, "OLD.ZKB"));
  // The call answers and also takes over the stored settings. That is why the same question asked
  // again on the next line gives false: the second call compares R.ZKB with R.ZKB.
  EXPECT_TRUE(IsRemnantDatabankChanged(settings, language, dir.dir()));
  EXPECT_FALSE(IsRemnantDatabankChanged(settings, language, dir.dir()));
}

// ---- Queries and lists ----

HeaderEdit Fields(float sila, const char* jakost, const char* pozn, bool deleted = false) {
  // The copy in the lambda is of the pointers, not of the texts, so the arguments have to live
  // until the edit has run. String literals do.
  return [=](GlobalHeader& h) {
    h.Sila = sila;
    SetTextField(h.Jakost, jakost);
    SetTextField(h.Pozn, pozn);
    h.Del = deleted ? 1 : 0;
  };
}

std::vector<std::string> Names(const std::vector<GlobalHeader>& headers) {
  std::vector<std::string> names;
  // Builds each name from a pointer and a length, so no terminating zero is needed in the field.
  for (const GlobalHeader& h : headers) names.emplace_back(h.Jmeno, TextFieldLength(h.Jmeno));
  return names;
}

class QueryTest : public DatabankTest {
 protected:
  // The values are chosen so that each search condition separates the entries: three names begin
  // with BRA, one of them deleted, and two grades begin with S235 among the live ones. The plan's
  // own name is NEST1 and only a drawing inside it is called BRA-PART, so that name is found only
  // by looking into plans.
  QueryTest() {
    SetLayout plan = Part("NEST1", 2);
    plan.drawings[1].name = "BRA-PART";
    bank.Add(Part("BRACKET"), Fields(10.0f, "S235", "left"))
        .Add(Part("BRA"), Fields(1.1f, "S355", "right"))
        .Add(Part("BRAVO"), Fields(10.0f, "S235", "old", true))
        .Add(Part("PLATE"), Fields(4.0f, "S235JR", "LEFT side"))
        .Add(plan, [](GlobalHeader& h) {
          h.Sestava = 1;
          h.Sila = 3.0f;
        });
    path = Write(bank.bytes);
  }
  // The query is passed by reference because QueryDatabank may change its KnownSize. The value
  // returned is the size of the databank, however many entries match.
  std::vector<std::string> Query(DatabankQuery& q, bool exact = false, bool plans = false) {
    std::vector<GlobalHeader> headers;
    EXPECT_EQ(QueryDatabank(headers, path, q, exact, plans),
              static_cast<std::int64_t>(bank.bytes.size()));
    return Names(headers);
  }
  Bank bank;
  std::string path;
};

using Names_ = std::vector<std::string>;

TEST_F(QueryTest, MatchesPrefixesThicknessAndDeletedFlag) {
  struct Case {
    const char* name;
    std::function<void(DatabankQuery&)> set;
    bool exact;
    bool plans;
    Names_ expected;
  };
  // Texts match without regard to case. The exact flag turns a prefix into a whole name, which
  // drops BRACKET but still lets "bra" find BRA. The thickness case needs care: 1.1 as a double is
  // not equal to 1.1f, so comparing them directly would find nothing.
  const Case cases[] = {
      {"empty query", nullptr, false, false, {"BRACKET", "BRA", "PLATE", "NEST1"}},
      {"deleted only", [](DatabankQuery& q) { q.WantedDeleted = 1; }, false, false, {"BRAVO"}},
      {"name prefix any case",
       [](DatabankQuery& q) { SetTextField(q.NamePrefix, "bra"); },
       false,
       false,
       {"BRACKET", "BRA"}},
      {"exact name",
       [](DatabankQuery& q) { SetTextField(q.NamePrefix, "bra"); },
       true,
       false,
       {"BRA"}},
      {"thickness stored as float",
       [](DatabankQuery& q) { q.Thickness = 1.1; },
       false,
       false,
       {"BRA"}},
      {"grade prefix",
       [](DatabankQuery& q) { SetTextField(q.GradePrefix, "s235"); },
       false,
       false,
       {"BRACKET", "PLATE"}},
      {"note prefix",
       [](DatabankQuery& q) { SetTextField(q.NotePrefix, "Left"); },
       false,
       false,
       {"BRACKET", "PLATE"}},
      {"inside sheet plans",
       [](DatabankQuery& q) { SetTextField(q.NamePrefix, "bra-p"); },
       false,
       true,
       {"NEST1"}},
      {"plans not searched",
       [](DatabankQuery& q) { SetTextField(q.NamePrefix, "bra-p"); },
       false,
       false,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DatabankQuery q;
    // Entries at or behind KnownSize count as new and are listed unmatched. The largest value puts
    // the whole bank below it, so each entry has to pass the conditions.
    q.KnownSize = 0x7FFFFFFF;
    if (c.set) c.set(q);
    EXPECT_EQ(Query(q, c.exact, c.plans), c.expected);
  }
}

TEST_F(QueryTest, KnownSizeListsNewEntriesWithoutMatching) {
  DatabankQuery q;
  EXPECT_EQ(q.KnownSize, -1);
  SetTextField(q.NamePrefix, "PLATE");
  EXPECT_EQ(Query(q), Names_{"PLATE"});
  // The first query, begun with -1, stores the size it found. From then on that is the border
  // between known and new entries.
  EXPECT_EQ(q.KnownSize, static_cast<std::int32_t>(bank.bytes.size()));
  bank.Add(Part("ZZZ"), Fields(99.0f, "X", "Y")).Add(Part("GONE"), Fields(1, "", "", true));
  path = Write(bank.bytes);
  // ZZZ begins at the stored size and is listed although it matches nothing in the query. GONE is
  // just as new but deleted, and being new does not let a deleted entry through.
  EXPECT_EQ(Query(q), (Names_{"PLATE", "ZZZ"}));
  q.Clear();
  // The sixth entry starts where the old file ended, so KnownSize still has its first value:
  // neither the second query nor Clear moved it, while Clear did empty the texts.
  EXPECT_EQ(q.KnownSize, static_cast<std::int32_t>(bank.starts[5]));
  EXPECT_EQ(q.NamePrefix[0], '\0');
  std::vector<GlobalHeader> headers;
  EXPECT_EQ(QueryDatabank(headers, dir.Path("missing"), q, false, false), 0);
  EXPECT_TRUE(headers.empty());
}

TEST_F(QueryTest, CollectDatabankHeadersListsLiveEntries) {
  std::vector<GlobalHeader> headers;
  CollectDatabankHeaders(headers, path);
  EXPECT_EQ(Names(headers), (Names_{"BRACKET", "BRA", "PLATE", "NEST1"}));
  EXPECT_TRUE(IsPartEntry(headers[0]));
  EXPECT_TRUE(IsSheetPlanEntry(headers[3]));
  headers.clear();
  CollectDatabankHeaders(headers, dir.Path("missing"));
  EXPECT_TRUE(headers.empty());
}

TEST_F(QueryTest, ScanDatabankRuns) {
  std::vector<DatabankRun> runs;
  EXPECT_EQ(ScanDatabankRuns(runs, path, nullptr), static_cast<std::int64_t>(bank.bytes.size()));
  // The deleted BRAVO is left out, so the sheet plan is the fourth run. Length is the full byte
  // count of the entry, one more than Konc - Start.
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[1].Start, bank.starts[1]);
  EXPECT_EQ(runs[1].Length, bank.EndOf(1) - bank.starts[1]);
  EXPECT_EQ(runs[3].Flag, 0);
  EXPECT_TRUE(runs[0].Path.empty());

  runs.clear();
  DatabankQuery deleted;
  deleted.WantedDeleted = 1;
  ScanDatabankRuns(runs, path, &deleted);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].Start, bank.starts[2]);
  EXPECT_EQ(runs[0].Length, bank.EndOf(2) - bank.starts[2]);
  // The scan stores the offset of the last byte here, one less than the size that QueryDatabank
  // stores in the same field.
  EXPECT_EQ(deleted.KnownSize, static_cast<std::int32_t>(bank.bytes.size() - 1));

  runs.clear();
  DatabankQuery plans;
  plans.KnownSize = 0x7FFFFFFF;
  SetTextField(plans.NamePrefix, "NEST");
  ScanDatabankRuns(runs, path, &plans);
  ASSERT_EQ(runs.size(), 1u);
  // The same sheet plan has Flag 0 in the scan without a query above and gets 1 when found through
  // this one.
  EXPECT_EQ(runs[0].Flag, 1);
  // A missing file gives -1 here, while QueryDatabank gives 0 for it.
  EXPECT_EQ(ScanDatabankRuns(runs, dir.Path("missing"), nullptr), -1);
}

TEST_F(DatabankTest, ScanRepairsAFirstEntryThatDoesNotStartAtZero) {
  Bank bank;
  // Both offsets are wrong but Konc is still above Start. The repair sets Start to 0 and Konc to
  // the last byte of the file, which is also what the entry had before the edit.
  bank.Add(Part("A"), [](GlobalHeader& h) {
    h.Start = 9;
    h.Konc -= 1;
  });
  const std::string path = Write(bank.bytes);
  std::vector<DatabankRun> runs;
  ScanDatabankRuns(runs, path, nullptr);
  const GlobalHeader repaired = HeaderOf(fixtures::ReadBytes(path));
  EXPECT_EQ(repaired.Start, 0u);
  EXPECT_EQ(repaired.Konc, bank.bytes.size() - 1);
  ASSERT_EQ(runs.size(), 1u);

  // Bytes that are no databank are never written by a scan.
  Bytes junk(500, 0x41);
  const std::string junk_path = Write(junk, "junk");
  runs.clear();
  // The size of the file comes back even though no entry was found in it, so the result says
  // nothing about whether the file is a databank.
  EXPECT_EQ(ScanDatabankRuns(runs, junk_path, nullptr), 500);
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(fixtures::ReadBytes(junk_path), junk);
}

TEST_F(DatabankTest, RunListsAndRunHeaders) {
  Bank bank;
  bank.Add(Part("A")).Add(Part("B"));
  const std::string path = Write(bank.bytes);
  std::vector<DatabankRun> runs;
  AddDatabankRun(runs, 0, 132, 1, path.c_str());
  AddDatabankRun(runs, 1234567, 10, 0, nullptr);
  EXPECT_EQ(runs[0].SecondFlag, 0);
  EXPECT_EQ(runs[0].Path, path);
  EXPECT_TRUE(AreRunsAscending(runs));
  AddDatabankRun(runs, 5, 1, 0, nullptr);
  // The runs now start at 0, 1234567 and 5, and the last step goes down. An empty list counts as
  // ascending.
  EXPECT_FALSE(AreRunsAscending(runs));
  EXPECT_TRUE(AreRunsAscending({}));

  const std::string list = dir.Path("runs.txt");
  // The old file is longer than nothing and write-protected. The list must replace it completely,
  // so neither an x may remain nor the protection stop the writing.
  ASSERT_TRUE(fixtures::WriteBytes(list, Bytes(50, 'x')));
  std::filesystem::permissions(list, std::filesystem::perms::owner_read);
  WriteRunList(runs, list);
  const Bytes text = fixtures::ReadBytes(list);
  // Each line has the first and the last byte of a run, both right-aligned to seven places with
  // two spaces between. The last byte is Start + Length - 1, so 1234567 with length 10 ends at
  // 1234576, and a run of one byte has the same number twice.
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "      0      131\r\n1234567  1234576\r\n      5        5\r\n");

  RecordFile f(dir.Path("unrelated"));
  GlobalHeader header;
  DatabankRun second(static_cast<std::uint32_t>(bank.starts[1]), 0, 0, path.c_str());
  ASSERT_TRUE(ReadRunHeader(second, header, f));
  EXPECT_STREQ(header.Jmeno, "B");
  // The header was read from the run's own path, and the record file has its former path again.
  EXPECT_EQ(f.Path(), dir.Path("unrelated"));
  second.Start = 100000;
  EXPECT_FALSE(ReadRunHeader(second, header, f));
}

TEST_F(DatabankTest, RewriteEntryHeadersCarriesTextsIntoTheFirstDrawing) {
  Bank bank;
  bank.Add(Part("A")).Add(Part("B"));
  const std::string path = Write(bank.bytes);
  std::vector<GlobalHeader> headers;
  CollectDatabankHeaders(headers, path);
  ASSERT_EQ(headers.size(), 2u);
  SetTextField(headers[1].Jmeno, "B NEW");
  SetTextField(headers[1].Pozn, "note");
  headers[1].KusuVyk = 12;
  headers[1].KusuTabule = 5;
  headers[1].Rok = 2030;
  // A header whose entry is no longer where the list says is skipped.
  headers[0].Konc += 1;
  RewriteEntryHeaders(headers, path);
  // The 5 set above is cleared both in the caller's list and in the file, so the list still agrees
  // with the databank after the call.
  EXPECT_EQ(headers[1].KusuTabule, 0);

  const Bytes after = fixtures::ReadBytes(path);
  EXPECT_TRUE(std::equal(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(bank.starts[1]),
                         bank.bytes.begin()));
  const GlobalHeader h = HeaderOf(after, bank.starts[1]);
  EXPECT_STREQ(h.Jmeno, "B NEW");
  EXPECT_EQ(h.KusuTabule, 0);
  LocalHeader local;
  HeaderFromBytes(local, after.data() + bank.starts[1] + 132);
  EXPECT_STREQ(local.Jmeno, "B NEW");
  EXPECT_STREQ(local.Pozn, "note");
  // KusuVyk goes into both counts of the first drawing, and Typ becomes 0.
  EXPECT_EQ(local.Kusu, 12);
  EXPECT_EQ(local.SecondCount, 12);
  EXPECT_EQ(local.Typ, 0);
  EXPECT_EQ(local.Rok, 2030);
}

// Fixes the net area at half the gross area, the cut length at 10 and Propal at 1, so the expected
// sums can be read off the arguments.
LocalHeader Local(const char* name, std::int32_t kusu, float area = 0.0f, std::int32_t typ = 0) {
  LocalHeader h = ZeroLocalHeader();
  SetTextField(h.Jmeno, name);
  h.Kusu = kusu;
  h.HruVaha = area;
  h.CisVaha = area / 2;
  h.Rez = 10.0f;
  h.Propal = 1;
  h.Typ = typ;
  return h;
}

TEST(LocalHeaderLists, MergeAndSum) {
  std::vector<LocalHeader> list = {Local("A", 2, 10, 1), Local("B", 1), Local("A", 3, 20, 5)};
  MergeLocalHeadersByName(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_STREQ(list[0].Jmeno, "A");
  EXPECT_EQ(list[0].Kusu, 5);
  EXPECT_EQ(list[0].Rez, 20.0f);
  EXPECT_EQ(list[0].Propal, 2);
  // Typ is not added up when merging, or it would be 6. The gross area below stays that of the
  // first header, as this merge leaves areas alone.
  EXPECT_EQ(list[0].Typ, 5);
  EXPECT_EQ(list[0].HruVaha, 10.0f);
  EXPECT_STREQ(list[1].Jmeno, "B");

  list = {Local("A", 2, 10), Local("B", 1), Local("A", 3, 20)};
  MergeLocalHeadersByNameWithAreas(list);
  ASSERT_EQ(list.size(), 2u);
  // This variant adds the areas too: 10 + 20 gross, and 5 + 10 net.
  EXPECT_EQ(list[0].HruVaha, 30.0f);
  EXPECT_EQ(list[0].CisVaha, 15.0f);

  list = {Local("A", 2), Local("B", 1), Local("A", 3), Local("A", 0x7FFFFFFF)};
  // The true sum is five above the largest int. The result stops at that value instead of
  // overflowing.
  EXPECT_EQ(SumKusuByName(list, "A"), 0x7FFFFFFF);
  EXPECT_EQ(SumKusuByName(list, "B"), 1);
  EXPECT_EQ(SumKusuByName(list, "C"), 0);

  list = {Local("A", 2, 10), Local("B", 1, 4), Local("C", 3, 6)};
  SumLocalHeaders(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Kusu, 6);
  EXPECT_EQ(list[0].HruVaha, 20.0f);
  EXPECT_EQ(list[0].Propal, 3);

  // Equal but for pieces, gross area, Start and Typ: merged.
  LocalHeader a = Local("A", 2, 10, 1);
  LocalHeader b = Local("A", 3, 99, 7);
  b.Start = 500;
  // Local derives the net area from the gross one, so it would differ as well. It has to be made
  // equal, or the two headers would not merge.
  b.CisVaha = a.CisVaha;
  LocalHeader c = Local("A", 4, 10);
  c.Sila = 5.0f;
  list = {a, b, c};
  EXPECT_TRUE(MergeEqualLocalHeaders(list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Kusu, 5);
  EXPECT_EQ(list[1].Kusu, 4);
  // True means that something was merged. A second pass finds no equal pair left and says so.
  EXPECT_FALSE(MergeEqualLocalHeaders(list));
}

// Gives header k of three (from 1) its own value in each field that both kinds of header sum, so
// that a field left out or taken from the wrong header shows in ExpectSummedFieldsOfThree.
template <typename Header>
void SetSummedFields(Header& h, int k) {
  const auto f = static_cast<float>(k);
  h.Rez = 1.5f * f;
  // The cast takes the type from the field itself, so the template does not depend on both header
  // types declaring it alike.
  h.Propal = static_cast<decltype(h.Propal)>(100 * k);
  h.CisVaha = 1000.0f * f;
  h.HruVaha = 2000.0f * f;
  h.Start = 10u * static_cast<std::uint32_t>(k);
  h.Konc = 7000u * static_cast<std::uint32_t>(k);
}

template <typename Header>
void ExpectSummedFieldsOfThree(const Header& h) {
  // The factors 1, 2 and 3 add up to 6, so each expected value is six times the base used in
  // SetSummedFields, for example 1.5 * 6 = 9. Start and Konc are added like the rest, so a summed
  // header no longer points at an entry.
  EXPECT_EQ(h.Rez, 9.0f);
  EXPECT_EQ(h.Propal, 600);
  EXPECT_EQ(h.CisVaha, 6000.0f);
  EXPECT_EQ(h.HruVaha, 12000.0f);
  EXPECT_EQ(h.Start, 60u);
  EXPECT_EQ(h.Konc, 42000u);
}

TEST(LocalHeaderLists, SumLocalHeadersSumsEveryCountedField) {
  // Every summed field different in each header, so that a field left out or taken from the
  // wrong header shows; the fields not summed stay the first header's.
  std::vector<LocalHeader> three;
  for (int k = 1; k <= 3; ++k) {
    LocalHeader h =
        Local(k == 1 ? "FIRST" : "OTHER", 2 * k, 2000.0f * static_cast<float>(k), 7 * k);
    h.SecondCount = 30 * k;
    // Runs after Local and replaces the areas and other values it had set, so these are the ones
    // that count in the sums.
    SetSummedFields(h, k);
    h.Sila = 4.0f * static_cast<float>(k);
    three.push_back(h);
  }
  std::vector<LocalHeader> list = three;
  SumLocalHeaders(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Kusu, 12);
  EXPECT_EQ(list[0].SecondCount, 180);
  // Here Typ is summed, 7 + 14 + 21, unlike in the merges by name.
  EXPECT_EQ(list[0].Typ, 42);
  ExpectSummedFieldsOfThree(list[0]);
  EXPECT_STREQ(list[0].Jmeno, "FIRST");
  EXPECT_EQ(list[0].Sila, 4.0f);
  // One header or none: nothing to sum.
  list = {three[1]};
  SumLocalHeaders(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::memcmp(&list[0], &three[1], sizeof three[1]), 0);
  // The assignment yields the list itself, so the function gets the emptied list by reference.
  SumLocalHeaders(list = {});
  EXPECT_TRUE(list.empty());
}

TEST(GlobalHeaderLists, SumHeaders) {
  GlobalHeader one;
  GlobalHeader::Init(one);
  one.Vykresu = 2;
  one.Rez = 5.0f;
  one.Start = 10;
  std::vector<GlobalHeader> list = {one};
  SumHeaders(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(std::memcmp(&list[0], &one, sizeof one), 0);
  // Every summed field different in each header, so that a field left out or taken from the
  // wrong header shows; the fields not summed stay the first header's.
  std::vector<GlobalHeader> three(3, one);
  for (std::size_t i = 0; i < three.size(); ++i) {
    const auto k = static_cast<std::uint16_t>(i + 1);
    three[i].Vykresu = k;
    SetSummedFields(three[i], k);
    // Gives 41, 42 and 43. This field is not summed, so the result must keep the first header's
    // 41.
    three[i].KusuTabule = 40 + k;
  }
  list = three;
  SumHeaders(list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Vykresu, 6);
  ExpectSummedFieldsOfThree(list[0]);
  EXPECT_EQ(list[0].KusuTabule, 41);
  SumHeaders(list = {});
}

TEST(LocalHeaderLists, CollectSetsMissingPiecesToOne) {
  VykresSet set;
  // The failed load must leave a set that can still take drawings, as the rest of the test adds to
  // it.
  ASSERT_TRUE(LoadFile(set, "/nonexistent") == false);
  Vykres d;
  d.Header = Local("A", 0);
  set.AddDrawing(d);
  d.Header = Local("B", 4);
  set.AddDrawing(d);
  std::vector<LocalHeader> list;
  CollectLocalHeaders(list, set);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Kusu, 1);
  EXPECT_EQ(list[1].Kusu, 4);
  // The missing count is corrected in the set as well as in the collected copy, so collecting
  // changes the set it reads from.
  EXPECT_EQ(set.Drawings.front().Header.Kusu, 1);
}

}  // namespace
