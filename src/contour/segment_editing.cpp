// Editing operations on the segment vector of a contour: queries, small changes, simplification,
// the half offset, separators and positioning moves, orientation, picking, bevel copies and raw
// segment files.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "contour/cut_code.h"
#include "contour/kernel.h"
#include "contour/segment_contour.h"
#include "contour/tolerances.h"
#include "contour/vykres_set.h"
#include "platform/beep_cursor.h"
#include "platform/same_math.h"

namespace {

using Records = std::vector<Segment>;

// Ends and starts of two records agree this closely when they are joined.
constexpr double kJoinTolerance = 1e-5;
// SeparateAtGaps parts a chain whose ends lie further apart than this.
constexpr double kGapTolerance = 0.01;
// A contour whose deltas sum to no longer than this is closed.
constexpr double kClosedTolerance = 1e-5;
// Lines this short in both components are empty (first simplification step).
constexpr double kEmptyLine = 1e-8;
// Lines this short in both components are dropped after merging.
constexpr double kTinyLine = 1e-5;
// Two line directions within this are the same.
constexpr double kDirectionTolerance = 1e-5;
// A line turning back within this of pi folds back.
constexpr double kFoldBackTolerance = 0.01;
// How closely a line must match the stub with which a point mark is stored.
constexpr double kPointMarkStubTolerance = 1e-5;
constexpr double kTinyComponent = 1e-10;
// Bevel copies: components below this become 0.
constexpr double kBevelSnap = 1e-5;

// Blok values.
constexpr std::int32_t kNamedMoveBlok = 100;
constexpr std::int32_t kBevelBlokBottom = 2;
constexpr std::int32_t kBevelBlokTop = 3;
constexpr std::int32_t kBevelCopyBlok = 4;
// x2 of a picked record.
constexpr double kPickedMark = 2.0;

// The warning of a contour picked twice.
constexpr std::uint32_t kPickBeepHz = 1000;
constexpr std::uint32_t kPickBeepMs = 100;

bool IsLineOrArcRecord(const Segment& s) noexcept { return s.IsLine() || s.IsArc(); }

double EndX(const Segment& s) noexcept { return s.x + s.w.dx; }
double EndY(const Segment& s) noexcept { return s.y + s.w.dy; }

// The end of a and the start of b agree within tolerance in both coordinates.
bool Joined(const Segment& a, const Segment& b, double tolerance) noexcept {
  return std::abs(EndX(a) - b.x) <= tolerance && std::abs(EndY(a) - b.y) <= tolerance;
}

// The contour of the record at index: [first, end) are its records before its separator, end the
// separator's index (or the vector's size when no separator follows). A separator belongs to the
// contour it closes.
struct ContourRange {
  std::size_t first = 0;
  std::size_t end = 0;
};

ContourRange ContourOf(const Records& v, std::size_t index) noexcept {
  ContourRange r;
  r.first = index;
  while (r.first > 0 && !v[r.first - 1].IsSeparator()) --r.first;
  r.end = index;
  while (r.end < v.size() && !v[r.end].IsSeparator()) ++r.end;
  return r;
}

// The contour that starts at index (which follows a separator or is 0).
std::size_t ContourEndFrom(const Records& v, std::size_t first) noexcept {
  std::size_t end = first;
  while (end < v.size() && !v[end].IsSeparator()) ++end;
  return end;
}

// The sum of the deltas of the records [first, end) that are not separators.
bool DeltasClose(const Records& v, std::size_t first, std::size_t end) noexcept {
  double sx = 0.0;
  double sy = 0.0;
  for (std::size_t i = first; i < end; ++i) {
    if (v[i].IsSeparator()) continue;
    sx += v[i].w.dx;
    sy += v[i].w.dy;
  }
  return VectorLength(sx, sy) <= kClosedTolerance;
}

std::size_t IndexOf(const Records& v, Records::const_iterator it) noexcept {
  return static_cast<std::size_t>(it - v.begin());
}

// The text of bytes 24 to 47 of a record, at most 23 characters, up to the first zero.
std::string NameField(const Segment& s) {
  char name[kSegmentNameBytes];
  std::memcpy(name, reinterpret_cast<const unsigned char*>(&s) + kSegmentNameOffset, sizeof name);
  std::size_t n = 0;
  while (n + 1 < kSegmentNameBytes && name[n] != '\0') ++n;
  return std::string(name, n);
}

// Whether a record equal in geometry to s lies in taken; where the first one lies.
bool FindTwin(const Records& taken, const Segment& s, std::size_t& at) noexcept {
  for (std::size_t i = 0; i < taken.size(); ++i) {
    if (Segment::SameGeometry(s, taken[i])) {
      at = i;
      return true;
    }
  }
  return false;
}

// More than one separator follows the record at index of taken: it belongs to a contour picked
// before the last one.
bool PickedBeforeLast(const Records& taken, std::size_t at) noexcept {
  int separators = 0;
  for (std::size_t i = at + 1; i < taken.size(); ++i) {
    if (taken[i].IsSeparator() && ++separators > 1) return true;
  }
  return false;
}

// SeparateAtGaps that also tells where the record at index went.
void SeparateAtGapsTracking(Records& v, std::size_t& index) {
  Records out;
  out.reserve(v.size() + v.size() / 4 + 1);
  std::size_t moved = index;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0 && IsLineOrArcRecord(v[i - 1]) && IsLineOrArcRecord(v[i]) &&
        !Joined(v[i - 1], v[i], kGapTolerance)) {
      Segment separator;
      separator.MakeSeparator();
      out.push_back(separator);
    }
    if (i == index) moved = out.size();
    out.push_back(v[i]);
  }
  v.swap(out);
  index = moved;
}

