/*
 * Turns segments, drawing sets, databank entries and part kinds into readable text, for a file or
 * for a message box. Each dump builds a TextDump, which creates the file at once, gives up if that
 * failed, appends its lines to the public text buffer and returns what Close reports. Nothing but
 * Close moves the buffer to disk, so a path that skips it leaves an empty file. The two header
 * boxes format one record and pass it through ShowHeaderBox, which bounds and compacts the text
 * before showing it.
 */
#include "side/text_dumps.h"

#include <cmath>
#include <cstdio>

#include "files/databank.h"
#include "files/record_file.h"
#include "files/text_utils.h"
#include "platform/file.h"
#include "platform/memory_status.h"
#include "platform/message_box.h"
#include "platform/path.h"
#include "raster/raster_run.h"

namespace {

// The header boxes are formatted into this many characters.
constexpr std::size_t kBoxTextChars = 1000;
// Two scales are in use: the summary divides by the decimal megabyte, the memory report shifts by
// 20 bits. 50,000,000 held bytes therefore read as 50 in the one and as 47 in the other. Both cut
// the fraction off.
constexpr std::uint64_t kMegabyte = 1'000'000;
constexpr std::uint64_t kKibibyte = 1024;
constexpr int kMebibyteShift = 20;
constexpr int kKibibyteShift = 10;
// Stand-ins of a named separator's delta and of a separator's type in the segment dump.
constexpr double kSeparatorShown = 1000.0;
constexpr int kSeparatorTypeShown = 1000;

// A text file created anew when it is made and written in text mode when it is closed: every
// line end becomes CR LF.
class TextDump {
 public:
  // The file exists and is empty from here on, before a line is formatted. The outcome is kept in
  // created_ because a constructor returns nothing; callers have to ask Created before they fill
  // text.
  explicit TextDump(const std::string& path) noexcept { created_ = file_.CreateEmpty(path); }
  [[nodiscard]] bool Created() const noexcept { return created_; }
  std::string text;
  // Expands line ends in a second buffer and writes everything in one call: "a\nb" goes out as the
  // four characters a, CR, LF, b. True needs both a full-length write and a successful flush, so a
  // short write counts as failure. A second call returns false, since created_ is cleared.
  [[nodiscard]] bool Close() {
    if (!created_) return false;
    std::string out;
    // Room for one line end per 16 characters; this is only an estimate to save reallocations, and
    // text with more line ends still fits.
    out.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
      if (c == '\n') out += '\r';
      out += c;
    }
    const bool written =
        file_.Write(out.data(), out.size()) == static_cast<std::int64_t>(out.size()) &&
        file_.Flush();
    // The file is closed after a failed write too, which is why the result is held in a variable
    // first.
    file_.Close();
    created_ = false;
    return written;
  }

 private:
  platform::File file_;
  bool created_ = false;
};

// Toward zero to an int32, saturating; NaN gives 0.
std::int32_t TruncToInt32(double v) noexcept {
  // NaN compares false with both bounds and would reach the cast, which is undefined for NaN and
  // for values out of range. The three tests before the cast keep it defined: 2.9 gives 2, -2.9
  // gives -2, 3e9 gives 2147483647.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// The name of the first drawing of a set; empty for a set without drawings.
std::string FirstDrawingName(const VykresSet& set) {
  // Calling front on an empty vector is undefined, hence the early return.
  if (set.Drawings.empty()) return std::string();
  return FieldText(set.Drawings.front().Header.Jmeno);
}

void ShowHeaderBox(const std::string& text) {
  // The bound of 999 characters applies before compaction, so padding blanks that are later
  // dropped still use it up.
  std::string bounded = text.substr(0, kBoxTextChars - 1);
  platform::ShowMessageBox(kHeaderBoxCaption, CompactBoxText(bounded),
                           platform::BoxKind::kInformation);
}

}  // namespace

// ---- Segment vector ----

