/*
 * Keeps the process-wide table of pens, brushes and fonts and turns drawing calls into
 * DrawRecords. A device holds only handles and counts its selections in the table; each record it
 * builds gets a copy of the looks it needs, so the record stays complete after the objects are
 * deleted. Records from the device and from the GDI+ calls meet in AddRecord, which passes them to
 * the sink or appends them to the list. GDI+ calls on a system graphics object bypass the device.
 * The table has a mutex; the state of a device has none.
 */
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/draw_device.h"
#include "platform/file.h"

namespace platform {
namespace {

// ---- The object table ----

constexpr GdiObject kStockBit = 0x80000000u;

// One table entry. selections counts the devices' current selections of the object; removing is
// set when DeleteObject comes while that count is above 0. An entry with removing set and a count
// of 0 is erased at once, under the same lock.
struct Entry {
  ObjectInfo info;
  int selections = 0;
  bool removing = false;
};

// The mutex guards the other three fields. It is not recursive, so a function holding it must not
// call another one that locks the table.
struct ObjectTable {
  std::mutex mutex;
  std::unordered_map<GdiObject, Entry> entries;
  GdiObject next = 1;
  // Objects made and not yet erased, including those waiting for removal; it changes together with
  // entries.
  std::int64_t live = 0;
};

// Built on first use, so objects can be created even while other static objects are being
// initialised.
ObjectTable& Table() {
  static ObjectTable table;
  return table;
}

bool IsStock(GdiObject object) { return (object & kStockBit) != 0; }

// Answers from the handle alone, without the lock: the bits below kStockBit are the StockObject
// value, so 0x80000002 is the white brush. An ordinary handle or a stock number outside the enum
// returns false and leaves info as it was.
bool StockInfo(GdiObject object, ObjectInfo& info) {
  if (!IsStock(object)) return false;
  switch (static_cast<StockObject>(object & ~kStockBit)) {
    case StockObject::kBlackPen:
      info = ObjectInfo{};
      info.kind = ObjectKind::kPen;
      info.pen = LogPen{kPenSolid, 1, Rgb(0, 0, 0)};
      return true;
    case StockObject::kNullPen:
      info = ObjectInfo{};
      info.kind = ObjectKind::kPen;
      info.pen = LogPen{kPenNull, 1, Rgb(0, 0, 0)};
      return true;
    case StockObject::kWhiteBrush:
      info = ObjectInfo{};
      info.kind = ObjectKind::kBrush;
      info.brush_colour = Rgb(255, 255, 255);
      return true;
    case StockObject::kSystemFont:
      info = ObjectInfo{};
      info.kind = ObjectKind::kFont;
      info.font = LogFont{16, 700, "System"};
      return true;
    case StockObject::kDefaultGuiFont:
      info = ObjectInfo{};
      info.kind = ObjectKind::kFont;
      info.font = LogFont{-11, 400, "MS Shell Dlg"};
      return true;
  }
  return false;
}

GdiObject AddObject(ObjectInfo info) {
  ObjectTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  GdiObject handle = table.next;
  // Handles are never reused while their object lives; the counter skips the stock range.
  while (handle == 0 || IsStock(handle) || table.entries.count(handle) != 0) {
    // Clearing the stock bit makes the counter wrap: 0x7FFFFFFF + 1 becomes 0, which the loop
    // condition rejects, and the search goes on at 1.
    handle = (handle + 1) & ~kStockBit;
  }
  // Moving past the handle just given keeps a deleted handle from coming back until the counter
  // has wrapped, so a stale handle normally finds nothing.
  table.next = (handle + 1) & ~kStockBit;
  table.entries.emplace(handle, Entry{std::move(info), 0, false});
  ++table.live;
  return handle;
}

// Marks a selection of the object and tells what it is; false when it cannot be selected.
bool AcquireForSelection(GdiObject object, ObjectInfo& info) {
  // Stock objects are never counted; ReleaseSelection skips them in the same way, so the two calls
  // stay balanced.
  if (StockInfo(object, info)) return true;
  ObjectTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.entries.find(object);
  // An object waiting for removal is refused here, although GetObjectInfo still describes it for
  // the devices that hold it.
  if (it == table.entries.end() || it->second.removing) return false;
  ++it->second.selections;
  // Copied while the lock is held, since another thread may erase the entry once it is released.
  info = it->second.info;
  return true;
}

// Undoes one AcquireForSelection and finishes a postponed DeleteObject. For example, a pen is
// created (live 1), selected (selections 1) and deleted (removing, live still 1); when the device
// selects another pen, the count falls to 0, the entry is erased and live becomes 0.
void ReleaseSelection(GdiObject object) {
  if (object == 0 || IsStock(object)) return;
  ObjectTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.entries.find(object);
  if (it == table.entries.end()) return;
  if (it->second.selections > 0) --it->second.selections;
  if (it->second.selections == 0 && it->second.removing) {
    table.entries.erase(it);
    --table.live;
  }
}

// The leading part of a Windows bitmap file: BITMAPFILEHEADER and BITMAPINFOHEADER.
#pragma pack(push, 1)
struct BitmapHead {
  std::uint16_t type;
  std::uint32_t file_size;
  std::uint32_t reserved;
  std::uint32_t bits_offset;
  std::uint32_t info_size;
  std::int32_t width;
  std::int32_t height;
  std::uint16_t planes;
  std::uint16_t bit_count;
  std::uint32_t compression;
};
#pragma pack(pop)
// The file's bytes are copied straight over this struct, so its offsets must match the file
// format. Without the packing, file_size would be aligned to offset 4 instead of 2. The 34 bytes
// are the 14-byte file header and the first 20 bytes of the info header, up to the compression
// field.
static_assert(sizeof(BitmapHead) == 34);
static_assert(offsetof(BitmapHead, type) == 0);
static_assert(offsetof(BitmapHead, file_size) == 2);
static_assert(offsetof(BitmapHead, reserved) == 6);
static_assert(offsetof(BitmapHead, bits_offset) == 10);
static_assert(offsetof(BitmapHead, info_size) == 14);
static_assert(offsetof(BitmapHead, width) == 18);
static_assert(offsetof(BitmapHead, height) == 22);
static_assert(offsetof(BitmapHead, planes) == 26);
static_assert(offsetof(BitmapHead, bit_count) == 28);
static_assert(offsetof(BitmapHead, compression) == 30);

}  // namespace

// ---- Objects ----

GdiObject CreatePen(int style, std::int32_t width, ColorRef colour) noexcept {
  return CreatePenIndirect(LogPen{style, width, colour});
}

GdiObject CreatePenIndirect(const LogPen& pen) noexcept {
  ObjectInfo info;
  info.kind = ObjectKind::kPen;
  info.pen = pen;
  return AddObject(std::move(info));
}

GdiObject CreateSolidBrush(ColorRef colour) noexcept {
  ObjectInfo info;
  info.kind = ObjectKind::kBrush;
  info.brush_colour = colour;
  return AddObject(std::move(info));
}

GdiObject CreateFontIndirect(const LogFont& font) {
  ObjectInfo info;
  info.kind = ObjectKind::kFont;
  info.font = font;
  return AddObject(std::move(info));
}

// Only composes the handle; stock objects have no table entry, so there is nothing to create or
// release.
GdiObject GetStockObject(StockObject which) noexcept {
  return kStockBit | static_cast<GdiObject>(which);
}

bool DeleteObject(GdiObject object) noexcept {
  if (object == 0 || IsStock(object)) return false;
  ObjectTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.entries.find(object);
  // A second DeleteObject of an object that is still selected returns false, because the first one
  // has already been accepted.
  if (it == table.entries.end() || it->second.removing) return false;
  if (it->second.selections > 0) {
    // The entry must outlive this call: devices look up their selected pen by handle for every
    // record. ReleaseSelection erases it later and lowers live then.
    it->second.removing = true;
    return true;
  }
  table.entries.erase(it);
  --table.live;
  return true;
}

bool GetObjectInfo(GdiObject object, ObjectInfo& info) {
  if (StockInfo(object, info)) return true;
  ObjectTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.entries.find(object);
  // Entries waiting for removal are found too; DrawDevice::Drawing depends on this to keep drawing
  // with a deleted pen that is still selected.
  if (it == table.entries.end()) return false;
  info = it->second.info;
  return true;
}

std::int64_t LiveObjectCount() noexcept {
  ObjectTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return table.live;
}

// Compares the look stored in the record, not a handle, so a created solid black pen of width 1
// matches the stock pen while one of width 2 does not. which may be written even when the result
// is false; read it only after true.
bool StockLookOf(const DrawRecord& selection, StockObject& which) {
  ObjectInfo info;
  switch (selection.kind) {
    case RecordKind::kSelectPen:
      // The style alone decides, as a null pen draws nothing whatever its width and colour.
      if (selection.pen.style == kPenNull) {
        which = StockObject::kNullPen;
        return true;
      }
      which = StockObject::kBlackPen;
      return GetObjectInfo(GetStockObject(which), info) && info.pen == selection.pen;
    case RecordKind::kSelectBrush:
      which = StockObject::kWhiteBrush;
      return GetObjectInfo(GetStockObject(which), info) && info.brush_colour == selection.colour;
    case RecordKind::kSelectFont:
      which = StockObject::kSystemFont;
      return GetObjectInfo(GetStockObject(which), info) && info.font == selection.font;
    default:
      return false;
  }
}

// ---- Devices ----

DrawDevice::DrawDevice(std::int32_t width, std::int32_t height) noexcept
    : width_(width), height_(height) {
  // The three handles are still 0 at this point, and ReleaseSelection ignores 0.
  ResetState();
}

// Gives up the device's selections, which removes any object whose deletion was waiting for this
// device.
DrawDevice::~DrawDevice() {
  Unselect(pen_);
  Unselect(brush_);
  Unselect(font_);
}

void DrawDevice::Unselect(GdiObject object) noexcept { ReleaseSelection(object); }

void DrawDevice::ResetState() {
  Unselect(pen_);
  Unselect(brush_);
  Unselect(font_);
  // Assigned directly, without AcquireForSelection or a record, since stock objects carry no
  // selection count.
  pen_ = GetStockObject(StockObject::kBlackPen);
  brush_ = GetStockObject(StockObject::kWhiteBrush);
  font_ = GetStockObject(StockObject::kSystemFont);
  position_ = PixelPoint{};
  rop2_ = kR2CopyPen;
  bk_mode_ = kBkOpaque;
  text_colour_ = 0;
}

// Starts a record with the pen and raster operation in effect now. The pen's look is copied from
// the table, so later selections or deletions do not alter records already made.
DrawRecord DrawDevice::Drawing(RecordKind kind) const {
  DrawRecord record;
  record.kind = kind;
  ObjectInfo info;
  if (GetObjectInfo(pen_, info)) record.pen = info.pen;
  record.rop2 = rop2_;
  return record;
}

void DrawDevice::AddRecord(DrawRecord record) {
  // With a sink installed nothing is added to records_, and the sink gets a reference that is
  // valid only during Take.
  if (sink_ != nullptr) {
    sink_->Take(record);
    return;
  }
  records_.push_back(std::move(record));
}

// Takes the new selection before releasing the old one. Selecting the pen already selected
// therefore moves its count from 1 to 2 and back to 1, never through 0. If the replaced object was
// waiting for removal, the release erases it and the returned handle no longer names anything.
GdiObject DrawDevice::SelectObject(GdiObject object) {
  ObjectInfo info;
  if (object == 0 || !AcquireForSelection(object, info)) return 0;
  GdiObject* slot = nullptr;
  // Carries the pen selected so far; a brush or font record keeps it, while the pen case
  // overwrites it with the new pen.
  DrawRecord record = Drawing(RecordKind::kSelectPen);
  switch (info.kind) {
    case ObjectKind::kPen:
      slot = &pen_;
      record.pen = info.pen;
      break;
    case ObjectKind::kBrush:
      slot = &brush_;
      record.kind = RecordKind::kSelectBrush;
      record.colour = info.brush_colour;
      break;
    case ObjectKind::kFont:
      slot = &font_;
      record.kind = RecordKind::kSelectFont;
      record.font = info.font;
      break;
    case ObjectKind::kNone:
      // Gives back the selection just counted; otherwise DeleteObject could never complete for
      // this object.
      ReleaseSelection(object);
      return 0;
  }
  const GdiObject previous = *slot;
  *slot = object;
  AddRecord(std::move(record));
  // The replaced object stays alive for the caller, who normally selects it back.
  ReleaseSelection(previous);
  return previous;
}

PixelPoint DrawDevice::MoveTo(std::int32_t x, std::int32_t y) {
  const PixelPoint previous = position_;
  position_ = PixelPoint{x, y};
  DrawRecord record = Drawing(RecordKind::kMoveTo);
  record.points.push_back(position_);
  AddRecord(std::move(record));
  return previous;
}

bool DrawDevice::LineTo(std::int32_t x, std::int32_t y) {
  // The record holds only the end point; a reader of the records takes the start from the position
  // left by the move or line before it.
  position_ = PixelPoint{x, y};
  DrawRecord record = Drawing(RecordKind::kLineTo);
  record.points.push_back(position_);
  AddRecord(std::move(record));
  return true;
}

// Leaves position_ alone, so a following LineTo still starts from the last MoveTo or LineTo.
bool DrawDevice::Polyline(const PixelPoint* points, std::int32_t count) {
  if (points == nullptr || count < 2) return false;
  DrawRecord record = Drawing(RecordKind::kPolyline);
  record.points.assign(points, points + count);
  AddRecord(std::move(record));
  return true;
}

// The sizes say how the flat point array is divided: {3, 2} means points 0 to 2 and then 3 to 4, 5
// in total. The caller must supply at least that many points. All sizes are checked before the
// record is built, so a bad one leaves nothing half recorded.
bool DrawDevice::PolyPolyline(const PixelPoint* points, const std::int32_t* sizes,
                              std::int32_t polylines) {
  if (points == nullptr || sizes == nullptr || polylines <= 0) return false;
  std::size_t total = 0;
  for (std::int32_t i = 0; i < polylines; ++i) {
    if (sizes[i] < 2) return false;
    total += static_cast<std::size_t>(sizes[i]);
  }
  DrawRecord record = Drawing(RecordKind::kPolyPolyline);
  record.points.assign(points, points + total);
  record.counts.assign(sizes, sizes + polylines);
  AddRecord(std::move(record));
  return true;
}

bool DrawDevice::Polygon(const PixelPoint* points, std::int32_t count) {
  if (points == nullptr || count < 2) return false;
  DrawRecord record = Drawing(RecordKind::kPolygon);
  record.points.assign(points, points + count);
  AddRecord(std::move(record));
  return true;
}

bool DrawDevice::Ellipse(const PixelRect& box) {
  DrawRecord record = Drawing(RecordKind::kEllipse);
  record.rect = box;
  AddRecord(std::move(record));
  return true;
}

bool DrawDevice::Arc(const PixelRect& box, PixelPoint start, PixelPoint end) {
  DrawRecord record = Drawing(RecordKind::kArc);
  record.rect = box;
  record.points = {start, end};
  AddRecord(std::move(record));
  return true;
}

// Uses the given brush without selecting it. Its colour is copied into the record, so the caller
// may delete the brush right after the call.
bool DrawDevice::FillRect(const PixelRect& rect, GdiObject brush) {
  ObjectInfo info;
  if (!GetObjectInfo(brush, info) || info.kind != ObjectKind::kBrush) return false;
  DrawRecord record = Drawing(RecordKind::kFillRect);
  record.rect = rect;
  record.colour = info.brush_colour;
  AddRecord(std::move(record));
  return true;
}

ColorRef DrawDevice::SetPixel(std::int32_t x, std::int32_t y, ColorRef colour) {
  DrawRecord record = Drawing(RecordKind::kSetPixel);
  record.points.push_back(PixelPoint{x, y});
  record.colour = colour;
  AddRecord(std::move(record));
  return colour;
}

int DrawDevice::SetRop2(int mode) {
  const int previous = rop2_;
  // Set before Drawing runs, so the record of the change already carries the new operation in rop2
  // as well as in value.
  rop2_ = mode;
  DrawRecord record = Drawing(RecordKind::kSetRop2);
  record.value = mode;
  AddRecord(std::move(record));
  return previous;
}

int DrawDevice::SetBkMode(int mode) {
  const int previous = bk_mode_;
  bk_mode_ = mode;
  DrawRecord record = Drawing(RecordKind::kSetBkMode);
  record.value = mode;
  AddRecord(std::move(record));
  return previous;
}

ColorRef DrawDevice::SetTextColor(ColorRef colour) {
  const ColorRef previous = text_colour_;
  text_colour_ = colour;
  DrawRecord record = Drawing(RecordKind::kSetTextColor);
  record.colour = colour;
  AddRecord(std::move(record));
  return previous;
}

bool DrawDevice::TextOut(std::int32_t x, std::int32_t y, const std::string& text) {
  DrawRecord record = Drawing(RecordKind::kTextOut);
  record.points.push_back(PixelPoint{x, y});
  // The text colour is stored with each text, so a record can be drawn without searching back for
  // the last kSetTextColor.
  record.colour = text_colour_;
  record.text = text;
  AddRecord(std::move(record));
  return true;
}

int DrawDevice::DrawText(const std::string& text, const PixelRect& rect, std::uint32_t flags) {
  DrawRecord record = Drawing(RecordKind::kDrawText);
  record.rect = rect;
  // The record has one signed value field for modes and flags; a reader casts it back to unsigned
  // to get the flag bits.
  record.value = static_cast<std::int32_t>(flags);
  record.colour = text_colour_;
  record.text = text;
  AddRecord(std::move(record));
  return 16;
}

// ---- GDI+ ----

LogPen GdiPenOf(const PlusPen& pen) noexcept {
  LogPen out;
  out.style = pen.dash == PlusDashStyle::kDash  ? kPenDash
              : pen.dash == PlusDashStyle::kDot ? kPenDot
                                                : kPenSolid;
  // A width of 1.4 gives 1 and 2.5 gives 3. The upper bound keeps the cast in range, and NaN fails
  // both comparisons and ends as 1.
  const double width = static_cast<double>(pen.width);
  // Rounded half up: only widths of 1.5 and more get here.
  out.width = width >= 1.5 && width < 32767.0 ? static_cast<std::int32_t>(std::floor(width + 0.5))
              : width >= 32767.0              ? 32767
                                              : 1;
  out.colour = ColourOfArgb(pen.colour);
  return out;
}

PlusStatus LoadPictureFile(const std::string& path, Picture& picture) {
  // Reset first, so a failed load leaves loaded false even if the caller passes a picture loaded
  // earlier.
  picture = Picture{};
  File file;
  if (!file.OpenRead(path)) return PlusStatus::kFileNotFound;
  std::uint8_t bytes[sizeof(BitmapHead)] = {};
  // A file shorter than the 34 bytes ends here and is not offered to the system's loader.
  if (file.Read(bytes, sizeof bytes) != static_cast<std::int64_t>(sizeof bytes)) {
    return PlusStatus::kUnknownImageFormat;
  }
  BitmapHead head{};
  std::memcpy(&head, bytes, sizeof head);
  // INT32_MIN is excluded because the negation below would overflow. A negative height is valid in
  // this format and means the rows are stored top down.
  const bool bitmap = head.type == 0x4D42 && head.info_size >= 40 && head.width > 0 &&
                      head.height != 0 && head.height != INT32_MIN && head.planes == 1 &&
                      head.compression == 0;
  if (!bitmap) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    if (!SystemPictureSize(path, width, height)) return PlusStatus::kUnknownImageFormat;
    picture.width = width;
    picture.height = height;
    picture.path = path;
    picture.loaded = true;
    return PlusStatus::kOk;
  }
  picture.width = head.width;
  // A top-down bitmap with height -480 is reported as 480 pixels high.
  picture.height = head.height < 0 ? -head.height : head.height;
  picture.path = path;
  picture.loaded = true;
  return PlusStatus::kOk;
}

