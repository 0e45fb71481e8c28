#pragma once
// How much of a drawing's material lies on a plate's material: the share of a plan counts an
// occupied area (a clamp) only where it covers the plate.
#include "contour/vykres_set.h"

struct MaterialOverlap {
  double piece = 0.0;     // area of the drawing's material
  double on_plate = 0.0;  // area of it that lies on the plate's material
};

// Both drawings in the same coordinates; the material of each is what its closed contours enclose
// by the even-odd rule (a hole's inside is no material), a contour cut on past its start taken as
// the outline it closes, arcs taken as chords of about a thousandth of the larger box side.
// on_plate lies in [0, piece]. A drawing whose material cannot be measured as a finite positive
// area (no box, no closed contour, numbers past the range) gives both 0. The cost grows with the
// edges of both drawings and the crossings a ray meets, not with their product.
[[nodiscard]] MaterialOverlap OverlapWithPlate(const Vykres& piece, const Vykres& plate);
