#pragma once
// The interactive side of segment contours in the editor window: the fit test of a moving
// contour among fixed ones, the slide of a contour along a direction until it touches them, and
// the flattening of segments into screen points.
//
// The named groups, their boxes and the fit test are members of SegmentContour (declared with
// it); they are defined here because the fit test reads the editor's view record.
#include <cstdint>
#include <vector>

#include "contour/segment_contour.h"
#include "platform/draw_device.h"
#include "side/drawing_primitives.h"

// The editor window as the slide sees it: the view through which contours are drawn, the
// window's device (null: nothing is drawn) and the sheet size in drawing units.
struct EditorView {
  DrawingView view;
  platform::DrawDevice* dc = nullptr;
  std::int32_t SheetWidth = 0;
  std::int32_t SheetHeight = 0;
};

// A screen point of the integer flattening: pen 10000 and the point (10000, 10000) lift the pen.
struct PenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t pen = 0;
  std::int32_t tag = 0;
};
// A screen point of the double flattening with the caller's tag.
struct TagPoint {
  double x = 0.0;
  double y = 0.0;
  std::uint64_t tag = 0;
};

inline constexpr std::int32_t kPenUp = 10000;

// Whether the contour's box widened by d misses the rectangle.
[[nodiscard]] bool BoxMissesRect(const SegmentContour& box, const SegmentContour::GroupRect& rect,
                                 double d) noexcept;

// Exact equality of the coordinates (the duplicate tests of the flattening).
[[nodiscard]] bool IntPointsEqual(const PenPoint& a, const PenPoint& b) noexcept;
[[nodiscard]] bool PointsEqual(const TagPoint& a, const TagPoint& b) noexcept;

// Slides moving along the direction angle (radians) until it touches the fixed contours with the
// clearance, keeping margin inside the sheet: big steps first, then finer ones along one axis at a
// time. The picture on the view's device follows whenever the contour has moved more than 3
// pixels. False, with a beep and moving where it stood, when it does not fit at its start.
bool SlideUntilContact(SegmentContour& fixed, double angle, SegmentContour& moving,
                       EditorView& view, double clearance, double margin);

// Appends the screen points of the segment at scale (pixel y = screenHeight - y * scale): a
// line's two ends, an arc as chords of about 5 pixels, a separator as the pen-up point. Points
// equal to the one before are not appended. Always true.
bool FlattenSegmentToPixels(std::vector<PenPoint>& list, double scale, std::int32_t screenHeight,
                            std::int32_t pen, const Segment& segment);
// The same in doubles, every point with tag; a line gives its start only and an arc its start
// and the turned points.
bool FlattenSegmentToPoints(std::vector<TagPoint>& list, double scale, double screenHeight,
                            std::uint64_t tag, const Segment& segment);

// One entry per named separator (its group runs from the record after the previous named
// separator); CollectContours the same for every separator. out is emptied first; true when
// it is not empty afterwards.
bool CollectNamedGroups(SegmentContour& contour, SegmentContour::GroupList& out);
bool CollectContours(SegmentContour& contour, SegmentContour::GroupList& out);
// Box of the lines and arcs from first up to the next named separator into the bounds; returns
// that separator, or the last record when none follows.
SegmentContour::SegmentIterator GroupBox(SegmentContour& contour,
                                         SegmentContour::SegmentIterator first) noexcept;
// Called on the fixed contours: whether moving (its bounds computed) stands inside the sheet
// by margin and keeps clearance from the fixed contours of the groups. The window-side code
// defines it (side/interactive_slide.cpp).
[[nodiscard]] bool FitsAmong(const SegmentContour& contour, const SegmentContour& moving,
                             const struct EditorView& view, double clearance, double margin,
                             const SegmentContour::GroupList& groups);
