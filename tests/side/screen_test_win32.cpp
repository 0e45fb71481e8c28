// The drawings, pictures, focus and previews on the system's own windows, read back from the
// screen. They need a display (under wine: a virtual one, xvfb-run); without one they skip.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the tool-help header needs its types.
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "driver/nest_run.h"
#include "fixtures/drawing_set_builder.h"
#include "platform/draw_device.h"
#include "platform/file.h"
#include "platform/path.h"
#include "raster/new_nest.h"
#include "side/contour_drawing.h"
#include "side/drawing_primitives.h"
#include "side/preview_files.h"

namespace {

using platform::ColorRef;
using platform::PixelPoint;
using platform::PixelRect;

constexpr char kNoDisplay[] =
    "no display to draw on: the screen tests need one (under wine: xvfb-run -a wine ...)";

LRESULT CALLBACK PlainWindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  return ::DefWindowProcA(window, message, w, l);
}

void PumpMessages() {
  MSG message;
  while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
    ::TranslateMessage(&message);
    ::DispatchMessageA(&message);
  }
}

// A visible popup window of the test at a screen position, its client area white.
class TestWindow {
 public:
  TestWindow(int x, int y, int width, int height) {
    static const ATOM kClass = [] {
      WNDCLASSA c{};
      c.lpfnWndProc = &PlainWindowProc;
      c.hInstance = ::GetModuleHandleA(nullptr);
      c.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
      c.lpszClassName = "NestScreenTest";
      return ::RegisterClassA(&c);
    }();
    if (kClass == 0) return;
    handle_ =
        ::CreateWindowExA(WS_EX_TOPMOST, "NestScreenTest", "", WS_POPUP | WS_VISIBLE, x, y, width,
                          height, nullptr, nullptr, ::GetModuleHandleA(nullptr), nullptr);
    if (handle_ == nullptr) return;
    ::ShowWindow(handle_, SW_SHOW);
    ::UpdateWindow(handle_);
    PumpMessages();
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  ~TestWindow() {
    if (handle_ != nullptr) ::DestroyWindow(handle_);
    PumpMessages();
  }
  [[nodiscard]] HWND Handle() const { return handle_; }

  // The colour of a client pixel as the screen shows it.
  [[nodiscard]] ColorRef Pixel(int x, int y) const {
    HDC dc = ::GetDC(handle_);
    const COLORREF c = ::GetPixel(dc, x, y);
    ::ReleaseDC(handle_, dc);
    return platform::Rgb(GetRValue(c), GetGValue(c), GetBValue(c));
  }

  // The colours of the client pixels of a rectangle as the screen shows them, row by row.
  [[nodiscard]] std::vector<ColorRef> Capture(const PixelRect& r) const {
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    std::vector<ColorRef> pixels;
    HDC dc = ::GetDC(handle_);
    HDC memory = ::CreateCompatibleDC(dc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (memory != nullptr && bitmap != nullptr && bits != nullptr) {
      HGDIOBJ previous = ::SelectObject(memory, bitmap);
      if (::BitBlt(memory, 0, 0, width, height, dc, r.left, r.top, SRCCOPY) != 0) {
        ::GdiFlush();
        const auto* bgra = static_cast<const std::uint8_t*>(bits);
        for (int i = 0; i < width * height; ++i) {
          pixels.push_back(platform::Rgb(bgra[4 * i + 2], bgra[4 * i + 1], bgra[4 * i]));
        }
      }
      ::SelectObject(memory, previous);
    }
    if (bitmap != nullptr) ::DeleteObject(bitmap);
    if (memory != nullptr) ::DeleteDC(memory);
    ::ReleaseDC(handle_, dc);
    return pixels;
  }

  // Whether what is drawn on the window can be read back: a display is there.
  [[nodiscard]] bool ShowsWhatIsDrawn() const {
    if (handle_ == nullptr) return false;
    HDC dc = ::GetDC(handle_);
    if (dc == nullptr) return false;
    ::SetPixelV(dc, 1, 1, RGB(12, 34, 56));
    ::GdiFlush();
    const COLORREF c = ::GetPixel(dc, 1, 1);
    ::SetPixelV(dc, 1, 1, RGB(255, 255, 255));
    ::ReleaseDC(handle_, dc);
    return c == RGB(12, 34, 56);
  }

 private:
  HWND handle_ = nullptr;
};

#define SKIP_WITHOUT_DISPLAY(window) \
  if (!(window).ShowsWhatIsDrawn()) GTEST_SKIP() << kNoDisplay

// Whether a display is there, asked with a window that is gone again at once.
bool DisplayPresent() {
  const TestWindow probe(0, 0, 8, 8);
  return probe.ShowsWhatIsDrawn();
}

// Lines through GetDC and the palette pens, fills through GDI and GDI+, a contour of the window
// drawing and segments through GDI+ land on the screen in their colours.
TEST(ScreenWindow, LinesFillsAndContoursReadBackInTheirColours) {
  TestWindow test(40, 40, 320, 240);
  SKIP_WITHOUT_DISPLAY(test);
  platform::Window window(static_cast<void*>(test.Handle()));
  EXPECT_EQ(window.ClientRect(), (PixelRect{0, 0, 320, 240}));
  EXPECT_EQ(window.ScreenRect(), (PixelRect{40, 40, 360, 280}));

  // A red window line from (10, 10) to (100, 10): the last pixel is not drawn.
  EXPECT_TRUE(DrawWindowLine(window, 10, 10, 100, 10, 0, 4));
  EXPECT_EQ(window.OpenDcCount(), 0);
  EXPECT_EQ(test.Pixel(10, 10), PaletteColor(4));
  EXPECT_EQ(test.Pixel(99, 10), PaletteColor(4));
  EXPECT_EQ(test.Pixel(100, 10), platform::Rgb(255, 255, 255));
  EXPECT_EQ(test.Pixel(50, 11), platform::Rgb(255, 255, 255));

  // A blue GDI fill and a dark green GDI+ fill; right and bottom lie outside.
  platform::DrawDevice* dc = window.GetDC();
  FillPaletteRect(*dc, 20, 30, 60, 70, 1);
  window.ReleaseDC(dc);
  FillWindowRectPlus(&window, PixelRect{120, 30, 160, 70}, PaletteColor(2), 255);
  EXPECT_EQ(test.Pixel(20, 30), PaletteColor(1));
  EXPECT_EQ(test.Pixel(59, 69), PaletteColor(1));
  EXPECT_EQ(test.Pixel(60, 50), platform::Rgb(255, 255, 255));
  EXPECT_EQ(test.Pixel(140, 50), PaletteColor(2));
  EXPECT_EQ(test.Pixel(160, 50), platform::Rgb(255, 255, 255));

  // A triangle of the window drawing in the palette's teal (pen kind 3 is white, so 3 is not
  // used here: kind 6 is dark red), at scale 1 with drawing y up from the bottom.
  DrawingView view;
  view.area = PixelRect{0, 0, 320, 240};
  ElementList list;
  list.AddElement(200, 100, ElementDelta{80, 0, 0, 0, 0}, 0, 0);
  list.AddElement(280, 100, ElementDelta{0, 60, 0, 0, 0}, 0, 0);
  list.AddElement(280, 160, ElementDelta{-80, -60, 0, 0, 0}, 0, 0);
  list.AddSeparator();
  DrawElementsToWindow(list, window, list.Elements.begin(), std::prev(list.Elements.end()), 6, view,
                       0, 3);
  EXPECT_EQ(window.OpenDcCount(), 0);
  EXPECT_EQ(test.Pixel(240, 140), PaletteColor(6));  // the bottom edge at drawing y 100
  EXPECT_EQ(test.Pixel(280, 110), PaletteColor(6));  // the right edge at drawing y 130
  EXPECT_EQ(test.Pixel(240, 120), platform::Rgb(255, 255, 255));

  // Drawn inverted twice, the contour is gone again.
  DrawElementsToWindow(list, window, list.Elements.begin(), std::prev(list.Elements.end()), 4, view,
                       0, 3);
  EXPECT_NE(test.Pixel(240, 140), PaletteColor(6));
  DrawElementsToWindow(list, window, list.Elements.begin(), std::prev(list.Elements.end()), 4, view,
                       0, 3);
  EXPECT_EQ(test.Pixel(240, 140), PaletteColor(6));

  // Segments through GDI+ in magenta, 3 units wide.
  SegmentContour contour;
  contour.Segments.emplace_back(20, 20, ElementDelta{100, 0, 0, 0, 0}, 0, 0);
  platform::PlusGraphics graphics = platform::PlusGraphics::ForWindow(&window);
  ASSERT_TRUE(graphics.HasDevice());
  DrawSegmentsPlus(contour.Segments, graphics, 0, 0, platform::Rgb(255, 0, 255), view, false, 3, 3,
                   0);
  EXPECT_EQ(graphics.LastStatus(), platform::PlusStatus::kOk);
  EXPECT_EQ(test.Pixel(70, 220), platform::Rgb(255, 0, 255));
  EXPECT_EQ(test.Pixel(70, 230), platform::Rgb(255, 255, 255));
  SelectPalettePen(nullptr, 0, 0);
}

// How many pixels of a run have the colour.
std::size_t CountOf(const std::vector<ColorRef>& pixels, ColorRef colour) {
  return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), colour));
}