bool DumpSegmentVector(const std::vector<Segment>& segments, int layout,
                       const std::string& folder) {
  TextDump dump(platform::JoinPath(folder, kSegmentDumpFile));
  if (!dump.Created()) return false;
  // Close still runs for an unknown layout, so the result tells whether the empty file could be
  // written.
  if (layout < 0 || layout > 4) return dump.Close();
  std::string& out = dump.text;
  Appendf(out, "\nPocet=%d  MaxPocet=%d  \n\n", static_cast<int>(segments.size()),
          kSegmentDumpMaxCount);
  int number = 0;
  for (const Segment& s : segments) {
    ++number;
    // A segment whose dx holds the separator value is a named separator. Its other w fields are
    // not shown as stored: the line reads 1000 for dx and 0 for dy, cx, cy and the type.
    const bool named = s.w.dx == kSeparatorType;
    const double w = named ? kSeparatorShown : s.w.dx;
    const double dy = named ? 0.0 : s.w.dy;
    const double cx = named ? 0.0 : s.w.cx;
    const double cy = named ? 0.0 : s.w.cy;
    int t = s.w.type == kSeparatorType ? kSeparatorTypeShown : TruncToInt32(s.w.type);
    // Has to follow the line above: a segment with the separator value in both dx and type shows
    // type 0, while one with it in type alone shows 1000 and keeps its own dx, dy, cx and cy.
    if (named) t = 0;
    switch (layout) {
      case 0:
        Appendf(out, "A=%2d  x=%8.3lf y=%8.3lf w= %8.3lf %8.3lf %8.3lf %8.3lf %2d\n", number, s.x,
                s.y, w, dy, cx, cy, t);
        break;
      case 1:
        Appendf(out,
                "A=%2d  x=%6.1lf y=%6.1lf w= %6.1lf %6.1lf %6.1lf %6.1lf %4d DXH1=%4.1lf "
                "UH1=%4.1lf DXH2=%4.1lf UH2=%4.1lf\n",
                number, s.x, s.y, w, dy, cx, cy, t, s.DXH1, s.UH1, s.DXH2, s.UH2);
        break;
      case 2:
        Appendf(out,
                "A=%2d  x=%6.1lf y=%6.1lf w= %6.1lf %6.1lf %6.1lf %6.1lf %4d kor=%2d typ=%2d "
                "var1=%3u var2=%3u DXH1=%4.1lf UH1=%4.1lf DXH2=%4.1lf UH2=%4.1lf Blok=%2d\n",
                number, s.x, s.y, w, dy, cx, cy, t, s.kor, s.typ, s.var1, s.var2, s.DXH1, s.UH1,
                s.DXH2, s.UH2, s.Blok);
        break;
      case 3:
        Appendf(out, "A=%2d  x=%8.3lf y=%8.3lf w= %8.3lf %8.3lf %8.3lf %8.3lf %2d,  x1=%d\n",
                number, s.x, s.y, w, dy, cx, cy, t, TruncToInt32(s.x1));
        break;
      // Only layout 4 gets here, as the range check has turned away the rest. The blank after the
      // line end becomes the first character of the following line.
      default:
        Appendf(out,
                "A=%2d  x=%8.3lf y=%8.3lf w= %8.3lf %8.3lf %8.3lf %8.3lf %2d,  x1=%d x2=%d "
                "blok=%d\n ",
                number, s.x, s.y, w, dy, cx, cy, t, TruncToInt32(s.x1), TruncToInt32(s.x2), s.Blok);
        break;
    }
  }
  return dump.Close();
}

// ---- Boxes of a drawing set ----

bool DumpBoxes(const VykresSet& set, const std::string& path) {
  TextDump dump(path);
  if (!dump.Created()) return false;
  Appendf(dump.text, "Wx=%lf  Wy=%lf xxsv=%lf yysv=%lf xxhv=%lf yyhv=%lf\n", set.Wx, set.Wy,
          set.xxsv, set.yysv, set.xxhv, set.yyhv);
  for (const Vykres& d : set.Drawings) {
    Appendf(dump.text, "StX=%lf  StY=%lf xsv=%lf ysv=%lf xhv=%lf yhv=%lf\n", d.StX, d.StY, d.xsv,
            d.ysv, d.xhv, d.yhv);
  }
  return dump.Close();
}

// ---- Databank piece list ----

