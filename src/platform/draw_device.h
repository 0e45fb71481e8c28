#pragma once
// Drawing devices in place of GDI device contexts, GDI+ graphics objects, enhanced metafiles,
// windows and the shell. Nothing is rasterised: a device records the calls it receives.
//
// Contract:
// - Drawing objects (pens, solid brushes, fonts) live in one process-wide table, named by a
//   GdiObject handle; 0 is the null handle. CreatePen, CreatePenIndirect, CreateSolidBrush and
//   CreateFontIndirect make one; DeleteObject removes it and returns true. DeleteObject of the
//   null handle, of an unknown handle or of a stock object returns false and changes nothing. An
//   object that is still selected into a device is removed when the last device lets go of it;
//   until then it keeps drawing there, but it can no longer be selected. LiveObjectCount counts
//   the objects made and not yet removed (stock objects are not counted). The table is safe to
//   use from many threads.
// - A DrawDevice is one device context: a pixel size (what HORZRES and VERTRES would answer),
//   the selected pen, brush and font, the current position, the raster operation, the background
//   mode and the text colour. It starts with the stock black pen, the stock white brush and the
//   stock system font selected, at (0, 0), with kR2CopyPen, kBkOpaque and black text. Every
//   drawing or state call is appended to Records() in order; drawing records carry the pen and
//   the raster operation in effect when they were made. A device belongs to one thread at a time.
// - Window: a window of our own with a screen rectangle and one device of the screen's size (as a
//   display device context answers). GetDC hands out that device with its state reset to the
//   start state (its records are kept, so a test sees everything ever drawn on the window);
//   ReleaseDC gives it back. OpenDcCount tells whether every GetDC was released.
// - PlusGraphics: a GDI+ graphics object over a device. Its drawing calls return a PlusStatus
//   and record into the device; a graphics object without a device, a negative width or height,
//   a line list of fewer than 2 points and a picture that is not loaded give kInvalidParameter.
//   LoadPictureFile reads the size of an uncompressed Windows bitmap (".bmp", BITMAPINFOHEADER);
//   any other file gives kFileNotFound (missing) or kUnknownImageFormat, unless the system's
//   picture loader reads it (on Windows).
// - The environment answers of a process without a screen, keyboard or shell (Linux):
//   SystemButtonFaceColour 240, 240, 240; screen 1920 x 1080 pixels; the cursor rests at (0, 0)
//   unless a test moves it (SetCursorPositionForTest); SetFocus notes the window and returns the
//   one it replaces; ShowCursor keeps a display count per thread, starting at 0, and returns the
//   new count; KeyState answers 0 (not pressed, not toggled) for every key; OpenWithShell starts
//   nothing and returns false.
// - On Windows the same calls reach the system: GetSysColor(COLOR_BTNFACE), the screen size of
//   GetSystemMetrics, GetCursorPos and SetCursorPos, SetFocus (on the window's handle when it has
//   one; the window is noted either way), ShowCursor, the key as the keyboard holds it
//   (GetAsyncKeyState, whichever window has the focus) and the shell's "Open" verb
//   (ShellExecuteExA) with the viewer's process kept for EndShellProcess (TerminateProcess).
//   A Window made over a handle (the host's window, or one a test creates) is a real window: its
//   screen and client rectangles are the system's; GetDC takes the window's device context
//   (GetDC) and every record its device receives is drawn there at once by the same player that
//   writes the metafiles, until ReleaseDC gives the context back (ReleaseDC); such a device keeps
//   no records. PlusGraphics::ForWindow of such a window is a GDI+ graphics object of the system
//   (GdipCreateFromHWND; gdiplus.dll is loaded and started once per process) and its calls draw
//   there and answer with the system's status; a picture is drawn from its file
//   (GdipLoadImageFromFile) with the key colour made transparent (GdipSetImageAttributesColorKeys).
//   A Window made from a rectangle is the recording window above on every system.
// - A key-state source installed with SetKeyStateSource answers KeyState in place of the system
//   (or of the 0 above) on every system, so that a test can press and release keys.
//
// - WriteMetafile writes what the device recorded as an enhanced metafile, the picture format
//   every metafile viewer opens: on Windows by playing the records into a metafile device context
//   of GDI (CreateEnhMetaFileA without a reference device or bounding rectangle), elsewhere with
//   libuemf, record for record the same way. A selected pen, brush or font becomes an object of
//   the metafile, made and selected there and deleted once it is replaced (one that looks like a
//   stock object selects that, see StockLookOf); after a pen change the pen moves to where it
//   stands, so that every run of lines starts a figure of its own in viewers; a rectangle fill
//   selects a brush of its colour for a pattern copy and gives the selected brush back; DrawText
//   becomes text clipped to its rectangle and aligned as its flags say. The GDI+ records become
//   their GDI likenesses (fills, polylines in a pen of the GDI+ pen's colour, rounded width and
//   dash; a picture only as a comment naming its file). The picture's bounds are what was drawn,
//   in pixels of a reference screen of ScreenWidth() x ScreenHeight() at 96 pixels per inch.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

