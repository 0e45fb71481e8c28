#pragma once
// Symmetry classes of parts. ClassifySymmetry writes them into each drawing's Plus byte; they
// decide which orientations a part kind is searched in.
#include <cstddef>
#include <cstdint>

#include "contour/vykres_set.h"

struct Element;

// The symmetry class of a part, 1 to 5, as kept in a drawing's Plus byte and a kind's Typ. The
// stored fields stay plain numbers; the order of the classes is used (more symmetric first).
enum SymmetryClass : std::int32_t {
  // A circle: one full arc, or an outline that passes the circle test.
  kSymmetryCircle = 1,
  // Symmetric under a quarter turn (four longest lines bisected by a mirror axis, and a quarter
  // turn maps the outline onto itself).
  kSymmetryQuarterTurn = 2,
  // Symmetric under a half turn.
  kSymmetryHalfTurn = 3,
  // Mirror-symmetric about an axis through the middle of one of its elements.
  kSymmetryMirror = 4,
  // None of these.
  kSymmetryNone = 5,
};

// The circle test accepts this fraction of the outline's width as its tolerance.
inline constexpr double kCircleToleranceDivisor = 50.0;
// Components of an element and its quarter-turned twin agree within this, as the twins of the
// point-symmetry test do.
inline constexpr double kQuarterTurnTolerance = 0.01;
// Tolerances of ElementsAlike.
inline constexpr double kAlikeLengthTolerance = 0.01;
inline constexpr double kAlikeSweepTolerance = 1e-5;
inline constexpr double kAlikeAngleLow = 0.08726646259971647;
inline constexpr double kAlikeAngleHigh = 6.19591884457987;

// Whether two elements look alike for the symmetry search: lines (or arcs with equal sweeps)
// of one length with one equal component; otherwise elements running against each other
// decide by the direction from the middle of b to the middle of a.
[[nodiscard]] bool ElementsAlike(const Element& a, const Element& b) noexcept;

// The position of the first element about whose middle ElementList::IsMirrorSymmetricAt finds
// the outline mirror-symmetric; the element count when there is none. Costs about the element
// count in steps where most axes fail early or at the same few elements, not that count squared.
[[nodiscard]] std::size_t FirstMirrorAxis(const class ElementList& outline);

// The symmetry class of one outline (one contour, its separator left out). An empty outline
// is of class 5.
[[nodiscard]] SymmetryClass ClassifyOutline(const class ElementList& outline);

// Writes the symmetry class (1 circle, 2 quarter-turn symmetric, 3 half-turn symmetric,
// 4 mirror-symmetric about an element's middle, 5 none) of every drawing into its Plus byte.
// The class is that of the drawing's outline, its last contour.
void ClassifySymmetry(VykresSet& set);