// The loop successor of the record at p among [first, end); end when it is alone.
std::size_t LoopSuccessor(std::size_t p, std::size_t first, std::size_t end) noexcept {
  const std::size_t s = p + 1 < end ? p + 1 : first;
  return s == p ? end : s;
}

// One pass over every contour: whenever merge(p, s) holds for a record and its loop successor,
// p has taken s's delta and s is removed; the pass goes on at s's former position.
template <typename Merge>
void MergePass(Records& v, Merge merge) {
  std::size_t first = 0;
  while (first < v.size()) {
    std::size_t end = ContourEndFrom(v, first);
    std::size_t p = first;
    while (p < end) {
      const std::size_t s = LoopSuccessor(p, first, end);
      if (s == end || !merge(v[p], v[s])) {
        ++p;
        continue;
      }
      v[p].w.dx += v[s].w.dx;
      v[p].w.dy += v[s].w.dy;
      v.erase(v.begin() + static_cast<std::ptrdiff_t>(s));
      --end;
      p = s;
    }
    first = end + 1;
  }
}

bool SameDirection(const Segment& a, const Segment& b) noexcept {
  const double d = std::abs(NormalizedAngle(a.w.dx, a.w.dy) - NormalizedAngle(b.w.dx, b.w.dy));
  return d <= kDirectionTolerance || d > kTwoPi - kDirectionTolerance;
}

bool FoldsBack(const Segment& a, const Segment& b) noexcept {
  const double d = std::abs(NormalizedAngle(a.w.dx, a.w.dy) - NormalizedAngle(b.w.dx, b.w.dy));
  return std::abs(d - kPi) <= kFoldBackTolerance;
}

void EraseLinesBelow(Records& v, double limit) {
  std::erase_if(v, [limit](const Segment& s) {
    return s.IsLine() && std::abs(s.w.dx) < limit && std::abs(s.w.dy) < limit;
  });
}

// Moves a point by t along the direction angle.
void MoveAlong(double& x, double& y, double angle, double t) noexcept {
  x += t * platform::Cos(angle);
  y += t * platform::Sin(angle);
}

}  // namespace

// ---- Segment ----

bool Segment::GetName(std::string& text) const {
  if (!IsSeparator()) {
    text.clear();
    return false;
  }
  text = NameField(*this);
  return true;
}

void Segment::Reverse() noexcept {
  kor = OppositeSide(kor);
  std::swap(var1, var2);
  // A separator has no direction; its bytes may hold a name.
  if (IsSeparator()) return;
  TurnAround();
}

void Segment::TurnAround() noexcept {
  const double old_dx = w.dx;
  const double old_dy = w.dy;
  x += old_dx;
  y += old_dy;
  w.dx = -old_dx;
  w.dy = -old_dy;
  if (IsArc()) {
    w.type = -w.type;
    w.cx -= old_dx;
    w.cy -= old_dy;
  }
}