PlusGraphics::~PlusGraphics() {
  // A moved-from object has a null native_, so the system's object is released only once.
  if (native_ != nullptr) ReleaseNative();
}

PlusStatus PlusGraphics::FillRectangleI(Argb colour, std::int32_t x, std::int32_t y,
                                        std::int32_t width, std::int32_t height) {
  // Checked ahead of the native branch, so a negative size gives the same status on a recording
  // device and on a real window. The status is only returned; last_status_ changes through
  // SetStatus.
  if (width < 0 || height < 0) return PlusStatus::kInvalidParameter;
  if (native_ != nullptr) return NativeFill(colour, x, y, width, height);
  if (device_ == nullptr) return PlusStatus::kInvalidParameter;
  // Built without Drawing, so pen and rop2 keep their defaults: GDI+ drawing does not depend on
  // the device's selected pen or raster operation.
  DrawRecord record;
  record.kind = RecordKind::kPlusFillRect;
  // Stored as edges: x 10, y 20, width 30 and height 40 become 10, 20, 40, 60.
  record.rect = PixelRect{x, y, x + width, y + height};
  record.colour = colour;
  device_->AddRecord(std::move(record));
  return PlusStatus::kOk;
}

PlusStatus PlusGraphics::DrawLinesI(const PlusPen& pen, const PixelPoint* points,
                                    std::int32_t count) {
  if (points == nullptr || count < 2) return PlusStatus::kInvalidParameter;
  if (native_ != nullptr) return NativeLines(pen, points, count);
  if (device_ == nullptr) return PlusStatus::kInvalidParameter;
  DrawRecord record;
  record.kind = RecordKind::kPlusDrawLines;
  record.plus_pen = pen;
  record.points.assign(points, points + count);
  device_->AddRecord(std::move(record));
  return PlusStatus::kOk;
}

