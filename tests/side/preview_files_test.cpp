/*
 * Checks the preview pictures by writing them into a temporary folder, reading the metafiles back
 * as drawing records and comparing colours, coordinates and texts. Small filters pick out the
 * records of one kind or colour, so a test can look at the frame, the raster cells or the labels
 * separately. Opening a picture goes through an installed viewer shared by the whole process; a
 * fake takes its place and the guards put the former one back. Run data and picture totals are
 * local to each test, which lets picture numbering start from the beginning every time.
 */
#include "side/preview_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/process.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/metafile_reader.h"
#include "fixtures/raster_builder.h"
#include "platform/draw_device.h"
#include "platform/file.h"
#include "side/drawing_primitives.h"

namespace {

using platform::DrawRecord;
using platform::PixelPoint;
using platform::PixelRect;
using platform::RecordKind;

// Records what the previews ask of a viewer; keys come from a script of "down" answers.
class FakeViewer final : public PreviewViewer {
 public:
  bool Open(const std::string& path) override {
    opened.push_back(path);
    return starts;
  }
  // Each question about SPACE uses up one answer of the script, while other keys are recorded
  // without moving it on. Past the script's end SPACE counts as up, so a release need not be
  // scripted but a press must be.
  bool KeyDown(int key) override {
    keys.push_back(key);
    if (key != kKeySpace) return false;  // only SPACE is ever pressed here
    const bool down = step < script.size() && script[step];
    ++step;
    return down;
  }
  void Sleep(unsigned milliseconds) override { sleeps.push_back(milliseconds); }
  void Close() override { ++closed; }

  bool starts = true;
  std::vector<bool> script;
  std::size_t step = 0;
  std::vector<std::string> opened;
  std::vector<int> keys;
  std::vector<unsigned> sleeps;
  int closed = 0;
};

// Installs a viewer for its lifetime and then puts the previous one back, so guards can be nested.
// It does not own the viewer, which must live at least as long. Copying is forbidden because a
// copy would restore the viewer a second time.
class ViewerGuard {
 public:
  explicit ViewerGuard(PreviewViewer* viewer) : previous_(SetPreviewViewer(viewer)) {}
  ViewerGuard(const ViewerGuard&) = delete;
  ViewerGuard& operator=(const ViewerGuard&) = delete;
  ~ViewerGuard() { SetPreviewViewer(previous_); }

 private:
  PreviewViewer* previous_;
};

// The pictures of a test are written and not opened: a viewer that starts nothing stands in for
// the shell, which on a system with one would open them and wait for a key.
class QuietPreviews {
 public:
  QuietPreviews() { viewer_.starts = false; }

