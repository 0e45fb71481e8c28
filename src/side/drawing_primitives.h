#pragma once
// The small drawing toolkit under every picture: a 16-colour palette and a cache of pens per
// thread, clamped lines, filled and framed rectangles on a device and through the GDI+ layer,
// pictures with a transparent colour key, the clipping of integer lines to a pixel area, a
// growable buffer of integer polylines, the conversion of drawing coordinates to window pixels
// and a focus helper. Drawing y points up, pixel y points down.
#include <array>
#include <cstdint>
#include <string>

#include "files/databank.h"
#include "platform/beep_cursor.h"
#include "platform/draw_device.h"
#include "platform/heap.h"

// Coordinates handed to line calls stay inside this range.
inline constexpr std::int32_t kLineClampLimit = 32700;
inline constexpr int kPaletteEntries = 18;
inline constexpr int kDrawingColours = 16;
// Pen styles of SelectPalettePen: 1 dotted, 5 the null pen, anything else solid.
inline constexpr int kPaletteStyleDotted = 1;
inline constexpr int kPaletteStyleNull = 5;
// The palette entry that the device fills paint in the system button-face colour.
inline constexpr int kButtonFaceIndex = 7;

// The colour table of one thread; every thread starts with the same values.
struct PaletteRgb {
  std::array<std::array<std::uint8_t, 3>, kPaletteEntries> rgb;
  static const PaletteRgb kStart;
};
// The calling thread's palette.
[[nodiscard]] PaletteRgb& ThreadPaletteRgb() noexcept;

// The pens of one thread: solid pens of width 1 in the colours 0 to 15 (slots 0-15), dotted pens
// in the same colours (16-31) and the null pen (32). The coloured pens are made together on first
// use, the null pen on its own first use. The pens are released when the thread ends.
class PenCache {
 public:
  static constexpr int kSlots = 33;
  static constexpr int kDottedFirst = 16;
  static constexpr int kNullSlot = 32;

  PenCache() noexcept = default;
  PenCache(const PenCache&) = delete;
  PenCache& operator=(const PenCache&) = delete;
  ~PenCache() { Release(); }

  // The pen of the style and index, made when missing; 0 for an index outside 0..15 (the index
  // does not matter for the null pen).
  [[nodiscard]] platform::GdiObject Pen(int style, int index) noexcept;
  // Deletes every pen and empties the slots; the next use makes them again.
  void Release() noexcept;
  [[nodiscard]] platform::GdiObject Slot(int slot) const noexcept {
    return slot >= 0 && slot < kSlots ? pens_[static_cast<std::size_t>(slot)] : 0;
  }

 private:
  std::array<platform::GdiObject, kSlots> pens_{};
};
// The calling thread's pen cache.
[[nodiscard]] PenCache& ThreadPenCache() noexcept;

// The record of a window that shows a drawing: its pixel area, its scale in pixels per drawing
// unit and the drawing point shown at the area's bottom-left corner.
struct DrawingView {
  platform::PixelRect area;
  double scale = 1.0;
  double originX = 0.0;
  double originY = 0.0;
};

// Toward zero to an int32, saturating at the int32 range; NaN gives 0.
[[nodiscard]] std::int32_t TruncToPixel(double v) noexcept;
// Half away from zero to an int32, saturating at the int32 range; NaN gives 0.
[[nodiscard]] std::int32_t RoundToPixel(double v) noexcept;
[[nodiscard]] std::int32_t ClampToLineRange(std::int32_t v) noexcept;
// The largest scale that fits both spans into the room available; an axis without extent does
// not limit it. 0 when no axis has extent or the result is not a positive number.
[[nodiscard]] double FitScale(double room_x, double span_x, double room_y, double span_y) noexcept;

// ---- Palette and pens ----
// red | green << 8 | blue << 16 of the thread's palette entry; 0 for an index outside 0..17.
[[nodiscard]] platform::ColorRef PaletteColor(int index) noexcept;
// Selects a cached pen and returns the object it replaced: style 5 the null pen, style 1 the
// dotted pen of the index, any other style the solid pen of the index. With a null device the
// calling thread's pens are released instead and 0 is returned. An index outside 0..15 (for a
// style other than 5) selects nothing and gives 0.
platform::GdiObject SelectPalettePen(platform::DrawDevice* dc, int style, int index) noexcept;

// ---- Lines and rectangles ----
// Clamps every coordinate to the line range; false (nothing drawn) when the clamped ends meet.
bool DrawLineClamped(platform::DrawDevice& dc, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                     std::int32_t y2);
// The same on the window's own device with a palette pen; false also for an unknown pen index.
bool DrawWindowLine(platform::Window& window, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                    std::int32_t y2, int style, int index);