// A GDI+ fill on the window blends its colour with what is there by its alpha, and a dashed or
// dotted GDI+ pen leaves gaps of the background along its line where a solid pen leaves none.
TEST(ScreenPlus, FillsBlendByAlphaAndDashedPensLeaveGaps) {
  TestWindow test(40, 320, 320, 160);
  SKIP_WITHOUT_DISPLAY(test);
  platform::Window window(static_cast<void*>(test.Handle()));
  const ColorRef white = platform::Rgb(255, 255, 255);
  const ColorRef blue = platform::Rgb(0, 0, 255);

  // Blue at alpha 255, 128 and 0 over white.
  FillWindowRectPlus(&window, PixelRect{10, 10, 40, 40}, blue, 255);
  FillWindowRectPlus(&window, PixelRect{50, 10, 80, 40}, blue, 128);
  FillWindowRectPlus(&window, PixelRect{90, 10, 120, 40}, blue, 0);
  EXPECT_EQ(test.Pixel(25, 25), blue);
  const ColorRef half = test.Pixel(65, 25);
  EXPECT_EQ(platform::BlueOf(half), 255);
  EXPECT_GE(platform::RedOf(half), 120) << "half of the white stays";
  EXPECT_LE(platform::RedOf(half), 135);
  EXPECT_EQ(platform::GreenOf(half), platform::RedOf(half));
  EXPECT_EQ(test.Pixel(105, 25), white);

  // Lines of 200 pixels, 1 unit wide, at drawing y 100, 70 and 40 (pixel rows 60, 90 and 120):
  // solid, dashed and dotted.
  DrawingView view;
  view.area = PixelRect{0, 0, 320, 160};
  platform::PlusGraphics graphics = platform::PlusGraphics::ForWindow(&window);
  ASSERT_TRUE(graphics.HasDevice());
  const ColorRef green = platform::Rgb(0, 128, 0);
  struct Line {
    double y;
    int dash;
    std::int32_t row;
  };
  const Line lines[] = {{100, 0, 60}, {70, 1, 90}, {40, 2, 120}};
  std::size_t drawn[3] = {};
  for (std::size_t i = 0; i < 3; ++i) {
    SegmentContour contour;
    contour.Segments.emplace_back(60, lines[i].y, ElementDelta{200, 0, 0, 0, 0}, 0, 0);
    DrawSegmentsPlus(contour.Segments, graphics, 0, 0, green, view, false, 3, 1, lines[i].dash);
    EXPECT_EQ(graphics.LastStatus(), platform::PlusStatus::kOk);
    // The inner 180 pixels of the line, away from its caps.
    const std::vector<ColorRef> row =
        test.Capture(PixelRect{70, lines[i].row, 250, lines[i].row + 1});
    ASSERT_EQ(row.size(), 180u);
    drawn[i] = CountOf(row, green);
    EXPECT_EQ(drawn[i] + CountOf(row, white), row.size()) << "dash " << lines[i].dash;
  }
  EXPECT_EQ(drawn[0], 180u) << "a solid pen leaves no gap";
  EXPECT_GE(drawn[1], 90u) << "dashes are longer than their gaps";
  EXPECT_LE(drawn[1], 160u);
  EXPECT_GE(drawn[2], 40u);
  EXPECT_LT(drawn[2], drawn[1]) << "dots are shorter than dashes";
}