using ColorRef = std::uint32_t;   // red | green << 8 | blue << 16
using Argb = std::uint32_t;       // alpha << 24 | red << 16 | green << 8 | blue
using GdiObject = std::uint32_t;  // 0 is the null handle

[[nodiscard]] constexpr ColorRef Rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
  return static_cast<ColorRef>(r) | (static_cast<ColorRef>(g) << 8) |
         (static_cast<ColorRef>(b) << 16);
}
[[nodiscard]] constexpr std::uint8_t RedOf(ColorRef c) noexcept {
  return static_cast<std::uint8_t>(c & 0xFFu);
}
[[nodiscard]] constexpr std::uint8_t GreenOf(ColorRef c) noexcept {
  return static_cast<std::uint8_t>((c >> 8) & 0xFFu);
}
[[nodiscard]] constexpr std::uint8_t BlueOf(ColorRef c) noexcept {
  return static_cast<std::uint8_t>((c >> 16) & 0xFFu);
}
// The GDI+ colour of a COLORREF with the given alpha.
[[nodiscard]] constexpr Argb ArgbOf(ColorRef c, std::uint8_t alpha) noexcept {
  return (static_cast<Argb>(alpha) << 24) | (static_cast<Argb>(RedOf(c)) << 16) |
         (static_cast<Argb>(GreenOf(c)) << 8) | BlueOf(c);
}

struct PixelPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

struct PixelRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Pen styles, raster operations and background modes with their GDI values.
inline constexpr int kPenSolid = 0;
inline constexpr int kPenDash = 1;
inline constexpr int kPenDot = 2;
inline constexpr int kPenNull = 5;
inline constexpr int kR2Not = 6;
inline constexpr int kR2CopyPen = 13;
inline constexpr int kBkTransparent = 1;
inline constexpr int kBkOpaque = 2;
// DrawText format flags with their GDI values.
inline constexpr std::uint32_t kDtCenter = 0x1;
inline constexpr std::uint32_t kDtRight = 0x2;
inline constexpr std::uint32_t kDtVCenter = 0x4;
inline constexpr std::uint32_t kDtBottom = 0x8;
inline constexpr std::uint32_t kDtSingleLine = 0x20;
inline constexpr std::uint32_t kDtNoClip = 0x100;

struct LogPen {
  int style = kPenSolid;
  std::int32_t width = 1;
  ColorRef colour = 0;
  friend bool operator==(const LogPen&, const LogPen&) = default;
};

struct LogFont {
  std::int32_t height = 0;
  std::int32_t weight = 0;
  std::string face;
  friend bool operator==(const LogFont&, const LogFont&) = default;
};

enum class ObjectKind { kNone, kPen, kBrush, kFont };

struct ObjectInfo {
  ObjectKind kind = ObjectKind::kNone;
  LogPen pen;
  ColorRef brush_colour = 0;
  LogFont font;
};

enum class StockObject { kBlackPen, kNullPen, kWhiteBrush, kSystemFont, kDefaultGuiFont };

[[nodiscard]] GdiObject CreatePen(int style, std::int32_t width, ColorRef colour) noexcept;
[[nodiscard]] GdiObject CreatePenIndirect(const LogPen& pen) noexcept;
[[nodiscard]] GdiObject CreateSolidBrush(ColorRef colour) noexcept;
[[nodiscard]] GdiObject CreateFontIndirect(const LogFont& font);
[[nodiscard]] GdiObject GetStockObject(StockObject which) noexcept;
bool DeleteObject(GdiObject object) noexcept;
// What GetObject tells of a live or stock object; false (info untouched) for any other handle.
[[nodiscard]] bool GetObjectInfo(GdiObject object, ObjectInfo& info);
[[nodiscard]] std::int64_t LiveObjectCount() noexcept;

// GDI+ pens: dash styles and caps with their GDI+ values; widths in world units.
enum class PlusDashStyle : std::int32_t { kSolid = 0, kDash = 1, kDot = 2 };
enum class PlusDashCap : std::int32_t { kFlat = 0, kRound = 2, kTriangle = 3 };

