// Enhanced metafiles of a device's records, played into a metafile device context of GDI; the same
// player draws the records of a real window's device on its device context.
#include "platform/draw_device.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace platform {
namespace {

COLORREF GdiColour(ColorRef c) noexcept { return RGB(RedOf(c), GreenOf(c), BlueOf(c)); }

RECT GdiRect(const PixelRect& r) noexcept { return RECT{r.left, r.top, r.right, r.bottom}; }

std::vector<POINT> GdiPoints(const std::vector<PixelPoint>& points) {
  std::vector<POINT> out;
  out.reserve(points.size());
  for (const PixelPoint& p : points) out.push_back(POINT{p.x, p.y});
  return out;
}

int CountOf(std::size_t n) noexcept {
  return static_cast<int>(std::min<std::size_t>(n, INT32_MAX));
}

// One picture being played: the device context (a metafile's or a window's) and the objects of
// ours selected in it (null while the stock object is).
class Player {
 public:
  explicit Player(HDC dc) noexcept : dc_(dc) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  // Gives the device its stock objects back and deletes the objects made.
  ~Player() {
    Deselect(pen_, BLACK_PEN);
    Deselect(brush_, WHITE_BRUSH);
    Deselect(font_, SYSTEM_FONT);
  }

  [[nodiscard]] bool Play(const DrawRecord& r);

 private:
  void Deselect(HGDIOBJ& slot, int stock) noexcept {
    if (slot == nullptr) return;
    ::SelectObject(dc_, ::GetStockObject(stock));
    ::DeleteObject(slot);
    slot = nullptr;
  }

  // Selects a stock object in place of the one in slot, which is deleted.
  [[nodiscard]] bool SelectStock(HGDIOBJ& slot, int stock) noexcept {
    if (::SelectObject(dc_, ::GetStockObject(stock)) == nullptr) return false;
    if (slot != nullptr) ::DeleteObject(slot);
    slot = nullptr;
    return true;
  }

  // Selects a newly made object in place of the one in slot, which is deleted.
  [[nodiscard]] bool Replace(HGDIOBJ& slot, HGDIOBJ made) noexcept {
    if (made == nullptr) return false;
    if (::SelectObject(dc_, made) == nullptr) {
      ::DeleteObject(made);
      return false;
    }
    if (slot != nullptr) ::DeleteObject(slot);
    slot = made;
    return true;
  }

  [[nodiscard]] bool Fill(const PixelRect& r, ColorRef colour) noexcept {
    HBRUSH brush = ::CreateSolidBrush(GdiColour(colour));
    if (brush == nullptr) return false;
    const RECT rect = GdiRect(r);
    const bool filled = ::FillRect(dc_, &rect, brush) != 0;
    ::DeleteObject(brush);
    return filled;
  }

  // A GDI+ line drawing in its GDI likeness, the selected pen given back afterwards.
  [[nodiscard]] bool PlusLines(const PlusPen& pen, const std::vector<PixelPoint>& points) {
    if (points.size() < 2) return true;
    const LogPen gdi = GdiPenOf(pen);
    HPEN made = ::CreatePen(gdi.style, gdi.width, GdiColour(gdi.colour));
    if (made == nullptr) return false;
    HGDIOBJ previous = ::SelectObject(dc_, made);
    const std::vector<POINT> p = GdiPoints(points);
    const bool drawn = ::Polyline(dc_, p.data(), CountOf(p.size())) != 0;
    if (previous != nullptr) ::SelectObject(dc_, previous);
    ::DeleteObject(made);
    return drawn;
  }

