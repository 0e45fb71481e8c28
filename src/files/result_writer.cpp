// The appending writer of the result file.
#include "files/result_writer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

#include "contour/element_list.h"
#include "files/normalise.h"
#include "files/record_file.h"
#include "files/settings.h"
#include "geometry/compaction.h"
#include "geometry/plate_overlap.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/heap_shortage.h"
#include "platform/little_endian.h"
#include "platform/message_box.h"
#include "platform/path.h"

namespace {

// Compactions of a plan on a rectangular sheet before it is written, alternating toward x = 0
// and toward y = 0.
constexpr int kPlanCompactions = 6;
// The highest offset a stored entry can reach: Start and Konc are 32-bit.
constexpr std::uint64_t kLastStorableOffset = std::numeric_limits<std::uint32_t>::max();
// The stream lengths that the reader accepts; a drawing outside them would end the reading of
// the entry, so it is not written.
constexpr std::uint32_t kShortestStream = 20;
constexpr std::uint32_t kLongestStream = 100'000'000;
// A plan can list no more drawings than the 16-bit count holds.
constexpr std::size_t kMostDrawings = std::numeric_limits<std::uint16_t>::max();
constexpr char kMagic[4] = {'*', '*', '*', '*'};
// The bytes behind the chain are looked through in blocks of this size, reading at most this
// many drawing headers per 116 bytes of them.
constexpr std::size_t kInspectBlockBytes = 8192;
constexpr std::uint64_t kInspectReadsPerHeaderLength = 8;

bool WriteAll(platform::File& file, const void* bytes, std::size_t count) {
  return file.Write(bytes, count) == static_cast<std::int64_t>(count);
}

bool WriteHeaderAt(platform::File& file, std::uint64_t offset, const GlobalHeader& header) {
  std::array<std::uint8_t, kGlobalHeaderBytes> bytes{};
  HeaderToBytes(header, bytes.data());
  return file.Seek(static_cast<std::int64_t>(offset)) && WriteAll(file, bytes.data(), bytes.size());
}

// Whether a drawing's stream can be stored so that the reader takes it back.
bool Storable(const Vykres& drawing) noexcept {
  const std::uint32_t length = drawing.UsableLength();
  return length >= kShortestStream && length <= kLongestStream;
}

template <std::size_t N>
bool FieldEmpty(const char (&field)[N]) noexcept {
  return field[0] == '\0';
}

// Whether the drawing headers of the entry at offset, read one after another from behind its
// header, each hold a stream the reader takes and end together exactly at the entry's last byte.
// Each drawing header read takes one from reads, when given; none left ends the walk (false).
bool DrawingsFillEntry(platform::File& file, std::uint64_t offset, std::uint16_t drawings,
                       std::uint64_t last, std::uint64_t* reads = nullptr) {
  // The span a drawing header may give: a stream of 1 to kLongestStream bytes.
  constexpr std::uint64_t kShortestSpan = kLocalHeaderBytes;
  constexpr std::uint64_t kLongestSpan = kLocalHeaderBytes - 1 + kLongestStream;
  std::uint64_t pos = offset + kGlobalHeaderBytes;
  std::array<std::uint8_t, kLocalHeaderBytes> bytes{};
  for (std::uint16_t n = 0; n < drawings; ++n) {
    if (pos + kLocalHeaderBytes - 1 > last) return false;
    if (reads != nullptr) {
      if (*reads == 0) return false;
      --*reads;
    }
    if (!file.Seek(static_cast<std::int64_t>(pos))) return false;
    if (file.Read(bytes.data(), bytes.size()) != static_cast<std::int64_t>(bytes.size())) {
      return false;
    }
    LocalHeader header;
    HeaderFromBytes(header, bytes.data());
    if (header.Konc < header.Start) return false;
    const std::uint64_t span = header.Konc - header.Start;
    if (span < kShortestSpan || span > kLongestSpan) return false;
    pos += span + 1;
  }
  return pos == last + 1;
}

// Reports a result file that could not be written, with the system's reason in its own words.
void ReportWriteFailure(const std::string& path, int error) {
  const std::string reason =
      error == platform::File::kSharingViolation
          ? "another program holds it open (" + platform::SystemErrorText(error) + ")"
          : platform::SystemErrorText(error);
  platform::ReportLine("the sheet plan could not be written to the result file \"" + path +
                       "\": " + reason + "; the plan is lost");
}

// Says once per run (with its first plan) which values of the settings file were replaced.
void ReportReplacedSettings(const ResultRun& run, const CfgRecord& settings) {
  if (settings.Replaced().empty() || run.RestCounter != 0) return;
  platform::ReportLine("the settings file \"" +
                       platform::JoinPath(run.SettingsDirectory, kCfgFileName) +
                       "\" holds values that cannot be used: " + settings.Replaced());
}

}  // namespace