struct PlusPen {
  Argb colour = 0xFF000000u;
  float width = 1.0f;
  PlusDashStyle dash = PlusDashStyle::kSolid;
  PlusDashCap cap = PlusDashCap::kFlat;
  friend bool operator==(const PlusPen&, const PlusPen&) = default;
};

// The colour of a GDI+ colour without its alpha.
[[nodiscard]] constexpr ColorRef ColourOfArgb(Argb c) noexcept {
  return Rgb(static_cast<std::uint8_t>((c >> 16) & 0xFFu),
             static_cast<std::uint8_t>((c >> 8) & 0xFFu), static_cast<std::uint8_t>(c & 0xFFu));
}
// The GDI pen that stands for a GDI+ pen in a metafile: its colour, its width rounded (at least
// 1) and its dash as a dashed or dotted style.
[[nodiscard]] LogPen GdiPenOf(const PlusPen& pen) noexcept;

enum class RecordKind : std::uint8_t {
  kSelectPen,      // pen: the pen selected
  kSelectBrush,    // colour: the brush colour
  kSelectFont,     // font: the font selected
  kMoveTo,         // points[0]
  kLineTo,         // points[0]: the end; the start is the position before
  kPolyline,       // points
  kPolyPolyline,   // points, counts
  kPolygon,        // points: the corners, closed and filled with the brush
  kEllipse,        // rect: the bounding box
  kArc,            // rect: the bounding box; points[0], points[1]: the radial ends, counter-
                   // clockwise from the first
  kFillRect,       // rect, colour of the brush
  kSetPixel,       // points[0], colour
  kSetRop2,        // value: the new raster operation
  kSetBkMode,      // value: the new background mode
  kSetTextColor,   // colour
  kTextOut,        // points[0], text
  kDrawText,       // rect, value: the format flags, text
  kPlusFillRect,   // rect: x, y, x + width, y + height; colour: ARGB
  kPlusDrawLines,  // points, plus_pen
  kPlusDrawLine,   // points[0], points[1], plus_pen
  kPlusDrawImage,  // rect: the destination as above; points[0]: source x, y; points[1]: source
                   // width, height; colour: the transparent ARGB key; text: the picture's path
};

struct DrawRecord {
  RecordKind kind = RecordKind::kMoveTo;
  LogPen pen;
  std::int32_t rop2 = kR2CopyPen;
  PixelRect rect;
  std::uint32_t colour = 0;
  std::int32_t value = 0;
  PlusPen plus_pen;
  LogFont font;
  std::vector<PixelPoint> points;
  std::vector<std::int32_t> counts;
  std::string text;
  friend bool operator==(const DrawRecord&, const DrawRecord&) = default;
};

// The stock object that looks like what a selection record selects: the stock black pen (or the
// null pen for any pen of the null style), the white brush or the system font; false for
// anything else. A metafile selects the stock object for such a record instead of a copy of it.
[[nodiscard]] bool StockLookOf(const DrawRecord& selection, StockObject& which);

// Takes every record a device makes, as it is made (the player into a real device context).
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void Take(const DrawRecord& record) = 0;
};

class DrawDevice {
 public:
  DrawDevice(std::int32_t width, std::int32_t height) noexcept;
  DrawDevice(const DrawDevice&) = delete;
  DrawDevice& operator=(const DrawDevice&) = delete;
  ~DrawDevice();

  // What GetDeviceCaps(HORZRES) and GetDeviceCaps(VERTRES) answer.
  [[nodiscard]] std::int32_t PixelWidth() const noexcept { return width_; }
  [[nodiscard]] std::int32_t PixelHeight() const noexcept { return height_; }

  // Selects a pen, brush or font and returns the object of that kind it replaces; the null
  // handle, an unknown handle and an object waiting for removal select nothing and give 0.
  GdiObject SelectObject(GdiObject object);
  [[nodiscard]] GdiObject SelectedPen() const noexcept { return pen_; }
  [[nodiscard]] GdiObject SelectedBrush() const noexcept { return brush_; }
  [[nodiscard]] PixelPoint CurrentPosition() const noexcept { return position_; }
  [[nodiscard]] int Rop2() const noexcept { return rop2_; }
  [[nodiscard]] int BkMode() const noexcept { return bk_mode_; }

