/*
 * Keeps a list of drawings, each a header with its own cut-code bytes, and does the bookkeeping
 * around it: copying, adding, erasing, merging, sorting and field access. A drawing's start point
 * lives inside its stream, and the set's reference point Wx, Wy is read from the first drawing's
 * stream when that drawing is added or when an erasure does not keep the old point. AddDrawing and
 * EraseDrawing end with RefreshCount, so the header's count follows the list; code that edits
 * Drawings directly has to call it itself.
 */
#include "contour/vykres_set.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "contour/cut_code.h"
#include "platform/clock.h"
#include "platform/file.h"

// ---- Headers ----

void GlobalHeader::Init(GlobalHeader& header) noexcept {
  std::memset(&header, 0, sizeof header);
  std::memcpy(header.Magic, "****", 4);
  // The count starts at 1 although a fresh set has no drawings; it matches the list only once
  // RefreshCount has run.
  header.Vykresu = 1;
  header.RecomputeAreas = 1;
}

void LocalHeader::Init(LocalHeader& header) noexcept {
  header = ZeroLocalHeader();
  header.Start = static_cast<std::uint32_t>(kGlobalHeaderBytes);
}

// One missing part replaces the whole date, so a stored day is never combined with today's month
// or year. Today is taken in UTC.
void GlobalHeader::DefaultDate(GlobalHeader& header) noexcept {
  if (header.Den == 0 || header.Mesic == 0 || header.Rok == 0) {
    const platform::Date today = platform::UtcDate();
    header.Den = static_cast<std::int8_t>(today.day);
    header.Mesic = static_cast<std::int8_t>(today.month);
    header.Rok = static_cast<std::uint16_t>(today.year);
  }
  if (header.KusuTabule == 0) header.KusuTabule = 1;
}

void LocalHeader::DefaultDate(LocalHeader& header) noexcept {
  if (header.Den == 0 || header.Mesic == 0 || header.Rok == 0) {
    const platform::Date today = platform::UtcDate();
    header.Den = static_cast<std::int8_t>(today.day);
    header.Mesic = static_cast<std::int8_t>(today.month);
    header.Rok = static_cast<std::uint16_t>(today.year);
  }
  if (header.Kusu == 0) header.Kusu = 1;
}

// ---- Vykres ----

Vykres::Vykres() noexcept : Header(ZeroLocalHeader()) {}

// CodeLength starts at 0 and is set only after the bytes are in place, so a failed allocation
// leaves a drawing with its header and an empty stream. Moved and GdiHandle belong to the one
// object and start afresh in the copy.
Vykres::Vykres(const Vykres& other) noexcept
    : xsv(other.xsv),
      ysv(other.ysv),
      xhv(other.xhv),
      yhv(other.yhv),
      StX(other.StX),
      StY(other.StY),
      ReadPos(other.ReadPos),
      CodeLength(0),
      Tag(other.Tag),
      Moved(0),
      PartNumber(other.PartNumber),
      GdiHandle(nullptr),
      Header(other.Header) {
  // One spare zero byte behind the stream, as the copies have always had.
  const std::uint32_t length = other.UsableLength();
  platform::ZeroBuffer copy(static_cast<std::size_t>(length) + 1);
  if (copy.empty()) return;
  if (length > 0) std::memcpy(copy.data(), other.CodeBytes(), length);
  Code = std::move(copy);
  CodeLength = length;
}

// The self test matters: going through a temporary copy would clear Moved and GdiHandle even when
// a drawing is assigned to itself.
Vykres& Vykres::operator=(const Vykres& other) noexcept {
  if (this != &other) *this = Vykres(other);
  return *this;
}

Vykres Vykres::FromBlob(platform::ZeroBuffer blob, const LocalHeader& header) noexcept {
  Vykres drawing;
  drawing.Header = header;
  const std::uint32_t length = header.Konc - header.Start - kBlobLengthOffset;
  // The header's length is cut to what the blob really holds. The size has to be read here, before
  // the blob is moved away below.
  drawing.CodeLength =
      blob.empty() ? 0 : static_cast<std::uint32_t>(std::min<std::size_t>(length, blob.size()));
  drawing.Code = std::move(blob);
  return drawing;
}