// Palette index 7 paints the system button-face colour; an index outside 0..17 paints nothing.
void FillPaletteRect(platform::DrawDevice& dc, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                     std::int32_t y2, int index);
void FillPaletteRect(platform::DrawDevice& dc, const platform::PixelRect& r, int index);
void FillColorRect(platform::DrawDevice& dc, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, platform::ColorRef colour);
void FillColorRect(platform::DrawDevice& dc, const platform::PixelRect& r,
                   platform::ColorRef colour);
// GDI+ fills, opaque; a failing status is stored as the graphics object's last status.
void FillPaletteRectPlus(platform::PlusGraphics& graphics, std::int32_t x1, std::int32_t y1,
                         std::int32_t x2, std::int32_t y2, int index);
void FillColorRectPlus(platform::PlusGraphics& graphics, std::int32_t x1, std::int32_t y1,
                       std::int32_t x2, std::int32_t y2, platform::ColorRef colour);
void FillColorRectPlus(platform::PlusGraphics& graphics, const platform::PixelRect& r,
                       platform::ColorRef colour);
void FillWindowRectPlus(platform::Window* window, const platform::PixelRect& r,
                        platform::ColorRef colour, std::uint8_t alpha);
// Four clamped lines in a solid pen of the width: top, bottom, left, right.
void FramePaletteRect(platform::DrawDevice& dc, const platform::PixelRect& r, int index,
                      std::int32_t width);
void FrameColorRect(platform::DrawDevice& dc, const platform::PixelRect& r,
                    platform::ColorRef colour, std::int32_t width);

// ---- Pictures ----
// folder and file_name are joined as they stand. The area gets the button-face background; the
// picture is stretched over it, or drawn at its own size centred in it. Pixels of the key colour
// stay transparent. A picture that cannot be loaded leaves the background only.
void DrawImageFile(platform::Window* window, const platform::PixelRect& area,
                   const std::string& folder, const std::string& file_name, platform::Argb key);
void DrawImageFileCentred(platform::Window* window, const platform::PixelRect& area,
                          const std::string& folder, const std::string& file_name,
                          platform::Argb key);

// ---- Clipping, conversion and focus ----
// Clips a line to 0..right x 0..bottom of the area, in x when |slope| < 1 and in y otherwise;
// false (coordinates unchanged) when both ends lie beyond one edge. slope is dy/dx in pixel
// orientation (1e30 for a vertical line).
bool ClipLineToPixels(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2,
                      double slope, const platform::PixelRect& area) noexcept;
// Drawing coordinates to the view's pixels: x grows to the right from the area's left, y grows
// upward from the area's bottom.
[[nodiscard]] std::int32_t WorldToDeviceX(const DrawingView& view, double x) noexcept;
[[nodiscard]] std::int32_t WorldToDeviceY(const DrawingView& view, double y) noexcept;
// When the cursor lies inside the window's screen rectangle (borders included) the keyboard focus
// goes to the target and the result is true.
bool FocusIfCursorInWindow(platform::Window* window, platform::Window* target) noexcept;

// ---- Progress bar ----
// The progress bar of a databank compaction on a window: each advance fills the strip of the
// client area from the last drawn edge to the fraction of its width (FillWindowRectPlus) in the
// colour and alpha it is given. The wait cursor shows while the bar lives; Finish puts the cursor
// back and has the window repainted. A null window draws nothing.
class WindowProgressBar final : public CompactProgress {
 public:
  explicit WindowProgressBar(platform::Window* window) noexcept;
  WindowProgressBar(const WindowProgressBar&) = delete;
  WindowProgressBar& operator=(const WindowProgressBar&) = delete;
  ~WindowProgressBar() override;

  void Advance(double fraction, std::uint32_t colour, std::uint8_t alpha) override;
  void Finish() override;
  // The client x up to which the bar is drawn.
  [[nodiscard]] std::int32_t DrawnEdge() const noexcept { return edge_; }

 private:
  void RestoreCursor() noexcept;

  platform::Window* window_;
  std::int32_t edge_ = 0;
  bool cursor_shown_ = false;
  platform::CursorHandle previous_cursor_ = 0;
};

// ---- Polyline buffer ----
// Integer points grouped into polylines for one PolyPolyline call, in two point sets A (0) and
// B (1). AddPoint and EndPolyline fill set B; set A is moved, translated, tested and dumped alike.
// Invariants of each set: the finished polylines' sizes plus the open polyline's size add up to
// the point count, and every finished polyline has at least 2 points. A point or polyline that
// cannot get memory is dropped; the capacities never exceed the arrays held.
class PolyBuffer {
 public:
  static constexpr int kSetA = 0;
  static constexpr int kSetB = 1;
  static constexpr std::int32_t kStartPointCapacity[2] = {1000, 1000};
  static constexpr std::int32_t kStartPolylineCapacity[2] = {500, 100};
  // A polyline all of whose points lie left of or above this pixel is not drawn.
  static constexpr std::int32_t kCullMargin = -2;