  // MoveToEx: returns the position it replaces.
  PixelPoint MoveTo(std::int32_t x, std::int32_t y);
  bool LineTo(std::int32_t x, std::int32_t y);
  // False (nothing recorded) for fewer than 2 points.
  bool Polyline(const PixelPoint* points, std::int32_t count);
  // False (nothing recorded) when there is no polyline, a size is below 2 or points are missing.
  bool PolyPolyline(const PixelPoint* points, const std::int32_t* sizes, std::int32_t polylines);
  // A closed outline in the pen, filled with the brush; false (nothing recorded) for fewer than
  // 2 points.
  bool Polygon(const PixelPoint* points, std::int32_t count);
  // The ellipse inside the box, outlined with the pen and filled with the brush.
  bool Ellipse(const PixelRect& box);
  // The part of the box's ellipse from the radial through start counter-clockwise to the radial
  // through end, in the pen; the current position is not used or moved.
  bool Arc(const PixelRect& box, PixelPoint start, PixelPoint end);
  // False for a brush that is not a live or stock brush.
  bool FillRect(const PixelRect& rect, GdiObject brush);
  ColorRef SetPixel(std::int32_t x, std::int32_t y, ColorRef colour);
  int SetRop2(int mode);  // returns the previous mode
  int SetBkMode(int mode);
  ColorRef SetTextColor(ColorRef colour);
  bool TextOut(std::int32_t x, std::int32_t y, const std::string& text);
  // Records the text in the rectangle and returns a line height of 16 pixels.
  int DrawText(const std::string& text, const PixelRect& rect, std::uint32_t flags);

  // Back to the start state, keeping the records (a fresh GetDC of a window).
  void ResetState();

  [[nodiscard]] const std::vector<DrawRecord>& Records() const noexcept { return records_; }
  void ClearRecords() noexcept { records_.clear(); }
  // Appends a record as it stands (the GDI+ layer draws through this).
  void AddRecord(DrawRecord record);
  // From now on every record goes to the sink instead of the list (null: the list again).
  void SendTo(RecordSink* sink) noexcept { sink_ = sink; }

  // Writes the records as the enhanced metafile described at the top of this header, replacing
  // a file of that name; false when it cannot be written whole.
  [[nodiscard]] bool WriteMetafile(const std::string& path) const;

 private:
  DrawRecord Drawing(RecordKind kind) const;
  void Unselect(GdiObject object) noexcept;

  std::int32_t width_;
  std::int32_t height_;
  GdiObject pen_ = 0;
  GdiObject brush_ = 0;
  GdiObject font_ = 0;
  PixelPoint position_;
  int rop2_ = kR2CopyPen;
  int bk_mode_ = kBkOpaque;
  ColorRef text_colour_ = 0;
  std::vector<DrawRecord> records_;
  RecordSink* sink_ = nullptr;
};

class Window {
 public:
  explicit Window(const PixelRect& screen_rect) noexcept;
  // A window over a window handle of the system (an HWND on Windows); elsewhere, and for a null
  // handle, a recording window with an empty rectangle.
  explicit Window(void* native) noexcept;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  // GetDC and ReleaseDC; ReleaseDC of a device that is not this window's returns false. When the
  // system has no device context for a real window, what its device receives is not drawn.
  [[nodiscard]] DrawDevice* GetDC() noexcept;
  bool ReleaseDC(DrawDevice* device) noexcept;
  [[nodiscard]] int OpenDcCount() const noexcept { return open_dcs_; }
  // GetWindowRect.
  [[nodiscard]] PixelRect ScreenRect() const noexcept;
  // GetClientRect: the client area from (0, 0); a recording window's is its size.
  [[nodiscard]] PixelRect ClientRect() const noexcept;
  // Asks the window to paint itself anew (InvalidateRect of the whole client area).
  void Repaint() noexcept;
  // The system's handle, null for a recording window.
  [[nodiscard]] void* Native() const noexcept { return native_; }
  // Everything drawn on the window, by any device context or graphics object of it (a real
  // window's device keeps no records).
  [[nodiscard]] DrawDevice& Surface() noexcept { return device_; }

 private:
  PixelRect screen_rect_;
  DrawDevice device_;
  int open_dcs_ = 0;
  void* native_ = nullptr;
  // The device context a real window has handed out (Windows only; unused by the stand-in).
  [[maybe_unused]] void* native_dc_ = nullptr;
  std::unique_ptr<RecordSink> player_;
};

// A sink that draws every record at once on a device context of the system (an HDC), with the
// player that writes the metafiles; it gives the context its stock objects back at the end.
// Windows only.
[[nodiscard]] std::unique_ptr<RecordSink> MakeDcPlayer(void* dc);

enum class PlusStatus : std::int32_t {
  kOk = 0,
  kGenericError = 1,
  kInvalidParameter = 2,
  kOutOfMemory = 3,
  kFileNotFound = 10,
  kUnknownImageFormat = 13,
};

