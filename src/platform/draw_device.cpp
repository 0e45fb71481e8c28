// Enhanced metafiles of a device's records, written with libuemf.
#include "platform/draw_device.h"

#include <uemf.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace platform {
namespace {

// The reference screen: its size in millimetres at 96 pixels per inch.
constexpr double kMillimetresPerPixel = 25.4 / 96.0;
// Room libuemf starts with and adds when the picture grows.
constexpr std::uint32_t kStartBytes = 64 * 1024;
constexpr std::uint32_t kGrowBytes = 256 * 1024;
constexpr std::uint32_t kStartHandles = 16;
// The line height of the default font, and the character width assumed for the bounds of text.
constexpr std::int32_t kDefaultTextHeight = 16;
// Playback transform of a blit without a source: identity.
constexpr float kUnitScale = 1.0f;

U_COLORREF ColourOf(ColorRef c) noexcept { return colorref3_set(RedOf(c), GreenOf(c), BlueOf(c)); }

U_POINTL PointOf(std::int32_t x, std::int32_t y) noexcept { return point32_set(x, y); }

U_RECTL RectOf(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  U_RECTL r;
  r.left = left;
  r.top = top;
  r.right = right;
  r.bottom = bottom;
  return r;
}

std::int32_t Saturate(std::int64_t v) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// The smallest rectangle, borders included, around everything drawn; empty until a point is
// added (GDI's empty bounds 0, 0, -1, -1).
class Bounds {
 public:
  void Add(std::int32_t x, std::int32_t y) noexcept {
    if (empty_) {
      r_ = RectOf(x, y, x, y);
      empty_ = false;
      return;
    }
    r_.left = std::min(r_.left, x);
    r_.top = std::min(r_.top, y);
    r_.right = std::max(r_.right, x);
    r_.bottom = std::max(r_.bottom, y);
  }
  // The pixels of a rectangle whose right and bottom lie outside it.
  void AddExclusive(const PixelRect& r) noexcept {
    if (r.right <= r.left || r.bottom <= r.top) return;
    Add(r.left, r.top);
    Add(r.right - 1, r.bottom - 1);
  }
  void Add(const Bounds& other) noexcept {
    if (other.empty_) return;
    Add(other.r_.left, other.r_.top);
    Add(other.r_.right, other.r_.bottom);
  }
  [[nodiscard]] U_RECTL Rect() const noexcept { return empty_ ? RectOf(0, 0, -1, -1) : r_; }
  [[nodiscard]] bool Empty() const noexcept { return empty_; }