std::string RestPlanName(std::int32_t counter, std::int32_t multiplicity, double percent) {
  if (!std::isfinite(percent)) percent = 0.0;
  // The name pattern spelled with the conversions the compiler checks: "%00d" is a plain "%d".
  // The name stays as formatted, "1x" in lower case: hosts list and match the plans by this
  // name, and every plan stored so far carries it so.
  char text[kRestNameRoom] = {};
  (void)std::snprintf(text, sizeof text, "REST%d_%dx_%.1f%%", counter, multiplicity, percent);
  GlobalHeader header{};
  SetTextField(header.Jmeno, text);
  return FieldText(header.Jmeno);
}

bool IsSamePart(const Vykres& placed, const Vykres& part, const NestParamBlock& params) noexcept {
  // The placed drawing's name is upper-cased and cut at a control byte by the time it is
  // matched, the part's is as loaded: both are compared as normalised, or a part named in lower
  // case would lose its grade, note and thickness in every plan.
  if (!SameNormalisedName(placed.Header.Jmeno, part.Header.Jmeno)) return false;
  if (placed.CodeLength == part.CodeLength) return true;
  const auto pieces = static_cast<std::uint32_t>(placed.Header.Kusu);
  if (pieces == 0) return false;
  const float per_piece = placed.Header.CisVaha / static_cast<float>(pieces);
  if (!(std::fabs(per_piece - part.Header.CisVaha) < kSamePartAreaTolerance)) return false;
  if (placed.Header.Plus != kArrayBlockPlus) return false;
  return !(params.NoPatternSmall != 0 && params.NoPatternLarge != 0);
}

bool TruncateResultFile(const std::string& path, std::atomic<std::int32_t>* language, int* error,
                        bool engines_hold_taken) {
  int failure = 0;
  // Emptied in place, under the hold and the lock an append takes, never removed and made anew:
  // an engine appending at that moment would finish its plan in a file that is no longer the
  // result file, and the plan would be gone without a word.
  if (!platform::PathExists(path)) {
    platform::File created;
    if (!created.OpenWrite(path)) failure = created.LastError();
  }
  if (failure == 0) {
    RecordFile file(path);
    if (language != nullptr) file.SetLanguage(*language);
    if (!engines_hold_taken) file.HoldAgainstEngines();
    if (!file.Open(kRecordFileReadWrite)) {
      failure = file.Handle().LastError();
      if (failure == 0) failure = platform::kNotRegularFile;
    } else if (!file.Handle().Truncate(0)) {
      failure = file.Handle().LastError();
    }
  }
  if (error != nullptr) *error = failure;
  return failure == 0;
}

std::uint64_t FindAppendOffset(platform::File& file, std::uint64_t fileSize) {
  return WalkResultChain(file, fileSize, nullptr);
}

