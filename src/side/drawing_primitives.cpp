/*
 * Gives the painters their shared tools: number-to-pixel conversion, per-thread colours and pens,
 * clamped lines, fills and frames, pictures, line clipping, a progress bar and a buffer that
 * gathers polylines. Conversions and sums saturate at the int32 range, so extreme world
 * coordinates end as extreme pixels and do not wrap. Palette and pen cache belong to the calling
 * thread; a pen is made from the palette on first use and kept until the cache is released. The
 * polyline buffer is sized first, then filled point by point, each polyline being ended before the
 * next, and its second set is what gets drawn.
 */
#include "side/drawing_primitives.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "contour/vykres_set.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/thread_slot.h"

using platform::ColorRef;
using platform::DrawDevice;
using platform::GdiObject;
using platform::PixelPoint;
using platform::PixelRect;

namespace {

// Wide paths of the picture loader hold at most this many characters with the terminator.
constexpr std::size_t kMaxPicturePath = 260;

// A double holds this value exactly, so the range checks below compare without rounding.
constexpr double kInt32Max = 2147483647.0;

// Writes text whose lines end with "\n" as a text-mode file: every line ends with CR LF.
bool WriteTextModeFile(const std::string& path, const std::string& text) {
  // Every "\n" gains a CR whatever stands before it, so text passed in must not hold CR LF
  // already: "a\r\n" would come out as "a\r\r\n". The extra eighth in the reserve is room for the
  // added CRs; longer output just reallocates.
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  platform::File file;
  if (!file.CreateEmpty(path)) return false;
  // A short write counts as failure, but the file already created stays on disk with what was
  // written.
  return file.Write(out.data(), out.size()) == static_cast<std::int64_t>(out.size());
}

// The format must hold exactly one int conversion. Text beyond 63 characters is cut off by
// snprintf, so this suits short lines only.
void AppendFormat(std::string& out, const char* format, int a) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a);
  out += buffer;
}

void AppendFormat(std::string& out, const char* format, int a, int b) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, a, b);
  out += buffer;
}

// The sum is formed in 64 bits, where two int32 values cannot overflow, and then clamped:
// 2147483647 + 1 stays 2147483647.
std::int32_t SaturatedAdd(std::int32_t a, std::int32_t b) noexcept {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

// b - a, saturating at the int32 range.
std::int32_t Span(std::int32_t a, std::int32_t b) noexcept {
  // The subtraction needs the wider type too: from -2000000000 to 2000000000 is 4000000000, which
  // is returned as 2147483647.
  const std::int64_t d = static_cast<std::int64_t>(b) - a;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(d, INT32_MIN, INT32_MAX));
}

// Owns the brush for one fill: it has to live until FillRect returns and is deleted here, so
// callers have nothing to free.
void FillWithBrush(DrawDevice& dc, const PixelRect& r, ColorRef colour) {
  const GdiObject brush = platform::CreateSolidBrush(colour);
  dc.FillRect(r, brush);
  platform::DeleteObject(brush);
}

// Takes corner coordinates and turns them into the width and height the call expects. The result
// of the fill is stored as the graphics object's status; nothing is returned to the caller.
void FillPlus(platform::PlusGraphics& graphics, std::int32_t x1, std::int32_t y1, std::int32_t x2,
              std::int32_t y2, ColorRef colour, std::uint8_t alpha) {
  graphics.SetStatus(
      graphics.FillRectangleI(platform::ArgbOf(colour, alpha), x1, y1, Span(x1, x2), Span(y1, y2)));
}

// Draws the four sides as separate lines. A side whose ends coincide is skipped by
// DrawLineClamped, so a rectangle of no width leaves just its vertical sides.
void FrameRect(DrawDevice& dc, const PixelRect& r, ColorRef colour, std::int32_t width) {
  const GdiObject pen = platform::CreatePen(platform::kPenSolid, width, colour);
  const GdiObject previous = dc.SelectObject(pen);
  DrawLineClamped(dc, r.left, r.top, r.right, r.top);
  DrawLineClamped(dc, r.left, r.bottom, r.right, r.bottom);
  DrawLineClamped(dc, r.left, r.top, r.left, r.bottom);
  DrawLineClamped(dc, r.right, r.top, r.right, r.bottom);
  // The former pen goes back before the new one is deleted, since a GDI pen must not be deleted
  // while a device has it selected.
  dc.SelectObject(previous);
  platform::DeleteObject(pen);
}