// The new buffer is filled before the old one is released, so bytes may point into the present
// stream. A null bytes with a length above 0 skips the copying and still installs a buffer of that
// length.
bool Vykres::SetCode(const std::uint8_t* bytes, std::uint32_t length) noexcept {
  platform::ZeroBuffer copy(length);
  if (copy.empty()) {
    Code.Reset();
    CodeLength = 0;
    return false;
  }
  if (length > 0 && bytes != nullptr) std::memcpy(copy.data(), bytes, length);
  Code = std::move(copy);
  CodeLength = length;
  return true;
}

// ---- VykresSet life cycle ----

VykresSet::VykresSet() noexcept { GlobalHeader::Init(Header); }

VykresSet::VykresSet(const VykresSet& other) : VykresSet() { Assign(other); }

VykresSet& VykresSet::operator=(const VykresSet& other) { return Assign(other); }

VykresSet::~VykresSet() {
  Reset();
  ClearDrawings();
}

int VykresSet::Reset() noexcept {
  Drawings.clear();
  xxsv = yysv = xxhv = yyhv = 0.0;
  Wx = Wy = 0.0;
  DisplayScale = 0.0;
  GlobalHeader::Init(Header);
  return 1;
}

void VykresSet::ClearDrawings() noexcept { Drawings.clear(); }

// Reset empties this set first, so without the self test a set assigned to itself would lose its
// drawings. If push_back throws, the set keeps the drawings copied so far under a fresh header.
VykresSet& VykresSet::Assign(const VykresSet& other) {
  if (this == &other) return *this;
  Reset();
  for (const Vykres& drawing : other.Drawings) Drawings.push_back(drawing);
  xxsv = other.xxsv;
  yysv = other.yysv;
  xxhv = other.xxhv;
  yyhv = other.yyhv;
  Wx = other.Wx;
  Wy = other.Wy;
  DisplayScale = other.DisplayScale;
  Header = other.Header;
  return *this;
}

// Only the first drawing sets the reference point; later ones leave it alone. A first drawing too
// short to hold a start point gives (0, 0).
void VykresSet::AddDrawing(const Vykres& drawing) {
  Drawings.push_back(drawing);
  if (Drawings.size() == 1) {
    double x = 0.0;
    double y = 0.0;
    GetStartPoint(Drawings.begin(), x, y);
    Wx = x;
    Wy = y;
  }
  RefreshCount();
}

// With keepReference the reference point, box and scale stay as they were, even when the list
// becomes empty. Without it, the box is cleared only when the last drawing goes.
VykresSet::Iterator VykresSet::EraseDrawing(Iterator it, bool keepReference) noexcept {
  Iterator next = Drawings.erase(it);
  if (!keepReference) {
    if (!Drawings.empty()) {
      double x = 0.0;
      double y = 0.0;
      GetStartPoint(Drawings.begin(), x, y);
      Wx = x;
      Wy = y;
    } else {
      xxsv = yysv = xxhv = yyhv = 0.0;
      Wx = Wy = 0.0;
      DisplayScale = 0.0;
    }
  }
  RefreshCount();
  return next;
}

// The first drawing of each name survives with its own stream and takes in the counts and weights
// of the later ones: A 2, B 1, A 3 becomes A 5, B 1. Erasing b leaves a valid, because a list's
// other iterators survive an erase.
void VykresSet::MergeSameNames() noexcept {
  for (Iterator a = Drawings.begin(); a != Drawings.end(); ++a) {
    Iterator b = std::next(a);
    while (b != Drawings.end()) {
      if (SameTextField(a->Header.Jmeno, b->Header.Jmeno)) {
        // Summed wide and held within the field, as every count: huge counts of one name must not
        // wrap to a negative count.
        a->Header.Kusu = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            std::int64_t{a->Header.Kusu} + b->Header.Kusu, std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::int32_t>::max()));
        a->Header.Rez += b->Header.Rez;
        a->Header.Propal = static_cast<std::uint16_t>(a->Header.Propal + b->Header.Propal);
        a->Header.HruVaha += b->Header.HruVaha;
        a->Header.CisVaha += b->Header.CisVaha;
        b = EraseDrawing(b);
      } else {
        ++b;
      }
    }
  }
}

