// Windows, GDI+ graphics objects of windows and the environment on the system's own interfaces:
// a window over a handle draws on its device context, GDI+ is reached through the flat interface
// of gdiplus.dll, and the cursor, focus, keys and shell are the system's.
#include "platform/draw_device.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the shell header needs its types.
#include <shellapi.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
namespace {

std::atomic<Window*> focused_window{nullptr};
std::atomic<KeyStateSource> key_state_source{nullptr};

// Where the records of a real window go when the system gave no device context for it.
class Discard final : public RecordSink {
 public:
  void Take(const DrawRecord&) override {}
};
// One sink serves every window without a context; it holds no state, so sharing it is harmless.
Discard discard_sink;

// ---- GDI+ through its flat interface ----
// The few calls used here, declared as gdiplus.dll exports them; the library is loaded and
// started once per process and stays for the process's life.

using GpStatus = int;
struct GpGraphics;
struct GpBrush;
struct GpPen;
struct GpImage;
struct GpImageAttributes;
// Passed as an array straight to DrawLinesI, so it must stay two INTs, x before y.
struct GpPoint {
  INT x;
  INT y;
};
// Handed to GdiplusStartup as it lies in memory: the order and the sizes of the fields are part of
// the interface.
struct GpStartupInput {
  UINT32 version = 1;
  void* debug_callback = nullptr;
  BOOL suppress_background_thread = FALSE;
  BOOL suppress_external_codecs = FALSE;
};
constexpr int kUnitWorld = 0;
constexpr int kUnitPixel = 2;
constexpr int kColorAdjustTypeDefault = 0;

// The pointers are either all bound or all null, because Plus() copies a table into place only
// after every step has succeeded.
struct PlusApi {
  GpStatus(WINAPI* Startup)(ULONG_PTR*, const GpStartupInput*, void*) = nullptr;
  GpStatus(WINAPI* CreateFromHWND)(HWND, GpGraphics**) = nullptr;
  GpStatus(WINAPI* DeleteGraphics)(GpGraphics*) = nullptr;
  GpStatus(WINAPI* CreateSolidFill)(UINT32, GpBrush**) = nullptr;
  GpStatus(WINAPI* FillRectangleI)(GpGraphics*, GpBrush*, INT, INT, INT, INT) = nullptr;
  GpStatus(WINAPI* DeleteBrush)(GpBrush*) = nullptr;
  GpStatus(WINAPI* CreatePen1)(UINT32, float, int, GpPen**) = nullptr;
  GpStatus(WINAPI* SetPenDashStyle)(GpPen*, int) = nullptr;
  GpStatus(WINAPI* SetPenDashCap)(GpPen*, int) = nullptr;
  GpStatus(WINAPI* DrawLinesI)(GpGraphics*, GpPen*, const GpPoint*, INT) = nullptr;
  GpStatus(WINAPI* DeletePen)(GpPen*) = nullptr;
  GpStatus(WINAPI* LoadImageFromFile)(const WCHAR*, GpImage**) = nullptr;
  GpStatus(WINAPI* DisposeImage)(GpImage*) = nullptr;
  GpStatus(WINAPI* GetImageWidth)(GpImage*, UINT*) = nullptr;
  GpStatus(WINAPI* GetImageHeight)(GpImage*, UINT*) = nullptr;
  GpStatus(WINAPI* CreateImageAttributes)(GpImageAttributes**) = nullptr;
  GpStatus(WINAPI* SetImageAttributesColorKeys)(GpImageAttributes*, int, BOOL, UINT32,
                                                UINT32) = nullptr;
  GpStatus(WINAPI* DisposeImageAttributes)(GpImageAttributes*) = nullptr;
  GpStatus(WINAPI* DrawImageRectRect)(GpGraphics*, GpImage*, float, float, float, float, float,
                                      float, float, float, int, const GpImageAttributes*, void*,
                                      void*) = nullptr;
  // To be tested before calling through the table, unless a non-null native_ is at hand: ForWindow
  // sets one only when this was true.
  bool ready = false;
};

template <typename F>
bool Bind(HMODULE library, const char* name, F& function) noexcept {
  FARPROC address = ::GetProcAddress(library, name);
  // A missing export leaves the function pointer as it was and ends the && chain in Plus().
  if (address == nullptr) return false;
  // The export's type is the one declared above.
  function = reinterpret_cast<F>(reinterpret_cast<void*>(address));
  return true;
}

const PlusApi& Plus() noexcept {
  static PlusApi api;
  static std::once_flag once;
  // A failed attempt returns normally and so counts as done: it is not repeated, and later callers
  // get the table with ready still false. Callers that arrive during the first run wait for it to
  // end.
  std::call_once(once, [] {
    HMODULE library = ::LoadLibraryA("gdiplus.dll");
    if (library == nullptr) return;
    // Filled in a local copy, so that a failure halfway leaves nothing bound in the table callers
    // see.
    PlusApi a;
    const bool bound =
        Bind(library, "GdiplusStartup", a.Startup) &&
        Bind(library, "GdipCreateFromHWND", a.CreateFromHWND) &&
        Bind(library, "GdipDeleteGraphics", a.DeleteGraphics) &&
        Bind(library, "GdipCreateSolidFill", a.CreateSolidFill) &&
        Bind(library, "GdipFillRectangleI", a.FillRectangleI) &&
        Bind(library, "GdipDeleteBrush", a.DeleteBrush) &&
        Bind(library, "GdipCreatePen1", a.CreatePen1) &&
        Bind(library, "GdipSetPenDashStyle", a.SetPenDashStyle) &&
        Bind(library, "GdipSetPenDashCap197819", a.SetPenDashCap) &&
        Bind(library, "GdipDrawLinesI", a.DrawLinesI) &&
        Bind(library, "GdipDeletePen", a.DeletePen) &&
        Bind(library, "GdipLoadImageFromFile", a.LoadImageFromFile) &&
        Bind(library, "GdipDisposeImage", a.DisposeImage) &&
        Bind(library, "GdipGetImageWidth", a.GetImageWidth) &&
        Bind(library, "GdipGetImageHeight", a.GetImageHeight) &&
        Bind(library, "GdipCreateImageAttributes", a.CreateImageAttributes) &&
        Bind(library, "GdipSetImageAttributesColorKeys", a.SetImageAttributesColorKeys) &&
        Bind(library, "GdipDisposeImageAttributes", a.DisposeImageAttributes) &&
        Bind(library, "GdipDrawImageRectRect", a.DrawImageRectRect);
    if (!bound) return;
    // The token would be needed only to shut GDI+ down, which is not done here, so it is dropped.
    ULONG_PTR token = 0;
    const GpStartupInput input;
    // The output argument may be null only because the background thread is not suppressed in the
    // input.
    if (a.Startup(&token, &input, nullptr) != 0) return;
    a.ready = true;
    api = a;
  });
  return api;
}

// The number is carried over unchanged, so the values of PlusStatus have to agree with those of
// GDI+, where 0 is success.
PlusStatus StatusOf(GpStatus status) noexcept { return static_cast<PlusStatus>(status); }

// The path in the ANSI code page as the wide path of the picture loader (at most 260 characters
// with the terminator); false when it does not fit or cannot be converted.
bool WidePath(const std::string& path, std::vector<WCHAR>& wide) {
  constexpr int kMaxWidePath = 260;
  wide.assign(kMaxWidePath, L'\0');
  // The length -1 makes the call convert the terminator too. In a single-byte code page 259
  // characters fill the buffer exactly; with 260 the call returns 0 and the path is refused.
  return ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), kMaxWidePath) > 0;
}