// ---- Queries ----

double SegmentContour::ChainLength(SegmentIterator position) const noexcept {
  double sum = 0.0;
  for (auto it = position; it != Segments.end() && std::abs(it->w.type) <= 1.0; ++it) {
    sum += it->Length();
  }
  return sum;
}

std::int32_t SegmentContour::CountSeparators() const noexcept {
  return static_cast<std::int32_t>(std::count_if(Segments.begin(), Segments.end(),
                                                 [](const Segment& s) { return s.IsSeparator(); }));
}

std::int32_t SegmentContour::CountSeparatorsFrom(SegmentIterator position) const noexcept {
  return static_cast<std::int32_t>(std::count_if(Records::const_iterator(position), Segments.end(),
                                                 [](const Segment& s) { return s.IsSeparator(); }));
}

bool SegmentContour::IsContourClosed(SegmentIterator position) const noexcept {
  if (position == Segments.end()) return false;
  const ContourRange r = ContourOf(Segments, IndexOf(Segments, position));
  return DeltasClose(Segments, r.first, r.end);
}

bool SegmentContour::AllContoursClosed() const noexcept {
  double sx = 0.0;
  double sy = 0.0;
  for (const Segment& s : Segments) {
    if (s.IsSeparator()) {
      if (VectorLength(sx, sy) > kClosedTolerance) return false;
      continue;
    }
    sx += s.w.dx;
    sy += s.w.dy;
  }
  return VectorLength(sx, sy) <= kClosedTolerance;
}

SegmentContour::SegmentIterator SegmentContour::LoopNeighbours(SegmentIterator position,
                                                               SegmentIterator& previous,
                                                               SegmentIterator& next) noexcept {
  previous = next = Segments.end();
  if (position == Segments.end() || position->IsSeparator()) return next;
  const std::size_t p = IndexOf(Segments, position);
  const ContourRange r = ContourOf(Segments, p);
  if (r.end - r.first < 2) return next;
  const std::size_t n = p + 1 < r.end ? p + 1 : r.first;
  const std::size_t b = p > r.first ? p - 1 : r.end - 1;
  next = Segments.begin() + static_cast<std::ptrdiff_t>(n);
  previous = Segments.begin() + static_cast<std::ptrdiff_t>(b);
  return next;
}

SegmentContour::SegmentIterator SegmentContour::NearestSegment(double px, double py, double cutoff,
                                                               double& x, double& y) {
  auto best = Segments.end();
  double best_distance = kFarDistance;
  for (auto it = Segments.begin(); it != Segments.end(); ++it) {
    if (!it->IsPointMark()) continue;
    double nx = 0.0, ny = 0.0;
    const double d = PointToElementDistance(it->x, it->y, it->w, px, py, cutoff, nx, ny);
    if (d < best_distance) {
      best_distance = d;
      best = it;
      x = nx;
      y = ny;
    }
  }
  if (best != Segments.end()) return best;
  double limit = cutoff;
  for (auto it = Segments.begin(); it != Segments.end(); ++it) {
    if (it->IsSeparator()) continue;
    double nx = 0.0, ny = 0.0;
    const double d = PointToElementDistance(it->x, it->y, it->w, px, py, limit, nx, ny);
    if (d < best_distance) {
      best_distance = d;
      limit = d;
      best = it;
      x = nx;
      y = ny;
    }
  }
  return best;
}

bool SegmentContour::GetLastContourName(std::string& text) const {
  text.clear();
  if (Segments.empty() || !Segments.back().IsSeparator()) return false;
  text = Segments.back().SeparatorName();
  return true;
}

bool SegmentContour::IsChainTaken(SegmentIterator record, SegmentContour& contour) const {
  const Records& taken = SortedCopy;
  Records& c = contour.Segments;
  if (record == c.end()) return false;
  std::size_t at = 0;
  if (FindTwin(taken, *record, at)) return PickedBeforeLast(taken, at);
  // Back along the chain to where it begins, then forward until it breaks.
  std::size_t i = IndexOf(c, record);
  while (i > 0 && !c[i - 1].IsSeparator() && Joined(c[i - 1], c[i], kJoinTolerance)) --i;
  for (;; ++i) {
    if (i >= c.size() || c[i].IsSeparator()) return false;
    if (FindTwin(taken, c[i], at)) return PickedBeforeLast(taken, at);
    if (i + 1 < c.size() && !c[i + 1].IsSeparator() && !Joined(c[i], c[i + 1], kJoinTolerance)) {
      return false;
    }
  }
}