 private:
  // The order of these two members matters: the guard is destroyed first and takes the pointer out
  // of use before the fake viewer itself goes.
  FakeViewer viewer_;
  ViewerGuard guard_{&viewer_};
};

// A run of its own and picture totals of its own for a test.
class ProcessStateGuard {
 public:
  ProcessStateGuard() = default;
  ProcessStateGuard(const ProcessStateGuard&) = delete;
  ProcessStateGuard& operator=(const ProcessStateGuard&) = delete;
  NestRun run;
  SheetResultTotals totals;
  QuietPreviews quiet;
};

// The drawing records of a written picture.
std::vector<DrawRecord> ReadPicture(const std::string& path) {
  fixtures::Metafile picture;
  std::string error;
  // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
  // returns one. After a failed read the test goes on with whatever records there are.
  EXPECT_TRUE(fixtures::ReadMetafile(path, picture, &error)) << path << ": " << error;
  EXPECT_EQ(picture.objects_left, 0) << path;
  return picture.drawn;
}

std::vector<DrawRecord> OfKind(const std::vector<DrawRecord>& records, RecordKind kind) {
  std::vector<DrawRecord> out;
  for (const DrawRecord& r : records) {
    if (r.kind == kind) out.push_back(r);
  }
  return out;
}

std::vector<std::string> Texts(const std::vector<DrawRecord>& records) {
  std::vector<std::string> out;
  for (const DrawRecord& r : records) {
    if (r.kind == RecordKind::kDrawText || r.kind == RecordKind::kTextOut) out.push_back(r.text);
  }
  return out;
}

// Fills in the palette colour, as rectangles.
std::vector<PixelRect> FillsOf(const std::vector<DrawRecord>& records, int palette_index) {
  std::vector<PixelRect> out;
  for (const DrawRecord& r : OfKind(records, RecordKind::kFillRect)) {
    if (r.colour == PaletteColor(palette_index)) out.push_back(r.rect);
  }
  return out;
}

// Lines drawn in the pen colour, as "x1,y1-x2,y2".
std::vector<std::string> LinesOf(const std::vector<DrawRecord>& records,
                                 platform::ColorRef colour) {
  std::vector<std::string> out;
  PixelPoint at;
  for (const DrawRecord& r : records) {
    if (r.kind == RecordKind::kMoveTo) at = r.points[0];
    if (r.kind != RecordKind::kLineTo) continue;
    if (r.pen.colour == colour && r.pen.style == platform::kPenSolid) {
      out.push_back(std::to_string(at.x) + "," + std::to_string(at.y) + "-" +
                    std::to_string(r.points[0].x) + "," + std::to_string(r.points[0].y));
    }
    // The position also advances after a line in another pen; otherwise the next matching line
    // would seem to start in the wrong place.
    at = r.points[0];
  }
  return out;
}

// Sends the paths through the binary stream form and SetCode, so the drawing is built by the
// product's own reader and not by hand. A stream that is refused fails the test here.
VykresSet SetOfPaths(const std::vector<fixtures::Path>& paths, const char* name = "P1") {
  VykresSet set;
  Vykres d;
  const auto stream = fixtures::StreamOfPaths(paths);
  EXPECT_TRUE(d.SetCode(stream.data(), static_cast<std::uint32_t>(stream.size())));
  SetTextField(d.Header.Jmeno, name);
  set.AddDrawing(d);
  return set;
}

TEST(OpenPreviewAndWait, WaitsForSpaceDownAndUpThenClosesTheViewer) {
  FakeViewer viewer;
  // Five answers go with three pauses: two while waiting for the press and one while the key is
  // held. The release at the fifth answer ends the wait at once.
  viewer.script = {false, false, true, true, false};
  ViewerGuard guard(&viewer);
  OpenPreviewAndWait("pic.emf");
  EXPECT_EQ(viewer.opened, std::vector<std::string>{"pic.emf"});
  // Not down twice (SPACE and ESC looked at, then a pause), down, still down, released.
  EXPECT_EQ(viewer.sleeps, std::vector<unsigned>(3, kKeyPollMs));
  EXPECT_EQ(viewer.step, 5u);
  EXPECT_EQ(viewer.closed, 1);
}

TEST(OpenPreviewAndWait, NoViewerStartedMeansNoWait) {
  FakeViewer viewer;
  viewer.starts = false;
  ViewerGuard guard(&viewer);
  OpenPreviewAndWait("pic.emf");
  // With no picture on the screen no key may be asked for, or the program would wait for an answer
  // nobody knows to give. Close is left out too, as nothing was opened.
  EXPECT_TRUE(viewer.keys.empty());
  EXPECT_EQ(viewer.closed, 0);
#ifndef _WIN32
  // The platform's viewer starts nothing either, so nothing blocks.
  ViewerGuard platform_viewer(nullptr);
  OpenPreviewAndWait("pic.emf");
#endif
}

TEST(SheetResultPictureName, StepsTheSixthThenTheFirstLetter) {
  // The sixth letter follows the remainder by 26 and the first letter the quotient: 27 is 1 x 26 +
  // 1, hence B and B. 675 is 25 x 26 + 25, the last pair of letters, so from 676 on the number
  // itself is added to keep names distinct.
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {1, "AVyslB.emf"},  {25, "AVyslZ.emf"},  {26, "BVyslA.emf"},
      {27, "BVyslB.emf"}, {675, "ZVyslZ.emf"}, {676, "ZVyslZ676.emf"},
  };
  for (const auto& [n, name] : cases) {
    SCOPED_TRACE(n);
    EXPECT_EQ(SheetResultPictureName(n), name);
  }
}

