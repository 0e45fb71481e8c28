#pragma once
// The order of a drawing's contours. Every reader of a part or a sheet takes the last contour of
// its drawing for the outline, the holes before it. These tests tell whether a decoded drawing
// is drawn that way, by the boxes of its contours (positioning moves left out, as the decoder
// leaves them out).
#include "contour/element_list.h"

// Whether the box of the last contour holds the box of every other contour (a list of no or one
// contour: true). False for an outline drawn before a contour inside it, and for pieces side by
// side in one drawing.
[[nodiscard]] bool LastContourEnclosesTheOthers(const ElementList& list);

// Whether the box of a contour before the last holds the last one's box and is the larger: the
// outline was drawn before its hole, and the last contour, read as the outline, is a hole.
[[nodiscard]] bool EarlierContourEnclosesTheLast(const ElementList& list);