// Counts compare as unsigned, so a negative one sorts behind all others: -1 counts as 4294967295.
// The order is that of the counts before merging.
void VykresSet::SortByKusuAndMerge() noexcept {
  Drawings.sort([](const Vykres& a, const Vykres& b) {
    return static_cast<std::uint32_t>(a.Header.Kusu) < static_cast<std::uint32_t>(b.Header.Kusu);
  });
  MergeSameNames();
}

// Neighbours are swapped until a pass changes nothing: A, C, B becomes C, B, A in one pass, and a
// second confirms it. Equal names are not swapped, which keeps their order and lets the loop end.
// The swap exchanges contents, so an iterator held outside keeps its place but may then show
// another drawing.
void VykresSet::SortByNameDescending() noexcept {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    for (Iterator a = Drawings.begin(); a != Drawings.end() && std::next(a) != Drawings.end();
         ++a) {
      Iterator b = std::next(a);
      // Names compare as texts, up to their end: what a field holds after its terminating zero
      // is no part of the name and must not order equal names.
      const int order = std::strncmp(a->Header.Jmeno, b->Header.Jmeno, sizeof a->Header.Jmeno);
      if (order < 0) {
        std::swap(*a, *b);
        swapped = true;
      }
    }
  }
}

bool Vykres::ReadStartPoint(double& x, double& y) const noexcept {
  if (!HasStartPoint()) return false;
  // The operands are copied bytewise because their place in the stream need not be aligned for a
  // double.
  const std::uint8_t* at = CodeBytes() + cutcode::kStartPointOffset;
  std::memcpy(&x, at, cutcode::kOperandBytes);
  std::memcpy(&y, at + cutcode::kOperandBytes, cutcode::kOperandBytes);
  return true;
}

bool Vykres::WriteStartPoint(double x, double y) noexcept {
  if (!HasStartPoint()) return false;
  std::uint8_t* at = CodeBytes() + cutcode::kStartPointOffset;
  std::memcpy(at, &x, cutcode::kOperandBytes);
  std::memcpy(at + cutcode::kOperandBytes, &y, cutcode::kOperandBytes);
  return true;
}

bool VykresSet::SetStartPoint(Iterator it, double x, double y) noexcept {
  return it != Drawings.end() && it->WriteStartPoint(x, y);
}

bool VykresSet::GetStartPoint(ConstIterator it, double& x, double& y) const noexcept {
  // Cleared first because ReadStartPoint leaves x and y untouched when it fails.
  x = 0.0;
  y = 0.0;
  return it != Drawings.end() && it->ReadStartPoint(x, y);
}

void VykresSet::ClearStopka() noexcept {
  for (Vykres& drawing : Drawings) drawing.Header.Stopka = 0;
}

// ---- Accessors ----

void VykresSet::SetKusu(Iterator it, std::int32_t n) noexcept { it->Header.Kusu = n; }

