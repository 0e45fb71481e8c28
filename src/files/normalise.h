#pragma once
// Completing the headers of drawing sets and measuring their drawings: the smallest turned box
// and the areas of a drawing, the cleaning and upper-casing of the header texts, and the
// operations on whole sets.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "contour/vykres_set.h"

// The turn between two measured orientations of the smallest box (5 degrees), and their number
// after the first.
inline constexpr double kBoxTurnStep = 0.08726646259971647;
inline constexpr int kBoxTurns = 18;
// A turned box replaces the best box only when it is smaller by more than this.
inline constexpr double kBoxAreaMargin = 1.0;
// Years outside this range are replaced by the current one.
inline constexpr int kFirstValidYear = 1990;
inline constexpr int kLastValidYear = 2100;
// The net area of a set whose header area exceeds this share of the sheet is measured again.
inline constexpr double kNetAreaSheetShare = 0.9;
inline constexpr const char* kNoName = "NONAME";
// Drawings of this name carry the lettering of a plan, not a part.
inline constexpr const char* kFontDrawingName = "POPIS_FONT";

// Whether a thickness field holds a thickness a plate can have: a positive number that a float
// keeps in full. 0 (and -0, which equals it) stands for none; a value below 0, one too close to 0
// for a normal float (a host that flushes such values reads 0), an infinity or NaN is taken as
// none too, and completed as a missing one.
[[nodiscard]] bool HasThickness(float sila) noexcept;

// The measures of one drawing taken on a cleaned copy.
struct DrawingMeasure {
  double width = 0.0;  // of the smallest box
  double height = 0.0;
  double boxArea = 0.0;
  double outerArea = 0.0;  // only when areas were asked for
  double netArea = 0.0;
};

// Cleans a copy of the drawing and finds its smallest box over the turns 0 to 90 degrees; with
// wantAreas also the outer and net areas of the cleaned copy. The drawing is not changed.
[[nodiscard]] DrawingMeasure MeasureDrawing(const Vykres& drawing, bool wantAreas);

// Whether a turned box of area candidate replaces the best box of area best.
[[nodiscard]] inline bool TurnedBoxWins(double best, double candidate) noexcept {
  return best > candidate + kBoxAreaMargin;
}

// Zeroes a text field from its first NUL or control character (1 to 31) on; bytes 128 to 255
// are ordinary characters.
void CleanTextField(char* field, std::size_t width) noexcept;
// Upper-cases the text of a field up to its first NUL (never past the field) by the rules of
// the Windows Central European code page 1250: ASCII letters and the accented letters of that
// page; every other byte stays. The page is fixed rather than the machine's own: the names end
// up in the result file, whose bytes must not depend on the system or the code page the engine
// runs under, and 1250 is the page of the texts the engine reads and writes.
void UpperCaseTextField(char* field, std::size_t width) noexcept;
[[nodiscard]] unsigned char UpperCaseAnsi(unsigned char c) noexcept;

template <std::size_t N>
inline void CleanTextField(char (&field)[N]) noexcept {
  CleanTextField(field, N);
}
template <std::size_t N>
inline void UpperCaseTextField(char (&field)[N]) noexcept {
  UpperCaseTextField(field, N);
}
// Whether two name fields are the same once both are upper-cased and cleaned as NormalizeDrawing
// leaves a drawing's name.
template <std::size_t N>
[[nodiscard]] inline bool SameNormalisedName(const char (&a)[N], const char (&b)[N]) noexcept {
  char first[N];
  char second[N];
  std::memcpy(first, a, N);
  std::memcpy(second, b, N);
  UpperCaseTextField(first);
  CleanTextField(first);
  UpperCaseTextField(second);
  CleanTextField(second);
  return SameTextField(first, second);
}

// Measures the drawings in [first, last): HruVaha becomes the smallest box area over the turns
// 0 to 90 degrees in 5 degree steps, CisVaha the net area (the box area when the net area is
// negative); with putOuterInRez set Rez takes the outer area. The totals are the sums of the
// outer areas, the net areas (as measured) and the box areas.
void ComputeAreas(VykresSet& set, VykresSet::Iterator first, VykresSet::Iterator last,
                  double& outerTotal, double& netTotal, double& boxTotal, int putOuterInRez);
// Completes and sanitises the set header from its drawings and the settings; true when a
// counted change was made (a name filled in, a year put right, a derived sheet size of an
// assembly, a recomputed cut length). A set without drawings is left as it is.
bool NormalizeHeader(VykresSet& set, const class CfgRecord& settings, bool showChanges);
// Completes and sanitises one drawing's header, the set header giving the defaults.
void NormalizeDrawing(VykresSet& set, VykresSet::Iterator drawing, const class CfgRecord& settings);
// The header totals (HruVaha, CisVaha, Rez, Propal, KusuVyk) become the sums over the drawings.
void SumTotals(VykresSet& set) noexcept;
// Fills only the header totals that are 0 (KusuVyk always for an assembly).
void FillMissingTotals(VykresSet& set) noexcept;