// ---- Small changes ----

SegmentContour::SegmentIterator SegmentContour::InsertSegment(SegmentIterator position, double x,
                                                              double y, const ElementDelta& delta,
                                                              std::int32_t kor, std::int32_t typ) {
  if (delta.dx == 0.0 && delta.dy == 0.0 && delta.cx == 0.0 && delta.cy == 0.0 &&
      delta.type == 0.0) {
    return Segments.end();
  }
  return Segments.insert(position, Segment(x, y, delta, kor, typ));
}

void SegmentContour::AppendContour(const SegmentContour& source, bool addSeparator) {
  if (source.Segments.empty()) return;
  if (Segments.empty()) {
    Header = source.Header;
    SetHeader = source.SetHeader;
  }
  const Records copy = source.Segments;  // the source may be this contour
  Segments.insert(Segments.end(), copy.begin(), copy.end());
  if (addSeparator) AddSeparator();
}

void SegmentContour::RemoveSeparators() {
  std::erase_if(Segments, [](const Segment& s) { return s.IsSeparator(); });
}

void SegmentContour::RemoveSortedSeparators() {
  std::erase_if(SortedCopy, [](const Segment& s) { return s.IsSeparator(); });
}

void SegmentContour::DropDoubledSeparators() {
  auto last = std::unique(Segments.begin(), Segments.end(), Segment::BothSeparators);
  Segments.erase(last, Segments.end());
}

void SegmentContour::SetLastContourName(const char* text) noexcept {
  if (text == nullptr || text[0] == '\0' || Segments.empty() || !Segments.back().IsSeparator()) {
    return;
  }
  char name[kSegmentNameBytes] = {};
  for (std::size_t n = 0; n + 1 < kSegmentNameBytes && text[n] != '\0'; ++n) name[n] = text[n];
  Segment& s = Segments.back();
  std::memcpy(reinterpret_cast<unsigned char*>(&s) + kSegmentNameOffset, name, sizeof name);
  s.w.dx = kSeparatorType;
}

void SegmentContour::ClearNames() noexcept {
  for (Segment& s : Segments) {
    if (!s.IsSeparator()) continue;
    s.w = ElementDelta{};
    s.w.type = kSeparatorType;
  }
}

void SegmentContour::ClearTyp() noexcept {
  for (Segment& s : Segments) s.typ = 0;
}

void SegmentContour::CopyVar1From(const std::vector<Segment>& other) noexcept {
  const std::size_t n = std::min(Segments.size(), other.size());
  for (std::size_t k = 0; k < n; ++k) Segments[k].var1 = other[k].var1;
}

void SegmentContour::ClearVar1() noexcept {
  for (Segment& s : Segments) s.var1 = 0;
}

void SegmentContour::ReverseAll() {
  for (Segment& s : Segments) s.Reverse();
  std::reverse(Segments.begin(), Segments.end());
}

SegmentContour::SegmentIterator SegmentContour::RotateContourTo(SegmentIterator record) {
  if (record == Segments.end()) return record;
  const std::size_t p = IndexOf(Segments, record);
  const ContourRange r = ContourOf(Segments, p);
  const auto first = Segments.begin() + static_cast<std::ptrdiff_t>(r.first);
  if (record->IsSeparator()) return first;
  std::rotate(first, record, Segments.begin() + static_cast<std::ptrdiff_t>(r.end));
  return first;
}

SegmentContour::SegmentIterator SegmentContour::RotateContourAfter(SegmentIterator record) {
  if (record == Segments.end() || record->IsSeparator()) return record;
  const std::size_t p = IndexOf(Segments, record);
  const ContourRange r = ContourOf(Segments, p);
  const auto end = Segments.begin() + static_cast<std::ptrdiff_t>(r.end);
  std::rotate(Segments.begin() + static_cast<std::ptrdiff_t>(r.first), record + 1, end);
  return end - 1;
}