// A sheet raster of 100 x 10 cells whose first `occupied` cells (row by row) are occupied.
NewNest SheetWithOccupied(int occupied) {
  NewNest sheet = fixtures::FreeSheet(100, 10);
  sheet.XMax = 100;
  for (int i = 0; i < occupied; ++i) sheet.SetBit(i % 100, i / 100);
  return sheet;
}

TEST(WriteSheetResultEmf, NumberedPicturesWithRunningTotals) {
  ProcessStateGuard state;
  NestRun& run = state.run;
  fixtures::TempDir dir;
  run.SheetSet = SetOfPaths({fixtures::Rectangle(0, 0, 1000, 500)}, "SHEET");
  // The set's bounds are computed before the picture is written, because the frame is drawn from
  // the sheet's size.
  run.SheetSet.ComputeBounds(run.SheetSet.Drawings.cbegin(), run.SheetSet.Drawings.cend(), 0, true);
  run.ResultSet = SetOfPaths({fixtures::Rectangle(0, 0, 200, 100)}, "P1");
  run.ResultSet.Drawings.front().Header.Plus = 2;

  run.SheetRaster = SheetWithOccupied(300);
  ASSERT_TRUE(
      WriteSheetResultEmf(run.Raster, state.totals, run.ResultSet.Drawings.cbegin(), dir.dir()));
  // A second sheet with another share is needed to tell the sheet's own figure from the running
  // one.
  run.SheetRaster = SheetWithOccupied(500);
  ASSERT_TRUE(
      WriteSheetResultEmf(run.Raster, state.totals, run.ResultSet.Drawings.cbegin(), dir.dir()));

  const auto first = ReadPicture(dir.Path("AVyslB.emf"));
  const auto second = ReadPicture(dir.Path("AVyslC.emf"));
  EXPECT_EQ(Texts(first),
            std::vector<std::string>{"Jmeno=        P1 Kusu=  1  KusuCelkem=  1 Obsah=30.00 "
                                     "ObsahCelkem=30.00   6\n"});
  // 50.00 is this sheet's share, 500 of 1000 cells. 40.00 is the running share over both, 800 of
  // 2000 cells, and it comes from the summed cells, not from averaging percentages.
  EXPECT_EQ(Texts(second),
            std::vector<std::string>{"Jmeno=        P1 Kusu=  1  KusuCelkem=  2 Obsah=50.00 "
                                     "ObsahCelkem=40.00   6\n"});
  const SheetResultTotals totals = state.totals;
  EXPECT_EQ(totals.pictures, 2);
  EXPECT_EQ(totals.occupied_cells, 800);
  // 700 free cells on the first sheet and 500 on the second.
  EXPECT_EQ(totals.free_cells, 1200);
  EXPECT_EQ(totals.KusuCelkem, 2);

  // Another run keeps totals of its own: its pictures are numbered from "AVyslB.emf" again and
  // its totals hold its own plans alone.
  fixtures::TempDir other_dir;
  SheetResultTotals other;
  ASSERT_TRUE(
      WriteSheetResultEmf(run.Raster, other, run.ResultSet.Drawings.cbegin(), other_dir.dir()));
  // The raster still holds the second sheet, so with fresh totals both shares are 50.00 and the
  // piece count is back at 1.
  EXPECT_EQ(Texts(ReadPicture(other_dir.Path("AVyslB.emf"))),
            std::vector<std::string>{"Jmeno=        P1 Kusu=  1  KusuCelkem=  1 Obsah=50.00 "
                                     "ObsahCelkem=50.00   6\n"});
  EXPECT_EQ(other.pictures, 1);
  EXPECT_EQ(state.totals.pictures, 2);

  // The rectangle (1, 1, 1000, 500) and the plan's box 200 x 100: scale min(969 / 200, 469 / 100)
  // = 4.69, m = 15 / 4.69; the frame runs from B = 3 to A = 4693 and C = 2348.
  const auto black = LinesOf(first, PaletteColor(0));
  ASSERT_EQ(black.size(), 8u);  // frame and the rectangle
  EXPECT_EQ(std::vector<std::string>(black.begin(), black.begin() + 4),
            (std::vector<std::string>{"3,2348-4693,2348", "3,2348-3,3", "4693,3-3,3",
                                      "4693,3-4693,2348"}));
  const auto text = OfKind(first, RecordKind::kTextOut);
  ASSERT_EQ(text.size(), 1u);
  // The label sits 10 pixels below the frame's bottom edge, clear of the drawing.
  EXPECT_EQ(text[0].points[0], (PixelPoint{15, 2358}));
  const auto fonts = OfKind(first, RecordKind::kSelectFont);
  ASSERT_FALSE(fonts.empty());
  EXPECT_EQ(fonts[0].font.height, 20);
  EXPECT_EQ(fonts[0].font.weight, 100);
}