// The cursor as the system shows it: hidden or not.
bool CursorShowing() {
  CURSORINFO info{};
  info.cbSize = sizeof info;
  return ::GetCursorInfo(&info) != 0 && (info.flags & CURSOR_SHOWING) != 0;
}

// Takes the records of a device as the window's player would, and notes for each PolyPolyline
// whether the cursor showed while it was drawn.
class CursorWatchingPlayer final : public platform::RecordSink {
 public:
  explicit CursorWatchingPlayer(HDC dc) : player_(platform::MakeDcPlayer(dc)) {}
  void Take(const platform::DrawRecord& record) override {
    if (record.kind == platform::RecordKind::kPolyPolyline) showing.push_back(CursorShowing());
    player_->Take(record);
  }
  std::vector<bool> showing;

 private:
  std::unique_ptr<platform::RecordSink> player_;
};

// The polylines of a point buffer reach the window in one PolyPolyline, each on its own (nothing
// joins the end of one to the start of the next), and the cursor is hidden while they are drawn
// and shows again afterwards.
TEST(ScreenPolylines, BufferReachesTheWindowWithTheCursorHidden) {
  TestWindow test(400, 320, 200, 160);
  SKIP_WITHOUT_DISPLAY(test);
  ::SetForegroundWindow(test.Handle());
  PumpMessages();
  ASSERT_TRUE(CursorShowing()) << "the cursor shows before any drawing";
  const ColorRef white = platform::Rgb(255, 255, 255);
  const auto fill = [](PolyBuffer& buffer, std::int32_t x) {
    buffer.AddPoint(x, 20);
    buffer.AddPoint(x + 100, 20);
    buffer.EndPolyline();
    buffer.AddPoint(x, 40);
    buffer.AddPoint(x, 140);
    buffer.EndPolyline();
  };

  // Through the window's own device context.
  platform::Window window(static_cast<void*>(test.Handle()));
  platform::DrawDevice* dc = window.GetDC();
  const platform::GdiObject before = SelectPalettePen(dc, 0, 4);
  PolyBuffer buffer;
  buffer.InitForDC(*dc);
  fill(buffer, 20);
  ASSERT_EQ(buffer.PolylineCount(PolyBuffer::kSetB), 2);
  buffer.Draw(*dc);
  dc->SelectObject(before);
  window.ReleaseDC(dc);
  EXPECT_EQ(test.Pixel(70, 20), PaletteColor(4));
  EXPECT_EQ(test.Pixel(20, 90), PaletteColor(4));
  EXPECT_EQ(test.Pixel(70, 30), white) << "the end of one polyline is not joined to the next";
  EXPECT_TRUE(CursorShowing()) << "shown again after the drawing";

  // The same through a player that looks at the cursor while the polylines are drawn.
  HDC native = ::GetDC(test.Handle());
  ASSERT_NE(native, nullptr);
  {
    CursorWatchingPlayer watcher(native);
    platform::DrawDevice device(200, 160);
    device.SendTo(&watcher);
    const platform::GdiObject previous = SelectPalettePen(&device, 0, 1);
    PolyBuffer watched;
    watched.InitForDC(device);
    fill(watched, 60);
    watched.Draw(device);
    device.SelectObject(previous);
    device.SendTo(nullptr);
    EXPECT_EQ(watcher.showing, std::vector<bool>{false}) << "hidden while drawn";
  }
  ::ReleaseDC(test.Handle(), native);
  EXPECT_EQ(test.Pixel(110, 20), PaletteColor(1));
  EXPECT_TRUE(CursorShowing()) << "shown again afterwards";
  SelectPalettePen(nullptr, 0, 0);
}