bool DumpDatabankPieceList(RecordFile& databank, const std::string& folder) {
  // Created before the databank is touched, so a failure here returns with the databank neither
  // read nor opened.
  TextDump dump(platform::JoinPath(folder, kPieceListFile));
  if (!dump.Created()) return false;
  std::vector<GlobalHeader> headers;
  CollectDatabankHeaders(headers, databank.Path());
  (void)databank.Open(kRecordFileReadWrite);
  // The scratch set is made anew for every header, so drawings of one entry cannot show up in the
  // line of the next.
  for (const GlobalHeader& h : headers) {
    VykresSet scratch;
    // An entry takes Konc - Start + 1 bytes, its last byte included.
    const std::uint32_t size = h.Konc - h.Start + 1u;
    (void)ReadDatabankEntry(scratch, h.Start, size, databank, nullptr);
    std::vector<LocalHeader> gathered;
    for (const Vykres& d : scratch.Drawings) {
      gathered.push_back(d.Header);
      // A stored count of 0 is listed as 1, in the copied header only. Kusu=0 in the list thus
      // marks an entry that yielded no drawing.
      if (gathered.back().Kusu == 0) gathered.back().Kusu = 1;
    }
    const LocalHeader first = gathered.empty() ? ZeroLocalHeader() : gathered.front();
    // Version is shown as a signed byte, so 255 reads as -1. The last three values come from the
    // first drawing alone, however many the entry has.
    Appendf(dump.text,
            "%d %-10s kuTab= %d    kuVyk= %d  Vykr=%d  Old=%d Pre=%d    Kusu= %d  kuMax= %d "
            "Vyro= %d\n",
            h.Sestava, FieldText(h.Jmeno).c_str(), h.KusuTabule, h.KusuVyk, h.Vykresu,
            static_cast<int>(static_cast<std::int8_t>(h.Version)), h.RecomputeAreas, first.Kusu,
            first.SecondCount, first.Typ);
  }
  // The result is kept until the databank is closed, so a failed write does not leave it open.
  const bool written = dump.Close();
  databank.Close();
  return written;
}

// ---- Header boxes ----

std::string CompactBoxText(const std::string& text) {
  std::string shortened;
  shortened.reserve(text.size());
  std::size_t blanks = 0;
  for (const char c : text) {
    // Any other character, a line end included, restarts the count. Five blanks in a row give 1 to
    // 5, and only the first two are copied.
    blanks = c == ' ' ? blanks + 1 : 0;
    if (blanks <= 2) shortened += c;
  }
  std::string out;
  out.reserve(shortened.size());
  for (const char c : shortened) {
    // Stars go in a second pass, after the blanks were counted, so a star still separates two
    // runs: two blanks, a star and two blanks end up as four blanks.
    if (c != '*') out += c;
  }
  return out;
}

// Names are padded to fixed widths that compaction squeezes again: a Jmeno of two characters is
// followed by 23 blanks in the format and by two in the box.
void ShowGlobalHeader(const VykresSet& set) {
  const GlobalHeader& h = set.Header;
  std::string text;
  Appendf(text,
          "Global zaznam \n\n Jmeno= %-24s Jakost= %-16sPozn=  %-32s\n Den= %d Mesic= %d Rok= %d  "
          "Del=%d KusuVyk=%d\nHruVaha= %.2lf CisVaha= %.2lf  Rez= %.2lf  TabX= %.2lf TabY= "
          "%.2lf\nSila= %.2lf Start= %d Konc= %d  Propal= %d KusuTabule= %d Vykresu= %d "
          "Sestava= %d\n",
          FieldText(h.Jmeno).c_str(), FieldText(h.Jakost).c_str(), FieldText(h.Pozn).c_str(), h.Den,
          h.Mesic, h.Rok, h.Del, h.KusuVyk, static_cast<double>(h.HruVaha),
          static_cast<double>(h.CisVaha), static_cast<double>(h.Rez), static_cast<double>(h.TabX),
          static_cast<double>(h.TabY), static_cast<double>(h.Sila),
          static_cast<std::int32_t>(h.Start), static_cast<std::int32_t>(h.Konc), h.Propal,
          h.KusuTabule, h.Vykresu, h.Sestava);
  ShowHeaderBox(text);
}

// The iterator is dereferenced without a test, so it must point at a drawing and not at the end of
// the set.
void ShowLocalHeader(VykresSet::ConstIterator drawing) {
  const LocalHeader& h = drawing->Header;
  std::string text;
  Appendf(text,
          "Local zaznam\n\nJmeno= %-24s Jakost= %-16sPozn=  %-32s\n Den= %d Mesic= %d Rok= %d  "
          "Plus=%d\nHruVaha= %.2lf CisVaha= %.2lf Rez= %.2lf Propal= %d\nSila= %.2lf Start= %d "
          "Konc= %d Kusu= %d  Stopka= %d Typ= %d\n ",
          FieldText(h.Jmeno).c_str(), FieldText(h.Jakost).c_str(), FieldText(h.Pozn).c_str(), h.Den,
          h.Mesic, h.Rok, h.Plus, static_cast<double>(h.HruVaha), static_cast<double>(h.CisVaha),
          static_cast<double>(h.Rez), h.Propal, static_cast<double>(h.Sila),
          static_cast<std::int32_t>(h.Start), static_cast<std::int32_t>(h.Konc), h.Kusu, h.Stopka,
          h.Typ);
  ShowHeaderBox(text);
}