std::uint64_t WalkResultChain(platform::File& file, std::uint64_t fileSize,
                              std::vector<std::uint64_t>* entries) {
  if (entries != nullptr) entries->clear();
  std::uint64_t offset = 0;
  std::array<std::uint8_t, kGlobalHeaderBytes> bytes{};
  for (;;) {
    if (offset + kGlobalHeaderBytes > fileSize) break;
    if (!file.Seek(static_cast<std::int64_t>(offset))) break;
    if (file.Read(bytes.data(), bytes.size()) != static_cast<std::int64_t>(bytes.size())) break;
    GlobalHeader header;
    HeaderFromBytes(header, bytes.data());
    // The first entry's own Start is not tested (other tools write it as they like), but every
    // entry must be at least a header long and end inside the file: a header that does not fit
    // ends the chain, so no garbage can send the walk back or far beyond the end.
    if (offset != 0 && header.Start != offset) break;
    const std::uint64_t start = offset != 0 ? header.Start : 0;
    const std::uint64_t last = header.Konc;
    if (last < start + kGlobalHeaderBytes - 1 || last >= fileSize) break;
    // The entry counts only when its drawings fill it exactly: an entry cut short by a failed or
    // interrupted write is the end of the chain, whatever its header says.
    if (!DrawingsFillEntry(file, offset, header.Vykresu, offset + (last - start))) break;
    if (entries != nullptr) entries->push_back(offset);
    offset = offset + (last - start) + 1;
  }
  return offset;
}

ChainTail InspectResultChain(platform::File& file, std::uint64_t fileSize) {
  ChainTail tail;
  tail.end = WalkResultChain(file, fileSize, nullptr);
  // Every offset behind the chain is tried as the start of an entry. Its own Start need not be
  // its offset (a plan of another file appended behind this one keeps the offsets of that file),
  // but its Start and Konc must span at least a header, end inside the file, and its drawings
  // must fill that span exactly: what a torn write leaves (a header whose Konc is its Start,
  // drawings cut short) or bytes of no entry at all never pass.
  // The drawing headers read for the search are bounded by a few per header's length of the
  // bytes searched: far more than any entries there take, and a file made so that every offset
  // starts a long walk that fails at its end cannot hold the append for longer; what the search
  // leaves then is taken as no entry.
  std::uint64_t reads =
      (fileSize - std::min(fileSize, tail.end)) / kLocalHeaderBytes * kInspectReadsPerHeaderLength +
      kInspectReadsPerHeaderLength;
  std::array<std::uint8_t, kInspectBlockBytes> block{};
  std::uint64_t at = tail.end;
  while (at + kGlobalHeaderBytes <= fileSize && reads != 0) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), fileSize - at));
    if (!file.Seek(static_cast<std::int64_t>(at)) ||
        file.Read(block.data(), count) != static_cast<std::int64_t>(count)) {
      break;
    }
    std::size_t i = 0;
    bool found = false;
    for (; i + kGlobalHeaderBytes <= count; ++i) {
      const std::uint32_t start =
          platform::LoadLittleEndian32(block.data() + i + offsetof(GlobalHeader, Start));
      const std::uint32_t konc =
          platform::LoadLittleEndian32(block.data() + i + offsetof(GlobalHeader, Konc));
      if (konc < start || konc - start < kGlobalHeaderBytes - 1) continue;
      const std::uint64_t last = at + i + (konc - start);
      if (last >= fileSize) continue;
      GlobalHeader header;
      HeaderFromBytes(header, block.data() + i);
      if (!DrawingsFillEntry(file, at + i, header.Vykresu, last, &reads)) continue;
      if (tail.whole == 0) {
        tail.first_whole = at + i;
        tail.first_name = FieldText(header.Jmeno);
      }
      ++tail.whole;
      at = last + 1;
      found = true;
      break;
    }
    if (!found) at += i;
  }
  return tail;
}

std::string WholePlansBehindText(const ChainTail& tail) {
  std::string text = "its chain of plans breaks off at byte " + std::to_string(tail.end) + " and " +
                     std::to_string(tail.whole) +
                     (tail.whole == 1 ? " whole plan lies" : " whole plans lie") +
                     " behind the break (";
  text += tail.whole == 1 ? "at byte " : "the first at byte ";
  // The name as stored may hold any byte; the line stays one line of plain characters.
  std::string name = tail.first_name;
  for (char& c : name) {
    if (c < ' ' || c > '~') c = '?';
  }
  text += std::to_string(tail.first_whole) + ", \"" + name + "\")";
  return text;
}