// A 16 x 2 bitmap of 24 bits: the left half in the key colour, the right half blue.
std::string KeyedBitmap() {
  const std::uint8_t key[3] = {255, 0, 255};  // blue, green, red: magenta
  const std::uint8_t blue[3] = {255, 0, 0};
  std::string rows;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 16; ++x) rows.append(reinterpret_cast<const char*>(x < 8 ? key : blue), 3);
  }
  BITMAPFILEHEADER file{};
  BITMAPINFOHEADER info{};
  info.biSize = sizeof info;
  info.biWidth = 16;
  info.biHeight = 2;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof info;
  file.bfSize = static_cast<DWORD>(file.bfOffBits + rows.size());
  std::string out(reinterpret_cast<const char*>(&file), sizeof file);
  out.append(reinterpret_cast<const char*>(&info), sizeof info);
  return out + rows;
}

// The picture is stretched over the area on the button-face background; its key-coloured
// pixels leave the background showing.
TEST(ScreenPicture, KeyColourLeavesTheBackgroundShowing) {
  TestWindow test(60, 60, 200, 120);
  SKIP_WITHOUT_DISPLAY(test);
  fixtures::TempDir dir;
  const std::string bitmap = KeyedBitmap();
  platform::File file;
  ASSERT_TRUE(file.CreateEmpty(dir.Path("keyed.bmp")));
  ASSERT_EQ(file.Write(bitmap.data(), bitmap.size()), static_cast<std::int64_t>(bitmap.size()));
  file.Close();

  platform::Window window(static_cast<void*>(test.Handle()));
  const platform::Argb key = platform::ArgbOf(platform::Rgb(255, 0, 255), 255);
  DrawImageFile(&window, PixelRect{10, 10, 90, 90}, dir.dir() + "\\", "keyed.bmp", key);
  const ColorRef face = platform::SystemButtonFaceColour();
  EXPECT_EQ(test.Pixel(25, 50), face);                          // the key's half
  EXPECT_EQ(test.Pixel(70, 50), platform::Rgb(0, 0, 255));      // the blue half
  EXPECT_EQ(test.Pixel(95, 50), platform::Rgb(255, 255, 255));  // outside the area

  // A picture of another format is read by the system's loader: a blue 3 x 2 PNG at its own
  // size in the middle of the area, the background around it.
  const std::uint8_t png[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44,
      0x52, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0x12,
      0x16, 0xF1, 0x4D, 0x00, 0x00, 0x00, 0x0F, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0x60,
      0x60, 0xF8, 0x0F, 0x43, 0x30, 0x16, 0x00, 0x35, 0xDE, 0x05, 0xFB, 0xE2, 0x96, 0x60, 0x9E,
      0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  ASSERT_TRUE(file.CreateEmpty(dir.Path("blue.png")));
  ASSERT_EQ(file.Write(png, sizeof png), static_cast<std::int64_t>(sizeof png));
  file.Close();
  platform::Picture picture;
  ASSERT_EQ(platform::LoadPictureFile(platform::NativePath(dir.Path("blue.png")), picture),
            platform::PlusStatus::kOk);
  EXPECT_EQ(picture.width, 3);
  EXPECT_EQ(picture.height, 2);
  DrawImageFileCentred(&window, PixelRect{100, 10, 180, 90}, dir.dir() + "\\", "blue.png", key);
  EXPECT_EQ(test.Pixel(139, 50), platform::Rgb(0, 0, 255));  // (138, 49) to (141, 51)
  EXPECT_EQ(test.Pixel(135, 50), face);

  // A picture that is not there leaves the background only.
  DrawImageFileCentred(&window, PixelRect{185, 10, 195, 20}, dir.dir() + "\\", "none.bmp", key);
  EXPECT_EQ(test.Pixel(190, 15), face);
}

// The focus moves to the target only while the cursor lies on the window.
TEST(ScreenFocus, MovesOnlyWhenTheCursorIsInside) {
  TestWindow test(100, 100, 200, 150);
  SKIP_WITHOUT_DISPLAY(test);
  TestWindow other(400, 100, 50, 50);
  platform::Window window(static_cast<void*>(test.Handle()));
  platform::Window target(static_cast<void*>(other.Handle()));

  ::SetFocus(test.Handle());
  platform::SetCursorPositionForTest(PixelPoint{20, 20});
  EXPECT_EQ(platform::CursorPosition(), (PixelPoint{20, 20}));
  EXPECT_FALSE(FocusIfCursorInWindow(&window, &target));
  EXPECT_EQ(::GetFocus(), test.Handle());

  platform::SetCursorPositionForTest(PixelPoint{150, 170});
  EXPECT_TRUE(FocusIfCursorInWindow(&window, &target));
  EXPECT_EQ(::GetFocus(), other.Handle());
  EXPECT_EQ(platform::FocusedWindow(), &target);
  platform::SetFocus(nullptr);
}

// A key pressed and released on the keyboard is seen down and then up, though no message of it
// is read and no window of ours has the focus.
TEST(ScreenKeys, SpaceDownAndUpOnTheKeyboardIsSeen) {
  if (!DisplayPresent()) GTEST_SKIP() << kNoDisplay;
  const auto press = [](bool down) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_SPACE;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    return ::SendInput(1, &input, sizeof input) == 1;
  };
  ASSERT_EQ(platform::KeyState(0x20) < 0, false);
  ASSERT_TRUE(press(true));
  bool seen_down = false;
  for (int i = 0; i < 200 && !seen_down; ++i) {
    seen_down = platform::KeyState(0x20) < 0;
    if (!seen_down) ::Sleep(10);
  }
  ASSERT_TRUE(press(false));
  bool seen_up = false;
  for (int i = 0; i < 200 && !seen_up; ++i) {
    seen_up = platform::KeyState(0x20) >= 0;
    if (!seen_up) ::Sleep(10);
  }
  EXPECT_TRUE(seen_down);
  EXPECT_TRUE(seen_up);
}

