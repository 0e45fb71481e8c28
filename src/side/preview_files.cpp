#include "side/preview_files.h"

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "platform/clock.h"
#include "platform/draw_device.h"
#include "platform/path.h"
#include "raster/raster_run.h"
#include "side/contour_drawing.h"
#include "side/drawing_primitives.h"

using platform::DrawDevice;
using platform::GdiObject;
using platform::PixelRect;

namespace {

// A metafile has no pixel area of its own: it answers the largest area a line call reaches, so
// that nothing drawn inside the picture is culled as lying off the device.
constexpr std::int32_t kMetafileArea = kLineClampLimit;
// Palette entries of the pictures.
constexpr int kBlack = 0;
constexpr int kDarkGreen = 2;
constexpr int kRed = 4;
constexpr int kGrey = 8;
constexpr int kWhite = 15;
constexpr int kSolidStyle = 0;
// Sizes of the probe squares and the marker of the raster picture.
constexpr std::int32_t kProbeSquare = 4;
constexpr std::int32_t kMarkerSquare = 7;
// Width of the text rectangles and their rows below the frame.
constexpr std::int32_t kTextWidth = 120;
constexpr std::int32_t kTextRows[3][2] = {{10, 45}, {25, 60}, {40, 75}};
// Room kept around the contour pictures, in drawing units.
constexpr double kContourMargin = 2.0;
constexpr double kContourFrameAllowance = 4.0;
// The sheet-plan picture: its pixel margin, the font and the summary buffer.
constexpr std::int32_t kPlanMargin = 15;
constexpr std::int32_t kPlanTextGap = 10;
constexpr std::int32_t kPlanFontHeight = 20;
constexpr std::int32_t kPlanFontWeight = 100;
constexpr std::size_t kSummaryChars = 255;
constexpr int kLetters = 26;

#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::int32_t Add(std::int32_t a, std::int64_t b) noexcept {
  const std::int64_t sum = std::int64_t{a} + b;
  return static_cast<std::int32_t>(sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : sum);
}

// a / b as a percentage figure; 0 when the divisor is no positive number.
double Ratio(double a, double b) noexcept {
  const double r = a / b;
  return b > 0.0 && std::isfinite(r) ? r : 0.0;
}

// The platform's viewer: the program the shell opens the picture with, and the keyboard. The
// viewer's process, when the shell names one, is ended at the close.
class PlatformViewer final : public PreviewViewer {
 public:
  bool Open(const std::string& path) override { return platform::OpenWithShell(path, process_); }
  bool KeyDown(int key) override { return platform::KeyState(key) < 0; }
  void Sleep(unsigned milliseconds) override { platform::SleepMs(milliseconds); }
  void Close() override { platform::EndShellProcess(process_); }

 private:
  platform::ShellProcess process_;
};

std::atomic<PreviewViewer*> installed_viewer{nullptr};

// Writes the device's records as the picture and opens it.
bool FinishPreview(const DrawDevice& dc, const std::string& path) {
  if (!dc.WriteMetafile(path)) return false;
  OpenPreviewAndWait(path);
  return true;
}

void RasterPreviewWriter(const RasterRun& run, NewNest& raster, int width, int height,
                         VykresSet& set_a, VykresSet& set_b, int fx, int fy, int xx, int yy,
                         const std::string& folder) {
  (void)WriteRasterPreview(run, raster, width, height, set_a, set_b, fx, fy, xx, yy, folder);
}

// Draws the cells of a sheet raster (free runs that end at an occupied cell) or of plane 0 of a
// part raster.
void DrawRasterCells(DrawDevice& dc, NewNest& raster) {
  if (raster.BX <= 0 || raster.BY <= 0) return;
  const std::size_t words =
      static_cast<std::size_t>(raster.BX32) * static_cast<std::size_t>(raster.BY);
  if (!raster.Bitmap.empty()) {
    if (raster.BX32 <= 0 || raster.Bitmap.size() < words) return;
    const platform::ColorRef white = platform::Rgb(255, 255, 255);
    for (std::int32_t y = 0; y < raster.BY; ++y) {
      std::int32_t x = 0;
      while (x < raster.BX) {
        if (raster.TestCell(x, y) != 0) {
          ++x;
          continue;
        }
        const std::int32_t first = x;
        while (x < raster.BX && raster.TestCell(x, y) == 0) ++x;
        if (x == raster.BX) break;  // a run to the end of the row is not drawn
        const std::int32_t last = x - 1;
        if (first == last) {
          dc.SetPixel(first, y, white);
        } else {
          dc.MoveTo(first, y);
          dc.LineTo(last, y);
        }
      }
    }
    return;
  }
  raster.CurrentPlane = 0;
  if (raster.BX32 <= 0 || raster.Planes[0].size() < words) return;
  const platform::ColorRef grey = platform::Rgb(128, 128, 128);
  for (std::int32_t y = 0; y < raster.BY; ++y) {
    for (std::int32_t x = 0; x < raster.BX; ++x) {
      if (raster.TestPlaneCell(x, y) != 0) dc.SetPixel(x, y, grey);
    }
  }
}