TEST(WriteSheetResultEmf, PictureHoldsThePartsInTheCutPen) {
  ProcessStateGuard state;
  NestRun& run = state.run;
  fixtures::TempDir dir;
  run.SheetSet = SetOfPaths({fixtures::Rectangle(0, 0, 1000, 500)}, "SHEET");
  run.SheetSet.ComputeBounds(run.SheetSet.Drawings.cbegin(), run.SheetSet.Drawings.cend(), 0, true);
  // A flange (two circles) and a plate beside it.
  run.ResultSet =
      SetOfPaths({fixtures::Circle(120, 120, 100), fixtures::Circle(120, 120, 40)}, "FL");
  run.ResultSet.AppendSet(SetOfPaths({fixtures::Rectangle(250, 20, 300, 150)}, "PL"));
  run.SheetRaster = SheetWithOccupied(300);
  ASSERT_TRUE(
      WriteSheetResultEmf(run.Raster, state.totals, run.ResultSet.Drawings.cbegin(), dir.dir()));

  fixtures::Metafile picture;
  std::string error;
  ASSERT_TRUE(fixtures::ReadMetafile(dir.Path("AVyslB.emf"), picture, &error)) << error;
  EXPECT_EQ(picture.objects_left, 0);
  // The circles are chords in the black cut pen, each closed on itself and inside the frame.
  int circles = 0;
  for (const DrawRecord& r : picture.drawn) {
    if (r.kind != RecordKind::kPolyPolyline) continue;
    EXPECT_EQ(r.pen, (platform::LogPen{platform::kPenSolid, 1, PaletteColor(0)}));
    ASSERT_FALSE(r.points.empty());
    // Comparing with the bounds stored in the file also checks that the picture's declared size
    // covers what was drawn.
    for (const PixelPoint& p : r.points) {
      EXPECT_GE(p.x, picture.bounds.left);
      EXPECT_LE(p.x, picture.bounds.right);
      EXPECT_GE(p.y, picture.bounds.top);
      EXPECT_LE(p.y, picture.bounds.bottom);
    }
    ++circles;
  }
  // A lower limit is enough, since the test does not fix how many records one circle may take.
  EXPECT_GE(circles, 2);
  // The plate: four cut lines in the black pen after the frame's four.
  const auto black = LinesOf(picture.drawn, PaletteColor(0));
  EXPECT_GE(black.size(), 8u);
  // Exactly one text, one font and one closing record: a repeated label or a font created for each
  // part would show up here.
  EXPECT_EQ(picture.CountOf(fixtures::emr::kExtTextOutW), 1);
  EXPECT_EQ(picture.CountOf(fixtures::emr::kExtCreateFontIndirectW), 1);
  EXPECT_EQ(picture.CountOf(fixtures::emr::kEof), 1);
}

TEST(WriteSheetResultEmf, EmptyPlanWritesNothing) {
  ProcessStateGuard state;
  NestRun& run = state.run;
  fixtures::TempDir dir;
  run.SheetRaster = SheetWithOccupied(300);
  // The plan in the run is empty, so the drawing passed along comes from another set to be a valid
  // one.
  VykresSet other = SetOfPaths({fixtures::Rectangle(0, 0, 10, 10)});
  EXPECT_FALSE(WriteSheetResultEmf(run.Raster, state.totals, other.Drawings.cbegin(), dir.dir()));
  EXPECT_FALSE(platform::PathExists(dir.Path("AVyslB.emf")));
  // The totals must stay untouched when nothing is written, or the next picture would skip a
  // number and its running share would be off.
  EXPECT_EQ(state.totals.pictures, 0);
  EXPECT_EQ(state.totals.occupied_cells, 0);
}