// ---- Previews through the shell ----

// SPACE is up for the first looks, down for two, then up again.
int key_looks = 0;
std::int16_t SpacePressedOnce(int key) {
  if (key != 0x20) return 0;
  ++key_looks;
  return key_looks > 3 && key_looks <= 5 ? static_cast<std::int16_t>(-32768) : std::int16_t{0};
}

// The ids of the running processes with the program name.
std::vector<DWORD> ProcessesNamed(const char* name) {
  std::vector<DWORD> ids;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32First(snapshot, &entry); more != 0;
       more = ::Process32Next(snapshot, &entry)) {
    if (_stricmp(entry.szExeFile, name) == 0) ids.push_back(entry.th32ProcessID);
  }
  ::CloseHandle(snapshot);
  return ids;
}

// Gives a file type an "Open" verb that starts a viewer staying until it is ended, when the type
// has no viewer yet (a type that has one keeps it); what was added is removed at the end.
class ViewerForType {
 public:
  explicit ViewerForType(const std::string& extension) {
    HKEY existing = nullptr;
    if (::RegOpenKeyExA(HKEY_CLASSES_ROOT, extension.c_str(), 0, KEY_READ, &existing) ==
        ERROR_SUCCESS) {
      ::RegCloseKey(existing);
      return;
    }
    char system[MAX_PATH] = {};
    ::GetSystemDirectoryA(system, MAX_PATH);
    const std::string command = std::string("\"") + system + "\\notepad.exe\" \"%1\"";
    // The user's classes, and the machine's where they are writable (wine reads only those).
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      const std::string classes = "Software\\Classes\\";
      if (Set(root, classes + extension, kClass) &&
          Set(root, classes + kClass + "\\shell\\open\\command", command)) {
        added_.push_back(Added{root, classes + extension});
        added_.push_back(Added{root, classes + kClass});
      }
    }
  }
  ViewerForType(const ViewerForType&) = delete;
  ViewerForType& operator=(const ViewerForType&) = delete;
  ~ViewerForType() {
    for (const Added& a : added_) ::RegDeleteTreeA(a.root, a.key.c_str());
  }

 private:
  static constexpr char kClass[] = "NestPreview.TestViewer";
  struct Added {
    HKEY root;
    std::string key;
  };
  static bool Set(HKEY root, const std::string& key, const std::string& value) {
    HKEY k = nullptr;
    if (::RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) !=
        ERROR_SUCCESS) {
      return false;
    }
    const bool set =
        ::RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
    ::RegCloseKey(k);
    return set;
  }
  std::vector<Added> added_;
};