void SegmentContour::SeparateAtGaps() {
  std::size_t none = Segments.size();
  SeparateAtGapsTracking(Segments, none);
}

// ---- Simplification and the start of the half offset ----

void SegmentContour::Simplify() {
  EraseLinesBelow(Segments, kEmptyLine);
  MergePass(Segments, [](const Segment& p, const Segment& s) {
    if (p.IsLine() && s.IsLine()) return SameDirection(p, s) && Joined(p, s, kJoinTolerance);
    if (p.IsArc() && s.IsArc()) {
      return std::abs((p.x + p.w.cx) - (s.x + s.w.cx)) <= kJoinTolerance &&
             std::abs((p.y + p.w.cy) - (s.y + s.w.cy)) <= kJoinTolerance &&
             Joined(p, s, kJoinTolerance);
    }
    return false;
  });
  MergePass(Segments, [](const Segment& p, const Segment& s) {
    return p.IsLine() && s.IsLine() && Joined(p, s, kJoinTolerance) && FoldsBack(p, s);
  });
  EraseLinesBelow(Segments, kTinyLine);
  DropDoubledSeparators();
}

void SegmentContour::StartContoursMidElement() {
  std::size_t first = 0;
  while (first < Segments.size()) {
    std::size_t end = ContourEndFrom(Segments, first);
    if (end - first >= 2) {
      Segment& r = Segments[first];
      Segment head;
      bool split = false;
      if (r.IsLine()) {
        if (r.w.dx == 0.0 && r.w.dy == 0.0) break;
        const double hx = r.w.dx / 2.0;
        const double hy = r.w.dy / 2.0;
        head = Segment(r.x, r.y, ElementDelta{hx, hy, 0.0, 0.0, 0.0}, r.kor, r.typ);
        r.x += hx;
        r.y += hy;
        r.w.dx -= hx;
        r.w.dy -= hy;
        split = true;
      } else if (r.IsArc()) {
        ElementDelta half1, half2;
        ElementDelta arc = r.w;
        arc.SplitHalf(half1, half2);
        if (half1.dx != 0.0 || half1.dy != 0.0) {
          head = Segment(r.x, r.y, half1, r.kor, r.typ);
          r.x += half1.dx;
          r.y += half1.dy;
          r.w = half2;
          split = true;
        }
      }
      if (split) {
        Segments.insert(Segments.begin() + static_cast<std::ptrdiff_t>(end), head);
        ++end;
      }
    }
    first = end + 1;
  }
}

// ---- Separators and positioning moves ----

void SegmentContour::SeparatorsToMoves() {
  Records& v = Segments;
  for (Segment& s : v) {
    if (s.IsLine() && std::abs(VectorLength(s.w.dx, s.w.dy) - cutcode::kPointMarkStub) <=
                          kPointMarkStubTolerance) {
      s.w.dx = 0.0;
      s.w.dy = 0.0;
      s.w.type = kPointMarkType;
    }
  }
  if (v.size() > 1 && !v.front().IsPositioningMove()) {
    Segment move;
    move.w.dx = std::abs(v.front().x) < kTinyComponent ? 0.0 : v.front().x;
    move.w.dy = std::abs(v.front().y) < kTinyComponent ? 0.0 : v.front().y;
    move.w.type = kPositioningMoveType;
    v.insert(v.begin(), move);
  }
  for (std::size_t i = 0; i + 1 < v.size(); ++i) {
    Segment& s = v[i];
    if (!s.IsSeparator()) continue;
    const bool named = s.IsNamedSeparator();
    const double sx = i > 0 ? EndX(v[i - 1]) : 0.0;
    const double sy = i > 0 ? EndY(v[i - 1]) : 0.0;
    s.x = sx;
    s.y = sy;
    // A move has no centre; a name's remains there are cleared.
    s.w = ElementDelta{v[i + 1].x - sx, v[i + 1].y - sy, 0.0, 0.0, kPositioningMoveType};
    if (named) s.Blok = kNamedMoveBlok;
  }
}

void SegmentContour::MovesToSeparators() {
  for (Segment& s : Segments) {
    if (!s.IsPositioningMove()) continue;
    s.w.type = kSeparatorType;
    s.w.dx = 0.0;
    s.w.dy = 0.0;
  }
  DropDoubledSeparators();
  if (!Segments.empty() && Segments.front().IsSeparator()) Segments.erase(Segments.begin());
}