// The sum is taken in 64 bits and held at the largest count: a count near the top that grows
// would otherwise wrap round to a negative one (and its copies be lost).
void VykresSet::AddKusu(Iterator it, std::int32_t delta) noexcept {
  const std::int64_t sum = std::int64_t{it->Header.Kusu} + delta;
  // Taking away more than there is gives 0: 3 with -5 becomes 0, not -2. The negation is done in
  // 64 bits since the smallest 32-bit value has no positive counterpart.
  if (delta < 0 && -std::int64_t{delta} > it->Header.Kusu) {
    it->Header.Kusu = 0;
  } else {
    it->Header.Kusu = static_cast<std::int32_t>(
        std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
  }
}

std::int32_t VykresSet::GetKusu(ConstIterator it) const noexcept { return it->Header.Kusu; }
double VykresSet::GetHruVaha(ConstIterator it) const noexcept { return it->Header.HruVaha; }
// Weights and thickness are held as float, so a double read back may differ slightly from the one
// set: 0.1 returns as about 0.1000000015.
void VykresSet::SetHruVaha(Iterator it, double value) noexcept {
  it->Header.HruVaha = static_cast<float>(value);
}
double VykresSet::GetCisVaha(ConstIterator it) const noexcept { return it->Header.CisVaha; }
void VykresSet::SetCisVaha(Iterator it, double value) noexcept {
  it->Header.CisVaha = static_cast<float>(value);
}
double VykresSet::GetSila(ConstIterator it) const noexcept { return it->Header.Sila; }
void VykresSet::SetSila(Iterator it, double value) noexcept {
  it->Header.Sila = static_cast<float>(value);
}
std::string VykresSet::GetJmeno(ConstIterator it) const { return FieldText(it->Header.Jmeno); }
void VykresSet::SetJmeno(Iterator it, const char* text) noexcept {
  SetTextField(it->Header.Jmeno, text);
}
std::string VykresSet::GetPozn(ConstIterator it) const { return FieldText(it->Header.Pozn); }
void VykresSet::SetPozn(Iterator it, const char* text) noexcept {
  SetTextField(it->Header.Pozn, text);
}

// Counts every non-zero mark, whereas IsStopkaTaken accepts only 'd'.
int VykresSet::CountStopka() const noexcept {
  int count = 0;
  for (const Vykres& drawing : Drawings) count += drawing.Header.Stopka != 0 ? 1 : 0;
  return count;
}

void VykresSet::ClearMoved() noexcept {
  for (Vykres& drawing : Drawings) drawing.Moved = 0;
}

// Start and Konc stay the target's own, since they describe the extent of its data, from which
// FromBlob derives a stream length.
void VykresSet::CopyLocalHeader(Iterator target, ConstIterator source) noexcept {
  const std::uint32_t start = target->Header.Start;
  const std::uint32_t konc = target->Header.Konc;
  target->Header = source->Header;
  target->Header.Start = start;
  target->Header.Konc = konc;
}

// Vykresu is copied too, so the count is the source's until RefreshCount runs.
void VykresSet::CopyGlobalHeader(const VykresSet& source) noexcept {
  const std::uint32_t start = Header.Start;
  const std::uint32_t konc = Header.Konc;
  Header = source.Header;
  Header.Start = start;
  Header.Konc = konc;
}

bool IsStopkaTaken(const Vykres& drawing) noexcept { return drawing.Header.Stopka == 'd'; }

// ---- Small functions ----

std::int32_t RoundToInt(double x) noexcept {
  // The cast below truncates, so a half is added away from zero first: 2.5 becomes 3.0 and gives
  // 3, -2.5 gives -3, and 2.4 becomes 2.9 and gives 2.
  const double shifted = x > 0 ? x + 0.5 : x - 0.5;
  // Written as a negated range so that NaN, which fails every comparison, is caught too. The lower
  // bound is one below the smallest integer because -2147483648.5 still truncates into range;
  // casting anything outside would be undefined.
  if (!(shifted > -2147483649.0 && shifted < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(shifted);
}

// Rounding to n decimals comes first and can carry into the whole part: with n = 1, 2.96 goes to
// 30 tenths and gives 3, while 2.94 goes to 29 tenths and gives 2.
std::int32_t RoundToDecimals(double x, int n) noexcept {
  const double scale = std::pow(10.0, n);
  const double sign = x <= -1e-10 ? -1.0 : 1.0;
  const double t = std::trunc(scale * x + sign * 0.5);
  const double result = std::trunc(t / scale);
  if (!(result > -2147483649.0 && result < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(result);
}

bool FileExists(const std::string& path) noexcept { return platform::PathExists(path); }

int RemoveFileForced(const std::string& path) noexcept {
  return platform::RemoveFileWithRetry(path);
}

LineRecord MakeLineRecord(double x, double y, double dx, double dy, std::uint64_t tag) noexcept {
  return LineRecord{x, y, dx, dy, tag};
}