  HDC dc_;
  HGDIOBJ pen_ = nullptr;
  HGDIOBJ brush_ = nullptr;
  HGDIOBJ font_ = nullptr;
  PixelPoint position_;
};

bool Player::Play(const DrawRecord& r) {
  StockObject stock = StockObject::kBlackPen;
  if (StockLookOf(r, stock)) {
    switch (stock) {
      case StockObject::kBlackPen:
      case StockObject::kNullPen:
        return SelectStock(pen_, stock == StockObject::kNullPen ? NULL_PEN : BLACK_PEN) &&
               ::MoveToEx(dc_, position_.x, position_.y, nullptr) != 0;
      case StockObject::kWhiteBrush:
        return SelectStock(brush_, WHITE_BRUSH);
      case StockObject::kSystemFont:
      case StockObject::kDefaultGuiFont:
        return SelectStock(font_, SYSTEM_FONT);
    }
  }
  switch (r.kind) {
    case RecordKind::kSelectPen:
      // A pen change starts a new figure where the pen stands (a move that goes nowhere), so that
      // viewers that gather lines into paths draw each run in its own pen.
      return Replace(pen_, ::CreatePen(r.pen.style, r.pen.width, GdiColour(r.pen.colour))) &&
             ::MoveToEx(dc_, position_.x, position_.y, nullptr) != 0;
    case RecordKind::kSelectBrush:
      return Replace(brush_, ::CreateSolidBrush(GdiColour(r.colour)));
    case RecordKind::kSelectFont: {
      LOGFONTA font{};
      font.lfHeight = r.font.height;
      font.lfWeight = r.font.weight;
      font.lfCharSet = ANSI_CHARSET;
      const std::size_t n = std::min<std::size_t>(r.font.face.size(), LF_FACESIZE - 1);
      std::copy_n(r.font.face.begin(), n, font.lfFaceName);
      return Replace(font_, ::CreateFontIndirectA(&font));
    }
    case RecordKind::kMoveTo:
      if (r.points.empty()) return true;
      position_ = r.points[0];
      return ::MoveToEx(dc_, r.points[0].x, r.points[0].y, nullptr) != 0;
    case RecordKind::kLineTo:
      if (r.points.empty()) return true;
      position_ = r.points[0];
      return ::LineTo(dc_, r.points[0].x, r.points[0].y) != 0;
    case RecordKind::kPolyline: {
      if (r.points.size() < 2) return true;
      const std::vector<POINT> p = GdiPoints(r.points);
      return ::Polyline(dc_, p.data(), CountOf(p.size())) != 0;
    }
    case RecordKind::kPolygon: {
      if (r.points.size() < 2) return true;
      const std::vector<POINT> p = GdiPoints(r.points);
      return ::Polygon(dc_, p.data(), CountOf(p.size())) != 0;
    }
    case RecordKind::kPolyPolyline: {
      std::vector<DWORD> sizes;
      std::size_t total = 0;
      for (const std::int32_t s : r.counts) {
        if (s < 2) return true;  // the device never records such a polyline
        sizes.push_back(static_cast<DWORD>(s));
        total += static_cast<std::size_t>(s);
      }
      if (sizes.empty() || total != r.points.size()) return true;
      const std::vector<POINT> p = GdiPoints(r.points);
      return ::PolyPolyline(dc_, p.data(), sizes.data(), static_cast<DWORD>(sizes.size())) != 0;
    }
    case RecordKind::kEllipse:
      return ::Ellipse(dc_, r.rect.left, r.rect.top, r.rect.right, r.rect.bottom) != 0;
    case RecordKind::kArc:
      if (r.points.size() < 2) return true;
      return ::Arc(dc_, r.rect.left, r.rect.top, r.rect.right, r.rect.bottom, r.points[0].x,
                   r.points[0].y, r.points[1].x, r.points[1].y) != 0;
    case RecordKind::kFillRect:
      return Fill(r.rect, r.colour);
    case RecordKind::kSetPixel:
      if (r.points.empty()) return true;
      // A metafile has no pixel to answer with, so the answer is no failure: the record is made.
      (void)::SetPixelV(dc_, r.points[0].x, r.points[0].y, GdiColour(r.colour));
      return true;
    case RecordKind::kSetRop2:
      return ::SetROP2(dc_, r.value) != 0;
    case RecordKind::kSetBkMode:
      return ::SetBkMode(dc_, r.value) != 0;
    case RecordKind::kSetTextColor:
      return ::SetTextColor(dc_, GdiColour(r.colour)) != CLR_INVALID;
    case RecordKind::kTextOut:
      if (r.points.empty() || r.text.empty()) return true;
      return ::TextOutA(dc_, r.points[0].x, r.points[0].y, r.text.data(), CountOf(r.text.size())) !=
             0;
    case RecordKind::kDrawText: {
      if (r.text.empty()) return true;
      RECT rect = GdiRect(r.rect);
      return ::DrawTextA(dc_, r.text.data(), CountOf(r.text.size()), &rect,
                         static_cast<UINT>(r.value)) != 0;
    }
    case RecordKind::kPlusFillRect:
      return Fill(r.rect, ColourOfArgb(r.colour));
    case RecordKind::kPlusDrawLines:
    case RecordKind::kPlusDrawLine:
      return PlusLines(r.plus_pen, r.points);
    case RecordKind::kPlusDrawImage: {
      // The picture's pixels are not at hand here: its file is named for whoever looks.
      const std::string note = "picture " + r.text;
      return ::GdiComment(dc_, static_cast<UINT>(note.size() + 1),
                          reinterpret_cast<const BYTE*>(note.c_str())) != 0;
    }
  }
  return true;
}

// Draws each record as it comes on a device context of the system.
class DcPlayer final : public RecordSink {
 public:
  explicit DcPlayer(HDC dc) noexcept : player_(dc) {}
  // A record that the context refuses is left out; the next ones still draw.
  void Take(const DrawRecord& record) override { (void)player_.Play(record); }

 private:
  Player player_;
};

}  // namespace

std::unique_ptr<RecordSink> MakeDcPlayer(void* dc) {
  return std::make_unique<DcPlayer>(static_cast<HDC>(dc));
}

bool DrawDevice::WriteMetafile(const std::string& path) const {
  HDC dc = ::CreateEnhMetaFileA(nullptr, path.c_str(), nullptr, nullptr);
  if (dc == nullptr) return false;
  bool played = true;
  {
    Player player(dc);
    for (const DrawRecord& r : records_) {
      if (!player.Play(r)) {
        played = false;
        break;
      }
    }
  }
  HENHMETAFILE picture = ::CloseEnhMetaFile(dc);
  const bool written = picture != nullptr && ::DeleteEnhMetaFile(picture) != 0 && played;
  // A picture that could not be written whole is not left behind half made.
  if (!written) std::remove(path.c_str());
  return written;
}

}  // namespace platform