// The answer is null both for no window and for a window without a handle; callers that must tell
// them apart test the window itself.
HWND HandleOf(const Window* window) noexcept {
  return window == nullptr ? nullptr : static_cast<HWND>(window->Native());
}

}  // namespace

// ---- Windows ----

Window::Window(const PixelRect& screen_rect) noexcept
    : screen_rect_(screen_rect), device_(ScreenWidth(), ScreenHeight()) {}

// The stored rectangle stays empty, since ScreenRect and ClientRect ask the system once a handle
// is set. The handle is borrowed: the destructor releases the device context but does not destroy
// the window.
Window::Window(void* native) noexcept : Window(PixelRect{}) { native_ = native; }

Window::~Window() {
  // Still set only when a GetDC was not matched by a ReleaseDC. The order matters: the device lets
  // go of the player, the player deselects its objects, and only then does the context go back.
  if (native_dc_ != nullptr) {
    device_.SendTo(nullptr);
    player_.reset();
    ::ReleaseDC(static_cast<HWND>(native_), static_cast<HDC>(native_dc_));
  }
  // A separate variable, because a failed exchange writes the current holder into it.
  Window* self = this;
  focused_window.compare_exchange_strong(self, nullptr);
}

DrawDevice* Window::GetDC() noexcept {
  device_.ResetState();
  // Only the outermost call fetches a context and makes a player. Nested calls raise the count and
  // go on drawing through the same player.
  if (native_ != nullptr && open_dcs_ == 0) {
    HDC dc = ::GetDC(static_cast<HWND>(native_));
    if (dc != nullptr) {
      native_dc_ = dc;
      player_ = MakeDcPlayer(dc);
    }
    // Without a context of the system nothing is drawn, and nothing is kept either.
    device_.SendTo(player_ != nullptr ? player_.get() : &discard_sink);
  }
  ++open_dcs_;
  return &device_;
}