// The frame of the contour pictures: top, left, bottom and right.
void DrawContourFrame(DrawDevice& dc, std::int32_t w, std::int32_t h, double ymax) {
  const GdiObject previous = SelectPalettePen(&dc, kSolidStyle, kBlack);
  DrawLineClamped(dc, 0, 0, w, 0);
  DrawLineClamped(dc, 0, 0, 0, h);
  DrawLineClamped(dc, w, Add(TruncToPixel(ymax), 4), 0, h);
  DrawLineClamped(dc, w, h, w, 0);
  if (previous != 0) dc.SelectObject(previous);
}

// Paints the drawings of a set at scale 1 from the origin into (0, 0)-(right, bottom).
void PaintContourSet(DrawDevice& dc, VykresSet& set, double xmax, double ymax) {
  const PixelRect box{0, 0, Add(TruncToPixel(xmax), 4), Add(TruncToPixel(ymax), 4)};
  Paint(set, dc, box, 0, 0, 0, 0, 0.0, 0.0, 1.0, 1);
}

[[nodiscard]] bool UsableBox(double xmin, double ymin, double xmax, double ymax) noexcept {
  return std::isfinite(xmin) && std::isfinite(ymin) && std::isfinite(xmax) && std::isfinite(ymax) &&
         xmin <= xmax && ymin <= ymax;
}

}  // namespace

// ---- Viewer ----

PreviewViewer* SetPreviewViewer(PreviewViewer* viewer) noexcept {
  return installed_viewer.exchange(viewer);
}

void OpenPreviewAndWait(const std::string& path) {
  PlatformViewer platform_viewer;
  PreviewViewer* viewer = installed_viewer.load();
  if (viewer == nullptr) viewer = &platform_viewer;
  // Without a viewer there is nobody to press a key for.
  if (!viewer->Open(path)) return;
  while (!viewer->KeyDown(kKeySpace) && !viewer->KeyDown(kKeyEscape)) viewer->Sleep(kKeyPollMs);
  while (viewer->KeyDown(kKeySpace) || viewer->KeyDown(kKeyEscape)) viewer->Sleep(kKeyPollMs);
  viewer->Close();
}

void InstallPreviewFiles(RasterRun& run) noexcept { run.PreviewWriter = &RasterPreviewWriter; }

// ---- Raster pictures ----

bool WriteRasterPreview(const RasterRun& run, NewNest& raster, int width, int height,
                        VykresSet& set_a, VykresSet& set_b, int fx, int fy, int xx, int yy,
                        const std::string& folder) {
  DrawDevice dc(kMetafileArea, kMetafileArea);
  // The cells are read by index; the raster's cursor is left where it is.
  FillPaletteRect(dc, 0, 0, raster.BX, raster.BY, kGrey);
  const GdiObject previous_pen = SelectPalettePen(&dc, kSolidStyle, kWhite);
  DrawRasterCells(dc, raster);
  for (const RasterPoint& p : raster.ProbePoints) {
    FillPaletteRect(dc, p.x, p.y, Add(p.x, kProbeSquare), Add(p.y, kProbeSquare), kRed);
  }
  if (!set_a.Drawings.empty() || !set_b.Drawings.empty()) {
    SelectPalettePen(&dc, kSolidStyle, kBlack);
    DrawLineClamped(dc, 0, 0, width, 0);
    DrawLineClamped(dc, 0, 0, 0, height);
    DrawLineClamped(dc, width, height, 0, height);
    DrawLineClamped(dc, width, height, width, 0);
    VykresSet both;
    both.AppendSet(set_a);
    both.AppendSet(set_b);
    Paint(both, dc, PixelRect{0, 0, width, height}, 0, 0, 0, 0, 0.0, 0.0, raster.Scale, 1);
  }
  if (fx >= 0 && fx < width && fy >= 0 && fy < height) {
    FillPaletteRect(dc, fx, fy, fx + kMarkerSquare, fy + kMarkerSquare, kDarkGreen);
  }
  auto text_rect = [height](int row) {
    return PixelRect{0, Add(height, kTextRows[row][0]), kTextWidth, Add(height, kTextRows[row][1])};
  };
  dc.DrawText(Format("xx=%d yy=%d", xx, yy), text_rect(0),
              platform::kDtCenter | platform::kDtVCenter);
  dc.DrawText(Format("FX=%d FY=%d", fx, fy), text_rect(1),
              platform::kDtCenter | platform::kDtVCenter);
  if (!set_a.Drawings.empty()) {
    const double s = run.SheetRaster.Scale;
    const double cells = (height / s) * (width / s);
    const double proc = Ratio(static_cast<double>(set_a.Header.CisVaha) * 100.0, cells);
    dc.DrawText(Format("Proc=%.2lf", proc), text_rect(2),
                platform::kDtCenter | platform::kDtVCenter);
  }
  for (const DataSmycky& region : run.FreeRegionList) {
    if (region.Status == RegionStatus::kNotExamined) continue;
    FramePaletteRect(
        dc, PixelRect{region.RemnantX0, region.RemnantY0, region.RemnantX1, region.RemnantY1}, kRed,
        1);
  }
  if (previous_pen != 0) dc.SelectObject(previous_pen);
  return FinishPreview(dc, platform::JoinPath(folder, kRasterPreviewFile));
}