 private:
  U_RECTL r_ = RectOf(0, 0, -1, -1);
  bool empty_ = true;
};

bool FitsInt16(const std::vector<PixelPoint>& points) noexcept {
  return std::all_of(points.begin(), points.end(), [](const PixelPoint& p) {
    return p.x >= INT16_MIN && p.x <= INT16_MAX && p.y >= INT16_MIN && p.y <= INT16_MAX;
  });
}

std::vector<U_POINTL> Points32(const std::vector<PixelPoint>& points) {
  std::vector<U_POINTL> out;
  out.reserve(points.size());
  for (const PixelPoint& p : points) out.push_back(PointOf(p.x, p.y));
  return out;
}

std::vector<U_POINT16> Points16(const std::vector<PixelPoint>& points) {
  std::vector<U_POINT16> out;
  out.reserve(points.size());
  for (const PixelPoint& p : points) {
    out.push_back(point16_set(static_cast<std::int16_t>(p.x), static_cast<std::int16_t>(p.y)));
  }
  return out;
}

// Text bytes in the ANSI code page as UTF-16 code units (the Latin-1 reading of each byte).
std::vector<std::uint16_t> Utf16Of(const std::string& text) {
  std::vector<std::uint16_t> out;
  out.reserve(text.size() + 1);
  for (const char c : text) out.push_back(static_cast<unsigned char>(c));
  return out;
}

// A font's face name as the zero-filled UTF-16 field of a LOGFONT (at most 31 characters).
std::vector<std::uint16_t> FaceOf(const std::string& face) {
  std::vector<std::uint16_t> out(U_LF_FACESIZE, 0);
  const std::size_t n = std::min<std::size_t>(face.size(), U_LF_FACESIZE - 1);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(face[i]);
  return out;
}

// One picture being written: libuemf's record buffer and object table, and the state of the
// device as the records play.
class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    if (track_ != nullptr) {
      if (track_->fp != nullptr) std::fclose(track_->fp);
      track_->fp = nullptr;
      emf_free(&track_);
    }
    if (handles_ != nullptr) emf_htable_free(&handles_);
  }

  [[nodiscard]] bool Start(const std::string& path, std::int32_t screen_width,
                           std::int32_t screen_height) {
    if (emf_start(path.c_str(), kStartBytes, kGrowBytes, &track_) != 0) {
      track_ = nullptr;
      return false;
    }
    if (emf_htable_create(kStartHandles, kStartHandles, &handles_) != 0) {
      handles_ = nullptr;
      return false;
    }
    const U_SIZEL device = sizel_set(screen_width, screen_height);
    // Rounded half up; the sizes are positive.
    const auto millimetres_of = [](std::int32_t pixels) {
      return static_cast<std::int32_t>(std::floor(pixels * kMillimetresPerPixel + 0.5));
    };
    const U_SIZEL millimetres =
        sizel_set(millimetres_of(screen_width), millimetres_of(screen_height));
    // The bounds and the frame are filled in once everything is drawn.
    return Put(U_EMRHEADER_set(RectOf(0, 0, -1, -1), RectOf(0, 0, -1, -1), nullptr, 0, nullptr,
                               device, millimetres, 0));
  }

  [[nodiscard]] bool Created() const noexcept { return track_ != nullptr; }
  [[nodiscard]] bool Play(const DrawRecord& r);

  // Gives the device its stock objects back, deletes the objects made, ends the picture and
  // writes the file.
  [[nodiscard]] bool Finish() {
    bool ok = Deselect(pen_, U_BLACK_PEN) && Deselect(brush_, U_WHITE_BRUSH) &&
              Deselect(font_, U_SYSTEM_FONT);
    ok = ok && Put(U_EMREOF_set(0, nullptr, track_));
    if (!ok) return false;
    const U_RECTL bounds = bounds_.Rect();
    U_RECTL frame = RectOf(0, 0, -1, -1);
    if (!bounds_.Empty()) {
      // The frame is in hundredths of a millimetre and takes in the whole of the last pixels.
      auto hundredths = [](std::int32_t px) {
        return Saturate(static_cast<std::int64_t>(px * kMillimetresPerPixel * 100.0));
      };
      frame = RectOf(hundredths(bounds.left), hundredths(bounds.top),
                     hundredths(Saturate(std::int64_t{bounds.right} + 1)),
                     hundredths(Saturate(std::int64_t{bounds.bottom} + 1)));
    }
    std::memcpy(track_->buf + offsetof(U_EMRHEADER, rclBounds), &bounds, sizeof bounds);
    std::memcpy(track_->buf + offsetof(U_EMRHEADER, rclFrame), &frame, sizeof frame);
    return emf_finish(track_, handles_) == 0;
  }

 private:
  // Appends a record made by libuemf and frees it; false when it could not be made or kept.
  [[nodiscard]] bool Put(char* record) {
    if (record == nullptr) return false;
    return emf_append(reinterpret_cast<U_ENHMETARECORD*>(record), track_, 1) == 0;
  }

  // Selects a newly made object in place of the one in slot, which is deleted.
  [[nodiscard]] bool Replace(std::uint32_t& slot, std::uint32_t& selected, char* create,
                             std::uint32_t made) {
    if (!Put(create) || !Put(selectobject_set(made, handles_))) return false;
    if (slot != 0 && !Put(deleteobject_set(&slot, handles_))) return false;
    slot = made;
    selected = made;
    return true;
  }

  // Selects a stock object in place of the one in slot, which is deleted.
  [[nodiscard]] bool SelectStock(std::uint32_t& slot, std::uint32_t& selected,
                                 std::uint32_t stock) {
    if (!Put(selectobject_set(stock, handles_))) return false;
    if (slot != 0 && !Put(deleteobject_set(&slot, handles_))) return false;
    slot = 0;
    selected = stock;
    return true;
  }

  [[nodiscard]] bool Deselect(std::uint32_t& slot, std::uint32_t stock) {
    if (slot == 0) return true;
    if (!Put(selectobject_set(stock, handles_))) return false;
    return Put(deleteobject_set(&slot, handles_));
  }

  [[nodiscard]] bool SelectPen(const LogPen& pen) {
    std::uint32_t made = 0;
    U_POINT width = point32_set(pen.width, 0);
    char* create = createpen_set(
        &made, handles_,
        logpen_set(static_cast<std::uint32_t>(pen.style), width, ColourOf(pen.colour)));
    return Replace(pen_, selected_pen_, create, made);
  }

  [[nodiscard]] bool SelectBrush(ColorRef colour) {
    std::uint32_t made = 0;
    char* create =
        createbrushindirect_set(&made, handles_, logbrush_set(U_BS_SOLID, ColourOf(colour), 0));
    return Replace(brush_, selected_brush_, create, made);
  }

  [[nodiscard]] bool SelectFont(const LogFont& font) {
    std::vector<std::uint16_t> face = FaceOf(font.face);
    const U_LOGFONT lf = logfont_set(font.height, 0, 0, 0, font.weight, 0, 0, 0, U_ANSI_CHARSET,
                                     U_OUT_DEFAULT_PRECIS, U_CLIP_DEFAULT_PRECIS, U_DEFAULT_QUALITY,
                                     U_DEFAULT_PITCH, face.data());
    std::uint32_t made = 0;
    char* create =
        extcreatefontindirectw_set(&made, handles_, reinterpret_cast<const char*>(&lf), nullptr);
    if (!Replace(font_, selected_font_, create, made)) return false;
    font_height_ = font.height;
    font_weight_ = font.weight;
    return true;
  }

  // A pattern copy of the rectangle with a brush of the colour, the selected brush given back.
  [[nodiscard]] bool Fill(const PixelRect& r, ColorRef colour) {
    if (r.right <= r.left || r.bottom <= r.top) return true;  // nothing to paint
    std::uint32_t made = 0;
    char* create =
        createbrushindirect_set(&made, handles_, logbrush_set(U_BS_SOLID, ColourOf(colour), 0));
    if (!Put(create) || !Put(selectobject_set(made, handles_))) return false;
    Bounds b;
    b.AddExclusive(r);
    bounds_.Add(b);
    const U_XFORM identity = xform_set(kUnitScale, 0.0f, 0.0f, kUnitScale, 0.0f, 0.0f);
    const bool drawn = Put(U_EMRBITBLT_set(
        b.Rect(), PointOf(r.left, r.top),
        PointOf(Saturate(std::int64_t{r.right} - r.left), Saturate(std::int64_t{r.bottom} - r.top)),
        PointOf(0, 0), identity, colorref3_set(0, 0, 0), U_DIB_RGB_COLORS, U_PATCOPY, nullptr, 0,
        nullptr));
    return drawn && Put(selectobject_set(selected_brush_, handles_)) &&
           Put(deleteobject_set(&made, handles_));
  }

  // A polyline (or polygon) in the 16-bit form when every point fits it, as GDI records them.
  [[nodiscard]] bool Poly(const std::vector<PixelPoint>& points, bool closed) {
    if (points.size() < 2 || points.size() > std::numeric_limits<std::uint32_t>::max()) return true;
    Bounds b;
    for (const PixelPoint& p : points) b.Add(p.x, p.y);
    bounds_.Add(b);
    const auto n = static_cast<std::uint32_t>(points.size());
    if (FitsInt16(points)) {
      const std::vector<U_POINT16> p16 = Points16(points);
      return Put(closed ? U_EMRPOLYGON16_set(b.Rect(), n, p16.data())
                        : U_EMRPOLYLINE16_set(b.Rect(), n, p16.data()));
    }
    const std::vector<U_POINTL> p32 = Points32(points);
    return Put(closed ? U_EMRPOLYGON_set(b.Rect(), n, p32.data())
                      : U_EMRPOLYLINE_set(b.Rect(), n, p32.data()));
  }

  [[nodiscard]] bool PolyPoly(const std::vector<PixelPoint>& points,
                              const std::vector<std::int32_t>& sizes) {
    std::vector<std::uint32_t> counts;
    std::size_t total = 0;
    for (const std::int32_t s : sizes) {
      if (s < 2) return true;  // the device never records such a polyline
      counts.push_back(static_cast<std::uint32_t>(s));
      total += static_cast<std::size_t>(s);
    }
    if (counts.empty() || total != points.size() ||
        total > std::numeric_limits<std::uint32_t>::max()) {
      return true;
    }
    Bounds b;
    for (const PixelPoint& p : points) b.Add(p.x, p.y);
    bounds_.Add(b);
    const auto polys = static_cast<std::uint32_t>(counts.size());
    const auto n = static_cast<std::uint32_t>(total);
    if (FitsInt16(points)) {
      const std::vector<U_POINT16> p16 = Points16(points);
      return Put(U_EMRPOLYPOLYLINE16_set(b.Rect(), polys, counts.data(), n, p16.data()));
    }
    const std::vector<U_POINTL> p32 = Points32(points);
    return Put(U_EMRPOLYPOLYLINE_set(b.Rect(), polys, counts.data(), n, p32.data()));
  }

  [[nodiscard]] bool TextAlign(std::uint32_t align) {
    if (align == text_align_) return true;
    text_align_ = align;
    return Put(U_EMRSETTEXTALIGN_set(align));
  }

  // Text from the reference point in the current alignment; clipped to clip when it is given.
  [[nodiscard]] bool Text(const std::string& text, std::int32_t x, std::int32_t y,
                          const PixelRect* clip) {
    if (text.empty() || text.size() > INT32_MAX / 64) return true;
    std::vector<std::uint16_t> wide = Utf16Of(text);
    const auto n = static_cast<std::uint32_t>(wide.size());
    const std::int32_t height = font_height_ == 0  ? kDefaultTextHeight
                                : font_height_ < 0 ? -font_height_
                                                   : font_height_;
    // Bounds of the text as far as they can be known without the font: half the height a
    // character, as wide as the alignment puts it.
    const std::int64_t width = std::int64_t{height} / 2 * n;
    std::int64_t left = x;
    if (text_align_ == U_TA_CENTER) left = x - width / 2;
    if (text_align_ == U_TA_RIGHT) left = x - width;
    Bounds b;
    b.Add(Saturate(left), y);
    b.Add(Saturate(left + width), Saturate(std::int64_t{y} + height));
    U_RECTL rcl = RectOf(0, 0, -1, -1);
    std::uint32_t options = 0;
    if (clip != nullptr) {
      rcl = RectOf(clip->left, clip->top, clip->right, clip->bottom);
      options = U_ETO_CLIPPED;
      Bounds clipped;
      clipped.AddExclusive(*clip);
      b = clipped;
    }
    bounds_.Add(b);
    std::uint32_t* dx = dx_set(height, static_cast<std::uint32_t>(std::max(font_weight_, 0)), n);
    if (dx == nullptr) return false;
    char* body = emrtext_set(PointOf(x, y), n, 2, wide.data(), options, rcl, dx);
    std::free(dx);
    if (body == nullptr) return false;
    const bool put = Put(U_EMREXTTEXTOUTW_set(b.Rect(), U_GM_COMPATIBLE, kUnitScale, kUnitScale,
                                              reinterpret_cast<PU_EMRTEXT>(body)));
    std::free(body);
    return put;
  }

  // DrawText: aligned in its rectangle as the flags say (vertical placement only for a single
  // line, as GDI does), clipped to it unless told not to.
  [[nodiscard]] bool BoxText(const std::string& text, const PixelRect& r, std::uint32_t flags) {
    std::uint32_t align = U_TA_LEFT | U_TA_TOP;
    std::int64_t x = r.left;
    if ((flags & kDtCenter) != 0) {
      align = U_TA_CENTER | U_TA_TOP;
      x = (std::int64_t{r.left} + r.right) / 2;
    } else if ((flags & kDtRight) != 0) {
      align = U_TA_RIGHT | U_TA_TOP;
      x = r.right;
    }
    std::int64_t y = r.top;
    const std::int32_t height = font_height_ == 0  ? kDefaultTextHeight
                                : font_height_ < 0 ? -font_height_
                                                   : font_height_;
    if ((flags & kDtSingleLine) != 0) {
      if ((flags & kDtVCenter) != 0) y = (std::int64_t{r.top} + r.bottom - height) / 2;
      if ((flags & kDtBottom) != 0) y = std::int64_t{r.bottom} - height;
    }
    if (!TextAlign(align)) return false;
    return Text(text, Saturate(x), Saturate(y), (flags & kDtNoClip) != 0 ? nullptr : &r);
  }

  // A GDI+ line drawing in its GDI likeness, the selected pen given back afterwards.
  [[nodiscard]] bool PlusLines(const PlusPen& pen, const std::vector<PixelPoint>& points) {
    const LogPen gdi = GdiPenOf(pen);
    std::uint32_t made = 0;
    char* create = createpen_set(&made, handles_,
                                 logpen_set(static_cast<std::uint32_t>(gdi.style),
                                            point32_set(gdi.width, 0), ColourOf(gdi.colour)));
    if (!Put(create) || !Put(selectobject_set(made, handles_))) return false;
    return Poly(points, false) && Put(selectobject_set(selected_pen_, handles_)) &&
           Put(deleteobject_set(&made, handles_));
  }

  EMFTRACK* track_ = nullptr;
  EMFHANDLES* handles_ = nullptr;
  Bounds bounds_;
  // Objects of ours selected in the picture; 0 while the stock object is.
  std::uint32_t pen_ = 0;
  std::uint32_t brush_ = 0;
  std::uint32_t font_ = 0;
  // What is selected: one of ours or a stock object.
  std::uint32_t selected_pen_ = U_BLACK_PEN;
  std::uint32_t selected_brush_ = U_WHITE_BRUSH;
  std::uint32_t selected_font_ = U_SYSTEM_FONT;
  std::int32_t font_height_ = 0;
  std::int32_t font_weight_ = 0;
  std::uint32_t text_align_ = U_TA_LEFT | U_TA_TOP;
  PixelPoint position_;
};