TEST(WriteSheetResultEmf, DegeneratePlanAndSheetDoNotBreakThePicture) {
  ProcessStateGuard state;
  NestRun& run = state.run;
  fixtures::TempDir dir;
  // No sheet size, a plan of a single point mark and an empty sheet raster.
  VykresSet point;
  // A single mark has a box without width or height, so a plain division of the frame by the box
  // would divide by zero.
  Vykres d;
  const auto stream = fixtures::StreamWriter().Head(5, 5).Code(2).bytes();
  ASSERT_TRUE(d.SetCode(stream.data(), static_cast<std::uint32_t>(stream.size())));
  point.AddDrawing(d);
  run.ResultSet = point;
  ASSERT_TRUE(
      WriteSheetResultEmf(run.Raster, state.totals, run.ResultSet.Drawings.cbegin(), dir.dir()));
  const auto picture = ReadPicture(dir.Path("AVyslB.emf"));
  ASSERT_EQ(Texts(picture).size(), 1u);
  // An empty raster has no cells to divide by, and the share must read 0.00 instead of a NaN.
  EXPECT_NE(Texts(picture)[0].find("Obsah=0.00 ObsahCelkem=0.00"), std::string::npos);
}

TEST(WriteRasterPreview, SheetRunsProbesAndTexts) {
  ProcessStateGuard state;
  NestRun& run = state.run;
  fixtures::TempDir dir;
  NewNest sheet = fixtures::FreeSheet(32, 1);
  // Occupied at 0, 2 and 6: a single free cell at 1, a run 3..5 and a run to the row's end.
  sheet.SetBit(0, 0);
  sheet.SetBit(2, 0);
  sheet.SetBit(6, 0);
  // The probe is painted as a filled square of 4 x 4 pixels with its corner on the point: (3, 4)
  // gives 3, 4, 7, 8.
  sheet.ProbePoints = {RasterPoint(3, 4)};
  // A value unlike any the drawing would leave by chance, so the check afterwards shows that the
  // sheet's cursor is put back.
  sheet.CursorX = 17;
  run.FreeRegionList.emplace_back(10, 0, 0, 0, 0, 5, 5, RegionStatus::kHasRemnant);
  run.FreeRegionList.back().RemnantX0 = 1;
  run.FreeRegionList.back().RemnantY0 = 2;
  run.FreeRegionList.back().RemnantX1 = 8;
  run.FreeRegionList.back().RemnantY1 = 9;
  // A region not yet examined has no remnant to show. The four red lines expected below therefore
  // belong to the first region alone.
  run.FreeRegionList.emplace_back(10, 0, 0, 0, 0, 5, 5, RegionStatus::kNotExamined);
  VykresSet none_a;
  VykresSet none_b;
  ASSERT_TRUE(
      WriteRasterPreview(run.Raster, sheet, 50, 40, none_a, none_b, -1, 3, 7, 8, dir.dir()));
  EXPECT_EQ(sheet.CursorX, 17);
  const auto records = ReadPicture(dir.Path("TEST.EMF"));

  std::vector<std::string> cells;
  for (const DrawRecord& r : records) {
    if (r.kind == RecordKind::kSetPixel) {
      cells.push_back("pixel " + std::to_string(r.points[0].x) +
                      (r.colour == platform::Rgb(255, 255, 255) ? " white" : " other"));
    }
  }
  // A single free cell is set as a pixel, while a longer run is drawn as one line. The free run
  // from 7 to the row's end appears in neither list.
  EXPECT_EQ(cells, std::vector<std::string>{"pixel 1 white"});
  EXPECT_EQ(LinesOf(records, PaletteColor(15)), std::vector<std::string>{"3,0-5,0"});
  EXPECT_EQ(FillsOf(records, 8), (std::vector<PixelRect>{{0, 0, 32, 1}}));
  EXPECT_EQ(FillsOf(records, 4), (std::vector<PixelRect>{{3, 4, 7, 8}}));
  EXPECT_TRUE(FillsOf(records, 2).empty());  // fx = -1: no marker
  // No set: no frame and no contours; the remnant of the examined region is framed in red.
  EXPECT_TRUE(LinesOf(records, PaletteColor(0)).empty());
  EXPECT_EQ(LinesOf(records, PaletteColor(4)).size(), 4u);
  EXPECT_EQ(Texts(records), (std::vector<std::string>{"xx=7 yy=8", "FX=-1 FY=3"}));
  const auto texts = OfKind(records, RecordKind::kDrawText);
  ASSERT_EQ(texts.size(), 2u);
  // The first text starts 10 pixels below the picture height of 40, and the second 15 pixels
  // lower. The share text is missing because both sets are empty.
  EXPECT_EQ(texts[0].rect, (PixelRect{0, 50, 120, 85}));
  EXPECT_EQ(texts[1].rect, (PixelRect{0, 65, 120, 100}));
  // Centred in its rectangle: the text starts inside it, with room on both sides.
  for (const DrawRecord& t : texts) {
    EXPECT_GT(t.points[0].x, t.rect.left);
    EXPECT_LT(t.points[0].x, t.rect.right);
    EXPECT_GE(t.points[0].y, t.rect.top);
    EXPECT_LT(t.points[0].y, t.rect.bottom);
  }
}