namespace {

// Drops the drawings the reader could not take back: one would cut the entry short there.
void KeepStorable(VykresSet& work) {
  for (VykresSet::Iterator it = work.Begin(); it != work.End();) {
    it = Storable(*it) ? std::next(it) : work.EraseDrawing(it, true);
  }
}

// Puts the drawings into cut order, compacted toward the sheet's edges on a rectangular sheet.
void OrderAndCompact(const ResultRun& run, VykresSet& work, bool rectangular) {
  for (Vykres& d : work.Drawings) d.Header.Stopka = 0;
  work.UpdateDrawingBounds();
  work.SortCutOrder();
  if (!rectangular) return;
  for (int i = 0; i < kPlanCompactions; ++i) {
    const CompactDirection command = (i % 2 == 0) ? kCompactTowardLeft : kCompactTowardBottom;
    (void)CompactDrawings(work, command, run.Spacing, run.EdgeDistance, run.CurrentSheetWidth,
                          run.CurrentSheetHeight, IsOccupiedArea);
  }
  // The compaction leaves the drawings in the order of its last sort; inner parts must still
  // be cut before the parts around them.
  work.SortCutOrder();
}

// The part of the parts list a plan drawing stands for, or null.
const Vykres* PartOf(const ResultRun& run, const Vykres& d) {
  for (const Vykres& part : run.AllPartsSet.Drawings) {
    // A drawing placed from a numbered part is that part's: two parts may share a name (or
    // differ only in case) and a stream length, and must not take each other's grade, note
    // and thickness. Only a drawing that carries no number is matched by name.
    if (d.PartNumber != 0 ? d.PartNumber == part.PartNumber : IsSamePart(d, part, run.NestParams)) {
      return &part;
    }
  }
  return nullptr;
}

// Completes every drawing and the set's totals; each drawing takes the grade, note and
// thickness of the part it was made from.
void CompleteDrawings(const ResultRun& run, VykresSet& work, const CfgRecord& settings) {
  std::vector<const Vykres*> parts;
  parts.reserve(work.Count());
  for (const Vykres& d : work.Drawings) parts.push_back(PartOf(run, d));
  auto part = parts.cbegin();
  for (VykresSet::Iterator it = work.Begin(); it != work.End(); ++it, ++part) {
    it->Header.Propal = 0;
    it->Header.Rez = 0.0f;
    // A placed copy's thickness field holds its kind's pattern cache (the partner's turn), not a
    // thickness. Where the part has no thickness of its own, the normaliser must see none, so
    // that every such part gets the one thickness a drawing without one is given.
    if (*part != nullptr && !HasThickness((*part)->Header.Sila)) it->Header.Sila = 0.0f;
    NormalizeDrawing(work, it, settings);
  }
  SumTotals(work);
  part = parts.cbegin();
  for (Vykres& d : work.Drawings) {
    const Vykres* p = *part++;
    if (p == nullptr) continue;
    std::memcpy(d.Header.Jakost, p->Header.Jakost, sizeof d.Header.Jakost);
    std::memcpy(d.Header.Pozn, p->Header.Pozn, sizeof d.Header.Pozn);
    if (HasThickness(p->Header.Sila)) d.Header.Sila = p->Header.Sila;
  }
}

// An occupied area whose material lies on the plate to within this share counts whole.
constexpr double kWhollyOnPlateShare = 1e-6;

// An occupied area counts in the plan's net area, and so in its share, only where it covers the
// plate: a clamp reaching past the edge, or over a hole, would add material that is no part of
// the sheet. The totals of a plan whose occupied areas all lie on the plate stay as summed.
void CountOccupiedOnPlate(VykresSet& work, const Vykres& sheet) {
  bool partly_off = false;
  std::vector<float> counted;
  counted.reserve(work.Drawings.size());
  for (const Vykres& d : work.Drawings) {
    float net = d.Header.CisVaha;
    if (IsOccupiedArea(d)) {
      const MaterialOverlap overlap = OverlapWithPlate(d, sheet);
      if (overlap.piece > 0.0 && overlap.on_plate < overlap.piece * (1.0 - kWhollyOnPlateShare)) {
        net = static_cast<float>(static_cast<double>(net) * overlap.on_plate / overlap.piece);
        partly_off = true;
      }
    }
    counted.push_back(net);
  }
  if (!partly_off) return;
  float sum = 0.0f;
  for (const float net : counted) sum += net;
  work.Header.CisVaha = sum;
}

// Fills the entry's header for an entry of entry_bytes at offset; returns the plan's name.
std::string CompleteHeader(const ResultRun& run, VykresSet& work, std::uint64_t offset,
                           std::uint64_t entry_bytes, std::int32_t multiplicity, double sheet_net,
                           const platform::Date& today) {
  GlobalHeader& h = work.Header;
  // The placed set's header may come from the occupied-area file. A mark or a deleted flag
  // carried over from there would make the host's databank walk stop at this plan or pass over
  // it as deleted: a written plan is always a live entry with the databank mark.
  std::memcpy(h.Magic, kMagic, sizeof h.Magic);
  h.Del = 0;
  h.Start = static_cast<std::uint32_t>(offset);
  h.Konc = static_cast<std::uint32_t>(offset + entry_bytes - 1);
  h.Sestava = 1;
  h.KusuTabule = multiplicity;
  // A sheet without a net area would name the plan with an infinite or undefined share, which no
  // host can read back as a number: the share is written as 0.0 (the driver says so once).
  const double percent = sheet_net > 0.0 ? static_cast<double>(h.CisVaha) / sheet_net * 100.0 : 0.0;
  std::string name = RestPlanName(run.RestCounter, multiplicity, percent);
  if (run.RestCounter < std::numeric_limits<std::int32_t>::max()) ++run.RestCounter;
  SetTextField(h.Jmeno, name.c_str());
  h.Den = static_cast<std::int8_t>(today.day);
  h.Mesic = static_cast<std::int8_t>(today.month);
  h.Rok = static_cast<std::uint16_t>(today.year);
  h.Vykresu = static_cast<std::uint16_t>(work.Count());
  return name;
}

// Writes every drawing, its header then its blob, from pos on; pos ends past the last one.
bool WriteDrawings(platform::File& handle, VykresSet& work, std::uint64_t& pos) {
  const GlobalHeader& h = work.Header;
  std::array<std::uint8_t, kLocalHeaderBytes> local{};
  for (Vykres& d : work.Drawings) {
    const std::uint32_t length = d.UsableLength();
    LocalHeader& lh = d.Header;
    lh.SecondCount = 0;
    lh.Den = h.Den;
    lh.Mesic = h.Mesic;
    lh.Rok = h.Rok;
    lh.Plus = 0;
    lh.Typ = 0;
    lh.Start = static_cast<std::uint32_t>(pos);
    lh.Konc = static_cast<std::uint32_t>(pos + kLocalHeaderBytes - 1 + length);
    HeaderToBytes(lh, local.data());
    if (!WriteAll(handle, local.data(), local.size())) return false;
    if (!WriteAll(handle, d.CodeBytes(), length)) return false;
    pos = static_cast<std::uint64_t>(lh.Konc) + 1;
  }
  return true;
}

// The header's final fields once the body is written: the first drawing's thickness, the
// grade and note all drawings share, the normaliser's completion, and the writer's own fields.
void FinishHeader(VykresSet& work, const CfgRecord& settings, float net, const std::string& name,
                  std::uint64_t offset, std::uint64_t end) {
  GlobalHeader& h = work.Header;
  const LocalHeader& first = work.Drawings.front().Header;
  h.Sila = first.Sila;
  bool same_grade = !FieldEmpty(first.Jakost);
  bool same_note = !FieldEmpty(first.Pozn);
  for (const Vykres& d : work.Drawings) {
    same_grade = same_grade && SameTextField(d.Header.Jakost, first.Jakost);
    same_note = same_note && SameTextField(d.Header.Pozn, first.Pozn);
  }
  if (same_grade) std::memcpy(h.Jakost, first.Jakost, sizeof h.Jakost);
  if (same_note) std::memcpy(h.Pozn, first.Pozn, sizeof h.Pozn);

  (void)NormalizeHeader(work, settings, false);
  // The normaliser completes the header; the used area, the name and the chain fields are the
  // writer's own and stay as written.
  h.CisVaha = net;
  SetTextField(h.Jmeno, name.c_str());
  h.Start = static_cast<std::uint32_t>(offset);
  h.Konc = static_cast<std::uint32_t>(end - 1);
  h.Vykresu = static_cast<std::uint16_t>(work.Count());
}

// The first float field of the header that is not a finite number, or null: no such number is
// written, as no host could read it back as a measure.
template <typename Header>
const char* NotFiniteField(const Header& h) noexcept {
  if (!std::isfinite(h.HruVaha)) return "gross area";
  if (!std::isfinite(h.CisVaha)) return "net area";
  if (!std::isfinite(h.Rez)) return "cut length";
  if (!std::isfinite(h.Sila)) return "thickness";
  if constexpr (requires { h.TabX; }) {
    if (!std::isfinite(h.TabX) || !std::isfinite(h.TabY)) return "sheet size";
  }
  return nullptr;
}

void ReportNotFinite(const std::string& path, const std::string& what) {
  platform::ReportLine("the sheet plan was not written to the result file \"" + path +
                       "\": " + what + " is not a finite number; the plan is lost");
}

}  // namespace

