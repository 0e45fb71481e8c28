#pragma once
// Contours that run past their start: the cut comes back to its start point and goes on over its
// own beginning (an overburn, cut so that the contour surely closes). The outline such a contour
// bounds is the stretch up to where it first comes back; the rest lies on that outline. Every
// measure of the contour's shape takes that closed outline, while the drawing keeps the overburn
// as part of its cut.
#include <cstddef>
#include <span>

#include "contour/element.h"

class ElementList;

// The closed outline of a contour that runs past its start: its first count elements, the last
// of them replaced by last (cut short where a contour passes its start inside an element).
struct ClosedOutline {
  std::size_t count = 0;
  ElementDelta last;
};

// True when the contour, given as the deltas of its lines and arcs in cut order, comes back to its
// start before its end (at the end of an element or inside one) and from there only runs on over
// the outline it has closed; outline then holds that closed outline. That takes in a contour cut
// round more than once, which ends at its start again. Elements of no length at the start do not
// count as leaving it. False for a contour that comes back to its start only at its end, never
// comes back, or leaves its outline after passing its start (an end drawn past the start that the
// cleanup trims). Costs about linear time in the contour's elements.
[[nodiscard]] bool FindOverburn(std::span<const ElementDelta> contour, ClosedOutline& outline);

// Cuts every contour of the list that runs past its start back to its closed outline; the
// separators and every other contour stay as they are. For measuring a copy: a drawing keeps
// its overburns. True when one of them ends at its start again: it is cut round its whole outline
// more than once (a torch passing it again on purpose), not only a stretch past its start.
bool DropOverburns(ElementList& list);