// ---- Part kinds ----

bool DumpPartKindCounts(const PartKinds& kinds, const std::string& folder) {
  TextDump dump(platform::JoinPath(folder, kPartKindCountsFile));
  if (!dump.Created()) return false;
  for (const ParaNest& kind : kinds) {
    // Here the name comes from the kind's first drawing and is blank without one; the summary
    // below prints the kind's own Jmeno instead. Widths only pad, so longer names push the columns
    // right.
    Appendf(dump.text, "Jmeno=%10s Vyrobit=%5d  Hotovo=%5d\n",
            FirstDrawingName(kind.Drawing).c_str(), kind.Vyrobit, kind.Hotovo);
  }
  return dump.Close();
}

bool DumpPartKindSummary(const RasterRun& run, const std::string& folder) {
  TextDump dump(platform::JoinPath(folder, kPartKindSummaryFile));
  if (!dump.Created()) return false;
  Appendf(dump.text, "UseMem=%10llu \n",
          static_cast<unsigned long long>(run.RasterBytesHeld.load() / kMegabyte));
  for (const ParaNest& kind : run.PartKindList) {
    // Pam is 1 once no variant of the kind is pending, otherwise 0. Each counter is loaded
    // separately, so values on one line may stem from different moments if the run is still
    // working.
    Appendf(dump.text, "Vykres=%10s Bl=%1d Pam=%1d Body=%7d LocalM=%5llu Vyr =%4d  Hot =%4d\n",
            kind.Jmeno.c_str(), static_cast<int>(kind.Bl), kind.VariantsPending.load() == 0 ? 1 : 0,
            kind.ObsahPARV.load(), static_cast<unsigned long long>(kind.LocalM / kMegabyte),
            kind.Vyrobit, kind.Hotovo);
  }
  return dump.Close();
}

bool DumpMemoryReport(const RasterRun& run, const std::string& folder) {
  TextDump dump(platform::JoinPath(folder, kMemoryReportFile));
  if (!dump.Created()) return false;
  platform::MemoryStatus memory;
  (void)platform::QueryMemoryStatus(memory);
  std::string& out = dump.text;
  Appendf(out, "Pouzita pamet=%llu MB  Kusu=%d  NejmenOb=%.d\n",
          static_cast<unsigned long long>(run.RasterBytesHeld.load() >> kMebibyteShift),
          static_cast<int>(run.PartKindList.size()), run.SmallestPartCells.load());
  // Free virtual memory is cut to 32 bits and shown signed, after the shift to units of 2^20
  // bytes: 2^47 bytes give 134217728, well inside the range.
  Appendf(out, "Volna fyz:  %llu MB   Volna virt.= %d MB\n",
          static_cast<unsigned long long>(memory.available_physical >> kMebibyteShift),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(
              (memory.available_virtual >> kMebibyteShift) & 0xFFFFFFFFu)));
  Appendf(out, "\n");
  for (const ParaNest& kind : run.PartKindList) {
    Appendf(out, "Vykres= %10s  Typ=%d PocetSVN=%d  LocMem=%llu Kb\n",
            FirstDrawingName(kind.Drawing).c_str(), kind.Typ,
            static_cast<int>(kind.Variants.size()),
            static_cast<unsigned long long>(kind.LocalM / kKibibyte));
    Appendf(out, "KontX = %.0lf  KontY=%.0lf MiniDel=%.0lf MaxiDel=%0.lf\n", kind.KontX, kind.KontY,
            kind.MiniDel, kind.MaxiDel);
    Appendf(out, "ObsahPARV=%5d  DelXPARV=%6d VyrobitKusu = %4d  HotovoKusu = %4d\n",
            kind.ObsahPARV.load(), kind.DelXPARV, kind.Vyrobit, kind.Hotovo);
    // Cob repeats the kind's ObsahPARV on each variant line, while Pam is the variant's own
    // bitplane size in whole units of 1024 bytes, so 2047 bytes show as 1.
    for (const NewNest& v : kind.Variants) {
      Appendf(out,
              "       U/z= %3.0lf/%d BX=%4d BY=%4d BX32=%2d BXHH=%4d Cob=%5d Bob=%2d Pam=%5llu \n",
              v.U, v.z, v.BX, v.BY, v.BX32, v.BXHH, kind.ObsahPARV.load(), v.Bob,
              static_cast<unsigned long long>(v.BitplaneBytes() >> kKibibyteShift));
    }
    Appendf(out, "\n");
  }
  return dump.Close();
}
