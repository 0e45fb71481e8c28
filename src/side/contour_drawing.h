#pragma once
// Contours as pictures: drawing sets and arcs as short chords on a device, and contour elements
// or segments on a window through a DrawingView, clipped to the window's pixel area. Drawing y
// points up, pixel y down.
#include <cstdint>
#include <vector>

#include "contour/element.h"
#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "contour/vykres_set.h"
#include "platform/draw_device.h"
#include "side/drawing_primitives.h"

// Chord length in pixels of every arc the painters draw.
inline constexpr double kArcStepPixels = 2.0;
// The most chords of one arc on a device, and in the window drawings.
inline constexpr int kMaxArcChords = 1000;
inline constexpr int kMaxWindowArcChords = 15000;
// Pieces whose start lies farther than this from the last point gathered begin a new polyline.
inline constexpr int kJoinPixels = 5;

// Draws the arc that starts at (x0, y0) as a polyline at scale, pixel y = deviceHeight - y *
// scale, and leaves the device's current position at the arc's end pixel.
void DrawArcAsPolyline(platform::DrawDevice& dc, const ElementDelta& arc, double x0, double y0,
                       double scale, int deviceHeight, double stepPx);

// Paints all drawings of set, read with snapping, into box (a pixel rectangle with margin pixels
// kept free inside it). A topBand other than 0 fits the set below a band of topBand pixels
// (origin and scale are then computed); 0 paints at the given origin and scale. Cut sections use
// a solid pen of cutWidth in cutColour, positioning moves a dotted pen in moveColour, or no pen
// when moveColour is 0. The scale is kept in the set's DisplayScale. An empty set, a set without
// extent to fit, or a scale that is not a positive number draws nothing.
void Paint(VykresSet& set, platform::DrawDevice& dc, const platform::PixelRect& box,
           std::int32_t margin, std::uint32_t cutColour, std::uint32_t moveColour, int topBand,
           double originX, double originY, double scale, int cutWidth);
// Paints all drawings of set at the origin and scale: cut sections in a solid pen of width 1 in
// colour, moves invisible, a gap of one pixel at the end of a cut section closed.
void PaintAtScale(VykresSet& set, platform::DrawDevice& dc, int deviceHeight, std::uint32_t colour,
                  double originX, double originY, double scale);
// Paints all drawings of set fitted into area inside margin, cut sections black (modes 15 to 30:
// the palette colour mode - 15), moves invisible; mode 2 starts the pen at the end of the first
// line instead of at the origin's pixel. Returns the scale, 0 when nothing could be drawn.
double DrawToDC(VykresSet& set, platform::DrawDevice& dc, const platform::PixelRect& area, int mode,
                int margin);

// Draws the elements first to last (inclusive) of the list on the window. penKind 3 draws in
// palette colour 15, 4 in colour 15 inverting every pixel (a second call erases the picture),
// any other kind in the palette colour penKind. Point marks get crosses of crossHalf pixels; a
// markColour other than 0 puts a small square on the start of every contour. Nothing is drawn
// for a pen kind outside 0..15 or a range that is not in the list.
void DrawElementsToWindow(const ElementList& list, platform::Window& window,
                          ElementList::ConstIterator first, ElementList::ConstIterator last,
                          int penKind, const DrawingView& view, int markColour, int crossHalf);

// Draws the segments first to last (inclusive) through the GDI+ layer: pen in colour, width
// world units wide, dashed (dash 1), dotted (dash 2) or solid. Point marks get crosses; with
// startMarks every contour start gets a small X. A failing drawing call is stored as the
// graphics object's last status. Indices are brought into the vector.
void DrawSegmentsPlus(const std::vector<Segment>& segments, platform::PlusGraphics& graphics,
                      std::int32_t first, std::int32_t last, platform::ColorRef colour,
                      const DrawingView& view, bool startMarks, int crossHalf, int width, int dash);

// Draws all segments inverting every pixel, so that a second call erases the picture. Points
// after the last separator are not drawn. The window-side code defines it
// (side/contour_drawing.cpp).
void DrawXor(const SegmentContour& contour, platform::DrawDevice& dc, const DrawingView& view);