// ---- Orientation and contour starts ----

void SegmentContour::OrientByKerf(std::int32_t side) {
  // One pass: a record once reversed is not looked at again, so that a side other than +1 or -1
  // cannot flip the same records back and forth.
  std::size_t first = 0;
  while (first < Segments.size()) {
    const std::size_t end = ContourEndFrom(Segments, first);
    bool reversed = false;
    for (std::size_t i = first; i < end; ++i) {
      Segment& s = Segments[i];
      if (IsLineOrArcRecord(s) && (s.kor == 1 || s.kor == -1) && s.kor != side) {
        s.Reverse();
        reversed = true;
      }
    }
    if (reversed) {
      std::reverse(Segments.begin() + static_cast<std::ptrdiff_t>(first),
                   Segments.begin() + static_cast<std::ptrdiff_t>(end));
    }
    first = end + 1;
  }
}

void SegmentContour::AlignContourStarts(SegmentContour& other) {
  Records& a = Segments;
  Records& b = other.Segments;
  // Each restart leaves one more pair starting at its nearest records, which then wins its own
  // tie; the bound only guards against what rounding might still do.
  std::size_t restarts = a.size() + b.size() + 1;
  bool again = true;
  while (again && restarts-- > 0) {
    again = false;
    std::size_t fa = 0;
    std::size_t fb = 0;
    while (fa < a.size() && fb < b.size()) {
      const std::size_t ea = ContourEndFrom(a, fa);
      const std::size_t eb = ContourEndFrom(b, fb);
      if (ea > fa && eb > fb) {
        std::size_t bq = fa;
        std::size_t bp = fb;
        double best = kFarDistance;
        bool found = false;
        for (std::size_t q = fa; q < ea; ++q) {
          for (std::size_t p = fb; p < eb; ++p) {
            const double d = VectorLength(a[q].x - b[p].x, a[q].y - b[p].y);
            if (!found || d < best) {
              best = d;
              bq = q;
              bp = p;
              found = true;
            }
          }
        }
        if (bq != fa && bp != fb) {
          RotateContourTo(a.begin() + static_cast<std::ptrdiff_t>(bq));
          other.RotateContourTo(b.begin() + static_cast<std::ptrdiff_t>(bp));
          again = true;
          break;
        }
      }
      fa = ea + 1;
      fb = eb + 1;
    }
  }
}

void SegmentContour::JoinChainPieces() {
  Records& v = Segments;
  // A contour holding a closed loop and further records can bring back an earlier order; no
  // more moves than records are made.
  std::size_t moves_left = v.size();
  bool again = true;
  while (again && moves_left > 0) {
    again = false;
    std::size_t first = 0;
    while (first < v.size()) {
      const std::size_t end = ContourEndFrom(v, first);
      if (end > first && !DeltasClose(v, first, end)) {
        for (std::size_t j = first + 2; j < end; ++j) {
          if (std::abs(EndX(v[j]) - v[first].x) <= kJoinTolerance &&
              std::abs(EndY(v[j]) - v[first].y) <= kJoinTolerance) {
            Segment copy = v[j];
            copy.Blok = 0;
            v[j].Blok = Segment::kDeleteMark;
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(first), copy);
            v.erase(v.begin() + static_cast<std::ptrdiff_t>(j + 1));
            --moves_left;
            again = true;
            break;
          }
        }
        if (again) break;
      }
      first = end + 1;
    }
  }
}

// ---- Picking ----

void SegmentContour::PickContour(SegmentContour& source, SegmentIterator record,
                                 std::int32_t block) {
  if (record == source.Segments.end()) return;
  std::size_t at = 0;
  if (FindTwin(source.SortedCopy, *record, at)) {
    platform::Beep(kPickBeepHz, kPickBeepMs);
    return;
  }
  std::size_t index = IndexOf(source.Segments, record);
  SeparateAtGapsTracking(source.Segments, index);
  const ContourRange r = ContourOf(source.Segments, index);
  const std::size_t last = std::min(r.end + 1, source.Segments.size());
  const Records picked(source.Segments.begin() + static_cast<std::ptrdiff_t>(r.first),
                       source.Segments.begin() + static_cast<std::ptrdiff_t>(last));
  for (const Segment& s : picked) {
    Segment copy = s;
    copy.Blok = block;
    copy.x2 = kPickedMark;
    Segments.push_back(copy);
  }
  source.SortedCopy.insert(source.SortedCopy.end(), picked.begin(), picked.end());
}

