#include "contour/cut_code.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "contour/element_list.h"
#include "contour/segment_contour.h"

// ---- The walker ----

namespace cutcode {

namespace {

// The stream is little-endian, as is every machine the system runs on; operands lie unaligned,
// so they are moved with memcpy only.
static_assert(std::endian::native == std::endian::little);

double ReadDouble(const std::uint8_t* at) noexcept {
  double value = 0.0;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void WriteDouble(std::uint8_t* at, double value) noexcept { std::memcpy(at, &value, sizeof value); }

std::int16_t ReadCode(const std::uint8_t* at) noexcept {
  std::int16_t code = 0;
  std::memcpy(&code, at, sizeof code);
  return code;
}

void WriteCode(std::uint8_t* at, std::int16_t code) noexcept {
  std::memcpy(at, &code, sizeof code);
}

}  // namespace

bool Reader::Next(Record& record) noexcept {
  if (AtEnd()) return false;
  const std::int16_t code = ReadCode(bytes_ + position_);
  const int count = OperandCount(code, rule_);
  const std::size_t need = kCodeBytes + kOperandBytes * static_cast<std::size_t>(count);
  if (length_ - position_ < need) {
    // The stream ends inside this record: nothing of it is read and the walk is over.
    truncated_ = true;
    position_ = length_;
    return false;
  }
  record.code = code;
  record.offset = static_cast<std::uint32_t>(position_);
  record.count = count;
  const std::uint8_t* operand = bytes_ + position_ + kCodeBytes;
  for (int i = 0; i < kMaxOperands; ++i) {
    record.operand[i] =
        i < count ? ReadDouble(operand + kOperandBytes * static_cast<std::size_t>(i)) : 0.0;
  }
  position_ += need;
  record.end = static_cast<std::uint32_t>(position_);
  return true;
}

bool BeginsWithHeadMove(std::span<const std::uint8_t> stream) noexcept {
  Reader reader(stream);
  Record rec;
  if (!reader.Next(rec) || rec.code != kRapid) return false;
  return reader.Next(rec) && rec.code == kLine && rec.offset + kCodeBytes == kStartPointOffset &&
         rec.end == kStartPointEnd;
}

platform::ZeroBuffer PrependHeadMove(std::span<const std::uint8_t> stream) noexcept {
  platform::ZeroBuffer out(kHeadMoveBytes + stream.size());
  if (out.empty()) return out;
  std::uint8_t* at = out.data();
  WriteCode(at, kRapid);
  WriteCode(at + kCodeBytes, kLine);
  WriteDouble(at + kStartPointOffset, 0.0);
  WriteDouble(at + kStartPointOffset + kOperandBytes, 0.0);
  WriteCode(at + kStartPointEnd, kRapidEnd);
  static_assert(kStartPointEnd + kCodeBytes == kHeadMoveBytes);
  if (!stream.empty()) std::memcpy(at + kHeadMoveBytes, stream.data(), stream.size());
  return out;
}

bool Rewriter::RewriteCode(Record& record, std::int16_t code) noexcept {
  if (OperandCount(code, rule_) != record.count) return false;
  if (record.offset > length_ || length_ - record.offset < kCodeBytes) return false;
  if (ReadCode(writable_ + record.offset) != record.code) return false;
  WriteCode(writable_ + record.offset, code);
  record.code = code;
  return true;
}

bool Rewriter::RewriteOperands(Record& record, const double* values) noexcept {
  const std::size_t need = kCodeBytes + kOperandBytes * static_cast<std::size_t>(record.count);
  if (record.offset > length_ || length_ - record.offset < need) return false;
  if (ReadCode(writable_ + record.offset) != record.code) return false;
  for (int i = 0; i < record.count; ++i) {
    WriteDouble(
        writable_ + record.offset + kCodeBytes + kOperandBytes * static_cast<std::size_t>(i),
        values[i]);
    record.operand[i] = values[i];
  }
  return true;
}

bool Writer::Put(std::int16_t code, const double* operands, int count) noexcept {
  if (count < 0 || count > kMaxOperands) return false;
  const std::size_t need = kCodeBytes + kOperandBytes * static_cast<std::size_t>(count);
  if (buffer_.empty() || buffer_.size() - length_ < need) return false;
  std::uint8_t* at = buffer_.data() + length_;
  WriteCode(at, code);
  for (int i = 0; i < count; ++i) {
    WriteDouble(at + kCodeBytes + kOperandBytes * static_cast<std::size_t>(i), operands[i]);
  }
  length_ += need;
  return true;
}

bool Writer::KeepHeadroom(std::size_t headroom, std::size_t growth) noexcept {
  if (buffer_.empty()) return false;
  if (buffer_.size() - length_ >= headroom) return true;
  return buffer_.Resize(buffer_.size() + growth);
}

platform::ZeroBuffer Writer::Take() noexcept {
  // Shrinking keeps the block when the heap cannot move it; the length is what counts.
  if (!buffer_.empty() && length_ > 0 && length_ < buffer_.size()) {
    (void)buffer_.Resize(length_);
  }
  length_ = 0;
  return std::move(buffer_);
}

}  // namespace cutcode

// ---- Rounding ----

namespace {

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
// Beyond this a scaled value no longer fits the 64-bit truncation.
constexpr double kLargestScaled = 9.2e18;

}  // namespace

double RoundCoordinate(double x, int n) noexcept {
  if (n < 0) n = 0;
  if (n > 10) n = 10;
  const double p = kPowersOfTen[n];
  const double shifted = x > 0 ? p * x + 0.5 : p * x - 0.5;
  if (!(std::abs(shifted) < kLargestScaled)) return x;
  return static_cast<double>(static_cast<std::int64_t>(shifted)) / p;
}

double SnapCoordinate(double v) noexcept {
  const double r7 = RoundCoordinate(v, 7);
  if (r7 == v) return v;
  const double r1 = RoundCoordinate(v, 1);
  return r1 == r7 ? r1 : v;
}

// ---- Encoding ----

namespace {

// First size of the encoder's buffer, its growth, and the headroom kept after every element:
// more than any one element writes, so every record written is complete.
constexpr std::size_t kEncodeFirstBytes = 1000;
constexpr std::size_t kEncodeGrowthBytes = 1000;
constexpr std::size_t kEncodeHeadroomBytes = 100;
// Lines this short in both components are not written.
constexpr double kZeroLineTolerance = 1e-5;

int SideSign(std::int32_t side) noexcept { return side > 0 ? 1 : (side < 0 ? -1 : 0); }

bool PutSideCode(cutcode::Writer& w, int side) noexcept {
  if (side > 0) return w.Put(cutcode::kKerfRight);
  if (side < 0) return w.Put(cutcode::kKerfLeft);
  return true;
}

// The code of an element type, false when the type is no code. A type outside the 16-bit range,
// or one that is no number, has no code to be cut to (its conversion would be undefined and
// write an arbitrary record, even a line with operands it does not have): the encoder leaves
// such an element out.
bool TypeCode(double type, std::int16_t& code) noexcept {
  if (!(type > -32769.0 && type < 32768.0)) return false;
  code = static_cast<std::int16_t>(type);
  return true;
}

// One element as the encoder sees it.
struct EncodeItem {
  double x;
  double y;
  const ElementDelta* d;
  std::int32_t side;
};

// Writes the records of items [begin, end) into target as its one drawing. The last item is a
// separator. Returns false when the buffer could not grow to the end.
template <typename It, typename View>
bool EncodeItems(VykresSet& target, It begin, It end, View view, const LocalHeader& header,
                 const GlobalHeader& setHeader) {
  using cutcode::Writer;
  Writer w(kEncodeFirstBytes);
  bool complete = w.Valid();
  if (complete) {
    const EncodeItem first = view(*begin);
    int side = SideSign(first.side);
    complete = w.Put(cutcode::kRapid) && w.PutLine(first.x, first.y) && w.Put(cutcode::kRapidEnd) &&
               PutSideCode(w, side) && w.Put(cutcode::kCutOn);
    double ex = first.x;
    double ey = first.y;
    for (It it = begin; complete && it != end; ++it) {
      const EncodeItem e = view(*it);
      if (e.d->type == kSeparatorType) {
        complete = w.Put(cutcode::kCutOff);
        if (complete && it != begin && view(*std::prev(it)).side != 0) {
          complete = w.Put(cutcode::kKerfOff);
        }
        const It after = std::next(it);
        if (complete && after != end) {
          const EncodeItem next = view(*after);
          side = SideSign(next.side);
          complete = w.Put(cutcode::kRapid) && w.PutLine(next.x - ex, next.y - ey) &&
                     w.Put(cutcode::kRapidEnd) && PutSideCode(w, side) && w.Put(cutcode::kCutOn);
        }
      } else if (e.d->type == 0.0 && std::abs(e.d->dx) <= kZeroLineTolerance &&
                 std::abs(e.d->dy) <= kZeroLineTolerance) {
        // Too short to cut.
      } else {
        std::int16_t code = 0;
        if (TypeCode(e.d->type, code)) {
          const int s = SideSign(e.side);
          if (s != side) {
            complete = w.Put(s == 0 ? cutcode::kKerfOff
                                    : (s > 0 ? cutcode::kKerfRight : cutcode::kKerfLeft));
            side = s;
          }
          // The operands follow the written code, so the stream stays readable.
          const double operands[4] = {e.d->dx, e.d->dy, e.d->cx, e.d->cy};
          complete = complete && w.Put(code, operands, cutcode::OperandCount(code));
          ex = e.x + e.d->dx;
          ey = e.y + e.d->dy;
        }
      }
      if (complete) complete = w.KeepHeadroom(kEncodeHeadroomBytes, kEncodeGrowthBytes);
    }
  }
  if (w.Length() == 0) return false;
  Vykres drawing;
  drawing.Header = header;
  drawing.Header.Start = 0;
  drawing.CodeLength = static_cast<std::uint32_t>(w.Length());
  drawing.Header.Konc = drawing.CodeLength + 116u;
  drawing.Code = w.Take();
  target.Drawings.push_back(std::move(drawing));
  target.Header = setHeader;
  return complete;
}

}  // namespace

bool VykresSet::EncodeElements(VykresSet& target, ElementList& list) {
  target.Reset();
  if (list.Elements.empty()) return true;
  list.ComputeBounds(0);
  if (!IsSeparatorElementNode(list.Elements.back())) list.AddSeparator();
  return EncodeItems(
      target, list.Elements.cbegin(), list.Elements.cend(),
      [](const Element& e) {
        return EncodeItem{e.x, e.y, &e.d, e.Side};
      },
      list.Header, list.SetHeader);
}

bool VykresSet::EncodeSegmentContour(VykresSet& target, SegmentContour& contour) {
  target.Reset();
  if (contour.Segments.empty()) return true;
  contour.ComputeBounds();
  if (!contour.Segments.back().IsSeparator()) contour.AddSeparator();
  return EncodeItems(
      target, contour.Segments.cbegin(), contour.Segments.cend(),
      [](const Segment& s) {
        return EncodeItem{s.x, s.y, &s.w, s.kor};
      },
      contour.Header, contour.SetHeader);
}

// ---- Decoding ----

namespace {

// An arc whose centre lies this close to its start is decoded as a line.
constexpr double kArcCentreTolerance = 1e-4;

}  // namespace

namespace {

// Where the walk of a range of streams stands before each record it hands over.
struct CutWalk {
  double x = 0.0;  // the current point, from the origin in every stream
  double y = 0.0;
  bool inside = false;    // between a cut on and a cut off
  std::int32_t side = 0;  // the kerf side
};

// Whether the kerf side goes on from one drawing into the next or starts at 0 in each.
enum class SideAcrossDrawings { kCarried, kRestarted };

// Walks the records of the drawings first to last inclusive (to the list's end when last is
// not reached), keeping the current point, the cut state and the kerf side. visit (record, walk)
// sees every record but the cut on and kerf codes, a cut off once the walk is outside; a line or
// an arc moves the current point after visit has seen it.
template <typename Visit>
void WalkCutRecords(const std::list<Vykres>& drawings, std::list<Vykres>::const_iterator first,
                    std::list<Vykres>::const_iterator last, SideAcrossDrawings sides,
                    Visit&& visit) {
  CutWalk walk;
  for (auto it = first; it != drawings.end(); ++it) {
    walk.x = 0.0;
    walk.y = 0.0;
    walk.inside = false;
    if (sides == SideAcrossDrawings::kRestarted) walk.side = 0;
    cutcode::Reader reader(cutcode::StreamBytes(*it));
    cutcode::Record rec;
    while (reader.Next(rec)) {
      switch (rec.code) {
        case cutcode::kCutOn:
          walk.inside = true;
          break;
        case cutcode::kKerfLeft:
          walk.side = -1;
          break;
        case cutcode::kKerfRight:
          walk.side = 1;
          break;
        case cutcode::kKerfOff:
          walk.side = 0;
          break;
        case cutcode::kCutOff:
          walk.inside = false;
          visit(rec, walk);
          break;
        default:
          visit(rec, walk);
          if (rec.IsLine() || rec.IsArc()) {
            walk.x += rec.dx();
            walk.y += rec.dy();
          }
          break;
      }
    }
    if (it == last) break;
  }
}

}  // namespace

void VykresSet::DecodeToElements(ConstIterator first, ConstIterator last, ElementList& out) const {
  out.Clear();
  if (Drawings.empty() || first == Drawings.end()) return;
  out.SetHeader = Header;
  out.Header = first->Header;
  double step = cutcode::kPointMarkStub;
  WalkCutRecords(
      Drawings, first, last, SideAcrossDrawings::kCarried,
      [&](const cutcode::Record& rec, CutWalk& walk) {
        switch (rec.code) {
          case cutcode::kLine:
            if (walk.inside) {
              out.AddElement(walk.x, walk.y, ElementDelta{rec.dx(), rec.dy(), 0, 0, 0}, walk.side,
                             1);
            }
            break;
          case cutcode::kArcCcw:
          case cutcode::kArcCw:
            if (walk.inside) {
              ElementDelta d{rec.dx(), rec.dy(), rec.cx(), rec.cy(), static_cast<double>(rec.code)};
              if (std::abs(d.cx) < kArcCentreTolerance && std::abs(d.cy) < kArcCentreTolerance) {
                d.cx = d.cy = d.type = 0.0;
              }
              out.AddElement(walk.x, walk.y, d, walk.side, 1);
            }
            break;
          case cutcode::kPointMark:
            walk.y += step;
            if (walk.inside) out.AddElement(walk.x, walk.y, ElementDelta{0, step, 0, 0, 0}, 0, 1);
            step = -step;
            break;
          case cutcode::kCutOff:
            out.AddSeparator();
            break;
          default:
            break;
        }
      });
  if (out.Elements.empty() || !IsSeparatorElementNode(out.Elements.back())) out.AddSeparator();
  out.Elements.unique([](const Element& a, const Element& b) {
    return IsSeparatorElementNode(a) && IsSeparatorElementNode(b);
  });
}

void VykresSet::DecodeToSegments(ConstIterator first, ConstIterator last, SegmentContour& out,
                                 bool nameInSeparator) const {
  out.Segments.clear();
  out.SortedCopy.clear();
  out.Drawn = 0;
  if (Drawings.empty() || first == Drawings.end()) return;

  // A line record is the shortest geometry: this many records at most.
  std::size_t capacity = 0;
  for (ConstIterator it = first; it != Drawings.end(); ++it) {
    capacity +=
        cutcode::StreamBytes(*it).size() / (cutcode::kCodeBytes + 2 * cutcode::kOperandBytes) + 1;
    if (it == last) break;
  }
  out.Segments.reserve(capacity);

  WalkCutRecords(Drawings, first, last, SideAcrossDrawings::kRestarted,
                 [&](const cutcode::Record& rec, const CutWalk& walk) {
                   if (rec.code == cutcode::kCutOff) {
                     out.AddSeparator();
                   } else if ((rec.IsLine() || rec.IsArc()) && walk.inside) {
                     out.Segments.emplace_back(walk.x, walk.y,
                                               ElementDelta{rec.dx(), rec.dy(), rec.cx(), rec.cy(),
                                                            static_cast<double>(rec.code)},
                                               walk.side, 0);
                   }
                 });
  if (nameInSeparator && !out.Segments.empty() && out.Segments.back().IsSeparator()) {
    out.Segments.back().MakeNamedSeparator(first->Header.Jmeno);
  }
}

// ---- Sequential reading ----

namespace {

// Where an iteration of the sequential reader stands. Drawings are remembered by their 1-based
// position in the set's list (0: none), so a changed list can never leave a dangling position.
struct ReaderState {
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t current = 0;
  double x = 0.0;
  double y = 0.0;
  bool rebase = false;
  bool inProgress = false;
};

thread_local ReaderState tReaderState;
thread_local ReaderState tSharedReaderState;

enum class ReadKind { kSequential, kShared };

std::size_t PositionOf(const std::list<Vykres>& drawings,
                       std::list<Vykres>::const_iterator it) noexcept {
  std::size_t n = 1;
  for (auto i = drawings.begin(); i != drawings.end(); ++i, ++n) {
    if (i == it) return n;
  }
  return 0;
}

std::list<Vykres>::iterator AtPosition(std::list<Vykres>& drawings, std::size_t position) noexcept {
  if (position == 0) return drawings.end();
  auto it = drawings.begin();
  for (std::size_t n = 1; n < position && it != drawings.end(); ++n) ++it;
  return it;
}

// The next record from the drawing current, which stands at state.current; current moves on with
// the reader.
int ReadNextAt(std::list<Vykres>& drawings, std::list<Vykres>::iterator& current,
               ReaderState& state, ElementDelta& out, bool snap, ReadKind kind) noexcept {
  const cutcode::OperandRule rule = kind == ReadKind::kShared
                                        ? cutcode::OperandRule::kWithPointRecords
                                        : cutcode::OperandRule::kStandard;
  for (;;) {
    out = ElementDelta{};
    if (current == drawings.end()) {
      state.inProgress = false;
      return -1;
    }
    Vykres& d = *current;
    const std::span<const std::uint8_t> stream = cutcode::StreamBytes(std::as_const(d));
    if (stream.empty()) {
      state.inProgress = false;
      return -1;
    }
    cutcode::Reader reader(stream, d.ReadPos, rule);
    cutcode::Record rec;
    if (!reader.Next(rec)) {
      d.ReadPos = 0;
      ++current;
      if (state.current == state.last || current == drawings.end()) {
        state.inProgress = false;
        return -1;
      }
      ++state.current;
      current->ReadPos = 0;
      state.rebase = true;
      continue;
    }
    d.ReadPos = static_cast<std::uint32_t>(reader.Position());
    out.type = rec.code;
    if (rec.code == cutcode::kPointRecord && kind == ReadKind::kShared) {
      out.dx = SnapCoordinate(rec.dx());
      out.dy = SnapCoordinate(rec.dy());
      return 0;
    }
    if (rec.code > 1 || rec.code < -1) return 0;
    double v[4] = {rec.dx(), rec.dy(), rec.cx(), rec.cy()};
    if (snap) {
      for (int i = 0; i < rec.count; ++i) v[i] = SnapCoordinate(v[i]);
    }
    if (rec.code == cutcode::kLine) {
      if (v[0] == 0.0 && v[1] == 0.0 && rec.end > cutcode::kHeadEnd) continue;
      if (state.rebase) {
        v[0] -= state.x;
        v[1] -= state.y;
        state.rebase = false;
      }
    }
    state.x += v[0];
    state.y += v[1];
    out.dx = v[0];
    out.dy = v[1];
    out.cx = v[2];
    out.cy = v[3];
    return 0;
  }
}

// The next record of a reader that keeps no iterator between calls: its drawing is found again
// from its position, so that a list changed between two calls is still read safely.
int ReadNext(std::list<Vykres>& drawings, ReaderState& state, ElementDelta& out, bool snap,
             ReadKind kind) noexcept {
  auto current = AtPosition(drawings, state.current);
  return ReadNextAt(drawings, current, state, out, snap, kind);
}

void Rewind(std::list<Vykres>& drawings, ReaderState& state, std::list<Vykres>::iterator first,
            std::list<Vykres>::iterator last) noexcept {
  state.first = PositionOf(drawings, first);
  state.last = PositionOf(drawings, last);
  state.current = state.first;
  state.x = state.y = 0.0;
  state.rebase = false;
  state.inProgress = true;
  if (first != drawings.end()) first->ReadPos = 0;
}

// Reading modes.
constexpr int kModeRewind = 1;
constexpr int kModeRaw = 3;

}  // namespace

int VykresSet::ReadElement(ElementDelta& out, Iterator first, Iterator last, int mode) noexcept {
  if (mode == kModeRewind) {
    Rewind(Drawings, tReaderState, first, last);
    return 0;
  }
  return ReadNext(Drawings, tReaderState, out, mode != kModeRaw, ReadKind::kSequential);
}

int VykresSet::ReadElementShared(ElementDelta& out, Iterator first, Iterator last,
                                 int mode) noexcept {
  if (mode == kModeRewind) {
    Rewind(Drawings, tSharedReaderState, first, last);
    return 0;
  }
  return ReadNext(Drawings, tSharedReaderState, out, true, ReadKind::kShared);
}

bool VykresSet::WalkRecords(Iterator first, Iterator last, RecordReading reading, void* context,
                            RecordVisitor visitor) {
  // The state of a rewind over first..last, with positions counted from first: the reader only
  // compares and advances them.
  ReaderState state;
  state.first = first == Drawings.end() ? 0 : 1;
  state.current = state.first;
  if (first != Drawings.end()) {
    std::size_t n = 1;
    for (auto it = first; it != Drawings.end(); ++it, ++n) {
      if (it == last) {
        state.last = n;
        break;
      }
    }
    first->ReadPos = 0;
  }
  state.inProgress = true;
  const bool snap = reading != RecordReading::kRaw;
  const ReadKind kind =
      reading == RecordReading::kShared ? ReadKind::kShared : ReadKind::kSequential;
  Iterator current = first;
  ElementDelta record;
  while (ReadNextAt(Drawings, current, state, record, snap, kind) == 0) {
    if (!visitor(context, record)) return false;
  }
  return true;
}

bool VykresSet::HasKerfCodes(Iterator drawing) noexcept {
  if (Drawings.empty() || drawing == Drawings.end()) return false;
  return !ForEachRecord(drawing, drawing, RecordReading::kShared, [](const ElementDelta& record) {
    return record.type != cutcode::kKerfLeft && record.type != cutcode::kKerfRight;
  });
}