bool PreviewPlacementAt(const RasterRun& run, NewNest& sheet, int xx, int yy, const NewNest& part,
                        VykresSet placed, int fx, int fy, const std::string& folder) {
  sheet.TogglePart(xx, yy, part);
  sheet.ProbePoints.clear();
  for (const RasterPoint& p : part.ProbePoints) {
    sheet.ProbePoints.emplace_back(Add(p.x, xx), Add(p.y, yy));
  }
  const double s = run.SheetRaster.Scale;
  const int width = RoundToPixel(run.SheetSet.xxhv * s);
  const int height = RoundToPixel(run.SheetSet.yyhv * s);
  const bool written =
      WriteRasterPreview(run, sheet, width, height, placed, run.SpareSet, fx, fy, xx, yy, folder);
  sheet.TogglePart(xx, yy, part);
  sheet.ProbePoints.clear();
  return written;
}

// ---- Contour pictures ----

bool PreviewGapFill(const SegmentContour& contour, const std::vector<Segment>& first,
                    const std::vector<Segment>& second, const std::string& folder) {
  SegmentContour copy;
  copy.Assign(contour);
  copy.Segments.insert(copy.Segments.end(), first.begin(), first.end());
  copy.Segments.insert(copy.Segments.end(), second.begin(), second.end());
  copy.ComputeBounds();
  if (UsableBox(copy.xmin, copy.ymin, copy.xmax, copy.ymax)) {
    // The contour goes the margin in from the frame's corner on both axes: shifted by the margin
    // the other way along x, its left two units would lie outside the picture and be lost.
    copy.Translate(kContourMargin - copy.xmin, kContourMargin - copy.ymin);
  } else {
    copy.xmin = copy.ymin = copy.xmax = copy.ymax = 0.0;
  }
  DrawDevice dc(kMetafileArea, kMetafileArea);
  DrawContourFrame(dc, RoundToPixel(copy.xmax + kContourFrameAllowance),
                   RoundToPixel(copy.ymax + kContourFrameAllowance), copy.ymax);
  VykresSet picture;
  (void)VykresSet::EncodeSegmentContour(picture, copy);
  PaintContourSet(dc, picture, copy.xmax, copy.ymax);
  return FinishPreview(dc, platform::JoinPath(folder, kContourPreviewFile));
}

bool PreviewArrayPattern(ElementList& pattern, const std::string& folder) {
  pattern.ComputeBounds(0);
  if (UsableBox(pattern.xmin, pattern.ymin, pattern.xmax, pattern.ymax)) {
    // As in the gap-fill picture, the list goes the margin in from the frame's corner, and the
    // frame is sized from the moved box: the box before the move would give a frame too wide by
    // the list's offset from the origin, or too narrow for a list left of it, cutting it off.
    pattern.Translate(kContourMargin - pattern.xmin, kContourMargin - pattern.ymin);
    pattern.ComputeBounds(0);
  } else {
    pattern.xmin = pattern.ymin = pattern.xmax = pattern.ymax = 0.0;
  }
  DrawDevice dc(kMetafileArea, kMetafileArea);
  DrawContourFrame(dc, RoundToPixel(pattern.xmax + kContourFrameAllowance),
                   RoundToPixel(pattern.ymax + kContourFrameAllowance), pattern.ymax);
  VykresSet picture;
  (void)VykresSet::EncodeElements(picture, pattern);
  PaintContourSet(dc, picture, pattern.xmax, pattern.ymax);
  return FinishPreview(dc, platform::JoinPath(folder, kContourPreviewFile));
}