  PolyBuffer() noexcept { Reset(true); }
  PolyBuffer(const PolyBuffer&) = delete;
  PolyBuffer& operator=(const PolyBuffer&) = delete;
  ~PolyBuffer();

  void InitForDC(const platform::DrawDevice& dc) noexcept;
  void InitForScreen() noexcept;
  // Frees the arrays and the pens, counts 0, capacities back to the start values; then either no
  // arrays (leave_empty) or zero-filled arrays at those capacities.
  void Reset(bool leave_empty) noexcept;
  void FreeArrays() noexcept;

  void AddPoint(std::int32_t x, std::int32_t y) noexcept { AddPointTo(kSetB, x, y); }
  [[nodiscard]] bool CullPolyline() noexcept { return CullPolylineOf(kSetB); }
  void EndPolyline() noexcept { EndPolylineOf(kSetB); }
  // The same for either set.
  void AddPointTo(int set, std::int32_t x, std::int32_t y) noexcept;
  [[nodiscard]] bool CullPolylineOf(int set) noexcept;
  void EndPolylineOf(int set) noexcept;

  // Takes over the other buffer's area and point sets, and copies of the given pens; the other
  // buffer is left empty but usable.
  void TakeFrom(PolyBuffer& other, platform::GdiObject pen1, platform::GdiObject pen2) noexcept;
  void Translate(std::int32_t dx, std::int32_t dy) noexcept;
  [[nodiscard]] bool HasNegativePoint() const noexcept;
  // Draws the finished polylines of set B with one PolyPolyline call, the cursor hidden.
  void Draw(platform::DrawDevice& dc) const;
  // Writes "abody.txt" in the current folder; false when it cannot be written.
  bool DumpText() const;
  bool DumpTextTo(const std::string& path) const;

  [[nodiscard]] std::int32_t AreaWidth() const noexcept { return area_width_; }
  [[nodiscard]] std::int32_t AreaHeight() const noexcept { return area_height_; }
  [[nodiscard]] std::int32_t PointCount(int set) const noexcept { return S(set).points; }
  [[nodiscard]] std::int32_t PolylineCount(int set) const noexcept { return S(set).polylines; }
  [[nodiscard]] std::int32_t PointCapacity(int set) const noexcept { return S(set).point_capacity; }
  [[nodiscard]] std::int32_t PolylineCapacity(int set) const noexcept {
    return S(set).polyline_capacity;
  }
  [[nodiscard]] bool HasArrays(int set) const noexcept {
    return !S(set).point_array.empty() && !S(set).size_array.empty();
  }
  [[nodiscard]] platform::PixelPoint PointAt(int set, std::int32_t i) const noexcept;
  // Size of polyline i (the open polyline is i = PolylineCount); 0 outside the array.
  [[nodiscard]] std::int32_t PolylineSize(int set, std::int32_t i) const noexcept;
  [[nodiscard]] platform::GdiObject Pen1() const noexcept { return pen1_; }
  [[nodiscard]] platform::GdiObject Pen2() const noexcept { return pen2_; }

 private:
  struct PointSet {
    std::int32_t points = 0;
    std::int32_t polylines = 0;
    std::int32_t point_capacity = 0;
    std::int32_t polyline_capacity = 0;
    platform::ZeroBuffer size_array;   // int32 per polyline
    platform::ZeroBuffer point_array;  // int32 x, y per point
  };
  [[nodiscard]] const PointSet& S(int set) const noexcept { return set == kSetA ? a_ : b_; }
  [[nodiscard]] PointSet& S(int set) noexcept { return set == kSetA ? a_ : b_; }
  static std::int32_t HeldPoints(const PointSet& s) noexcept;
  static std::int32_t HeldSizes(const PointSet& s) noexcept;
  static bool EnsureRoom(platform::ZeroBuffer& array, std::int32_t& capacity, std::int32_t used,
                         std::size_t item_bytes) noexcept;
  void AllocateSet(int set) noexcept;
  void DeletePens() noexcept;

  std::int32_t area_width_ = 0;
  std::int32_t area_height_ = 0;
  PointSet a_;
  PointSet b_;
  platform::GdiObject pen1_ = 0;
  platform::GdiObject pen2_ = 0;
};