bool Window::ReleaseDC(DrawDevice* device) noexcept {
  if (device != &device_ || open_dcs_ == 0) return false;
  --open_dcs_;
  // Only the last release takes the context down: after two GetDC calls the first release leaves
  // the count at 1 and drawing goes on.
  if (native_ != nullptr && open_dcs_ == 0) {
    device_.SendTo(nullptr);
    // The player gives the context its stock objects back before the system gets it.
    player_.reset();
    if (native_dc_ != nullptr) {
      ::ReleaseDC(static_cast<HWND>(native_), static_cast<HDC>(native_dc_));
      // Cleared so that the destructor does not release the same context again.
      native_dc_ = nullptr;
    }
  }
  return true;
}

PixelRect Window::ScreenRect() const noexcept {
  RECT r{};
  if (native_ == nullptr) return screen_rect_;
  // A handle the system no longer accepts gives an empty rectangle, not the stored one.
  if (::GetWindowRect(static_cast<HWND>(native_), &r) == 0) return PixelRect{};
  return PixelRect{r.left, r.top, r.right, r.bottom};
}

PixelRect Window::ClientRect() const noexcept {
  if (native_ == nullptr) {
    return PixelRect{0, 0, screen_rect_.right - screen_rect_.left,
                     screen_rect_.bottom - screen_rect_.top};
  }
  RECT r{};
  if (::GetClientRect(static_cast<HWND>(native_), &r) == 0) return PixelRect{};
  return PixelRect{r.left, r.top, r.right, r.bottom};
}

void Window::Repaint() noexcept {
  // This only marks the whole client area, background included, as needing paint; the drawing
  // follows when the window handles its paint message.
  if (native_ != nullptr) ::InvalidateRect(static_cast<HWND>(native_), nullptr, TRUE);
}

// ---- GDI+ ----

void PlusGraphics::ReleaseNative() noexcept {
  // The table needs no ready test here, as ForWindow fills native_ only after GDI+ has started.
  Plus().DeleteGraphics(static_cast<GpGraphics*>(native_));
  native_ = nullptr;
}

PlusGraphics PlusGraphics::ForWindow(Window* window) noexcept {
  HWND handle = HandleOf(window);
  // A window without a handle draws on its own recording surface; no window gives an object with
  // no target at all.
  if (handle == nullptr) return PlusGraphics(window == nullptr ? nullptr : &window->Surface());
  PlusGraphics graphics(nullptr);
  const PlusApi& api = Plus();
  GpGraphics* made = nullptr;
  // If GDI+ is not ready or refuses the window, native_ stays null and the caller gets an object
  // without a target.
  if (api.ready && api.CreateFromHWND(handle, &made) == 0) graphics.native_ = made;
  return graphics;
}