TEST(WriteRasterPreview, PartCellsContoursMarkerAndShare) {
  ProcessStateGuard state;
  NestRun& run = state.run;
  fixtures::TempDir dir;
  // A part shows its occupied cells in grey, the reverse of a sheet, where the free cells are
  // drawn. The three # signs give the three pixels expected below.
  NewNest part = fixtures::PartFromPicture({"##.", ".#."});
  run.SheetRaster.Scale = 0.5;
  VykresSet placed = SetOfPaths({fixtures::Rectangle(0, 0, 20, 10)});
  placed.Header.CisVaha = 30.0f;
  VykresSet spare;
  ASSERT_TRUE(WriteRasterPreview(run.Raster, part, 40, 20, placed, spare, 39, 19, 0, 0, dir.dir()));
  const auto records = ReadPicture(dir.Path("TEST.EMF"));
  std::vector<std::string> cells;
  for (const DrawRecord& r : OfKind(records, RecordKind::kSetPixel)) {
    EXPECT_EQ(r.colour, platform::Rgb(128, 128, 128));
    cells.push_back(std::to_string(r.points[0].x) + "," + std::to_string(r.points[0].y));
  }
  EXPECT_EQ(cells, (std::vector<std::string>{"0,0", "1,0", "1,1"}));
  // The marker is a square of 7 pixels from the given point: 39 + 7 = 46 and 19 + 7 = 26. It may
  // reach beyond the frame of 40 x 20.
  EXPECT_EQ(FillsOf(records, 2), (std::vector<PixelRect>{{39, 19, 46, 26}}));
  const auto black = LinesOf(records, PaletteColor(0));
  ASSERT_GE(black.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(black.begin(), black.begin() + 4),
            (std::vector<std::string>{"0,0-40,0", "0,0-0,20", "40,20-0,20", "40,20-40,0"}));
  EXPECT_GT(black.size(), 4u);  // the rectangle is painted over the raster
  // 30 x 100 / ((20 / 0.5) x (40 / 0.5)) = 0.9375
  EXPECT_EQ(Texts(records), (std::vector<std::string>{"xx=0 yy=0", "FX=39 FY=19", "Proc=0.94"}));
}