bool Writer::Play(const DrawRecord& r) {
  StockObject stock = StockObject::kBlackPen;
  if (StockLookOf(r, stock)) {
    switch (stock) {
      case StockObject::kBlackPen:
      case StockObject::kNullPen:
        return SelectStock(pen_, selected_pen_,
                           stock == StockObject::kNullPen ? U_NULL_PEN : U_BLACK_PEN) &&
               Put(U_EMRMOVETOEX_set(PointOf(position_.x, position_.y)));
      case StockObject::kWhiteBrush:
        return SelectStock(brush_, selected_brush_, U_WHITE_BRUSH);
      case StockObject::kSystemFont:
      case StockObject::kDefaultGuiFont:
        font_height_ = r.font.height;
        font_weight_ = r.font.weight;
        return SelectStock(font_, selected_font_, U_SYSTEM_FONT);
    }
  }
  switch (r.kind) {
    case RecordKind::kSelectPen:
      // A pen change starts a new figure where the pen stands (a move that goes nowhere), so that
      // viewers that gather lines into paths draw each run in its own pen.
      return SelectPen(r.pen) && Put(U_EMRMOVETOEX_set(PointOf(position_.x, position_.y)));
    case RecordKind::kSelectBrush:
      return SelectBrush(r.colour);
    case RecordKind::kSelectFont:
      return SelectFont(r.font);
    case RecordKind::kMoveTo:
      if (r.points.empty()) return true;
      position_ = r.points[0];
      return Put(U_EMRMOVETOEX_set(PointOf(position_.x, position_.y)));
    case RecordKind::kLineTo: {
      if (r.points.empty()) return true;
      bounds_.Add(position_.x, position_.y);
      position_ = r.points[0];
      bounds_.Add(position_.x, position_.y);
      return Put(U_EMRLINETO_set(PointOf(position_.x, position_.y)));
    }
    case RecordKind::kPolyline:
      return Poly(r.points, false);
    case RecordKind::kPolygon:
      return Poly(r.points, true);
    case RecordKind::kPolyPolyline:
      return PolyPoly(r.points, r.counts);
    case RecordKind::kEllipse:
      bounds_.AddExclusive(r.rect);
      return Put(U_EMRELLIPSE_set(RectOf(r.rect.left, r.rect.top, r.rect.right, r.rect.bottom)));
    case RecordKind::kArc:
      if (r.points.size() < 2) return true;
      bounds_.AddExclusive(r.rect);
      return Put(U_EMRARC_set(RectOf(r.rect.left, r.rect.top, r.rect.right, r.rect.bottom),
                              PointOf(r.points[0].x, r.points[0].y),
                              PointOf(r.points[1].x, r.points[1].y)));
    case RecordKind::kFillRect:
      return Fill(r.rect, r.colour);
    case RecordKind::kSetPixel:
      if (r.points.empty()) return true;
      bounds_.Add(r.points[0].x, r.points[0].y);
      return Put(U_EMRSETPIXELV_set(PointOf(r.points[0].x, r.points[0].y), ColourOf(r.colour)));
    case RecordKind::kSetRop2:
      return Put(U_EMRSETROP2_set(static_cast<std::uint32_t>(r.value)));
    case RecordKind::kSetBkMode:
      return Put(U_EMRSETBKMODE_set(static_cast<std::uint32_t>(r.value)));
    case RecordKind::kSetTextColor:
      return Put(U_EMRSETTEXTCOLOR_set(ColourOf(r.colour)));
    case RecordKind::kTextOut:
      if (r.points.empty()) return true;
      return TextAlign(U_TA_LEFT | U_TA_TOP) && Text(r.text, r.points[0].x, r.points[0].y, nullptr);
    case RecordKind::kDrawText:
      return BoxText(r.text, r.rect, static_cast<std::uint32_t>(r.value));
    case RecordKind::kPlusFillRect:
      return Fill(r.rect, ColourOfArgb(r.colour));
    case RecordKind::kPlusDrawLines:
    case RecordKind::kPlusDrawLine:
      return PlusLines(r.plus_pen, r.points);
    case RecordKind::kPlusDrawImage: {
      // The picture's pixels are not at hand here: its file is named for whoever looks.
      const std::string note = "picture " + r.text;
      return Put(textcomment_set(note.c_str()));
    }
  }
  return true;
}

}  // namespace

bool DrawDevice::WriteMetafile(const std::string& path) const {
  bool created = false;
  bool written = false;
  {
    Writer writer;
    written = writer.Start(path, ScreenWidth(), ScreenHeight());
    created = writer.Created();
    written = written && std::all_of(records_.begin(), records_.end(),
                                     [&writer](const DrawRecord& r) { return writer.Play(r); });
    written = written && writer.Finish();
  }
  // A picture that could not be written whole is not left behind half made.
  if (created && !written) std::remove(path.c_str());
  return written;
}

}  // namespace platform