PlusStatus PlusGraphics::NativeFill(Argb colour, std::int32_t x, std::int32_t y, std::int32_t width,
                                    std::int32_t height) noexcept {
  const PlusApi& api = Plus();
  GpBrush* brush = nullptr;
  GpStatus status = api.CreateSolidFill(colour, &brush);
  // No brush was made, so there is nothing to delete.
  if (status != 0) return StatusOf(status);
  status = api.FillRectangleI(static_cast<GpGraphics*>(native_), brush, x, y, width, height);
  // The brush lives for this one call and is deleted whether or not the fill worked; the status
  // returned is that of the fill.
  api.DeleteBrush(brush);
  return StatusOf(status);
}

PlusStatus PlusGraphics::NativeLines(const PlusPen& pen, const PixelPoint* points,
                                     std::int32_t count) noexcept {
  const PlusApi& api = Plus();
  GpPen* made = nullptr;
  GpStatus status = api.CreatePen1(pen.colour, pen.width, kUnitWorld, &made);
  if (status != 0) return StatusOf(status);
  // A new pen is solid already, so only other styles need the call. The enum value is passed as it
  // is and must match the GDI+ number.
  if (pen.dash != PlusDashStyle::kSolid) {
    status = api.SetPenDashStyle(made, static_cast<int>(pen.dash));
  }
  // From here each step runs only if the one before succeeded, so the first failure is the status
  // returned, and the pen is deleted on every path.
  if (status == 0) status = api.SetPenDashCap(made, static_cast<int>(pen.cap));
  if (status == 0) {
    std::vector<GpPoint> p;
    // The count must not be negative, as the cast would turn it into a huge size.
    p.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) p.push_back(GpPoint{points[i].x, points[i].y});
    status = api.DrawLinesI(static_cast<GpGraphics*>(native_), made, p.data(), count);
  }
  api.DeletePen(made);
  return StatusOf(status);
}

PlusStatus PlusGraphics::NativeImage(const Picture& picture, const PixelRect& destination,
                                     const PixelRect& source, Argb key) noexcept {
  const PlusApi& api = Plus();
  std::vector<WCHAR> wide;
  if (!WidePath(picture.path, wide)) return PlusStatus::kInvalidParameter;
  GpImage* image = nullptr;
  // The file is loaded anew for each drawing, and the image is disposed of before returning.
  GpStatus status = api.LoadImageFromFile(wide.data(), &image);
  if (status != 0) return StatusOf(status);
  GpImageAttributes* attributes = nullptr;
  status = api.CreateImageAttributes(&attributes);
  if (status == 0) {
    // The same colour is the lower and the upper key, so only pixels of exactly that colour become
    // transparent.
    status = api.SetImageAttributesColorKeys(attributes, kColorAdjustTypeDefault, TRUE, key, key);
  }
  if (status == 0) {
    // GDI+ wants widths and heights where PixelRect holds edges: a source from left 10 to right 42
    // is passed as x 10, width 32. The source is measured in pixels of the picture.
    status = api.DrawImageRectRect(
        static_cast<GpGraphics*>(native_), image, static_cast<float>(destination.left),
        static_cast<float>(destination.top),
        static_cast<float>(destination.right - destination.left),
        static_cast<float>(destination.bottom - destination.top), static_cast<float>(source.left),
        static_cast<float>(source.top), static_cast<float>(source.right - source.left),
        static_cast<float>(source.bottom - source.top), kUnitPixel, attributes, nullptr, nullptr);
  }
  // Still null when the attributes could not be made; the image exists by now in either case.
  if (attributes != nullptr) api.DisposeImageAttributes(attributes);
  api.DisposeImage(image);
  return StatusOf(status);
}