TEST(PreviewPlacementAt, SheetRestoredAndProbesEmptied) {
  ProcessStateGuard state;
  NestRun& run = state.run;
  fixtures::TempDir dir;
  run.SheetRaster.Scale = 1.0;
  run.SheetSet = SetOfPaths({fixtures::Rectangle(0, 0, 64, 8)});
  run.SheetSet.ComputeBounds(run.SheetSet.Drawings.cbegin(), run.SheetSet.Drawings.cend(), 0, true);
  NewNest sheet = fixtures::FreeSheet(64, 8);
  // Row 0 is filled beforehand so that the comparison with the earlier picture covers occupied
  // cells as well as free ones.
  fixtures::OccupyBlock(sheet, 0, 0, 63, 0);
  const auto before = fixtures::BitmapPicture(sheet);
  NewNest part = fixtures::PartFromPicture({"###", "#.#"});
  part.ProbePoints = {RasterPoint(0, 0), RasterPoint(2, 1)};
  struct Case {
    int xx;
    int yy;
    int fx;
    bool marker;
  };
  // At x = -2 two of the part's three columns lie left of the sheet. The cells must still be
  // restored exactly, and the probes are drawn at negative coordinates without being cut.
  for (const Case& c : {Case{5, 3, -1, false}, Case{-2, 6, 10, true}}) {
    SCOPED_TRACE(c.xx);
    ASSERT_TRUE(
        PreviewPlacementAt(run.Raster, sheet, c.xx, c.yy, part, VykresSet(), c.fx, 2, dir.dir()));
    // The part is toggled into the caller's own sheet for the picture, so it has to be toggled out
    // again. One cell left behind would count as occupied in later placements.
    EXPECT_EQ(fixtures::BitmapPicture(sheet), before);
    EXPECT_TRUE(sheet.ProbePoints.empty());
    const auto records = ReadPicture(dir.Path("TEST.EMF"));
    // Each probe of the part is moved by the placement: (2, 1) at placement (5, 3) becomes (7, 4),
    // with the same square of 4 pixels.
    EXPECT_EQ(FillsOf(records, 4),
              (std::vector<PixelRect>{{c.xx, c.yy, c.xx + 4, c.yy + 4},
                                      {c.xx + 2, c.yy + 1, c.xx + 6, c.yy + 5}}));
    EXPECT_EQ(FillsOf(records, 2).size(), c.marker ? 1u : 0u);
  }
  // The part toggled in at (5, 3) shows as occupied cells in the picture: row 3 has the free
  // run 0..4 drawn up to the part, row 4 has the single free cell between its two feet.
  ASSERT_TRUE(PreviewPlacementAt(run.Raster, sheet, 5, 3, part, VykresSet(), -1, 2, dir.dir()));
  const auto records = ReadPicture(dir.Path("TEST.EMF"));
  const auto white = LinesOf(records, PaletteColor(15));
  EXPECT_NE(std::find(white.begin(), white.end(), "0,3-4,3"), white.end());
  bool hole_pixel = false;
  for (const DrawRecord& r : OfKind(records, RecordKind::kSetPixel)) {
    // The hole is column 1, row 1 of the part, so at placement (5, 3) it lands on (6, 4).
    hole_pixel = hole_pixel || r.points[0] == PixelPoint{6, 4};
  }
  EXPECT_TRUE(hole_pixel);
}

TEST(PreviewEmf, WritesThroughTheInstalledWriter) {
  ProcessStateGuard state;
  NestRun& run = state.run;
  fixtures::TempDir dir;
  NewNest sheet = fixtures::FreeSheet(32, 2);
  VykresSet a;
  VykresSet b;
  // The raster code reaches the picture writer through a pointer kept in the run. Until it is
  // installed, PreviewEmf has nothing to call.
  InstallPreviewFiles(run.Raster);
  sheet.PreviewEmf(run.Raster, 10, 10, a, b, 1, 1, 2, 3, dir.dir());
  EXPECT_TRUE(platform::PathExists(dir.Path("TEST.EMF")));
  EXPECT_NE(run.PreviewWriter, nullptr);
  run.PreviewWriter = nullptr;
  // With the pointer cleared the call must return quietly and leave the disk alone.
  sheet.PreviewEmf(run.Raster, 10, 10, a, b, 1, 1, 2, 3, dir.Path("other"));
  EXPECT_FALSE(platform::PathExists(dir.Path("other")));
  InstallPreviewFiles(run.Raster);
}