// Loads the picture named by folder and file_name joined as they stand; false when the joined
// name does not fit the wide-path limit or the picture cannot be read.
bool LoadJoinedPicture(const std::string& folder, const std::string& file_name,
                       platform::Picture& picture) {
  const std::string joined = folder + file_name;
  // The terminator counts towards the limit, so 259 bytes pass and 260 do not. A zero byte inside
  // the name is refused because a terminated path would end there and name another file.
  if (joined.size() + 1 > kMaxPicturePath || joined.find('\0') != std::string::npos) {
    return false;
  }
  return platform::LoadPictureFile(platform::NativePath(joined), picture) ==
         platform::PlusStatus::kOk;
}

}  // namespace

// ---- Numbers ----

std::int32_t TruncToPixel(double v) noexcept {
  // Casting NaN or a value outside the int32 range to an integer is undefined in C++, so these
  // cases are answered before the cast. Within the range the fraction is dropped towards zero: 2.7
  // gives 2 and -2.7 gives -2.
  if (std::isnan(v)) return 0;
  if (v >= kInt32Max) return INT32_MAX;
  if (v <= -kInt32Max - 1.0) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

std::int32_t RoundToPixel(double v) noexcept {
  if (std::isnan(v)) return 0;
  // The clamp comes before the rounding so that RoundToInt gets a value of int32 size. The lower
  // bound is -2147483647, one above INT32_MIN.
  return RoundToInt(std::clamp(v, -kInt32Max, kInt32Max));
}

// Gives the largest scale at which both spans fit their rooms. Room 200 by 100 for a span of 50 by
// 50 gives 4 and 2, so 2 is returned. An axis whose span is zero, negative or not finite sets no
// limit; when neither axis does, or the result is not a positive finite number, 0 says that
// nothing can be fitted.
double FitScale(double room_x, double span_x, double room_y, double span_y) noexcept {
  double scale = 0.0;
  bool limited = false;
  if (std::isfinite(span_x) && span_x > 0.0) {
    scale = room_x / span_x;
    limited = true;
  }
  if (std::isfinite(span_y) && span_y > 0.0) {
    const double s = room_y / span_y;
    scale = limited ? std::min(scale, s) : s;
    limited = true;
  }
  return limited && std::isfinite(scale) && scale > 0.0 ? scale : 0.0;
}

std::int32_t ClampToLineRange(std::int32_t v) noexcept {
  return std::clamp(v, -kLineClampLimit, kLineClampLimit);
}

// ---- Palette and pens ----

const PaletteRgb PaletteRgb::kStart = {{{
    {0, 0, 0},
    {0, 0, 255},
    {0, 128, 0},
    {0, 128, 128},
    {255, 0, 0},
    {255, 0, 255},
    {128, 0, 0},
    {212, 208, 200},
    {128, 128, 128},
    {0, 255, 255},
    {0, 255, 0},
    {0, 255, 255},
    {255, 0, 128},
    {255, 0, 255},
    {255, 255, 0},
    {255, 255, 255},
    {210, 210, 210},
    {212, 208, 200},
}}};

PaletteRgb& ThreadPaletteRgb() noexcept {
  // Each thread starts with its own copy of the start palette, so a change made through the
  // returned reference is not seen by other threads.
  thread_local PaletteRgb palette = PaletteRgb::kStart;
  return palette;
}

namespace {
// Each thread's pen cache lives on the heap and is deleted, releasing its pens, when the thread
// ends.
platform::ThreadSlot pen_caches([](void* cache) { delete static_cast<PenCache*>(cache); });
}  // namespace

// Returns the calling thread's cache, made on its first call. The reference must not be handed to
// another thread, as the cache is deleted when its own thread ends.
PenCache& ThreadPenCache() noexcept {
  if (!pen_caches.Usable()) {
    // No slot to be had from the system: the thread keeps a cache that is never released.
    thread_local PenCache* unreleased = nullptr;
    if (unreleased == nullptr) unreleased = new PenCache;
    return *unreleased;
  }
  auto* cache = static_cast<PenCache*>(pen_caches.Get());
  if (cache == nullptr) {
    cache = new PenCache;
    // Storing the pointer in the slot hands the cache over to the slot's deleter, which runs at
    // thread end.
    pen_caches.Set(cache);
  }
  return *cache;
}

ColorRef PaletteColor(int index) noexcept {
  // The 0 for a bad index is also a valid colour, black, so callers that must draw nothing for a
  // bad index check the range themselves, as the palette fills do.
  if (index < 0 || index >= kPaletteEntries) return 0;
  const auto& rgb = ThreadPaletteRgb().rgb[static_cast<std::size_t>(index)];
  return platform::Rgb(rgb[0], rgb[1], rgb[2]);
}

// Hands out a pen the cache owns; callers select it but must not delete it. The null style ignores
// the index. For other styles an index outside the drawing colours gives 0, and any style but
// dotted counts as solid.
GdiObject PenCache::Pen(int style, int index) noexcept {
  if (style == kPaletteStyleNull) {
    GdiObject& null_pen = pens_[kNullSlot];
    if (null_pen == 0) {
      null_pen = platform::CreatePen(platform::kPenNull, 1, PaletteColor(kButtonFaceIndex));
    }
    return null_pen;
  }
  if (index < 0 || index >= kDrawingColours) return 0;
  // The first solid pen stands for the whole group: solid and dotted pens of all drawing colours
  // are made together. They keep the colours the palette had at that moment, so a palette change
  // shows only after Release has emptied the cache.
  if (pens_[0] == 0) {
    for (int i = 0; i < kDrawingColours; ++i) {
      const auto solid = static_cast<std::size_t>(i);
      const std::size_t dotted = static_cast<std::size_t>(kDottedFirst) + solid;
      pens_[solid] = platform::CreatePen(platform::kPenSolid, 1, PaletteColor(i));
      pens_[dotted] = platform::CreatePen(platform::kPenDot, 1, PaletteColor(i));
    }
  }
  const int slot = style == kPaletteStyleDotted ? kDottedFirst + index : index;
  return pens_[static_cast<std::size_t>(slot)];
}

void PenCache::Release() noexcept {
  // Mirrors the way Pen fills the cache: the solid and dotted group is tested by its first entry,
  // the null pen by itself. Zeroed handles let the next Pen call build new pens and make a second
  // Release harmless.
  if (pens_[0] != 0) {
    for (int i = 0; i < kNullSlot; ++i) {
      platform::DeleteObject(pens_[static_cast<std::size_t>(i)]);
      pens_[static_cast<std::size_t>(i)] = 0;
    }
  }
  if (pens_[kNullSlot] != 0) {
    platform::DeleteObject(pens_[kNullSlot]);
    pens_[kNullSlot] = 0;
  }
}

// Returns the pen that was selected before, which the caller selects again when done. A null
// device is the request to empty this thread's pen cache; no device may still have one of those
// pens selected then.
GdiObject SelectPalettePen(DrawDevice* dc, int style, int index) noexcept {
  if (dc == nullptr) {
    ThreadPenCache().Release();
    return 0;
  }
  const GdiObject pen = ThreadPenCache().Pen(style, index);
  // With no pen to select the device keeps its current one, and 0 tells the caller that there is
  // nothing to restore.
  if (pen == 0) return 0;
  return dc->SelectObject(pen);
}

// ---- Lines and rectangles ----

bool DrawLineClamped(DrawDevice& dc, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                     std::int32_t y2) {
  // Clamping comes before the comparison, so a line lying wholly beyond the limit in one corner
  // shrinks to a point and is reported as not drawn. Each coordinate is clamped by itself, so a
  // line reaching past the limit can change its direction.
  x1 = ClampToLineRange(x1);
  y1 = ClampToLineRange(y1);
  x2 = ClampToLineRange(x2);
  y2 = ClampToLineRange(y2);
  if (x1 == x2 && y1 == y2) return false;
  dc.MoveTo(x1, y1);
  dc.LineTo(x2, y2);
  return true;
}

bool DrawWindowLine(platform::Window& window, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                    std::int32_t y2, int style, int index) {
  x1 = ClampToLineRange(x1);
  y1 = ClampToLineRange(y1);
  x2 = ClampToLineRange(x2);
  y2 = ClampToLineRange(y2);
  // Tested before the device is fetched, so this early return has nothing to release.
  if (x1 == x2 && y1 == y2) return false;
  DrawDevice* dc = window.GetDC();
  const GdiObject previous = SelectPalettePen(dc, style, index);
  // Here 0 means that no pen was selected, and then the device is not touched.
  const bool drawn = previous != 0;
  if (drawn) {
    dc->MoveTo(x1, y1);
    dc->LineTo(x2, y2);
    // The cached pen must leave the device before the device is given back, since the cache may
    // delete it later.
    dc->SelectObject(previous);
  }
  window.ReleaseDC(dc);
  return drawn;
}

void FillPaletteRect(DrawDevice& dc, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                     std::int32_t y2, int index) {
  FillPaletteRect(dc, PixelRect{x1, y1, x2, y2}, index);
}

void FillPaletteRect(DrawDevice& dc, const PixelRect& r, int index) {
  if (index < 0 || index >= kPaletteEntries) return;
  // The button face index follows the system's current colour instead of the palette entry.
  FillWithBrush(
      dc, r, index == kButtonFaceIndex ? platform::SystemButtonFaceColour() : PaletteColor(index));
}

void FillColorRect(DrawDevice& dc, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                   std::int32_t y2, ColorRef colour) {
  FillWithBrush(dc, PixelRect{x1, y1, x2, y2}, colour);
}

void FillColorRect(DrawDevice& dc, const PixelRect& r, ColorRef colour) {
  FillWithBrush(dc, r, colour);
}

void FillPaletteRectPlus(platform::PlusGraphics& graphics, std::int32_t x1, std::int32_t y1,
                         std::int32_t x2, std::int32_t y2, int index) {
  if (index < 0 || index >= kPaletteEntries) return;
  FillPlus(graphics, x1, y1, x2, y2, PaletteColor(index), 255);
}

void FillColorRectPlus(platform::PlusGraphics& graphics, std::int32_t x1, std::int32_t y1,
                       std::int32_t x2, std::int32_t y2, ColorRef colour) {
  FillPlus(graphics, x1, y1, x2, y2, colour, 255);
}

void FillColorRectPlus(platform::PlusGraphics& graphics, const PixelRect& r, ColorRef colour) {
  FillPlus(graphics, r.left, r.top, r.right, r.bottom, colour, 255);
}

void FillWindowRectPlus(platform::Window* window, const PixelRect& r, ColorRef colour,
                        std::uint8_t alpha) {
  // The graphics object lives for this one call, so the status stored by the fill is gone when the
  // method returns.
  platform::PlusGraphics graphics = platform::PlusGraphics::ForWindow(window);
  FillPlus(graphics, r.left, r.top, r.right, r.bottom, colour, alpha);
}

void FramePaletteRect(DrawDevice& dc, const PixelRect& r, int index, std::int32_t width) {
  if (index < 0 || index >= kPaletteEntries) return;
  FrameRect(dc, r, PaletteColor(index), width);
}

void FrameColorRect(DrawDevice& dc, const PixelRect& r, ColorRef colour, std::int32_t width) {
  FrameRect(dc, r, colour, width);
}

// ---- Pictures ----

void DrawImageFile(platform::Window* window, const PixelRect& area, const std::string& folder,
                   const std::string& file_name, platform::Argb key) {
  platform::PlusGraphics graphics = platform::PlusGraphics::ForWindow(window);
  if (!graphics.HasDevice()) return;
  platform::Picture picture;
  // The load result is kept aside so that the background is painted either way: a picture that
  // cannot be read leaves a plain area, not the former content.
  const bool loaded = LoadJoinedPicture(folder, file_name, picture);
  FillPlus(graphics, area.left, area.top, area.right, area.bottom,
           platform::SystemButtonFaceColour(), 255);
  if (!loaded) return;
  graphics.SetStatus(graphics.DrawImageRectRect(
      picture, area, PixelRect{0, 0, picture.width, picture.height}, key));
}

void DrawImageFileCentred(platform::Window* window, const PixelRect& area,
                          const std::string& folder, const std::string& file_name,
                          platform::Argb key) {
  platform::PlusGraphics graphics = platform::PlusGraphics::ForWindow(window);
  if (!graphics.HasDevice()) return;
  platform::Picture picture;
  const bool loaded = LoadJoinedPicture(folder, file_name, picture);
  // The background covers the area itself, whatever the picture's size.
  FillPlus(graphics, area.left, area.top, area.right, area.bottom,
           platform::SystemButtonFaceColour(), 255);
  if (!loaded) return;
  // Half the free room is the offset. An area 100 wide with a picture 40 wide gives 30; a picture
  // 140 wide gives -20, so it sticks out by 20 on both sides and is drawn at full size.
  const std::int32_t ox = SaturatedAdd(Span(area.left, area.right), -picture.width) / 2;
  const std::int32_t oy = SaturatedAdd(Span(area.top, area.bottom), -picture.height) / 2;
  const std::int32_t x = SaturatedAdd(area.left, ox);
  const std::int32_t y = SaturatedAdd(area.top, oy);
  graphics.SetStatus(graphics.DrawImageRectRect(
      picture, PixelRect{x, y, SaturatedAdd(x, picture.width), SaturatedAdd(y, picture.height)},
      PixelRect{0, 0, picture.width, picture.height}, key));
}

// ---- Clipping, conversion and focus ----

bool ClipLineToPixels(std::int32_t& x1, std::int32_t& y1, std::int32_t& x2, std::int32_t& y2,
                      double slope, const PixelRect& area) noexcept {
  const std::int32_t right = area.right;
  const std::int32_t bottom = area.bottom;
  if ((x1 < 0 && x2 < 0) || (y1 < 0 && y2 < 0) || (x1 > right && x2 > right) ||
      (y1 > bottom && y2 > bottom)) {
    return false;
  }
  const double r = right;
  const double b = bottom;
  // Shallow lines are cut at x limits and steep ones at y limits, so the division in the other
  // branch has a divisor of at least 1 in size. An infinite slope makes the quotient 0, which
  // keeps x unchanged on a vertical line.
  if (std::fabs(slope) < 1.0) {
    if (x1 < 0) {
      // Finds y where the line crosses x = 0, going from the other end. From (-10, 0) to (10, 10)
      // with slope 0.5 this is 10 - 10 * 0.5 = 5, so the line starts at (0, 5).
      y1 = TruncToPixel(static_cast<double>(y2) - static_cast<double>(x2) * slope);
      x1 = 0;
    } else if (x1 > right) {
      y1 = TruncToPixel((r - static_cast<double>(x2)) * slope + static_cast<double>(y2));
      x1 = right;
    }
    if (x2 < 0) {
      // The first end may have been moved already, but it still lies on the line up to the dropped
      // fraction, so it serves as the base point here.
      y2 = TruncToPixel(static_cast<double>(y1) - static_cast<double>(x1) * slope);
      x2 = 0;
    } else if (x2 > right) {
      y2 = TruncToPixel((r - static_cast<double>(x1)) * slope + static_cast<double>(y1));
      x2 = right;
    }
  } else {
    if (y1 < 0) {
      x1 = TruncToPixel(static_cast<double>(x2) - static_cast<double>(y2) / slope);
      y1 = 0;
    } else if (y1 > bottom) {
      x1 = TruncToPixel(static_cast<double>(x2) + (b - static_cast<double>(y2)) / slope);
      y1 = bottom;
    }
    if (y2 < 0) {
      x2 = TruncToPixel(static_cast<double>(x1) - static_cast<double>(y1) / slope);
      y2 = 0;
    } else if (y2 > bottom) {
      x2 = TruncToPixel(static_cast<double>(x1) + (b - static_cast<double>(y1)) / slope);
      y2 = bottom;
    }
  }
  return true;
}

std::int32_t WorldToDeviceX(const DrawingView& view, double x) noexcept {
  // With left 10, originX 100 and scale 2, world x 105 lands on pixel 10 + 5 * 2 = 20.
  return RoundToPixel(static_cast<double>(view.area.left) + (x - view.originX) * view.scale);
}

std::int32_t WorldToDeviceY(const DrawingView& view, double y) noexcept {
  // The minus sign turns the axis over, as world y grows upwards: with bottom 300, originY 50 and
  // scale 2, world y 60 lands on pixel 300 - 10 * 2 = 280.
  return RoundToPixel(static_cast<double>(view.area.bottom) - (y - view.originY) * view.scale);
}

bool FocusIfCursorInWindow(platform::Window* window, platform::Window* target) noexcept {
  if (window == nullptr) return false;
  const PixelPoint cursor = platform::CursorPosition();
  const PixelRect r = window->ScreenRect();
  // The right and bottom edges count as inside. The cursor position is compared with the window's
  // screen rectangle, so both are in screen coordinates.
  if (cursor.x < r.left || cursor.x > r.right || cursor.y < r.top || cursor.y > r.bottom) {
    return false;
  }
  platform::SetFocus(target);
  return true;
}

// ---- Progress bar ----

WindowProgressBar::WindowProgressBar(platform::Window* window) noexcept : window_(window) {
  if (window_ == nullptr) return;
  // edge_ is the x up to which the bar is painted; it starts at the left side, meaning nothing
  // yet.
  edge_ = window_->ClientRect().left;
  previous_cursor_ = platform::SetCursor(platform::LoadCursor(platform::StandardCursor::kWait));
  cursor_shown_ = true;
}

WindowProgressBar::~WindowProgressBar() { RestoreCursor(); }

void WindowProgressBar::RestoreCursor() noexcept {
  // The flag makes this work once, so the destructor does nothing more after Finish, and a cursor
  // set in the meantime is left alone.
  if (!cursor_shown_) return;
  platform::SetCursor(previous_cursor_);
  cursor_shown_ = false;
}

void WindowProgressBar::Advance(double fraction, std::uint32_t colour, std::uint8_t alpha) {
  // Written as a negated comparison so that NaN is turned away along with zero and negative
  // fractions.
  if (window_ == nullptr || !(fraction > 0.0)) return;
  const PixelRect client = window_->ClientRect();
  const double done =
      std::min(fraction, 1.0) * static_cast<double>(Span(client.left, client.right));
  const std::int32_t edge = SaturatedAdd(client.left, TruncToPixel(done));
  // Just the strip beyond the painted edge is filled, which keeps a translucent colour from
  // darkening where it would overlap. On a client area from 0 to 200, 0.25 paints 0 to 50 and 0.5
  // then paints 50 to 100; a fraction that does not move the edge forward is ignored.
  if (edge <= edge_) return;
  FillWindowRectPlus(window_, PixelRect{edge_, client.top, edge, client.bottom},
                     static_cast<ColorRef>(colour), alpha);
  edge_ = edge;
}

void WindowProgressBar::Finish() {
  if (window_ == nullptr) return;
  RestoreCursor();
  // Repainting the window lets its normal content replace the bar.
  window_->Repaint();
}

// ---- Polyline buffer ----

PolyBuffer::~PolyBuffer() {
  FreeArrays();
  DeletePens();
}

void PolyBuffer::DeletePens() noexcept {
  if (pen1_ != 0) platform::DeleteObject(pen1_);
  if (pen2_ != 0) platform::DeleteObject(pen2_);
  pen1_ = 0;
  pen2_ = 0;
}

// Discards all gathered points and both pens, then takes the pixel size against which
// CullPolylineOf tests. It has to run before points are added, because later changes of the
// device's size are not noticed.
void PolyBuffer::InitForDC(const DrawDevice& dc) noexcept {
  Reset(true);
  area_width_ = dc.PixelWidth();
  area_height_ = dc.PixelHeight();
  Reset(false);
}

void PolyBuffer::InitForScreen() noexcept {
  Reset(true);
  area_width_ = platform::ScreenWidth();
  area_height_ = platform::ScreenHeight();
  Reset(false);
}

void PolyBuffer::FreeArrays() noexcept {
  for (PointSet* s : {&a_, &b_}) {
    s->size_array.Reset();
    s->point_array.Reset();
  }
}

// A point takes 8 bytes and a polyline size 4. Failure is not reported here: an array that stayed
// empty is tried again by EnsureRoom when the first point arrives.
void PolyBuffer::AllocateSet(int set) noexcept {
  PointSet& s = S(set);
  s.point_capacity = kStartPointCapacity[set];
  s.polyline_capacity = kStartPolylineCapacity[set];
  s.point_array = platform::ZeroBuffer(static_cast<std::size_t>(s.point_capacity) * 8);
  s.size_array = platform::ZeroBuffer(static_cast<std::size_t>(s.polyline_capacity) * 4);
}

// Drops points, polylines and pens and puts the capacities back to their start values. With
// leave_empty the arrays stay unallocated while the capacities still say how much to ask for
// later.
void PolyBuffer::Reset(bool leave_empty) noexcept {
  FreeArrays();
  DeletePens();
  for (int set : {kSetA, kSetB}) {
    PointSet& s = S(set);
    s.points = 0;
    s.polylines = 0;
    s.point_capacity = kStartPointCapacity[set];
    s.polyline_capacity = kStartPolylineCapacity[set];
    if (!leave_empty) AllocateSet(set);
  }
}

std::int32_t PolyBuffer::HeldPoints(const PointSet& s) noexcept {
  return static_cast<std::int32_t>(std::min<std::size_t>(s.point_array.size() / 8, INT32_MAX));
}

std::int32_t PolyBuffer::HeldSizes(const PointSet& s) noexcept {
  return static_cast<std::int32_t>(std::min<std::size_t>(s.size_array.size() / 4, INT32_MAX));
}

// Makes room for item number used (0-based) in the array: first up to the capacity, then by
// doubling it. False when the memory cannot be had; the capacity then stays as it was.
bool PolyBuffer::EnsureRoom(platform::ZeroBuffer& array, std::int32_t& capacity, std::int32_t used,
                            std::size_t item_bytes) noexcept {
  // Goes by the memory really held, not by the capacity, since the two differ after a reset that
  // left the set empty or after a failed allocation. With capacity 1000, item 0 in an empty array
  // asks for 1000 items, and item 1000 in a full one for 2000.
  const std::size_t held = array.size() / item_bytes;
  if (static_cast<std::size_t>(used) < held) return true;
  std::int64_t wanted = std::max<std::int64_t>(capacity, 1);
  while (wanted <= used) wanted *= 2;
  // wanted is 64 bits wide, so the doubling cannot wrap before this test sees it.
  if (wanted > INT32_MAX) return false;
  if (!array.Resize(static_cast<std::size_t>(wanted) * item_bytes)) return false;
  capacity = static_cast<std::int32_t>(wanted);
  return true;
}

PixelPoint PolyBuffer::PointAt(int set, std::int32_t i) const noexcept {
  const PointSet& s = S(set);
  if (i < 0 || i >= HeldPoints(s)) return PixelPoint{};
  PixelPoint p;
  std::memcpy(&p, s.point_array.data() + static_cast<std::size_t>(i) * 8, 8);
  return p;
}

std::int32_t PolyBuffer::PolylineSize(int set, std::int32_t i) const noexcept {
  const PointSet& s = S(set);
  // Reading 0 past the end of the array matters: AddPointTo then sees an open polyline without
  // points and starts a new one.
  if (i < 0 || i >= HeldSizes(s)) return 0;
  std::int32_t n = 0;
  std::memcpy(&n, s.size_array.data() + static_cast<std::size_t>(i) * 4, 4);
  return n;
}

// The polyline being built is the one at index s.polylines, and its size entry is its running
// point count. Entries not written yet must therefore read as 0. If memory runs out the point is
// dropped.
void PolyBuffer::AddPointTo(int set, std::int32_t x, std::int32_t y) noexcept {
  PointSet& s = S(set);
  const std::int32_t open = PolylineSize(set, s.polylines);
  // A repeated point is skipped only within the open polyline, so a new polyline may begin exactly
  // where the last one ended.
  if (s.points > 0 && open > 0) {
    const PixelPoint last = PointAt(set, s.points - 1);
    if (last.x == x && last.y == y) return;
  }
  // Room in both arrays is secured before either is written, so a failure leaves the count of
  // points and the polyline's size in step.
  if (!EnsureRoom(s.point_array, s.point_capacity, s.points, 8) ||
      !EnsureRoom(s.size_array, s.polyline_capacity, s.polylines, 4)) {
    return;
  }
  const PixelPoint p{x, y};
  std::memcpy(s.point_array.data() + static_cast<std::size_t>(s.points) * 8, &p, 8);
  const std::int32_t grown = open + 1;
  std::memcpy(s.size_array.data() + static_cast<std::size_t>(s.polylines) * 4, &grown, 4);
  ++s.points;
  if (s.points >= s.point_capacity && s.point_capacity <= INT32_MAX / 2) {
    // Grow ahead as soon as the array is full; a failure leaves the capacity where it is.
    if (s.point_array.Resize(static_cast<std::size_t>(s.point_capacity) * 16)) {
      s.point_capacity *= 2;
    }
  }
}

// Drops the open polyline when all its points lie beyond one and the same side of the area, and
// returns true also when there was no point to begin with. A polyline with points beyond different
// sides is kept, since it may cross the area.
bool PolyBuffer::CullPolylineOf(int set) noexcept {
  PointSet& s = S(set);
  const std::int32_t n = PolylineSize(set, s.polylines);
  bool culled = n == 0;
  if (!culled) {
    bool all_left = true;
    bool all_right = true;
    bool all_above = true;
    bool all_below = true;
    for (std::int32_t i = s.points - n; i < s.points; ++i) {
      const PixelPoint p = PointAt(set, i);
      all_left = all_left && p.x < kCullMargin;
      all_right = all_right && p.x > area_width_;
      all_above = all_above && p.y < kCullMargin;
      all_below = all_below && p.y > area_height_;
    }
    culled = all_left || all_right || all_above || all_below;
  }
  if (!culled) return false;
  if (n > 0) {
    const std::int32_t zero = 0;
    std::memcpy(s.size_array.data() + static_cast<std::size_t>(s.polylines) * 4, &zero, 4);
    // The open polyline's points are the last n of the array, so lowering the count removes them
    // and no memory has to move.
    s.points -= n;
  }
  return true;
}

// Closes the open polyline by moving on to the next size entry, which makes it count as drawable.
// Culling runs first, so closed polylines are known to have at least two points and not to lie
// wholly beyond one side.
void PolyBuffer::EndPolylineOf(int set) noexcept {
  if (CullPolylineOf(set)) return;
  PointSet& s = S(set);
  const std::int32_t n = PolylineSize(set, s.polylines);
  if (n >= 2) {
    ++s.polylines;
    if (s.polylines >= s.polyline_capacity && s.polyline_capacity <= INT32_MAX / 2) {
      // Capacity times 8 is twice the capacity at 4 bytes an entry. If this fails, EnsureRoom asks
      // again when the next point is added.
      if (s.size_array.Resize(static_cast<std::size_t>(s.polyline_capacity) * 8)) {
        s.polyline_capacity *= 2;
      }
    }
    return;
  }
  // A single point makes no line.
  const std::int32_t zero = 0;
  std::memcpy(s.size_array.data() + static_cast<std::size_t>(s.polylines) * 4, &zero, 4);
  s.points -= n;
}

// Moves the arrays over without copying points and leaves the other buffer empty but ready for
// use, its own pens deleted. This buffer owns the copied pens; the handles passed in still belong
// to whoever held them. A handle that is 0 or no pen gives 0.
void PolyBuffer::TakeFrom(PolyBuffer& other, GdiObject pen1, GdiObject pen2) noexcept {
  if (&other == this) return;
  // Copies of the pens first: they may be the other buffer's own, which go with its reset.
  GdiObject copies[2] = {0, 0};
  const GdiObject given[2] = {pen1, pen2};
  for (int i = 0; i < 2; ++i) {
    platform::ObjectInfo info;
    if (given[i] != 0 && platform::GetObjectInfo(given[i], info) &&
        info.kind == platform::ObjectKind::kPen) {
      copies[i] = platform::CreatePenIndirect(info.pen);
    }
  }
  // This deletes the buffer's own pens as well, one more reason for copying the given pens
  // beforehand.
  Reset(true);
  area_width_ = other.area_width_;
  area_height_ = other.area_height_;
  for (int set : {kSetA, kSetB}) {
    PointSet& mine = S(set);
    PointSet& theirs = other.S(set);
    if (!theirs.point_array.empty()) {
      mine.points = theirs.points;
      mine.polylines = theirs.polylines;
      mine.point_capacity = theirs.point_capacity;
      mine.polyline_capacity = theirs.polyline_capacity;
      mine.point_array = std::move(theirs.point_array);
      mine.size_array = std::move(theirs.size_array);
    } else {
      // A set the other buffer did not hold starts empty and usable here.
      AllocateSet(set);
    }
  }
  pen1_ = copies[0];
  pen2_ = copies[1];
  other.Reset(false);
}

// Shifts both sets, including points of a polyline still open. Coordinates stop at the int32
// limits, so shifting back need not restore a point that was cut off there.
void PolyBuffer::Translate(std::int32_t dx, std::int32_t dy) noexcept {
  for (PointSet* s : {&a_, &b_}) {
    const std::int32_t n = std::min(s->points, HeldPoints(*s));
    for (std::int32_t i = 0; i < n; ++i) {
      std::uint8_t* at = s->point_array.data() + static_cast<std::size_t>(i) * 8;
      PixelPoint p;
      std::memcpy(&p, at, 8);
      p.x = SaturatedAdd(p.x, dx);
      p.y = SaturatedAdd(p.y, dy);
      std::memcpy(at, &p, 8);
    }
  }
}

bool PolyBuffer::HasNegativePoint() const noexcept {
  for (int set : {kSetA, kSetB}) {
    for (std::int32_t i = 0; i < S(set).points; ++i) {
      const PixelPoint p = PointAt(set, i);
      if (p.x < 0 || p.y < 0) return true;
    }
  }
  return false;
}

// Draws the closed polylines of the second set with whatever pen the device has selected; the
// buffer's own pens are not used here.
void PolyBuffer::Draw(DrawDevice& dc) const {
  platform::ShowCursor(false);
  const PointSet& s = b_;
  if (s.polylines > 0 && HasArrays(kSetB)) {
    // The byte arrays are copied into typed vectors for the call. Points of a polyline still open
    // may be among them, but the sizes cover closed polylines alone, so those points are not
    // drawn.
    std::vector<PixelPoint> points(static_cast<std::size_t>(s.points));
    std::memcpy(points.data(), s.point_array.data(), points.size() * 8);
    std::vector<std::int32_t> sizes(static_cast<std::size_t>(s.polylines));
    std::memcpy(sizes.data(), s.size_array.data(), sizes.size() * 4);
    dc.PolyPolyline(points.data(), sizes.data(), s.polylines);
  }
  platform::ShowCursor(true);
}

bool PolyBuffer::DumpText() const { return DumpTextTo("abody.txt"); }

// Writes each set as its points, then its polyline sizes, then its counts and capacities. An open
// polyline shows up in the points but not in the sizes, so the sizes can add up to less than Ibod.
bool PolyBuffer::DumpTextTo(const std::string& path) const {
  std::string out;
  for (int set : {kSetA, kSetB}) {
    const PointSet& s = S(set);
    AppendFormat(out, "\nbodu pla=%d\n", set);
    for (std::int32_t i = 0; i < s.points; ++i) {
      const PixelPoint p = PointAt(set, i);
      AppendFormat(out, "%d %d\n", p.x, p.y);
    }
    AppendFormat(out, "\nPoly pla=%d\n", set);
    for (std::int32_t i = 0; i < s.polylines; ++i) AppendFormat(out, "%d\n", PolylineSize(set, i));
    char line[128];
    std::snprintf(line, sizeof line, "Ibod=%d SumaPoly=%d MaxB=%d MaxP=%d\n", s.points, s.polylines,
                  s.point_capacity, s.polyline_capacity);
    out += line;
  }
  return WriteTextModeFile(path, out);
}