bool SystemPictureSize(const std::string& path, std::int32_t& width,
                       std::int32_t& height) noexcept {
  const PlusApi& api = Plus();
  std::vector<WCHAR> wide;
  // No graphics object vouches for GDI+ here, so ready must be tested before the table is used.
  if (!api.ready || !WidePath(path, wide)) return false;
  GpImage* image = nullptr;
  if (api.LoadImageFromFile(wide.data(), &image) != 0) return false;
  UINT w = 0;
  UINT h = 0;
  // A size of zero or one beyond the signed 32-bit range counts as a failure, which keeps the
  // casts below from overflowing.
  const bool sized = api.GetImageWidth(image, &w) == 0 && api.GetImageHeight(image, &h) == 0 &&
                     w > 0 && h > 0 && w <= INT32_MAX && h <= INT32_MAX;
  api.DisposeImage(image);
  // The caller's width and height are written only on success.
  if (!sized) return false;
  width = static_cast<std::int32_t>(w);
  height = static_cast<std::int32_t>(h);
  return true;
}

// ---- Environment ----

ColorRef SystemButtonFaceColour() noexcept {
  const DWORD c = ::GetSysColor(COLOR_BTNFACE);
  return Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
}

std::int32_t ScreenWidth() noexcept { return ::GetSystemMetrics(SM_CXSCREEN); }
std::int32_t ScreenHeight() noexcept { return ::GetSystemMetrics(SM_CYSCREEN); }

PixelPoint CursorPosition() noexcept {
  POINT p{};
  // When the system refuses the position, the answer is a default point, which cannot be told from
  // a real position there.
  if (::GetCursorPos(&p) == 0) return PixelPoint{};
  return PixelPoint{p.x, p.y};
}

void SetCursorPositionForTest(PixelPoint position) noexcept {
  ::SetCursorPos(position.x, position.y);
}

Window* SetFocus(Window* window) noexcept {
  HWND handle = HandleOf(window);
  // A window without a handle, or null, leaves the system's focus where it is; only the record
  // below changes.
  if (handle != nullptr) ::SetFocus(handle);
  // The value returned is the window last recorded here, not whatever window the system had
  // focused before.
  return focused_window.exchange(window);
}

Window* FocusedWindow() noexcept { return focused_window.load(); }

int ShowCursor(bool show) noexcept { return ::ShowCursor(show ? TRUE : FALSE); }

// The key as the keyboard holds it now. GetKeyState follows only the key messages the calling
// thread has read, and a thread that waits for a key reads none (while the viewer it started
// has the focus and gets the keys), so a wait on it could never end; the physical state
// (GetAsyncKeyState) is down while the key is, whichever window has the focus.
std::int16_t KeyState(int key) noexcept {
  const KeyStateSource source = key_state_source.load();
  // An installed source replaces the keyboard completely, even for keys it reports as up.
  if (source != nullptr) return source(key);
  // Only the top bit, down now, is kept; the low bits are dropped. -32768 is that same bit in 16
  // signed bits, so a key held down tests as negative and any other gives 0.
  return (::GetAsyncKeyState(key) & 0x8000) != 0 ? static_cast<std::int16_t>(-32768)
                                                 : std::int16_t{0};
}

KeyStateSource SetKeyStateSource(KeyStateSource source) noexcept {
  return key_state_source.exchange(source);
}

bool OpenWithShell(const std::string& path, ShellProcess& process) noexcept {
  process = ShellProcess{};
  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  // Without this flag the system returns no process handle, and EndShellProcess would have nothing
  // to end.
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.hwnd = nullptr;
  info.lpVerb = "Open";
  info.lpFile = path.c_str();
  info.nShow = SW_SHOW;
  if (::ShellExecuteExA(&info) == 0) return false;
  // May be null even on success, for instance when a program already running takes the file. The
  // handle is owned by the caller's ShellProcess until EndShellProcess closes it.
  process.handle = info.hProcess;
  return true;
}

bool EndShellProcess(ShellProcess& process) noexcept {
  HANDLE handle = static_cast<HANDLE>(process.handle);
  // Cleared before anything can fail, so a second call finds null and returns false instead of
  // closing the handle twice.
  process = ShellProcess{};
  if (handle == nullptr) return false;
  // The process is ended at once with exit code 0 and gets no chance to save. The handle is closed
  // even if this fails, so the call cannot be retried.
  const bool ended = ::TerminateProcess(handle, 0) != 0;
  ::CloseHandle(handle);
  return ended;
}

}  // namespace platform
