/*
 * Pins down the exact text that a group of diagnostic dumps produces, down to single blanks and
 * CRLF line ends. File dumps go into a temporary folder and are read back as raw bytes, while
 * header boxes are caught by a recorder and compared as text. Small builders supply the input:
 * segments, a databank in bytes and a run with one part kind. The two memory dumps report on a
 * NestRun, so their tests hold it in a guard that also lifts the memory override. Odd numbers,
 * empty input, missing folders and a failing disk are covered beside the plain layouts.
 */
#include "side/text_dumps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/process.h"
#include "files/record_file.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/recorded_boxes.h"
#include "platform/file.h"
#include "platform/memory_status.h"
#include "platform/message_box.h"

namespace {

using fixtures::RecordedBoxes;

// Takes the bytes as they are, so that a lost carriage return or a stray blank at the end makes
// the comparison fail.
std::string ReadText(const std::string& path) {
  const auto bytes = fixtures::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// A run of its own for a test; the memory status is put back after it.
class ProcessStateGuard {
 public:
  ProcessStateGuard() = default;
  // Copying is barred because the destructor of a copy would lift the memory override while the
  // first guard is still in use.
  ProcessStateGuard(const ProcessStateGuard&) = delete;
  ProcessStateGuard& operator=(const ProcessStateGuard&) = delete;
  ~ProcessStateGuard() { platform::SetMemoryStatusOverride(nullptr); }
  // As a member, the run is destroyed after the destructor body, so the override is already gone
  // when the run is torn down.
  NestRun run;
};

Segment LineSegment() {
  Segment s(1.0, 2.0, ElementDelta{3.0, 4.0, 0.0, 0.0, 0.0}, 1, 2);
  s.var1 = 7;
  s.var2 = 8;
  s.Blok = 3;
  s.DXH1 = 1.5;
  s.x1 = 1.9;
  s.x2 = 4.2;
  return s;
}

// Holds a line, an arc, a plain separator and a named one. The arc starts at (4, 6), just where
// the line ends: 1 + 3 and 2 + 4.
std::vector<Segment> MixedSegments() {
  std::vector<Segment> v;
  v.push_back(LineSegment());
  v.emplace_back(4.0, 6.0, ElementDelta{0.0, 10.0, 0.0, 5.0, 1.0}, 0, 0);
  v.emplace_back();
  v.back().MakeSeparator();
  v.emplace_back();
  v.back().MakeNamedSeparator("P1");
  return v;
}

// Separators show only through their numbers: the plain one has 1000 in the last column, the named
// one has 1000 as its first w value and 0 in the last. The name P1 itself does not appear. Records
// are numbered from 1.
TEST(DumpSegmentVector, LayoutZeroWritesEveryKindOfRecord) {
  fixtures::TempDir dir;
  ASSERT_TRUE(DumpSegmentVector(MixedSegments(), 0, dir.dir()));
  EXPECT_EQ(ReadText(dir.Path("atisk.dat")),
            "\r\nPocet=4  MaxPocet=-505290271  \r\n\r\n"
            "A= 1  x=   1.000 y=   2.000 w=    3.000    4.000    0.000    0.000  0\r\n"
            "A= 2  x=   4.000 y=   6.000 w=    0.000   10.000    0.000    5.000  1\r\n"
            "A= 3  x=   0.000 y=   0.000 w=    0.000    0.000    0.000    0.000 1000\r\n"
            "A= 4  x=   0.000 y=   0.000 w= 1000.000    0.000    0.000    0.000  0\r\n");
}

TEST(DumpSegmentVector, LayoutsOneToFourAndOthers) {
  const std::string head = "\r\nPocet=1  MaxPocet=-505290271  \r\n\r\n";
  struct Case {
    int layout;
    std::vector<Segment> segments;
    std::string expected;
  };
  // An unknown layout, such as 7 or -1, still counts as success but leaves an empty file, without
  // even the head. An empty list in layout 0 gives the head alone. Layout 4 puts a blank after its
  // line end, so that file ends in a blank.
  const std::vector<Case> cases = {
      {1,
       {LineSegment()},
       head + "A= 1  x=   1.0 y=   2.0 w=    3.0    4.0    0.0    0.0    0 DXH1= 1.5 UH1= 0.0 "
              "DXH2= 0.0 UH2= 0.0\r\n"},
      {2,
       {LineSegment()},
       head + "A= 1  x=   1.0 y=   2.0 w=    3.0    4.0    0.0    0.0    0 kor= 1 typ= 2 var1=  7 "
              "var2=  8 DXH1= 1.5 UH1= 0.0 DXH2= 0.0 UH2= 0.0 Blok= 3\r\n"},
      {3,
       {LineSegment()},
       head + "A= 1  x=   1.000 y=   2.000 w=    3.000    4.000    0.000    0.000  0,  x1=1\r\n"},
      {4,
       {LineSegment()},
       head + "A= 1  x=   1.000 y=   2.000 w=    3.000    4.000    0.000    0.000  0,  x1=1 x2=4 "
              "blok=3\r\n "},
      {0, {}, "\r\nPocet=0  MaxPocet=-505290271  \r\n\r\n"},
      {7, {LineSegment()}, ""},
      {-1, {LineSegment()}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    // A new folder for each case keeps the atisk.dat of the case before from passing for this
    // one's output.
    fixtures::TempDir dir;
    ASSERT_TRUE(DumpSegmentVector(c.segments, c.layout, dir.dir()));
    EXPECT_EQ(ReadText(dir.Path("atisk.dat")), c.expected);
  }
}

TEST(DumpSegmentVector, UnusableValuesAndMissingFolder) {
  fixtures::TempDir dir;
  Segment odd = LineSegment();
  // Neither value fits an int, and C++ leaves such a conversion undefined, so the dump must catch
  // both. NaN comes out as 0 and 1e300 is held at 2147483647.
  odd.w.type = std::numeric_limits<double>::quiet_NaN();
  odd.x1 = 1e300;
  ASSERT_TRUE(DumpSegmentVector({odd}, 3, dir.dir()));
  EXPECT_NE(ReadText(dir.Path("atisk.dat")).find("0.000  0,  x1=2147483647\r\n"),
            std::string::npos);
  // The dump does not create the folder; it reports failure.
  EXPECT_FALSE(DumpSegmentVector({odd}, 0, dir.Path("missing")));
}

TEST(DumpBoxes, WritesSetAndDrawingBoxes) {
  fixtures::TempDir dir;
  VykresSet set;
  Vykres d;
  d.StX = 10;
  d.StY = 20;
  d.xsv = 1;
  d.ysv = 2;
  d.xhv = 3;
  d.yhv = 4;
  set.AddDrawing(d);
  set.Wx = 1.5;
  set.Wy = -2;
  // No double equals 1e30 exactly. Printed without an exponent, the nearest one takes 31 digits
  // before the point, so a text buffer sized for ordinary coordinates would not do.
  set.xxsv = 1e30;
  set.yysv = 0;
  set.xxhv = -1e30;
  set.yyhv = 3.25;
  const std::string path = dir.Path("boxes.txt");
  ASSERT_TRUE(DumpBoxes(set, path));
  EXPECT_EQ(ReadText(path),
            "Wx=1.500000  Wy=-2.000000 xxsv=1000000000000000019884624838656.000000 "
            "yysv=0.000000 xxhv=-1000000000000000019884624838656.000000 yyhv=3.250000\r\n"
            "StX=10.000000  StY=20.000000 xsv=1.000000 ysv=2.000000 xhv=3.000000 "
            "yhv=4.000000\r\n");
  EXPECT_FALSE(DumpBoxes(set, dir.Path("missing/boxes.txt")));
}

// Three or more blanks shrink to two, while one or two stay as they are. A star is dropped but
// still parts the runs beside it: two blanks, a star and two blanks give four blanks, not two.
TEST(CompactBoxText, ShortensBlankRunsAndDropsMarks) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a b", "a b"}, {"a  b", "a  b"},  {"a   b", "a  b"}, {"a      b   ", "a  b  "},
      {"a*b*", "ab"}, {"  *  ", "    "},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(CompactBoxText(in), out);
  }
}

TEST(ShowGlobalHeader, ShowsTheFieldsInOneBox) {
  RecordedBoxes boxes;
  VykresSet set;
  SetTextField(set.Header.Jmeno, "ABCDEFGHIJ");
  SetTextField(set.Header.Jakost, "S355");
  // The star must vanish from the shown text, as in CompactBoxText, so the box reads "notex".
  SetTextField(set.Header.Pozn, "note*x");
  set.Header.Den = 3;
  set.Header.Mesic = 4;
  set.Header.Rok = 2024;
  set.Header.Del = 1;
  set.Header.KusuVyk = 5;
  set.Header.HruVaha = 1.5f;
  set.Header.CisVaha = 2.25f;
  set.Header.Rez = 10;
  set.Header.TabX = 3000;
  set.Header.TabY = 1500;
  set.Header.Sila = 8;
  set.Header.Start = 0;
  // Konc is printed as a signed number, so the highest unsigned value appears as -1.
  set.Header.Konc = 0xFFFFFFFFu;
  set.Header.Propal = 6;
  set.Header.KusuTabule = 7;
  set.Header.Vykresu = 2;
  set.Header.Sestava = 1;
  ShowGlobalHeader(set);
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_EQ(boxes.calls[0].caption, " Skeldan");
  EXPECT_EQ(boxes.calls[0].kind, platform::BoxKind::kInformation);
  EXPECT_EQ(boxes.calls[0].text,
            "Global zaznam \n\n Jmeno= ABCDEFGHIJ  Jakost= S355  Pozn=  notex  \n Den= 3 "
            "Mesic= 4 Rok= 2024  Del=1 KusuVyk=5\nHruVaha= 1.50 CisVaha= 2.25  Rez= 10.00  "
            "TabX= 3000.00 TabY= 1500.00\nSila= 8.00 Start= 0 Konc= -1  Propal= 6 KusuTabule= 7 "
            "Vykresu= 2 Sestava= 1\n");
}

// A field filled to its last byte has no terminating zero, so reading must stop at 24 characters
// and not run on into Jakost. One blank follows such a name, where the ten-letter name in the test
// above has two.
TEST(ShowGlobalHeader, FullNameFieldIsBoundedAndFollowedByOneBlank) {
  RecordedBoxes boxes;
  VykresSet set;
  // 24 characters without a terminating zero, followed in memory by the grade.
  std::memcpy(set.Header.Jmeno, "ABCDEFGHIJKLMNOPQRSTUVWX", 24);
  SetTextField(set.Header.Jakost, "Q");
  ShowGlobalHeader(set);
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_NE(boxes.calls[0].text.find("Jmeno= ABCDEFGHIJKLMNOPQRSTUVWX Jakost= Q  Pozn="),
            std::string::npos);
}

TEST(ShowLocalHeader, ShowsTheDrawingFields) {
  RecordedBoxes boxes;
  VykresSet set;
  Vykres d;
  SetTextField(d.Header.Jmeno, "PART-1");
  SetTextField(d.Header.Jakost, "S235");
  d.Header.Den = 1;
  d.Header.Mesic = 2;
  d.Header.Rok = 2020;
  d.Header.Plus = 4;
  d.Header.HruVaha = 100;
  // 80.125 is exact in binary, hence a true tie at two decimals; it goes to the even digit and
  // shows as 80.12.
  d.Header.CisVaha = 80.125f;
  d.Header.Rez = 40;
  d.Header.Propal = 2;
  d.Header.Sila = 12;
  d.Header.Start = 132;
  d.Header.Konc = 300;
  d.Header.Kusu = 9;
  d.Header.Stopka = -1;
  d.Header.Typ = 5;
  set.AddDrawing(d);
  ShowLocalHeader(set.Drawings.cbegin());
  ASSERT_EQ(boxes.calls.size(), 1u);
  EXPECT_EQ(boxes.calls[0].text,
            "Local zaznam\n\nJmeno= PART-1  Jakost= S235  Pozn=  \n Den= 1 Mesic= 2 Rok= 2020  "
            "Plus=4\nHruVaha= 100.00 CisVaha= 80.12 Rez= 40.00 Propal= 2\nSila= 12.00 Start= 132 "
            "Konc= 300 Kusu= 9  Stopka= -1 Typ= 5\n ");
}

// A databank of three entries: a part of one drawing with Kusu 0, a deleted part and a part of
// two drawings.
std::vector<std::uint8_t> PieceListBank() {
  std::vector<std::uint8_t> bank;
  // Builds an entry and appends it to the bank. EntryBytes gets the current size of the bank,
  // which is the offset where the entry will start.
  auto add = [&bank](const std::string& name, int drawings, std::int32_t kusu, bool deleted) {
    fixtures::SetLayout set;
    set.name = name;
    for (int i = 0; i < drawings; ++i) {
      fixtures::DrawingLayout d;
      d.name = name + std::to_string(i);
      d.kusu = kusu;
      d.contours = {fixtures::Rectangle(0, 0, 40, 20)};
      set.drawings.push_back(d);
    }
    std::vector<std::uint8_t> entry =
        fixtures::EntryBytes(set, static_cast<std::uint32_t>(bank.size()));
    // Reads the header back from the finished bytes, changes some fields and writes it over the
    // same place, so the rest of the entry stays as built.
    GlobalHeader g;
    HeaderFromBytes(g, entry.data());
    g.Del = deleted ? 1 : 0;
    g.Sestava = 0;
    g.KusuTabule = 3;
    g.KusuVyk = 4;
    // Comes out as Old=-1 in the list: the byte 0xFF is shown as a signed value.
    g.Version = 0xFF;
    g.RecomputeAreas = 1;
    HeaderToBytes(g, entry.data());
    LocalHeader first;
    // The first drawing's header lies directly behind the global one. Only this one is changed, so
    // in TWO the listed kuMax 11 and Vyro 2 must come from the first drawing.
    HeaderFromBytes(first, entry.data() + kGlobalHeaderBytes);
    first.SecondCount = 11;
    first.Typ = 2;
    HeaderToBytes(first, entry.data() + kGlobalHeaderBytes);
    bank.insert(bank.end(), entry.begin(), entry.end());
  };
  add("ONE", 1, 0, false);
  add("GONE", 1, 5, true);
  add("TWO", 2, 6, false);
  return bank;
}

// GONE is left out because its Del is 1. ONE was stored with Kusu 0 but is listed with 1, while
// TWO keeps its 6. The bank must be closed afterwards.
TEST(DumpDatabankPieceList, ListsLiveEntriesWithFirstDrawingCounts) {
  fixtures::TempDir dir;
  const std::string path = dir.Path("bank.zkb");
  ASSERT_TRUE(fixtures::WriteBytes(path, PieceListBank()));
  RecordFile bank(path);
  ASSERT_TRUE(DumpDatabankPieceList(bank, dir.dir()));
  EXPECT_FALSE(bank.IsOpen());
  EXPECT_EQ(bank.Size(), 0u);
  EXPECT_EQ(ReadText(dir.Path("Kusovnik")),
            "0 ONE        kuTab= 3    kuVyk= 4  Vykr=1  Old=-1 Pre=1    Kusu= 1  kuMax= 11 "
            "Vyro= 2\r\n"
            "0 TWO        kuTab= 3    kuVyk= 4  Vykr=2  Old=-1 Pre=1    Kusu= 6  kuMax= 11 "
            "Vyro= 2\r\n");
}

TEST(DumpDatabankPieceList, MissingBankUnwritableFolderAndFullDisk) {
  fixtures::TempDir dir;
  RecordFile missing(dir.Path("none.zkb"));
  // A bank that does not exist is no error: the list is made and stays empty. Only the missing
  // output folder makes the call fail.
  ASSERT_TRUE(DumpDatabankPieceList(missing, dir.dir()));
  EXPECT_EQ(ReadText(dir.Path("Kusovnik")), "");
  EXPECT_FALSE(DumpDatabankPieceList(missing, dir.Path("missing")));

  // A list that the disk cuts short is no success.
  const std::string path = dir.Path("bank.zkb");
  ASSERT_TRUE(fixtures::WriteBytes(path, PieceListBank()));
  RecordFile bank(path);
  // The bank is written before the failure is switched on, and the setting is put back to -1
  // before the result is checked. The bank must end up closed on this path too.
  platform::SetWriteFailureAfter(0);
  const bool made = DumpDatabankPieceList(bank, dir.dir());
  platform::SetWriteFailureAfter(-1);
  EXPECT_FALSE(made);
  EXPECT_FALSE(bank.IsOpen());
}

// Names are set right in ten columns, so P1 follows eight blanks. A kind without drawings gets ten
// blanks instead of a name, and its line is still written.
TEST(DumpPartKindCounts, NamesOfFirstDrawingsAndEmptyKinds) {
  fixtures::TempDir dir;
  PartKinds kinds;
  kinds.emplace_back();
  Vykres d;
  SetTextField(d.Header.Jmeno, "P1");
  kinds.back().Drawing.AddDrawing(d);
  kinds.back().Vyrobit = 12;
  kinds.back().Hotovo = 3;
  kinds.emplace_back();
  kinds.back().Vyrobit = 1;
  ASSERT_TRUE(DumpPartKindCounts(kinds, dir.dir()));
  EXPECT_EQ(ReadText(dir.Path("_KUSU_PARANEST")),
            "Jmeno=        P1 Vyrobit=   12  Hotovo=    3\r\n"
            "Jmeno=           Vyrobit=    1  Hotovo=    0\r\n");
}

// One kind in PartKindList with a drawing, measures and one variant holding 2 KiB of planes.
void FillPartKindList(NestRun& run) {
  run.PartKindList.emplace_back();
  ParaNest& kind = run.PartKindList.back();
  Vykres d;
  SetTextField(d.Header.Jmeno, "KIND");
  kind.Drawing.AddDrawing(d);
  kind.Jmeno = "KIND";
  kind.Typ = 3;
  kind.Bl = Blocking::kBlocked;
  kind.Vyrobit = 20;
  kind.Hotovo = 4;
  kind.LocalM = 5'500'000;
  kind.VariantsPending = 0;
  kind.KontX = 10.4;
  kind.KontY = 20.5;
  kind.MiniDel = 1.5;
  kind.MaxiDel = 99.9;
  kind.ObsahPARV = 777;
  kind.DelXPARV = 55;
  kind.Variants.emplace_back();
  NewNest& v = kind.Variants.back();
  v.U = 90;
  v.z = 1;
  v.BX = 40;
  v.BY = 30;
  v.BX32 = 2;
  v.BXHH = 35;
  v.Bob = 6;
  // ASSERT_TRUE leaves only this helper when it fails; the calling test would go on.
  ASSERT_TRUE(v.Planes[0].Allocate(512));
}

TEST(DumpPartKindSummary, MemoryAndOneLinePerKind) {
  ProcessStateGuard guard;
  NestRun& run = guard.run;
  fixtures::TempDir dir;
  // Must show as 12 whole millions, not be rounded up to 13.
  run.RasterBytesHeld = 12'999'999;
  FillPartKindList(run);
  ASSERT_TRUE(DumpPartKindSummary(run.Raster, dir.dir()));
  EXPECT_EQ(ReadText(dir.Path("A_PRN1.tmp")),
            "UseMem=        12 \r\n"
            "Vykres=      KIND Bl=1 Pam=1 Body=    777 LocalM=    5 Vyr =  20  Hot =   4\r\n");
}

// LocalM is shown in units of 1024: 5,500,000 / 1024 gives 5371. The measures are rounded, with
// ties going to the even number: 20.5 becomes 20, 1.5 becomes 2 and 99.9 becomes 100.
TEST(DumpMemoryReport, MemoryKindsAndVariants) {
  ProcessStateGuard guard;
  NestRun& run = guard.run;
  fixtures::TempDir dir;
  // 3 GiB and some bytes must show as 3072 MB, the odd 12345 bytes being dropped; 2^40 bytes are
  // 1048576 MB.
  const platform::MemoryStatus memory{(std::uint64_t{3} << 30) + 12345, std::uint64_t{1} << 40};
  platform::SetMemoryStatusOverride(&memory);
  run.RasterBytesHeld = std::uint64_t{5} << 20;
  FillPartKindList(run);
  struct Case {
    std::int32_t smallest;
    std::string shown;
  };
  // A smallest part of 0 cells leaves the place after NejmenOb= blank instead of printing 0.
  for (const Case& c : {Case{0, ""}, Case{37, "37"}}) {
    SCOPED_TRACE(c.smallest);
    run.SmallestPartCells = c.smallest;
    ASSERT_TRUE(DumpMemoryReport(run.Raster, dir.dir()));
    EXPECT_EQ(ReadText(dir.Path("A_PRN.tmp")),
              "Pouzita pamet=5 MB  Kusu=1  NejmenOb=" + c.shown +
                  "\r\n"
                  "Volna fyz:  3072 MB   Volna virt.= 1048576 MB\r\n"
                  "\r\n"
                  "Vykres=       KIND  Typ=3 PocetSVN=1  LocMem=5371 Kb\r\n"
                  "KontX = 10  KontY=20 MiniDel=2 MaxiDel=100\r\n"
                  "ObsahPARV=  777  DelXPARV=    55 VyrobitKusu =   20  HotovoKusu =    4\r\n"
                  "       U/z=  90/1 BX=  40 BY=  30 BX32= 2 BXHH=  35 Cob=  777 Bob= 6 Pam=    "
                  "2 \r\n"
                  "\r\n");
  }
}

}  // namespace