TEST(PreviewArrayPattern, ListMovedToTheFrameAndPainted) {
  QuietPreviews quiet;
  fixtures::TempDir dir;
  ElementList list;
  list.AddElement(100, 50, ElementDelta{30, 0, 0, 0, 0}, 0, 0);
  list.AddElement(130, 50, ElementDelta{0, 20, 0, 0, 0}, 0, 0);
  list.AddElement(130, 70, ElementDelta{-30, -20, 0, 0, 0}, 0, 0);
  ASSERT_TRUE(PreviewArrayPattern(list, dir.dir()));
  // The box starts at (2, 2) and the list stays there.
  EXPECT_DOUBLE_EQ(list.Elements.front().x, 2.0);
  EXPECT_DOUBLE_EQ(list.Elements.front().y, 2.0);
  EXPECT_DOUBLE_EQ(list.xmax, 32.0);
  EXPECT_DOUBLE_EQ(list.ymax, 22.0);
  // The list came without a closing separator; the preview has appended one, and it also stays in
  // the caller's list.
  EXPECT_TRUE(list.Elements.back().d.type == kSeparatorType);
  const auto records = ReadPicture(dir.Path("TEST1.EMF"));
  const auto black = LinesOf(records, PaletteColor(0));
  ASSERT_GE(black.size(), 4u);
  // The frame is 4 larger than the moved box's far corner: 32 + 4 = 36 and 22 + 4 = 26.
  EXPECT_EQ(std::vector<std::string>(black.begin(), black.begin() + 4),
            (std::vector<std::string>{"0,0-36,0", "0,0-0,26", "36,26-0,26", "36,26-36,0"}));
  // The triangle: from (2, 2) (pixel 2, 24) to (32, 2) (pixel 32, 24).
  std::vector<std::string> cut;
  for (const DrawRecord& r : records) {
    if (r.kind == RecordKind::kLineTo && r.pen.style == platform::kPenSolid && r.pen.colour == 0 &&
        r.pen.width == 1) {
      cut.push_back(std::to_string(r.points[0].x) + "," + std::to_string(r.points[0].y));
    }
  }
  // Four frame lines and three sides of the triangle. The sides are painted last, so they are
  // taken from the end of the list.
  ASSERT_GE(cut.size(), 7u);
  // Heights are turned over within the frame of 26: y = 2 becomes pixel 24 and y = 22 becomes
  // pixel 4.
  EXPECT_EQ(std::vector<std::string>(cut.end() - 3, cut.end()),
            (std::vector<std::string>{"32,24", "32,4", "2,24"}));
}

TEST(PreviewGapFill, CopyWithBothRunsLeavesTheContour) {
  QuietPreviews quiet;
  fixtures::TempDir dir;
  SegmentContour contour;
  contour.Segments.emplace_back(10, 10, ElementDelta{20, 0, 0, 0, 0}, 0, 0);
  contour.Segments.emplace_back(30, 10, ElementDelta{-20, 0, 0, 0, 0}, 0, 0);
  contour.AddSeparator();
  // Both extra runs lie outside the contour on purpose, so a run missing from the copy would
  // change the frame.
  std::vector<Segment> first{Segment(-10, 0, ElementDelta{5, 0, 0, 0, 0}, 0, 0)};
  std::vector<Segment> second{Segment(40, 30, ElementDelta{0, 10, 0, 0, 0}, 0, 0)};
  ASSERT_TRUE(PreviewGapFill(contour, first, second, dir.dir()));
  // Still the two lines and the separator at their old places. Unlike the array preview, this one
  // joins and moves a copy.
  EXPECT_EQ(contour.Segments.size(), 3u);
  EXPECT_DOUBLE_EQ(contour.Segments[0].x, 10.0);
  // The copy's box is (-10, 0)-(40, 40), moved to (2, 2)-(52, 42): frame 56 x 46.
  const auto records = ReadPicture(dir.Path("TEST1.EMF"));
  const auto black = LinesOf(records, PaletteColor(0));
  ASSERT_GE(black.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(black.begin(), black.begin() + 4),
            (std::vector<std::string>{"0,0-56,0", "0,0-0,46", "56,46-0,46", "56,46-56,0"}));
  EXPECT_GT(black.size(), 4u);
}

TEST(PreviewGapFill, EmptyContourAndUnwritableFolder) {
  QuietPreviews quiet;
  fixtures::TempDir dir;
  SegmentContour empty;
  ASSERT_TRUE(PreviewGapFill(empty, {}, {}, dir.dir()));
  const auto records = ReadPicture(dir.Path("TEST1.EMF"));
  // With nothing to measure the box stays at zero and the frame shrinks to the 4 pixels of border.
  EXPECT_EQ(LinesOf(records, PaletteColor(0)),
            (std::vector<std::string>{"0,0-4,0", "0,0-0,4", "4,4-0,4", "4,4-4,0"}));
  ElementList list;
  // A folder that does not exist has to be reported as false, with no picture to open.
  EXPECT_FALSE(PreviewArrayPattern(list, dir.Path("missing")));
}

}  // namespace
