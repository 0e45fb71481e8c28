// Windows, GDI+ graphics objects of windows and the environment of a process without a screen,
// keyboard or shell: everything is recorded or answered as the header describes.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/draw_device.h"

namespace platform {
namespace {

// Both coordinates share one 64-bit value, x in the upper half and y in the lower, so a reader on
// another thread sees one whole position, never a new x with an old y.
std::atomic<std::int64_t> cursor_position{0};
std::atomic<Window*> focused_window{nullptr};
std::atomic<KeyStateSource> key_state_source{nullptr};
thread_local int cursor_display_count = 0;

}  // namespace

// ---- Windows ----

Window::Window(const PixelRect& screen_rect) noexcept
    : screen_rect_(screen_rect), device_(ScreenWidth(), ScreenHeight()) {}

Window::Window(void*) noexcept : Window(PixelRect{}) {}

Window::~Window() {
  // The exchange needs a local it may overwrite, as a failed compare stores the current value
  // there. The focus is cleared only while it still names this window; a later holder keeps it.
  Window* self = this;
  focused_window.compare_exchange_strong(self, nullptr);
}

DrawDevice* Window::GetDC() noexcept {
  // Every caller shares the one device, so a nested call also resets the state the outer caller
  // had set.
  device_.ResetState();
  ++open_dcs_;
  return &device_;
}

bool Window::ReleaseDC(DrawDevice* device) noexcept {
  // A foreign device or a release without an open GetDC changes nothing, so the count cannot drop
  // below zero.
  if (device != &device_ || open_dcs_ == 0) return false;
  --open_dcs_;
  return true;
}

PixelRect Window::ScreenRect() const noexcept { return screen_rect_; }

PixelRect Window::ClientRect() const noexcept {
  return PixelRect{0, 0, screen_rect_.right - screen_rect_.left,
                   screen_rect_.bottom - screen_rect_.top};
}

void Window::Repaint() noexcept {}

// ---- GDI+ ----

PlusGraphics PlusGraphics::ForWindow(Window* window) noexcept {
  return PlusGraphics(window == nullptr ? nullptr : &window->Surface());
}

// There is no graphics object of a system here: native_ stays null and these are never reached.
void PlusGraphics::ReleaseNative() noexcept {}

PlusStatus PlusGraphics::NativeFill(Argb, std::int32_t, std::int32_t, std::int32_t,
                                    std::int32_t) noexcept {
  return PlusStatus::kInvalidParameter;
}

PlusStatus PlusGraphics::NativeLines(const PlusPen&, const PixelPoint*, std::int32_t) noexcept {
  return PlusStatus::kInvalidParameter;
}

PlusStatus PlusGraphics::NativeImage(const Picture&, const PixelRect&, const PixelRect&,
                                     Argb) noexcept {
  return PlusStatus::kInvalidParameter;
}

bool SystemPictureSize(const std::string&, std::int32_t&, std::int32_t&) noexcept { return false; }

// ---- Environment ----

ColorRef SystemButtonFaceColour() noexcept { return Rgb(240, 240, 240); }
std::int32_t ScreenWidth() noexcept { return 1920; }
std::int32_t ScreenHeight() noexcept { return 1080; }

PixelPoint CursorPosition() noexcept {
  const std::int64_t packed = cursor_position.load(std::memory_order_relaxed);
  // The signed shift brings back a negative x: 0xFFFFFFFF00000005 gives x = -1 and y = 5.
  return PixelPoint{static_cast<std::int32_t>(packed >> 32),
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(packed & 0xFFFFFFFF))};
}

void SetCursorPositionForTest(PixelPoint position) noexcept {
  // Each half passes through uint32_t first. Without that, a y of -2 would be sign-extended and
  // overwrite x; so x = 3, y = -2 packs as 0x00000003FFFFFFFE.
  const std::int64_t packed = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(position.x)) << 32) |
      static_cast<std::uint32_t>(position.y));
  cursor_position.store(packed, std::memory_order_relaxed);
}

Window* SetFocus(Window* window) noexcept { return focused_window.exchange(window); }
Window* FocusedWindow() noexcept { return focused_window.load(); }

int ShowCursor(bool show) noexcept {
  // The count belongs to the calling thread and starts at 0, so a first hide returns -1 and the
  // matching show returns 0.
  cursor_display_count += show ? 1 : -1;
  return cursor_display_count;
}

std::int16_t KeyState(int key) noexcept {
  // Loaded once, so the pointer tested is the pointer called even if another thread swaps the
  // source in between.
  const KeyStateSource source = key_state_source.load();
  return source != nullptr ? source(key) : std::int16_t{0};
}

KeyStateSource SetKeyStateSource(KeyStateSource source) noexcept {
  return key_state_source.exchange(source);
}

bool OpenWithShell(const std::string&, ShellProcess& process) noexcept {
  process = ShellProcess{};
  return false;
}

bool EndShellProcess(ShellProcess& process) noexcept {
  process = ShellProcess{};
  return false;
}

}  // namespace platform