// A loaded picture: its pixel size and where it came from.
struct Picture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string path;
  bool loaded = false;
};
[[nodiscard]] PlusStatus LoadPictureFile(const std::string& path, Picture& picture);
// The pixel size of a picture file as the system's picture loader reads it (GDI+ on Windows, so
// any format it knows); false elsewhere, or when it cannot be read. LoadPictureFile asks it for a
// file that is no uncompressed Windows bitmap.
[[nodiscard]] bool SystemPictureSize(const std::string& path, std::int32_t& width,
                                     std::int32_t& height) noexcept;

class PlusGraphics {
 public:
  explicit PlusGraphics(DrawDevice* device) noexcept : device_(device) {}
  PlusGraphics(PlusGraphics&& other) noexcept
      : device_(other.device_), native_(other.native_), last_status_(other.last_status_) {
    other.device_ = nullptr;
    other.native_ = nullptr;
  }
  PlusGraphics& operator=(PlusGraphics&&) = delete;
  PlusGraphics(const PlusGraphics&) = delete;
  PlusGraphics& operator=(const PlusGraphics&) = delete;
  // Deletes a graphics object of the system (GdipDeleteGraphics).
  ~PlusGraphics();
  // GdipCreateFromHWND: a graphics object drawing on the window (none for a null window).
  [[nodiscard]] static PlusGraphics ForWindow(Window* window) noexcept;

  [[nodiscard]] bool HasDevice() const noexcept { return device_ != nullptr || native_ != nullptr; }
  // The last failing status stored by SetStatus; kOk when none was stored.
  [[nodiscard]] PlusStatus LastStatus() const noexcept { return last_status_; }
  // Stores a failing status; a success is not recorded.
  void SetStatus(PlusStatus status) noexcept {
    if (status != PlusStatus::kOk) last_status_ = status;
  }

  PlusStatus FillRectangleI(Argb colour, std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height);
  PlusStatus DrawLinesI(const PlusPen& pen, const PixelPoint* points, std::int32_t count);
  PlusStatus DrawLineI(const PlusPen& pen, std::int32_t x1, std::int32_t y1, std::int32_t x2,
                       std::int32_t y2);
  // Draws the source rectangle of the picture over the destination; pixels of the key colour
  // stay transparent.
  PlusStatus DrawImageRectRect(const Picture& picture, const PixelRect& destination,
                               const PixelRect& source, Argb key);

 private:
  // Deletes the graphics object of the system (GdipDeleteGraphics; Windows only).
  void ReleaseNative() noexcept;
  // The same calls on a graphics object of the system (Windows only).
  PlusStatus NativeFill(Argb colour, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height) noexcept;
  PlusStatus NativeLines(const PlusPen& pen, const PixelPoint* points, std::int32_t count) noexcept;
  PlusStatus NativeImage(const Picture& picture, const PixelRect& destination,
                         const PixelRect& source, Argb key) noexcept;

  DrawDevice* device_;
  void* native_ = nullptr;
  PlusStatus last_status_ = PlusStatus::kOk;
};

// ---- Environment of a process without a screen, keyboard or shell ----
[[nodiscard]] ColorRef SystemButtonFaceColour() noexcept;
[[nodiscard]] std::int32_t ScreenWidth() noexcept;
[[nodiscard]] std::int32_t ScreenHeight() noexcept;
[[nodiscard]] PixelPoint CursorPosition() noexcept;
void SetCursorPositionForTest(PixelPoint position) noexcept;
// Notes the window that has the keyboard focus and returns the one before.
Window* SetFocus(Window* window) noexcept;
[[nodiscard]] Window* FocusedWindow() noexcept;
int ShowCursor(bool show) noexcept;
[[nodiscard]] std::int16_t KeyState(int key) noexcept;
// A source of key states in place of the system's (null: the system's again); returns the one
// installed before.
using KeyStateSource = std::int16_t (*)(int key);
KeyStateSource SetKeyStateSource(KeyStateSource source) noexcept;
// The viewer process the shell started for a file, when it names one.
struct ShellProcess {
  void* handle = nullptr;
};
// Opens the file with the program the shell associates with its type (the "Open" verb); true
// when the shell took the file. The viewer's process, when the shell gives one, is kept.
[[nodiscard]] bool OpenWithShell(const std::string& path, ShellProcess& process) noexcept;
// Ends the kept viewer process (TerminateProcess with exit code 0) and lets go of it; false when
// there was none or it could not be ended.
bool EndShellProcess(ShellProcess& process) noexcept;

}  // namespace platform
