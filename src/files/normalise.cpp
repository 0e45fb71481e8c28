// Header normalisation and the area measurement of drawing sets.
#include "files/normalise.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

#include "contour/element_list.h"
#include "contour/kernel.h"
#include "files/language.h"
#include "files/settings.h"
#include "geometry/cleanup.h"
#include "geometry/metrics.h"
#include "platform/clock.h"

namespace {

// Whether a text field holds exactly this text.
template <std::size_t N>
[[nodiscard]] bool FieldIs(const char (&field)[N], const char* text) noexcept {
  // A text as long as the field or longer never matches, and that test also keeps memcmp inside
  // the field.
  const std::size_t n = std::strlen(text);
  return n < N && TextFieldLength(field) == n && std::memcmp(field, text, n) == 0;
}

template <std::size_t N>
[[nodiscard]] bool FieldEmpty(const char (&field)[N]) noexcept {
  // Looks at the first byte only, so a field that starts with NUL counts as empty whatever bytes
  // stand behind it.
  return field[0] == '\0';
}

template <std::size_t N>
void ClearField(char (&field)[N]) noexcept {
  // The whole width is zeroed, not just the first byte, so no remains of the old text stay behind
  // the NUL.
  std::memset(field, 0, N);
}

// Copies a field of the same width, byte for byte.
template <std::size_t N>
void CopyField(char (&to)[N], const char (&from)[N]) noexcept {
  std::memcpy(to, from, N);
}

// Both ends count as valid: 1990 and 2100 pass, 1989 and 2101 do not.
[[nodiscard]] bool YearValid(int year) noexcept {
  return year >= kFirstValidYear && year <= kLastValidYear;
}

// A pierce count as the 16-bit field of a drawing; counts beyond it stay at its largest value.
// Cut to 16 bits instead, 65,536 pierces would read as 0, the mark of a count still to be
// measured, and 65,537 as 1.
[[nodiscard]] std::uint16_t PierceField(std::int32_t pierces) noexcept {
  if (pierces <= 0) return 0;
  if (pierces > std::numeric_limits<std::uint16_t>::max()) {
    return std::numeric_limits<std::uint16_t>::max();
  }
  return static_cast<std::uint16_t>(pierces);
}

// Brings the 64-bit sums of the totals into a 32-bit header field: 3,000,000,000 becomes
// 2,147,483,647 instead of wrapping to a negative count.
[[nodiscard]] std::int32_t ClampToInt32(std::int64_t v) noexcept {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// HruVaha takes the box area, CisVaha the net area, or the box area when that is negative.
void ApplyAreaRule(LocalHeader& header, const DrawingMeasure& m) noexcept {
  header.HruVaha = static_cast<float>(m.boxArea);
  // With a box of 200 and a net area of -5 both fields become 200. A net area of exactly 0 is kept
  // as 0, which the normalisers read as not yet measured.
  header.CisVaha = m.netArea < 0.0 ? header.HruVaha : static_cast<float>(m.netArea);
}

void ShowHeader(const GlobalHeader& h) {
  char text[1024];
  // The strings made by FieldText live until the end of this statement, so their c_str pointers
  // hold for the whole call. A text too long for the buffer is cut, still with its closing NUL.
  std::snprintf(text, sizeof text,
                "Jmeno= %24s Jakost= %16s\nPozn=  %32s Den= %d Mesic= %d Rok= %d  Del=%d\n"
                "HruVaha= %.2lf CisVaha= %.2lf  Rez= %.2lf  TabX= %.2lf TabY= %.2lf\n"
                "Sila= %.2lf Start= %d Konc= %d  Propal= %d KusuTabule= %d Vykresu= %d "
                "Sestava= %d\n",
                FieldText(h.Jmeno).c_str(), FieldText(h.Jakost).c_str(), FieldText(h.Pozn).c_str(),
                h.Den, h.Mesic, h.Rok, h.Del, static_cast<double>(h.HruVaha),
                static_cast<double>(h.CisVaha), static_cast<double>(h.Rez),
                static_cast<double>(h.TabX), static_cast<double>(h.TabY),
                static_cast<double>(h.Sila), static_cast<int>(h.Start), static_cast<int>(h.Konc),
                h.Propal, h.KusuTabule, h.Vykresu, h.Sestava);
  ShowInformationBox(text);
}

}  // namespace

bool HasThickness(float sila) noexcept {
  // isnormal is false for 0, -0, denormals, infinities and NaN.
  return sila > 0.0f && std::isnormal(sila);
}

// ---- Texts ----

void CleanTextField(char* field, std::size_t width) noexcept {
  if (field == nullptr) return;
  for (std::size_t i = 0; i < width; ++i) {
    // Without the cast a signed char would make the bytes from 128 on negative, hence below 32,
    // and a name would be cut at its first accented letter.
    const auto c = static_cast<unsigned char>(field[i]);
    if (c < 32) {
      std::memset(field + i, 0, width - i);
      return;
    }
  }
}

unsigned char UpperCaseAnsi(unsigned char c) noexcept {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // These pairs do not lie 32 apart like the rest: the distance is 16, except for a ogonek (20)
  // and l caron (2), so each one is listed.
  switch (c) {
    case 0x9A:
      return 0x8A;  // s caron
    case 0x9C:
      return 0x8C;  // s acute
    case 0x9D:
      return 0x8D;  // t caron
    case 0x9E:
      return 0x8E;  // z caron
    case 0x9F:
      return 0x8F;  // z acute
    case 0xB3:
      return 0xA3;  // l stroke
    case 0xB9:
      return 0xA5;  // a ogonek
    case 0xBA:
      return 0xAA;  // s cedilla
    case 0xBE:
      return 0xBC;  // l caron
    case 0xBF:
      return 0xAF;  // z dot
    default:
      break;
  }
  // The accented small letters 0xE0 to 0xFE (except the division sign) pair with 0xC0 to 0xDE.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  // The sharp s (0xDF) and the dot above (0xFF) have no capital in the page and stay. The division
  // sign is kept out of the range above because 32 less would make it the multiplication sign.
  return c;
}

void UpperCaseTextField(char* field, std::size_t width) noexcept {
  if (field == nullptr) return;
  for (std::size_t i = 0; i < width && field[i] != '\0'; ++i) {
    field[i] = static_cast<char>(UpperCaseAnsi(static_cast<unsigned char>(field[i])));
  }
}

// ---- Measuring one drawing ----

DrawingMeasure MeasureDrawing(const Vykres& drawing, bool wantAreas) {
  DrawingMeasure m;
  VykresSet scratch;
  scratch.AddDrawing(drawing);
  CleanDrawing(scratch, scratch.Begin());
  // The areas are taken before the copy is turned, so the rounding of the repeated turns does not
  // enter them.
  if (wantAreas) (void)ContourAreas(scratch, m.outerArea, m.netArea);
  // ComputeBounds leaves its result in the members of scratch, so each box has to be read out
  // before the next turn overwrites it.
  auto box = [&scratch](double& w, double& h) {
    scratch.ComputeBounds(scratch.Drawings.cbegin(), scratch.Drawings.cend(), 1, true);
    w = scratch.xxhv - scratch.xxsv;
    h = scratch.yyhv - scratch.yysv;
  };
  box(m.width, m.height);
  // The turns add up on the same copy: the first pass measures it at 5 degrees, the eighteenth at
  // 90.
  for (int turn = 0; turn < kBoxTurns; ++turn) {
    scratch.RotateMirror(kNoMirroring, kBoxTurnStep);
    double w = 0.0;
    double h = 0.0;
    box(w, h);
    // With a best area of 100 a box of 99.5 does not win, one of 98.9 does. The margin also lets
    // an upright rectangle keep its first orientation, as its box at 90 degrees has the same area
    // with the sides exchanged.
    if (TurnedBoxWins(m.width * m.height, w * h)) {
      m.width = w;
      m.height = h;
    }
  }
  m.boxArea = m.width * m.height;
  return m;
}

// ---- Set operations ----

void ComputeAreas(VykresSet& set, VykresSet::Iterator first, VykresSet::Iterator last,
                  double& outerTotal, double& netTotal, double& boxTotal, int putOuterInRez) {
  outerTotal = netTotal = boxTotal = 0.0;
  // The second test ends the walk at the end of the list even when last is not reached from first.
  for (VykresSet::Iterator it = first; it != last && it != set.Drawings.end(); ++it) {
    const DrawingMeasure m = MeasureDrawing(*it, true);
    ApplyAreaRule(it->Header, m);
    if (putOuterInRez != 0) it->Header.Rez = static_cast<float>(m.outerArea);
    outerTotal += m.outerArea;
    // The total takes the net area as measured: for -5 with a box of 200 the drawing's CisVaha is
    // 200, but the total falls by 5.
    netTotal += m.netArea;
    boxTotal += m.boxArea;
  }
}

bool NormalizeHeader(VykresSet& set, const CfgRecord& settings, bool showChanges) {
  if (set.Drawings.empty()) return false;
  GlobalHeader& h = set.Header;
  const LocalHeader& first = set.Drawings.front().Header;
  // Not every completion counts: a filled date, thickness or piece count leaves this false.
  bool changed = false;

  if (FieldIs(h.Jakost, "0")) ClearField(h.Jakost);
  if (h.Sestava != 0) {
    if (h.KusuTabule == 0) h.KusuTabule = 1;
    if (h.KusuVyk == 0) h.KusuVyk = 1;
  }
  if (h.Vykresu == 0) h.Vykresu = 1;
  if (FieldEmpty(h.Jmeno)) {
    if (!FieldEmpty(first.Jmeno)) {
      CopyField(h.Jmeno, first.Jmeno);
    } else {
      SetTextField(h.Jmeno, kNoName);
    }
    changed = true;
  }

  // Cleaning comes after the name is filled in, so a name taken over from the first drawing is
  // cleaned and upper-cased as well.
  CleanTextField(h.Jmeno);
  CleanTextField(h.Jakost);
  CleanTextField(h.Pozn);
  UpperCaseTextField(h.Pozn);
  UpperCaseTextField(h.Jmeno);
  UpperCaseTextField(h.Jakost);

  // One missing part replaces the whole date, so day, month and year never come from different
  // sources here.
  if (h.Den == 0 || h.Mesic == 0 || h.Rok == 0) {
    if (first.Den != 0) {
      h.Den = first.Den;
      h.Mesic = first.Mesic;
      h.Rok = first.Rok;
    } else {
      const platform::Date today = platform::UtcDate();
      h.Den = static_cast<std::int8_t>(today.day);
      h.Mesic = static_cast<std::int8_t>(today.month);
      h.Rok = static_cast<std::uint16_t>(today.year);
    }
  }
  // Runs after the date is completed, so a year taken over from the first drawing is checked too.
  // Day and month stay as they are.
  if (!YearValid(h.Rok)) {
    h.Rok = static_cast<std::uint16_t>(platform::UtcDate().year);
    changed = true;
  }

  // A thickness no plate has is none: a host could not read it back as one.
  if (!HasThickness(h.Sila)) h.Sila = static_cast<float>(settings.DefaultThickness());

  // A sheet size is derived only when both sides are missing; one positive side is enough to leave
  // both alone.
  if (h.TabX <= 0.0f && h.TabY <= 0.0f) {
    if (h.Sestava != 0) {
      set.ComputeBounds(set.Drawings.cbegin(), set.Drawings.cend(), 0, true);
      h.TabX = static_cast<float>(set.xxhv - set.xxsv);
      h.TabY = static_cast<float>(set.yyhv - set.yysv);
      changed = true;
    } else {
      const DrawingMeasure m = MeasureDrawing(set.Drawings.front(), false);
      // The longer side goes to TabX: a smallest box of 300 by 500 gives TabX 500 and TabY 300.
      h.TabX = static_cast<float>(m.width > m.height ? m.width : m.height);
      h.TabY = static_cast<float>(m.width > m.height ? m.height : m.width);
    }
  }

  // The share multiplies the net area, so the test holds once that area passes the sheet by more
  // than a ninth. On a sheet of 2,000,000 a net area of 2,300,000 (2,070,000 after the factor)
  // asks for a recomputation, 2,200,000 (1,980,000) does not. TabX and TabY must be completed
  // before this.
  if (static_cast<double>(h.CisVaha) * kNetAreaSheetShare >
      static_cast<double>(h.TabX) * static_cast<double>(h.TabY)) {
    h.RecomputeAreas = 1;
  }
  if (h.RecomputeAreas != 0) {
    float hru = 0.0f;
    float cis = 0.0f;
    for (Vykres& d : set.Drawings) {
      // Only drawings that lack an area are measured; the others enter the sums with the areas
      // they carry.
      if (d.Header.CisVaha == 0.0f || d.Header.HruVaha == 0.0f) {
        ApplyAreaRule(d.Header, MeasureDrawing(d, true));
      }
      hru += d.Header.HruVaha;
      cis += d.Header.CisVaha;
    }
    h.HruVaha = hru;
    h.CisVaha = cis;
    double other = 0.0;
    std::int32_t pierces = 0;
    // ComputeCutLength takes its last drawing inclusively, hence std::prev, which is valid because
    // an empty set has already returned.
    const float length = static_cast<float>(
        ComputeCutLength(set, set.Drawings.begin(), std::prev(set.Drawings.end()), other, pierces));
    // Only a different cut length or pierce count is reported as a change; the area totals are
    // replaced silently.
    if (length != h.Rez || pierces != h.Propal) {
      h.Rez = length;
      h.Propal = pierces;
      changed = true;
    }
    h.RecomputeAreas = 0;
  }

  if (changed && showChanges) {
    ShowHeader(h);
    h.RecomputeAreas = 0;
  }
  return changed;
}

void NormalizeDrawing(VykresSet& set, VykresSet::Iterator drawing, const CfgRecord& settings) {
  if (set.Drawings.empty() || drawing == set.Drawings.end()) return;
  LocalHeader& d = drawing->Header;
  const GlobalHeader& global = set.Header;

  // The placeholder name counts as missing, so a drawing called NONAME takes the set's name once
  // there is one.
  if ((FieldEmpty(d.Jmeno) || FieldIs(d.Jmeno, kNoName)) && !FieldEmpty(global.Jmeno)) {
    CopyField(d.Jmeno, global.Jmeno);
  }
  if (d.Den == 0 || d.Mesic == 0 || d.Rok == 0) {
    const platform::Date today = platform::UtcDate();
    d.Den = static_cast<std::int8_t>(today.day);
    d.Mesic = static_cast<std::int8_t>(today.month);
    d.Rok = static_cast<std::uint16_t>(today.year);
  }
  if (!YearValid(d.Rok)) d.Rok = static_cast<std::uint16_t>(platform::UtcDate().year);

  // Cleared before the test for an empty field, so that in an assembly a "0" is replaced by the
  // set's grade as well.
  if (FieldIs(d.Jakost, "0")) ClearField(d.Jakost);
  if (FieldEmpty(d.Jakost) && global.Sestava != 0 && !FieldEmpty(global.Jakost)) {
    CopyField(d.Jakost, global.Jakost);
  }
  // A thickness no plate has is taken as missing, as in the header.
  if (!HasThickness(d.Sila)) {
    // Only an assembly passes its thickness on to its drawings; otherwise the settings decide.
    d.Sila = (global.Sestava != 0 && HasThickness(global.Sila))
                 ? global.Sila
                 : static_cast<float>(settings.DefaultThickness());
  }
  if (d.Kusu == 0) d.Kusu = 1;

  // Comes after the grade and thickness are completed, since it takes them away again. With areas
  // of 0 the lettering adds nothing to the set's area totals.
  if (FieldIs(d.Jmeno, kFontDrawingName)) {
    d.HruVaha = 0.0f;
    d.CisVaha = 0.0f;
    ClearField(d.Jakost);
    d.Sila = 0.0f;
  } else if (d.CisVaha <= 0.0f || d.HruVaha <= 0.0f) {
    ApplyAreaRule(d, MeasureDrawing(*drawing, true));
  }

  // Length and pierce count are measured together when either is missing. CompleteDrawings zeroes
  // both to force a fresh measurement here.
  if (d.Rez <= 0.0f || d.Propal == 0) {
    double other = 0.0;
    std::int32_t pierces = 0;
    // The same iterator as first and last limits the measurement to this one drawing.
    d.Rez = static_cast<float>(ComputeCutLength(set, drawing, drawing, other, pierces));
    d.Propal = PierceField(pierces);
  }

  // Upper-casing before cleaning gives the same text as the reverse order in NormalizeHeader,
  // because upper-casing never turns an ordinary byte into a control byte or NUL.
  UpperCaseTextField(d.Pozn);
  UpperCaseTextField(d.Jmeno);
  UpperCaseTextField(d.Jakost);
  CleanTextField(d.Jmeno);
  CleanTextField(d.Jakost);
  CleanTextField(d.Pozn);
}

void SumTotals(VykresSet& set) noexcept {
  // Summed in float and in list order, just as CountOccupiedOnPlate adds up its corrected net
  // areas. Each drawing enters once, whatever its Kusu.
  float hru = 0.0f;
  float cis = 0.0f;
  float rez = 0.0f;
  // Summed in 64 bits because 40,000 drawings of 65,535 pierces each already make 2,621,400,000,
  // more than the 32-bit field holds.
  std::int64_t propal = 0;
  std::int64_t kusu = 0;
  for (const Vykres& d : set.Drawings) {
    hru += d.Header.HruVaha;
    cis += d.Header.CisVaha;
    rez += d.Header.Rez;
    propal += d.Header.Propal;
    kusu += d.Header.Kusu;
  }
  set.Header.HruVaha = hru;
  set.Header.CisVaha = cis;
  set.Header.Rez = rez;
  set.Header.Propal = ClampToInt32(propal);
  set.Header.KusuVyk = ClampToInt32(kusu);
}

void FillMissingTotals(VykresSet& set) noexcept {
  double hru = 0.0;
  double cis = 0.0;
  double rez = 0.0;
  std::int64_t propal = 0;
  std::int64_t kusu = 0;
  for (const Vykres& d : set.Drawings) {
    hru += d.Header.HruVaha;
    cis += d.Header.CisVaha;
    rez += d.Header.Rez;
    propal += d.Header.Propal;
    kusu += d.Header.Kusu;
  }
  // Outside an assembly KusuVyk is left alone, even when it is 0.
  if (set.Header.Sestava != 0) set.Header.KusuVyk = ClampToInt32(kusu);
  // Each total is judged by itself, so stored values and fresh sums can stand side by side in one
  // header.
  if (set.Header.HruVaha == 0.0f) set.Header.HruVaha = static_cast<float>(hru);
  if (set.Header.CisVaha == 0.0f) set.Header.CisVaha = static_cast<float>(cis);
  if (set.Header.Rez == 0.0f) set.Header.Rez = static_cast<float>(rez);
  if (set.Header.Propal == 0) set.Header.Propal = ClampToInt32(propal);
}