// Waits up to 10 s for the count of processes with the name to come down to at most n.
bool CountComesDownTo(const char* name, std::size_t n) {
  for (int i = 0; i < 1000; ++i) {
    if (ProcessesNamed(name).size() <= n) return true;
    ::Sleep(10);
  }
  return false;
}

// The shell opens a file with its registered viewer and hands over the viewer's process, which
// EndShellProcess ends.
TEST(ScreenShell, OpensTheViewerAndEndsItsProcess) {
  if (!DisplayPresent()) GTEST_SKIP() << kNoDisplay;
  const ViewerForType type(".nestpreview");
  fixtures::TempDir dir;
  const std::string path = platform::NativePath(dir.Path("picture.nestpreview"));
  platform::File file;
  ASSERT_TRUE(file.CreateEmpty(path));
  file.Close();

  platform::ShellProcess viewer;
  ASSERT_TRUE(platform::OpenWithShell(path, viewer));
  ASSERT_NE(viewer.handle, nullptr);
  HANDLE watched = nullptr;
  ASSERT_NE(::DuplicateHandle(::GetCurrentProcess(), static_cast<HANDLE>(viewer.handle),
                              ::GetCurrentProcess(), &watched,
                              SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, 0),
            0);
  EXPECT_EQ(::WaitForSingleObject(watched, 200), static_cast<DWORD>(WAIT_TIMEOUT));  // it runs
  EXPECT_TRUE(platform::EndShellProcess(viewer));
  EXPECT_EQ(viewer.handle, nullptr);
  EXPECT_EQ(::WaitForSingleObject(watched, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD code = 1;
  EXPECT_NE(::GetExitCodeProcess(watched, &code), 0);
  EXPECT_EQ(code, 0u);
  ::CloseHandle(watched);
  EXPECT_FALSE(platform::EndShellProcess(viewer));
}

// The raster preview writes "TEST.EMF", gives it to the shell and, when the shell takes it, waits
// for SPACE down and up; a viewer the shell started is ended again.
TEST(ScreenShell, RasterPreviewOpensWaitsForTheKeyAndReturns) {
  if (!DisplayPresent()) GTEST_SKIP() << kNoDisplay;
  fixtures::TempDir dir;
  NewNest part;
  part.BX = 4;
  part.BY = 4;
  VykresSet none_a;
  VykresSet none_b;
  NestRun run;
  const ViewerForType type(".emf");
  const std::size_t notepads = ProcessesNamed("notepad.exe").size();

  key_looks = 0;
  const platform::KeyStateSource before = platform::SetKeyStateSource(&SpacePressedOnce);
  PreviewViewer* const previous = SetPreviewViewer(nullptr);
  const bool written =
      WriteRasterPreview(run.Raster, part, 10, 10, none_a, none_b, -1, -1, 0, 0, dir.dir());
  SetPreviewViewer(previous);
  platform::SetKeyStateSource(before);

  ASSERT_TRUE(written);
  platform::File picture;
  EXPECT_TRUE(picture.OpenRead(dir.Path(kRasterPreviewFile)));
  // The shell took the picture and the keys were looked at until SPACE was down and up: three
  // looks before, two while down, one after.
  EXPECT_EQ(key_looks, 6);
  EXPECT_TRUE(CountComesDownTo("notepad.exe", notepads));
}

}  // namespace