bool AppendSheetPlan(const ResultRun& run, const VykresSet& placed, std::int32_t multiplicity,
                     const std::string& path, const Vykres& sheet) {
  VykresSet work(placed);
  // A drawing whose stream could not be copied for want of memory would be dropped as not
  // storable: the plan would lack a part it placed. It is not written then, as on a full disk.
  for (auto p = placed.Drawings.cbegin(), w = work.Drawings.cbegin();
       p != placed.Drawings.cend() && w != work.Drawings.cend(); ++p, ++w) {
    if (p->UsableLength() != 0 && w->UsableLength() == 0) {
      platform::ReportLine("the sheet plan could not be written to the result file \"" + path +
                           "\": memory ran out; the plan is lost");
      return false;
    }
  }
  KeepStorable(work);
  // The compaction pushes toward the sheet's box: a rectangle at a turn is not compacted.
  const bool rectangular = SheetIsRectangle(sheet, SheetTurn::kAlongAxes);
  CfgRecord settings;
  settings.Load(run.LanguageIndex, run.SettingsDirectory);
  ReportReplacedSettings(run, settings);
  if (work.Drawings.empty()) return false;
  if (work.Count() > kMostDrawings) {
    platform::ReportLine("the sheet plan was not written to the result file \"" + path +
                         "\": it has " + std::to_string(work.Count()) +
                         " drawings, more than the " + std::to_string(kMostDrawings) +
                         " a plan can list; the plan is lost");
    return false;
  }
  OrderAndCompact(run, work, rectangular);
  const double sheet_net = static_cast<double>(sheet.Header.CisVaha);
  CompleteDrawings(run, work, settings);
  CountOccupiedOnPlate(work, sheet);
  for (const Vykres& d : work.Drawings) {
    if (const char* field = NotFiniteField(d.Header)) {
      ReportNotFinite(path, std::string("the ") + field + " of its drawing \"" +
                                FieldText(d.Header.Jmeno) + "\"");
      return false;
    }
  }

  // A missing result file is created empty, but never emptied or replaced: another engine on
  // the same file may have created it and written its plan since it was found missing.
  if (!platform::PathExists(path)) {
    platform::File created;
    if (!created.OpenWrite(path)) {
      ReportWriteFailure(path, created.LastError());
      return false;
    }
  }
  RecordFile file(path);
  file.SetLanguage(run.LanguageIndex);
  if (!run.EnginesHoldTaken) file.HoldAgainstEngines();
  if (!file.Open(kRecordFileReadWrite)) {
    ReportWriteFailure(path, file.Handle().LastError());
    return false;
  }
  platform::File& handle = file.Handle();
  const std::int64_t size = handle.Size();
  const ChainTail tail =
      InspectResultChain(handle, size > 0 ? static_cast<std::uint64_t>(size) : 0);
  // Whole plans behind a break of the chain are plans a shop may have cut or still means to cut:
  // the plan is not written over them, and the file stays byte for byte as it is, so that the
  // break can be mended and nothing is lost but this plan, which the line names.
  if (tail.whole != 0) {
    platform::ReportLine("the sheet plan was not written to the result file \"" + path +
                         "\": " + WholePlansBehindText(tail) +
                         ", which the plan would be written over; the file is left as it is "
                         "and the plan is lost");
    return false;
  }
  const std::uint64_t offset = tail.end;

  // The whole entry must be addressable by the 32-bit offsets of its headers.
  std::uint64_t entry_bytes = kGlobalHeaderBytes;
  for (const Vykres& d : work.Drawings) entry_bytes += kLocalHeaderBytes + d.UsableLength();
  if (offset + entry_bytes - 1 > kLastStorableOffset) {
    platform::ReportLine("the sheet plan was not written to the result file \"" + path +
                         "\": the file would grow past 4 GB; the plan is lost");
    return false;
  }
  // A failed write leaves the chain as it was: the file is cut back to its end, so no part of
  // the entry stays behind it.
  auto failed = [&handle, &path, offset]() {
    ReportWriteFailure(path, handle.LastError());
    (void)handle.Truncate(static_cast<std::int64_t>(offset));
    return false;
  };

  // What lies behind the chain is the rest of a plan whose writing was cut off, or no entry at
  // all: it goes before the entry is written, so the file ends where the chain ends, also when
  // the new entry is shorter than what it replaces and also when this write is cut off in turn.
  if (!handle.Truncate(static_cast<std::int64_t>(offset))) return failed();
  const float net = work.Header.CisVaha;
  const std::string name =
      CompleteHeader(run, work, offset, entry_bytes, multiplicity, sheet_net, platform::UtcDate());
  // Until the body is written whole the header at the chain's end marks no entry (Konc short of
  // a header's length), so a run stopped half way leaves nothing that a later run takes as whole.
  GlobalHeader pending = work.Header;
  pending.Konc = pending.Start;
  if (!WriteHeaderAt(handle, offset, pending)) return failed();
  std::uint64_t pos = offset + kGlobalHeaderBytes;
  if (!WriteDrawings(handle, work, pos)) return failed();
  // Completing the header measures the drawings: should the standard library run out of memory
  // there (std::bad_alloc), the entry is cut back as after a failed write.
  if (!platform::RunWithinMemory([&] { FinishHeader(work, settings, net, name, offset, pos); })) {
    (void)handle.Truncate(static_cast<std::int64_t>(offset));
    platform::ReportLine("the sheet plan could not be written to the result file \"" + path +
                         "\": memory ran out; the plan is lost");
    return false;
  }
  // Measured only once the body is written: what stands behind the chain goes as after a
  // failed write.
  if (const char* field = NotFiniteField(work.Header)) {
    (void)handle.Truncate(static_cast<std::int64_t>(offset));
    ReportNotFinite(path, std::string("its ") + field);
    return false;
  }
  // The body reaches the disk before the header that makes it part of the chain.
  if (!handle.Flush()) return failed();
  if (!WriteHeaderAt(handle, offset, work.Header) || !handle.Flush()) return failed();
  file.Close();
  return true;
}