// ---- Bevel copies ----

void SegmentContour::AddBevelOffsets(double distance) {
  Records collected;
  for (const Segment& s : Segments) {
    if (!IsLineOrArcRecord(s) || s.typ == 0 || s.Blok == kBevelCopyBlok) continue;
    // A bevel block names its side; otherwise the element's type does (2 above, 1 and 5 below).
    bool below = false;
    if (s.Blok == kBevelBlokTop || s.Blok == kBevelBlokBottom) {
      below = s.Blok == kBevelBlokBottom;
    } else if (s.typ == 1 || s.typ == 5 || s.typ == 2) {
      below = s.typ != 2;
    } else {
      continue;
    }
    const double u = below ? s.UH1 : -s.UH2;
    if (u == 0.0) continue;
    const double t = u > 0.0 ? distance / std::tan(u * kRadiansPerDegree)
                             : -(distance / std::tan(-u * kRadiansPerDegree));
    Segment c = s;
    if (s.IsLine()) {
      MoveAlong(c.x, c.y, NormalizedAngle(s.w.dx, s.w.dy) - s.kor * kHalfPi, t);
    } else {
      const double ccx = s.x + s.w.cx;
      const double ccy = s.y + s.w.cy;
      const double turn = std::trunc(s.w.type) * s.kor == -1.0 ? kPi : 0.0;
      double sx = s.x;
      double sy = s.y;
      double ex = EndX(s);
      double ey = EndY(s);
      MoveAlong(sx, sy, NormalizedAngle(sx - ccx, sy - ccy) + turn, t);
      MoveAlong(ex, ey, NormalizedAngle(ex - ccx, ey - ccy) + turn, t);
      c.x = sx;
      c.y = sy;
      c.w.dx = ex - sx;
      c.w.dy = ey - sy;
      c.w.cx = ccx - sx;
      c.w.cy = ccy - sy;
    }
    if (std::abs(c.w.dx) < kBevelSnap) c.w.dx = 0.0;
    if (std::abs(c.w.dy) < kBevelSnap) c.w.dy = 0.0;
    collected.push_back(c);
  }
  if (collected.empty()) return;
  collected.push_back(Segments.back());
  Segments.pop_back();
  AddSeparator();
  for (Segment& c : collected) {
    c.Blok = kBevelCopyBlok;
    Segments.push_back(c);
  }
}

// ---- Raw segment files ----

void SegmentContour::WriteRaw(const std::string& name, int open, platform::File* file) const {
  platform::File own;
  platform::File* out = file;
  if (open == 1) {
    if (!own.OpenWrite(name)) return;
    out = &own;
  }
  if (out == nullptr || !out->IsOpen()) return;
  std::int64_t written = 0;
  unsigned char bytes[kSegmentBytes];
  for (const Segment& s : Segments) {
    std::memcpy(bytes, &s, kSegmentBytes);
    if (out->Write(bytes, kSegmentBytes) != static_cast<std::int64_t>(kSegmentBytes)) break;
    written += static_cast<std::int64_t>(kSegmentBytes);
  }
  // A longer file written before must not leave its old records behind the new ones.
  if (open == 1) (void)own.Truncate(written);
}

void SegmentContour::ReadRaw(const std::string& name, int open, platform::File* file,
                             std::int32_t count) {
  Segments.clear();
  SortedCopy.clear();
  Drawn = 0;
  platform::File own;
  platform::File* in = file;
  if (open == 1) {
    if (!own.OpenRead(name)) return;
    in = &own;
  }
  if (in == nullptr || !in->IsOpen()) return;
  unsigned char bytes[kSegmentBytes];
  for (std::int32_t k = 0; k < count; ++k) {
    if (in->Read(bytes, kSegmentBytes) != static_cast<std::int64_t>(kSegmentBytes)) break;
    Segment s;
    std::memcpy(&s, bytes, kSegmentBytes);
    Segments.push_back(s);
  }
}