// ---- Sheet-plan pictures ----

std::string SheetResultPictureName(std::int64_t n) {
  if (n < 0) n = 0;
  if (n < std::int64_t{kLetters} * kLetters) {
    std::string name = "AVyslA.emf";
    name[0] = static_cast<char>('A' + n / kLetters);
    name[5] = static_cast<char>('A' + n % kLetters);
    return name;
  }
  return "ZVyslZ" + std::to_string(n) + ".emf";
}

bool WriteSheetResultEmf(const RasterRun& run, SheetResultTotals& totals,
                         VykresSet::ConstIterator drawing, const std::string& folder) {
  if (run.ResultSet.Drawings.empty()) return false;
  std::int32_t occupied = 0;
  std::int32_t free_cells = 0;
  run.SheetRaster.CountBitmapCells(occupied, free_cells);
  totals.occupied_cells += occupied;
  totals.free_cells += free_cells;
  totals.KusuCelkem += static_cast<std::int64_t>(run.ResultSet.Count());
  ++totals.pictures;
  const std::string path = platform::JoinPath(folder, SheetResultPictureName(totals.pictures));

  PixelRect rect{1, 1, TruncToPixel(run.SheetSet.xxhv), TruncToPixel(run.SheetSet.yyhv)};
  run.ResultSet.ComputeBounds(run.ResultSet.Drawings.cbegin(), run.ResultSet.Drawings.cend(), 0,
                              true);
  DrawDevice dc(kMetafileArea, kMetafileArea);
  const double scale = FitScale(static_cast<double>(rect.right) - rect.left - 2.0 * kPlanMargin,
                                run.ResultSet.xxhv - run.ResultSet.xxsv,
                                static_cast<double>(rect.bottom) - rect.top - 2.0 * kPlanMargin,
                                run.ResultSet.yyhv - run.ResultSet.yysv);
  const std::int32_t shift = TruncToPixel(static_cast<double>(rect.bottom) - run.ResultSet.yyhv);
  const PixelRect moved{rect.left, Add(rect.top, shift), rect.right, Add(rect.bottom, shift)};

  std::int32_t text_row = rect.bottom;
  const GdiObject previous_pen = SelectPalettePen(&dc, kSolidStyle, kBlack);
  if (scale > 0.0) {
    const double m = kPlanMargin / scale;
    const std::int32_t a = TruncToPixel(rect.right * scale + m);
    const std::int32_t c = TruncToPixel(rect.bottom * scale + m);
    const std::int32_t b = TruncToPixel(m);
    DrawLineClamped(dc, b, c, a, c);
    DrawLineClamped(dc, b, c, b, b);
    DrawLineClamped(dc, a, b, b, b);
    DrawLineClamped(dc, a, b, a, c);
    text_row = c;
  }
  (void)DrawToDC(run.ResultSet, dc, moved, 0, kPlanMargin);

  platform::ObjectInfo gui_font;
  platform::LogFont font;
  if (platform::GetObjectInfo(platform::GetStockObject(platform::StockObject::kDefaultGuiFont),
                              gui_font)) {
    font = gui_font.font;
  }
  font.height = kPlanFontHeight;
  font.weight = kPlanFontWeight;
  const GdiObject font_object = platform::CreateFontIndirect(font);
  const GdiObject previous_font = dc.SelectObject(font_object);

  const std::int64_t plan_cells = std::int64_t{occupied} + free_cells;
  const std::int64_t total_cells = totals.occupied_cells + totals.free_cells;
  const std::string name = FieldText(drawing->Header.Jmeno);
  char summary[kSummaryChars] = {};
  std::snprintf(
      summary, sizeof summary,
      "Jmeno=%10s Kusu=%3d  KusuCelkem=%3lld Obsah=%.2lf ObsahCelkem=%.2lf  %2d\n", name.c_str(),
      static_cast<int>(run.ResultSet.Count()), static_cast<long long>(totals.KusuCelkem),
      Ratio(static_cast<double>(occupied) * 100.0, static_cast<double>(plan_cells)),
      Ratio(static_cast<double>(totals.occupied_cells) * 100.0, static_cast<double>(total_cells)),
      10 - 2 * static_cast<int>(drawing->Header.Plus));
  dc.TextOut(kPlanMargin, Add(text_row, kPlanTextGap), summary);

  if (previous_font != 0) dc.SelectObject(previous_font);
  platform::DeleteObject(font_object);
  if (previous_pen != 0) dc.SelectObject(previous_pen);
  return dc.WriteMetafile(path);
}