PlusStatus PlusGraphics::DrawLineI(const PlusPen& pen, std::int32_t x1, std::int32_t y1,
                                   std::int32_t x2, std::int32_t y2) {
  if (native_ != nullptr) {
    // The system path has no separate call for a single line; it goes through NativeLines as a
    // line list of 2 points.
    const PixelPoint ends[2] = {PixelPoint{x1, y1}, PixelPoint{x2, y2}};
    return NativeLines(pen, ends, 2);
  }
  if (device_ == nullptr) return PlusStatus::kInvalidParameter;
  DrawRecord record;
  record.kind = RecordKind::kPlusDrawLine;
  record.plus_pen = pen;
  record.points = {PixelPoint{x1, y1}, PixelPoint{x2, y2}};
  device_->AddRecord(std::move(record));
  return PlusStatus::kOk;
}

PlusStatus PlusGraphics::DrawImageRectRect(const Picture& picture, const PixelRect& destination,
                                           const PixelRect& source, Argb key) {
  // The record keeps only the path, not the pixels, so a picture that was never loaded has nothing
  // to refer to.
  if (!picture.loaded) return PlusStatus::kInvalidParameter;
  if (native_ != nullptr) return NativeImage(picture, destination, source, key);
  if (device_ == nullptr) return PlusStatus::kInvalidParameter;
  DrawRecord record;
  record.kind = RecordKind::kPlusDrawImage;
  record.rect = destination;
  // The source is stored as origin and size, unlike the destination: a source of 5, 6, 25, 36
  // becomes the points (5, 6) and (20, 30).
  record.points = {PixelPoint{source.left, source.top},
                   PixelPoint{source.right - source.left, source.bottom - source.top}};
  record.colour = key;
  record.text = picture.path;
  device_->AddRecord(std::move(record));
  return PlusStatus::kOk;
}

}  // namespace platform
