/*
 * Exercises palette colours, cached pens, clamped lines, fills, frames, pictures, clipping and
 * polyline buffers by drawing onto devices that keep a list of records, then comparing those
 * records with expected values. Several tests also read the count of live graphics objects before
 * and after, so that a pen or brush left behind shows up as a difference. Palette and pen cache
 * belong to the running thread, while the heap limit, focus, cursor and key-state source are
 * shared settings; tests that change them put them back for the tests that follow. The metafile
 * test goes furthest: it draws, writes the device's records to disk, reads them back and compares
 * both sides as text.
 */
#include "side/drawing_primitives.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "fixtures/drawing_set_builder.h"
#include "fixtures/metafile_reader.h"
#include "fixtures/threaded_test.h"
#include "platform/draw_device.h"
#include "platform/heap.h"

#ifndef _WIN32
#include <uemf_safe.h>
#endif

namespace {

using platform::ColorRef;
using platform::DrawDevice;
using platform::DrawRecord;
using platform::GdiObject;
using platform::PixelPoint;
using platform::PixelRect;
using platform::RecordKind;

// Returns copies in drawing order, so the result stays usable after more drawing or after
// ClearRecords, unlike a reference to Records().
std::vector<DrawRecord> OfKind(const DrawDevice& dc, RecordKind kind) {
  std::vector<DrawRecord> out;
  for (const DrawRecord& r : dc.Records()) {
    if (r.kind == kind) out.push_back(r);
  }
  return out;
}

// A 24-bit uncompressed bitmap file of the given size (pixels left zero).
std::vector<std::uint8_t> BitmapFile(std::int32_t w, std::int32_t h) {
  // 54 bytes are the 14-byte file header followed by the 40-byte info header, which is also why
  // offset 10, the start of the pixels, holds 54.
  std::vector<std::uint8_t> bytes(54, 0);
  // memcpy is used because fields such as the ones at offsets 2 and 10 are not aligned for a
  // 32-bit store. The bytes go out in the machine's own order, so the file is right on a
  // little-endian machine.
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
  auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&bytes[at], &v, 2); };
  // Stored low byte first, this gives the letters B and M that open a bitmap file.
  put16(0, 0x4D42);
  put32(2, 54);
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  // The cast keeps the bits of a negative height, which in this format means rows stored from the
  // top down. The picture test passes -20 and expects a picture 20 pixels high.
  put32(22, static_cast<std::uint32_t>(h));
  // One plane at 24 bits per pixel; the compression field at offset 30 stays zero, meaning
  // uncompressed.
  put16(26, 1);
  put16(28, 24);
  return bytes;
}

// Valid indices run from 0 to 17, and an index just outside either end gives 0 instead of reading
// past the table. Entries 7 and 17 start with the same colour.
THREADED_TEST(Palette, ColoursAndPerThreadTables) {
  EXPECT_EQ(PaletteColor(3), platform::Rgb(0, 128, 128));
  EXPECT_EQ(PaletteColor(12), platform::Rgb(255, 0, 128));
  EXPECT_EQ(PaletteColor(7), platform::Rgb(212, 208, 200));
  EXPECT_EQ(PaletteColor(17), platform::Rgb(212, 208, 200));
  EXPECT_EQ(PaletteColor(-1), 0u);
  EXPECT_EQ(PaletteColor(18), 0u);

  // A change on one thread is not seen by another, which starts from the same values.
  ThreadPaletteRgb().rgb[3] = {1, 2, 3};
  // Starts at 0, which differs from the expected colour, so a thread that never stored its answer
  // would fail the check. Reading it after join() needs no lock.
  ColorRef seen_there = 0;
  std::thread other([&] { seen_there = PaletteColor(3); });
  other.join();
  EXPECT_EQ(seen_there, platform::Rgb(0, 128, 128));
  // This thread still sees its own change after the other has ended; the start values are then put
  // back, since later tests on this thread read the same table.
  EXPECT_EQ(PaletteColor(3), platform::Rgb(1, 2, 3));
  ThreadPaletteRgb() = PaletteRgb::kStart;
}

// Counts live objects while threads come and go, to show that one thread's pens are neither shared
// with nor released by another.
THREADED_TEST(PenCache, PensPerThreadAndReleasedWhenTheThreadEnds) {
  // A null device means release this thread's cached pens. Doing it before the count is taken
  // keeps pens left by an earlier test out of the baseline.
  SelectPalettePen(nullptr, 0, 0);
  const std::int64_t before = platform::LiveObjectCount();
  DrawDevice dc(100, 100);
  // Asking for one pen fills the cache with 16 solid and 16 dotted pens, which accounts for the 32
  // objects counted below.
  SelectPalettePen(&dc, 0, 2);
  const GdiObject mine = ThreadPenCache().Slot(2);
  ASSERT_NE(mine, 0u);
  // The 32 coloured pens are made at once; the null pen is not.
  EXPECT_EQ(platform::LiveObjectCount(), before + 32);
  EXPECT_EQ(ThreadPenCache().Slot(PenCache::kNullSlot), 0u);

  std::vector<GdiObject> theirs(2, 0);
  std::int64_t during = 0;
  // Runs on a worker thread, so ThreadPenCache() here is that worker's own cache. The handle is
  // stored in a separate element for each worker and read by the main thread after the join.
  auto work = [&](int i) {
    DrawDevice own(50, 50);
    SelectPalettePen(&own, 0, 2);
    theirs[static_cast<std::size_t>(i)] = ThreadPenCache().Slot(2);
    platform::ObjectInfo info;
    EXPECT_TRUE(platform::GetObjectInfo(theirs[static_cast<std::size_t>(i)], info));
    EXPECT_EQ(info.pen, (platform::LogPen{platform::kPenSolid, 1, platform::Rgb(0, 128, 0)}));
    // A deleted pen stays alive while a device has it selected, so the device takes a stock pen
    // before the thread ends and its cache goes.
    own.SelectObject(platform::GetStockObject(platform::StockObject::kBlackPen));
  };
  std::thread t1(work, 0);
  // Joined before the second worker starts, so at most one worker's pens exist beside this
  // thread's: 32 + 32 = 64 in the count taken by t2.
  t1.join();
  std::thread t2([&] {
    work(1);
    // Read inside the thread, while its cache still exists; after the join the count would already
    // be back to 32.
    during = platform::LiveObjectCount();
  });
  t2.join();
  EXPECT_NE(theirs[0], mine);
  EXPECT_NE(theirs[1], mine);
  EXPECT_EQ(during, before + 64);
  // Both threads have ended: their pens are gone, this thread's remain.
  EXPECT_EQ(platform::LiveObjectCount(), before + 32);
  EXPECT_EQ(ThreadPenCache().Slot(2), mine);

  // The device still holds slot 2. Without letting it go first, the release below would leave that
  // pen alive and the final count would be one too high.
  dc.SelectObject(platform::GetStockObject(platform::StockObject::kBlackPen));
  SelectPalettePen(nullptr, 0, 0);
  EXPECT_EQ(platform::LiveObjectCount(), before);
}

TEST(PenCache, SelectDottedNullAndRelease) {
  DrawDevice dc(100, 100);
  const GdiObject stock = dc.SelectedPen();
  // The return value is the pen that was selected before, which is what a caller needs to put the
  // device back.
  const GdiObject previous = SelectPalettePen(&dc, kPaletteStyleDotted, 3);
  EXPECT_EQ(previous, stock);
  const auto selects = OfKind(dc, RecordKind::kSelectPen);
  ASSERT_EQ(selects.size(), 1u);
  EXPECT_EQ(selects[0].pen, (platform::LogPen{platform::kPenDot, 1, platform::Rgb(0, 128, 128)}));
  // Dotted pens sit in the same slot array as the solid ones, shifted by kDottedFirst, so palette
  // index 3 is found at kDottedFirst + 3.
  EXPECT_EQ(dc.SelectedPen(), ThreadPenCache().Slot(PenCache::kDottedFirst + 3));

  // Any style other than 1 and 5 is the solid pen.
  SelectPalettePen(&dc, 2, 4);
  EXPECT_EQ(dc.SelectedPen(), ThreadPenCache().Slot(4));

  // Unknown indices select nothing.
  const std::size_t records = dc.Records().size();
  // 0 means that nothing was selected. Coloured pens exist for indices 0 to 15, and the unchanged
  // record count shows that the device was not touched.
  EXPECT_EQ(SelectPalettePen(&dc, 0, 16), 0u);
  EXPECT_EQ(SelectPalettePen(&dc, kPaletteStyleDotted, -1), 0u);
  EXPECT_EQ(dc.Records().size(), records);

  // The null style ignores the colour index, so 99 is accepted. Pen() makes the pen on first use,
  // and the selection that follows must find the same handle in the cache.
  const GdiObject null_pen = ThreadPenCache().Pen(kPaletteStyleNull, 99);
  SelectPalettePen(&dc, kPaletteStyleNull, 99);
  EXPECT_EQ(dc.SelectedPen(), null_pen);
  EXPECT_EQ(dc.Records().back().pen.style, platform::kPenNull);

  // Release while the null pen is still selected: the slots empty, the next use makes new pens.
  SelectPalettePen(nullptr, 0, 0);
  for (int i = 0; i < PenCache::kSlots; ++i) EXPECT_EQ(ThreadPenCache().Slot(i), 0u);
  // The old null pen is still held by the device, so its handle is still taken and the pen made
  // now must get a different one.
  SelectPalettePen(&dc, kPaletteStyleNull, 0);
  EXPECT_NE(dc.SelectedPen(), null_pen);
  EXPECT_NE(ThreadPenCache().Slot(PenCache::kNullSlot), 0u);
  // The stock pen goes back first so that the release really frees the pens instead of leaving the
  // selected one alive.
  dc.SelectObject(stock);
  SelectPalettePen(nullptr, 0, 0);
}

// Coordinates are limited to the range -32700 to 32700 before drawing, and a line whose two
// limited ends coincide is not drawn. From (40000, 5) to (50000, 5) both ends become (32700, 5),
// so the result is false and no record appears.
TEST(DrawLineClamped, ClampsEveryCoordinate) {
  // For lines that are not drawn, the expected points stay at their defaults and are not compared.
  struct Case {
    std::int32_t x1, y1, x2, y2;
    bool drawn;
    PixelPoint from, to;
  };
  const Case cases[] = {
      {40000, 5, 50000, 5, false, {}, {}},
      {-40000, 0, 0, 0, true, {-32700, 0}, {0, 0}},
      {1, 2, 3, 4, true, {1, 2}, {3, 4}},
      {0, -99999, 0, 99999, true, {0, -32700}, {0, 32700}},
      {7, 7, 7, 7, false, {}, {}},
      {INT32_MIN, INT32_MAX, 32700, -32700, true, {-32700, 32700}, {32700, -32700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2);
    // A fresh device for each case lets the record list be checked from empty.
    DrawDevice dc(100, 100);
    EXPECT_EQ(DrawLineClamped(dc, c.x1, c.y1, c.x2, c.y2), c.drawn);
    if (!c.drawn) {
      EXPECT_TRUE(dc.Records().empty());
      continue;
    }
    // A drawn line is exactly one move and one line; the assertion stops the test before the
    // indexing below could run past a shorter list.
    ASSERT_EQ(dc.Records().size(), 2u);
    EXPECT_EQ(dc.Records()[0].kind, RecordKind::kMoveTo);
    EXPECT_EQ(dc.Records()[0].points[0], c.from);
    EXPECT_EQ(dc.Records()[1].kind, RecordKind::kLineTo);
    EXPECT_EQ(dc.Records()[1].points[0], c.to);
  }
}

TEST(DrawWindowLine, DrawsWithAPalettePenAndGivesTheDeviceBack) {
  platform::Window window(PixelRect{0, 0, 400, 300});
  // The start at x = -40000 is limited to -32700, as in DrawLineClamped, while the end at 10
  // passes unchanged.
  EXPECT_TRUE(DrawWindowLine(window, -40000, 1, 10, 1, kPaletteStyleDotted, 4));
  // The window's device is given back before the call returns, on success here and on the two
  // refusals below.
  EXPECT_EQ(window.OpenDcCount(), 0);
  const auto& records = window.Surface().Records();
  // In order: select the palette pen, move, line, select the former pen again.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].kind, RecordKind::kSelectPen);
  EXPECT_EQ(records[1].points[0], (PixelPoint{-32700, 1}));
  EXPECT_EQ(records[2].kind, RecordKind::kLineTo);
  EXPECT_EQ(records[2].pen, (platform::LogPen{platform::kPenDot, 1, platform::Rgb(255, 0, 0)}));
  EXPECT_EQ(records[3].kind, RecordKind::kSelectPen);
  EXPECT_EQ(records[3].pen.colour, 0u);  // the stock black pen back

  // Both ends limit to x = 32700, so there is no line. In the next call index 40 has no pen.
  // Neither call leaves a record, not even a pen selection, and the count stays at 4.
  EXPECT_FALSE(DrawWindowLine(window, 50000, 1, 40000, 1, 0, 4));
  EXPECT_FALSE(DrawWindowLine(window, 0, 0, 5, 5, 0, 40));
  EXPECT_EQ(window.OpenDcCount(), 0);
  EXPECT_EQ(window.Surface().Records().size(), 4u);
  // The palette pen was put in this thread's cache by the call above and outlives it, so it is
  // released here.
  SelectPalettePen(nullptr, 0, 0);
}

TEST(Fills, DeviceAndPlusColoursWithoutLeaks) {
  // Taken before the first fill and compared at the very end, so a brush leaked by one of the
  // fills between would show.
  const std::int64_t before = platform::LiveObjectCount();
  DrawDevice dc(100, 100);
  // The four numbers are left, top, right and bottom, not a width and height: they come back as
  // the rectangle {1, 2, 3, 4}.
  FillPaletteRect(dc, 1, 2, 3, 4, kButtonFaceIndex);
  FillPaletteRect(dc, PixelRect{5, 6, 7, 8}, 4);
  FillColorRect(dc, 1, 1, 2, 2, platform::Rgb(9, 8, 7));
  FillColorRect(dc, PixelRect{0, 0, 9, 9}, platform::Rgb(1, 1, 1));
  FillPaletteRect(dc, 0, 0, 1, 1, 18);  // not a palette entry: nothing
  const auto fills = OfKind(dc, RecordKind::kFillRect);
  ASSERT_EQ(fills.size(), 4u);
  // On a plain device the button face index takes the system's colour and not the palette entry.
  // The plus fill further down takes the palette entry for the same index, so the two routes can
  // give different colours.
  EXPECT_EQ(fills[0].colour, platform::SystemButtonFaceColour());
  EXPECT_NE(fills[0].colour, PaletteColor(kButtonFaceIndex));
  EXPECT_EQ(fills[0].rect, (PixelRect{1, 2, 3, 4}));
  EXPECT_EQ(fills[1].colour, platform::Rgb(255, 0, 0));
  EXPECT_EQ(fills[2].colour, platform::Rgb(9, 8, 7));
  EXPECT_EQ(fills[3].rect, (PixelRect{0, 0, 9, 9}));

  // Draws onto the same device, so its fills join the same record list under a kind of their own.
  platform::PlusGraphics graphics(&dc);
  FillPaletteRectPlus(graphics, 10, 20, 40, 60, kButtonFaceIndex);
  FillColorRectPlus(graphics, PixelRect{0, 0, 5, 5}, platform::Rgb(1, 2, 3));
  EXPECT_EQ(graphics.LastStatus(), platform::PlusStatus::kOk);
  const auto plus = OfKind(dc, RecordKind::kPlusFillRect);
  ASSERT_EQ(plus.size(), 2u);
  EXPECT_EQ(plus[0].colour, 0xFFD4D0C8u);  // palette 212, 208, 200, opaque
  EXPECT_EQ(plus[0].rect, (PixelRect{10, 20, 40, 60}));
  // After the alpha byte come red, green and blue: 1, 2, 3 read as 01 02 03 behind the opaque FF.
  EXPECT_EQ(plus[1].colour, 0xFF010203u);

  // A failing fill is remembered; a later success does not clear it.
  FillColorRectPlus(graphics, 10, 10, 5, 20, 0);
  // Left 10 with right 5 makes a width of 5 - 10 = -5, which is refused.
  EXPECT_EQ(graphics.LastStatus(), platform::PlusStatus::kInvalidParameter);
  FillColorRectPlus(graphics, 0, 0, 1, 1, 0);
  EXPECT_EQ(graphics.LastStatus(), platform::PlusStatus::kInvalidParameter);

  platform::Window window(PixelRect{0, 0, 10, 10});
  // Here the caller chooses the alpha: 0x80 in front of pure red gives 0x80FF0000. The rectangle
  // reaches beyond the 10 x 10 window and is recorded as given.
  FillWindowRectPlus(&window, PixelRect{1, 2, 11, 22}, platform::Rgb(255, 0, 0), 0x80);
  // A null window is accepted and draws nothing, so only the fill above is found.
  FillWindowRectPlus(nullptr, PixelRect{1, 2, 11, 22}, 0, 0x80);
  ASSERT_EQ(window.Surface().Records().size(), 1u);
  EXPECT_EQ(window.Surface().Records()[0].colour, 0x80FF0000u);
  EXPECT_EQ(window.Surface().Records()[0].rect, (PixelRect{1, 2, 11, 22}));
  EXPECT_EQ(platform::LiveObjectCount(), before);
}

// A frame makes a pen of its own for the call, and must put the former pen back and delete its own
// before returning. Both are checked right after the call.
TEST(Frames, FourLinesInOrderWithTheirOwnPen) {
  const std::int64_t before = platform::LiveObjectCount();
  DrawDevice dc(100, 100);
  const GdiObject stock = dc.SelectedPen();
  FramePaletteRect(dc, PixelRect{1, 2, 30, 40}, 4, 3);
  EXPECT_EQ(dc.SelectedPen(), stock);
  EXPECT_EQ(platform::LiveObjectCount(), before);
  const auto moves = OfKind(dc, RecordKind::kMoveTo);
  const auto lines = OfKind(dc, RecordKind::kLineTo);
  ASSERT_EQ(moves.size(), 4u);
  ASSERT_EQ(lines.size(), 4u);
  // Start and end of the top, bottom, left and right edges, in the order drawn. The lines run on
  // the right and bottom coordinates themselves, 30 and 40, not one pixel inside them.
  const PixelPoint expected[4][2] = {
      {{1, 2}, {30, 2}}, {{1, 40}, {30, 40}}, {{1, 2}, {1, 40}}, {{30, 2}, {30, 40}}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(moves[static_cast<std::size_t>(i)].points[0], expected[i][0]);
    EXPECT_EQ(lines[static_cast<std::size_t>(i)].points[0], expected[i][1]);
    EXPECT_EQ(lines[static_cast<std::size_t>(i)].pen,
              (platform::LogPen{platform::kPenSolid, 3, platform::Rgb(255, 0, 0)}));
  }
  // Clears the first frame's records so that the count below covers the second frame alone.
  dc.ClearRecords();
  // With left and right both 0, the top edge would run from (0, 0) to (0, 0). The two upright
  // edges, 5 pixels long, remain.
  FrameColorRect(dc, PixelRect{0, 0, 0, 5}, platform::Rgb(1, 2, 3), 1);
  // The top and bottom edges have no length and are not drawn.
  EXPECT_EQ(OfKind(dc, RecordKind::kLineTo).size(), 2u);
  EXPECT_EQ(platform::LiveObjectCount(), before);
}

// The background is filled before the picture file is used, so a missing or unreadable picture
// still leaves a clean area with one record. A drawn picture adds a second record.
TEST(Pictures, StretchedCentredAndMissing) {
  fixtures::TempDir dir;
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("pic.bmp"), BitmapFile(40, -20)));
  const PixelRect area{10, 20, 110, 70};
  const platform::Argb key = 0xFFFF00FFu;
  const platform::Argb face = platform::ArgbOf(platform::SystemButtonFaceColour(), 255);
  {
    platform::Window window(PixelRect{0, 0, 200, 200});
    // Folder and file name are joined as they stand, so the folder is passed with its closing
    // slash.
    DrawImageFile(&window, area, dir.dir() + "/", "pic.bmp", key);
    const auto& r = window.Surface().Records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].kind, RecordKind::kPlusFillRect);
    EXPECT_EQ(r[0].rect, area);
    EXPECT_EQ(r[0].colour, face);
    EXPECT_EQ(r[1].kind, RecordKind::kPlusDrawImage);
    EXPECT_EQ(r[1].rect, area);
    // The second point of an image record holds the size of the source picture; the -20 in the
    // file comes back as 20.
    EXPECT_EQ(r[1].points[1], (PixelPoint{40, 20}));
    EXPECT_EQ(r[1].colour, key);
  }
  {
    platform::Window window(PixelRect{0, 0, 200, 200});
    DrawImageFileCentred(&window, area, dir.dir() + "/", "pic.bmp", key);
    const auto& r = window.Surface().Records();
    ASSERT_EQ(r.size(), 2u);
    // The background covers the whole area even though the picture fills only the middle of it.
    EXPECT_EQ(r[0].rect, area);
    // (100 - 40) / 2 = 30 and (50 - 20) / 2 = 15 from the area's corner, at the picture's size.
    EXPECT_EQ(r[1].rect, (PixelRect{40, 35, 80, 55}));
  }
  {
    // A picture larger than the area: negative offsets halve toward zero.
    platform::Window window(PixelRect{0, 0, 200, 200});
    // (1 - 40) / 2 is -19 and (1 - 20) / 2 is -9, so the picture runs to -19 + 40 = 21 and -9 + 20
    // = 11. Rounding down instead would start it at -20 and -10.
    DrawImageFileCentred(&window, PixelRect{0, 0, 1, 1}, dir.dir() + "/", "pic.bmp", key);
    EXPECT_EQ(window.Surface().Records()[1].rect, (PixelRect{-19, -9, 21, 11}));
  }
  // One name is simply not there; the other is 304 characters long, beyond what a joined path may
  // hold. Both must end the same way.
  const std::string missing_cases[] = {"none.bmp", std::string(300, 'a') + ".bmp"};
  for (const std::string& name : missing_cases) {
    SCOPED_TRACE(name.substr(0, 20));
    platform::Window window(PixelRect{0, 0, 200, 200});
    DrawImageFile(&window, area, dir.dir() + "/", name, key);
    DrawImageFileCentred(&window, area, dir.dir() + "/", name, key);
    // Two calls, one background fill from each, and no image record.
    ASSERT_EQ(window.Surface().Records().size(), 2u);
    for (const DrawRecord& r : window.Surface().Records()) {
      EXPECT_EQ(r.kind, RecordKind::kPlusFillRect);
      EXPECT_EQ(r.rect, area);
    }
  }
  // A joined name must leave room for its terminator within 260 characters, on every system: a
  // picture named by 259 characters is drawn, one named by 260 is not.
  const std::string folder = dir.dir() + "/";
  for (const std::size_t length : {std::size_t{259}, std::size_t{260}}) {
    SCOPED_TRACE(length);
    // Keeps the subtraction below from wrapping round in unsigned arithmetic when the temporary
    // folder's path is very long, and leaves at least one letter before the extension.
    ASSERT_LT(folder.size() + 4, length);
    // Padding with letters makes folder plus name exactly as long as the length under test.
    const std::string name = std::string(length - folder.size() - 4, 'p') + ".bmp";
    // Windows itself refuses to make the longer one; elsewhere it is there.
    const bool written = fixtures::WriteBytes(folder + name, BitmapFile(40, -20));
    if (length < 260) {
      ASSERT_TRUE(written);
    }
    platform::Window window(PixelRect{0, 0, 200, 200});
    DrawImageFile(&window, area, folder, name, key);
    // Two records mean background and picture, one means background only.
    EXPECT_EQ(window.Surface().Records().size(), length < 260 ? 2u : 1u);
  }
  // Not a bitmap: the background only.
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("text.bmp"), std::vector<std::uint8_t>(60, 'x')));
  // The 60 bytes are more than the 54 that BitmapFile writes, so the size alone does not give the
  // file away as something else.
  platform::Window window(PixelRect{0, 0, 200, 200});
  DrawImageFile(&window, area, dir.dir() + "/", "text.bmp", key);
  EXPECT_EQ(window.Surface().Records().size(), 1u);
  // Without a window the call must simply return, even though the picture exists.
  DrawImageFile(nullptr, area, dir.dir() + "/", "pic.bmp", key);
}

// The function changes the coordinates in place and returns whether part of the line is visible.
// In these cases an invisible line keeps its coordinates.
TEST(ClipLineToPixels, TableOfCases) {
  struct Case {
    const char* name;
    std::int32_t x1, y1, x2, y2;
    // Rise over run, handed in by the caller along with the points. The vertical case uses 1e30,
    // which makes the sideways shift vanish and leaves x at 30.
    double slope;
    bool visible;
    // Expected coordinates after clipping; fractions are dropped. Rising from (-10, 3) at 0.25,
    // the line meets x = 0 at 3 + 10 * 0.25 = 5.5, giving 5. From (10, 40) at slope 4 it meets y =
    // 50 at 10 + 10 / 4 = 12.5, giving 12.
    std::int32_t cx1, cy1, cx2, cy2;
  };
  // Area 0..100 x 0..50.
  const Case cases[] = {
      {"inside", 10, 10, 20, 30, 2.0, true, 10, 10, 20, 30},
      {"crosses left", -10, 5, 20, 5, 0.0, true, 0, 5, 20, 5},
      // A sloped start left of the area moves along the line to x = 0, rising or falling.
      {"crosses left rising", -10, 3, 30, 13, 0.25, true, 0, 5, 30, 13},
      {"crosses left falling", -8, 20, 12, 5, -0.75, true, 0, 14, 12, 5},
      {"crosses left steep falling", -4, 40, 16, 30, -0.5, true, 0, 38, 16, 30},
      {"start right falling", 120, 16, 90, 10, 0.2, true, 100, 12, 90, 10},
      {"start right rising", 110, 2, 70, 22, -0.5, true, 100, 7, 70, 22},
      {"outside left", -10, 5, -1, 7, 0.2, false, -10, 5, -1, 7},
      {"crosses right", 90, 10, 120, 16, 0.2, true, 90, 10, 100, 12},
      {"end crosses left", 20, 10, -20, 2, 0.2, true, 20, 10, 0, 6},
      {"outside right", 101, 0, 150, 3, 0.06, false, 101, 0, 150, 3},
      {"crosses top", 10, -10, 20, 10, 2.0, true, 15, 0, 20, 10},
      {"outside top", 10, -10, 20, -1, 0.9, false, 10, -10, 20, -1},
      {"crosses bottom", 10, 40, 15, 60, 4.0, true, 10, 40, 12, 50},
      {"start below", 15, 60, 10, 40, 4.0, true, 12, 50, 10, 40},
      {"outside bottom", 0, 51, 100, 90, 0.39, false, 0, 51, 100, 90},
      {"vertical through", 30, -5, 30, 80, 1e30, true, 30, 0, 30, 50},
      {"both x beyond", -5, 10, 110, 10, 0.0, true, 0, 10, 100, 10},
      {"corner top left", -10, -10, 10, 10, 1.0, true, 0, 0, 10, 10},
      {"corner bottom right", 90, 40, 110, 60, 1.0, true, 90, 40, 100, 50},
      {"on the edges", 0, 0, 100, 50, 0.5, true, 0, 0, 100, 50},
  };
  // The area always starts at 0, 0. If the 77s counted, the line starting at (10, 10) would be
  // clipped instead of coming back unchanged.
  const PixelRect area{77, 77, 100, 50};  // only right and bottom count
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Copies, because the call writes its results into its arguments and the table is constant.
    std::int32_t x1 = c.x1, y1 = c.y1, x2 = c.x2, y2 = c.y2;
    EXPECT_EQ(ClipLineToPixels(x1, y1, x2, y2, c.slope, area), c.visible);
    EXPECT_EQ(x1, c.cx1);
    EXPECT_EQ(y1, c.cy1);
    EXPECT_EQ(x2, c.cx2);
    EXPECT_EQ(y2, c.cy2);
  }
  // Huge and undefined slopes give clamped coordinates, never undefined conversions.
  std::int32_t x1 = -10, y1 = 0, x2 = 10, y2 = 0;
  // The bottom is the largest 32-bit value, so adding even one to it would overflow. Only
  // visibility is checked here.
  EXPECT_TRUE(ClipLineToPixels(x1, y1, x2, y2, 0.999999, PixelRect{0, 0, 100, 2147483647}));
  x1 = 5, y1 = -10, x2 = 6, y2 = 10;
  // Crossing the top needs a division by the slope, which has no usable result here. So x is not
  // checked, while y must still land on the edge.
  EXPECT_TRUE(ClipLineToPixels(x1, y1, x2, y2, std::nan(""), area));
  EXPECT_EQ(y1, 0);
}

TEST(WorldToDevice, DrawingYUpPixelYDown) {
  DrawingView view;
  // Left 10, top 20, right 210, bottom 120. Device x counts from the left edge and device y counts
  // upward from the bottom edge.
  view.area = PixelRect{10, 20, 210, 120};
  view.scale = 2.0;
  view.originX = 5.0;
  view.originY = 1.0;
  // The expected values follow left + (x - originX) * scale and bottom - (y - originY) * scale, so
  // the drawing's origin lands on the lower left corner (10, 120).
  EXPECT_EQ(WorldToDeviceX(view, 5.0), 10);
  EXPECT_EQ(WorldToDeviceY(view, 1.0), 120);
  EXPECT_EQ(WorldToDeviceX(view, 15.25), 31);  // 20.5 rounds away from zero
  EXPECT_EQ(WorldToDeviceY(view, 11.0), 100);  // higher in the drawing is higher on the screen
  EXPECT_LT(WorldToDeviceY(view, 20.0), WorldToDeviceY(view, 10.0));
  EXPECT_EQ(WorldToDeviceX(view, 1e300), INT32_MAX);
  // The low limit is -INT32_MAX, not INT32_MIN, so the two limits are symmetrical about zero.
  EXPECT_EQ(WorldToDeviceY(view, 1e300), -INT32_MAX);
  // The result is 0 and not the left edge 10, so the whole position, not just the offset from the
  // area, falls back to zero.
  EXPECT_EQ(WorldToDeviceX(view, std::nan("")), 0);
}

// The cursor is tested against the first window, while the focus goes to the second. Right and
// bottom edges count as inside: (200, 150) is in, (150, 151) is out.
TEST(FocusIfCursorInWindow, BordersCount) {
  platform::Window window(PixelRect{100, 100, 200, 150});
  platform::Window target(PixelRect{0, 0, 10, 10});
  struct Case {
    PixelPoint cursor;
    bool inside;
  };
  const Case cases[] = {{{150, 120}, true},
                        {{100, 100}, true},
                        {{200, 150}, true},
                        {{99, 120}, false},
                        {{150, 151}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cursor.x << "," << c.cursor.y);
    // Cleared for each case, so that focus given by the case before cannot make this one pass.
    platform::SetFocus(nullptr);
    platform::SetCursorPositionForTest(c.cursor);
    EXPECT_EQ(FocusIfCursorInWindow(&window, &target), c.inside);
    EXPECT_EQ(platform::FocusedWindow(), c.inside ? &target : nullptr);
  }
  // Cursor position is shared between tests; the environment test later expects it at (0, 0).
  platform::SetCursorPositionForTest(PixelPoint{});
  platform::SetFocus(nullptr);
}

// The bar grows from the last drawn edge only, never past the client width, under the wait
// cursor until it is finished.
TEST(WindowProgressBar, FillsFromTheLastEdgeUnderTheWaitCursor) {
  platform::Window window(PixelRect{100, 100, 300, 150});  // client area 200 x 50
  const platform::CursorHandle before = platform::GetCursor();
  {
    // The inner block makes the destructor run before the next cursor check, showing that ending
    // the bar after Finish() leaves the restored cursor alone.
    WindowProgressBar bar(&window);
    EXPECT_EQ(platform::GetCursor(), platform::LoadCursor(platform::StandardCursor::kWait));
    // The arguments are the fraction done, the colour and the alpha: 0.25 of 200 pixels draws up
    // to x = 50, and alpha 20 becomes the leading 0x14.
    bar.Advance(0.25, 0x808080, 20);
    // 0.2 of 200 is 40, left of the edge at 50, so the edge also stays and the next part starts at
    // 50.
    bar.Advance(0.2, 0x808080, 20);  // behind the edge: nothing
    bar.Advance(0.5, 0xFFFFFF, 90);
    // Twice the full width is limited to 200, so the last part runs from 100 to 200.
    bar.Advance(2.0, 0xFFFFFF, 90);
    EXPECT_EQ(bar.DrawnEdge(), 200);
    bar.Finish();
    EXPECT_EQ(platform::GetCursor(), before);
  }
  EXPECT_EQ(platform::GetCursor(), before);
  const auto& records = window.Surface().Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].rect, (PixelRect{0, 0, 50, 50}));
  EXPECT_EQ(records[0].colour, 0x14808080u);
  EXPECT_EQ(records[1].rect, (PixelRect{50, 0, 100, 50}));
  EXPECT_EQ(records[1].colour, 0x5AFFFFFFu);
  EXPECT_EQ(records[2].rect, (PixelRect{100, 0, 200, 50}));

  // A bar without a window draws nothing and leaves the cursor alone.
  WindowProgressBar none(nullptr);
  // Both calls must cope with the missing window.
  none.Advance(0.5, 0, 0);
  none.Finish();
  EXPECT_EQ(platform::GetCursor(), before);
}

TEST(PolyBuffer, InitSizesAndCapacities) {
  DrawDevice dc(640, 480);
  PolyBuffer buffer;
  // A new buffer has no arrays until it is initialised.
  EXPECT_FALSE(buffer.HasArrays(PolyBuffer::kSetB));
  buffer.InitForDC(dc);
  EXPECT_EQ(buffer.AreaWidth(), 640);
  EXPECT_EQ(buffer.AreaHeight(), 480);
  EXPECT_EQ(buffer.PointCapacity(PolyBuffer::kSetA), 1000);
  EXPECT_EQ(buffer.PointCapacity(PolyBuffer::kSetB), 1000);
  EXPECT_EQ(buffer.PolylineCapacity(PolyBuffer::kSetA), 500);
  EXPECT_EQ(buffer.PolylineCapacity(PolyBuffer::kSetB), 100);
  EXPECT_TRUE(buffer.HasArrays(PolyBuffer::kSetA));
  // Initialising again is allowed and replaces the area with the screen's.
  buffer.InitForScreen();
  EXPECT_EQ(buffer.AreaWidth(), platform::ScreenWidth());
  buffer.Reset(true);
  EXPECT_FALSE(buffer.HasArrays(PolyBuffer::kSetB));
  // The capacity figure stays at 1000 after the arrays are gone, so it does not tell whether there
  // is memory behind it; HasArrays does.
  EXPECT_EQ(buffer.PointCapacity(PolyBuffer::kSetB), 1000);
}

// AddPoint and EndPolyline work on set B. A point equal to the one before it is skipped, and a
// finished polyline is kept only if it has at least two points and does not lie wholly beyond one
// side of the area.
TEST(PolyBuffer, RepeatedPointsSinglePointsAndCulling) {
  DrawDevice dc(100, 50);
  PolyBuffer b;
  b.InitForDC(dc);
  b.AddPoint(1, 1);
  b.AddPoint(1, 1);
  EXPECT_EQ(b.PointCount(PolyBuffer::kSetB), 1);
  // A single point is dropped by EndPolyline.
  b.EndPolyline();
  EXPECT_EQ(b.PointCount(PolyBuffer::kSetB), 0);
  EXPECT_EQ(b.PolylineCount(PolyBuffer::kSetB), 0);

  // With an area of 100 x 50, points at 101 across or 51 down are beyond it, while x = -2 still
  // counts as near enough and -3 does not. The line from -50 to 150 stays, because its ends are
  // beyond opposite sides and it crosses the area.
  struct Case {
    const char* name;
    std::vector<PixelPoint> points;
    bool culled;
  };
  const std::vector<Case> cases = {
      {"all at x = -3", {{-3, 0}, {-3, 10}}, true},
      {"all at x = -2", {{-2, 0}, {-2, 10}}, false},
      {"all beyond the width", {{101, 0}, {150, 10}}, true},
      {"at the width", {{100, 0}, {150, 10}}, false},
      {"all above", {{0, -3}, {50, -10}}, true},
      {"all below", {{0, 51}, {50, 60}}, true},
      {"across", {{-50, 20}, {150, 20}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PolyBuffer p;
    p.InitForDC(dc);
    // A visible polyline goes first, so culling has something to preserve: only the points of the
    // latest polyline may be taken back, leaving 2.
    p.AddPoint(5, 5);
    p.AddPoint(6, 6);
    p.EndPolyline();
    for (const PixelPoint& q : c.points) p.AddPoint(q.x, q.y);
    p.EndPolyline();
    EXPECT_EQ(p.PolylineCount(PolyBuffer::kSetB), c.culled ? 1 : 2);
    EXPECT_EQ(p.PointCount(PolyBuffer::kSetB), c.culled ? 2 : 4);
    // The index equal to the polyline count addresses the open polyline, which must be empty once
    // the last one is ended or culled.
    EXPECT_EQ(p.PolylineSize(PolyBuffer::kSetB, p.PolylineCount(PolyBuffer::kSetB)), 0);
  }
  // An empty open polyline is culled.
  EXPECT_TRUE(b.CullPolyline());
}

TEST(PolyBuffer, GrowthKeepsTheInvariants) {
  DrawDevice dc(100, 100);
  PolyBuffer b;
  b.InitForDC(dc);
  // x changes with each point, so none is skipped as a repeat. 999 points leave the capacity
  // alone; the 1000th, which fills the array, already brings the growth to 2000.
  for (int i = 0; i < 999; ++i) b.AddPoint(i, 0);
  EXPECT_EQ(b.PointCapacity(PolyBuffer::kSetB), 1000);
  b.AddPoint(999, 0);
  EXPECT_EQ(b.PointCapacity(PolyBuffer::kSetB), 2000);
  EXPECT_EQ(b.PointAt(PolyBuffer::kSetB, 999), (PixelPoint{999, 0}));
  EXPECT_EQ(b.PointAt(PolyBuffer::kSetB, 1000), (PixelPoint{0, 0}));  // zero-filled growth
  b.EndPolyline();
  // Most of these points lie beyond the width of 100, but the polyline starts inside, so it is
  // kept whole.
  EXPECT_EQ(b.PolylineSize(PolyBuffer::kSetB, 0), 1000);

  // Random walks: counts add up and finished polylines hold at least two points.
  std::mt19937 random(7);
  PolyBuffer p;
  p.InitForDC(dc);
  // About one step in ten ends the polyline. The others pick x from -3 to 1 and y from 0 to 4, a
  // range small enough to produce repeated points, single points and polylines wholly at x = -3,
  // so the paths that drop points run as well.
  for (int step = 0; step < 20000; ++step) {
    const auto r = random() % 10;
    if (r == 0) {
      p.EndPolyline();
    } else {
      p.AddPoint(static_cast<std::int32_t>(random() % 5) - 3,
                 static_cast<std::int32_t>(random() % 5));
    }
  }
  std::int64_t sum = 0;
  const std::int32_t n = p.PolylineCount(PolyBuffer::kSetB);
  EXPECT_GT(n, 100);  // past the first polyline capacity
  EXPECT_GE(p.PolylineCapacity(PolyBuffer::kSetB), n);
  for (std::int32_t i = 0; i < n; ++i) {
    EXPECT_GE(p.PolylineSize(PolyBuffer::kSetB, i), 2);
    sum += p.PolylineSize(PolyBuffer::kSetB, i);
  }
  // The points of the polyline still open are already in the point count, so its size must be
  // added for the sums to agree.
  sum += p.PolylineSize(PolyBuffer::kSetB, n);
  EXPECT_EQ(sum, p.PointCount(PolyBuffer::kSetB));
  EXPECT_GE(p.PointCapacity(PolyBuffer::kSetB), p.PointCount(PolyBuffer::kSetB));
}

TEST(PolyBuffer, MemoryFailureDropsPointsWithoutOverrun) {
  DrawDevice dc(100, 100);
  PolyBuffer b;
  b.InitForDC(dc);
  // 1000 points of two 32-bit coordinates take 8000 bytes, just within the limit; 2000 points
  // would need 16000.
  platform::SetHeapFailAbove(8000);  // the first point array fits, its growth does not
  for (int i = 0; i < 1500; ++i) b.AddPoint(i, 1);
  // Lifts the limit before the checks, since it is a shared setting and would also hit later
  // allocations.
  platform::SetHeapFailAbove(0);
  // The first 1000 points are kept and the last 500 are dropped without being written past the
  // array.
  EXPECT_EQ(b.PointCount(PolyBuffer::kSetB), 1000);
  EXPECT_EQ(b.PointCapacity(PolyBuffer::kSetB), 1000);
  EXPECT_EQ(b.PolylineSize(PolyBuffer::kSetB, 0), 1000);
  // The point differs from the last one kept, (999, 1), so it is not skipped as a repeat.
  b.AddPoint(5000, 1);  // memory is back: growth resumes
  EXPECT_EQ(b.PointCount(PolyBuffer::kSetB), 1001);
  EXPECT_EQ(b.PointCapacity(PolyBuffer::kSetB), 2000);
}

// Point arrays change owner, whereas pens are copied: the caller keeps its pen and the target
// deletes its own copy.
TEST(PolyBuffer, TakeFromMovesSetsCopiesPensAndStaysUsable) {
  const std::int64_t before = platform::LiveObjectCount();
  DrawDevice dc(300, 200);
  PolyBuffer source;
  source.InitForDC(dc);
  source.AddPointTo(PolyBuffer::kSetA, 4, 4);
  source.AddPointTo(PolyBuffer::kSetA, 8, 8);
  source.EndPolylineOf(PolyBuffer::kSetA);
  source.AddPoint(1, 2);
  source.AddPoint(3, 4);
  source.EndPolyline();
  const GdiObject pen = platform::CreatePen(platform::kPenDot, 2, platform::Rgb(1, 2, 3));

  PolyBuffer target;
  // A pen of 0 stands for no pen, and the second pen of the target stays 0 accordingly.
  target.TakeFrom(source, pen, 0);
  EXPECT_EQ(target.AreaWidth(), 300);
  EXPECT_EQ(target.PointCount(PolyBuffer::kSetA), 2);
  EXPECT_EQ(target.PolylineCount(PolyBuffer::kSetB), 1);
  EXPECT_EQ(target.PointAt(PolyBuffer::kSetB, 1), (PixelPoint{3, 4}));
  ASSERT_NE(target.Pen1(), 0u);
  EXPECT_NE(target.Pen1(), pen);
  EXPECT_EQ(target.Pen2(), 0u);
  platform::ObjectInfo info;
  ASSERT_TRUE(platform::GetObjectInfo(target.Pen1(), info));
  EXPECT_EQ(info.pen, (platform::LogPen{platform::kPenDot, 2, platform::Rgb(1, 2, 3)}));
  // The source is empty but usable.
  EXPECT_EQ(source.PointCount(PolyBuffer::kSetB), 0);
  // The source must have arrays again at once, because callers go on adding points to it after
  // handing its contents over.
  EXPECT_TRUE(source.HasArrays(PolyBuffer::kSetB));
  source.AddPoint(1, 1);
  EXPECT_EQ(source.PointCount(PolyBuffer::kSetB), 1);

  // A source without arrays leaves the target empty and usable, not without arrays.
  PolyBuffer bare;
  PolyBuffer other;
  other.TakeFrom(bare, 0, 0);
  EXPECT_TRUE(other.HasArrays(PolyBuffer::kSetA));
  EXPECT_TRUE(other.HasArrays(PolyBuffer::kSetB));
  // The area is taken over as well, so these points are culled against 0 x 0. (0, 0) lies inside
  // it, which keeps the polyline.
  other.AddPoint(0, 0);  // inside the bare buffer's area of 0 x 0
  other.AddPoint(-1, -1);
  other.EndPolyline();
  EXPECT_EQ(other.PolylineCount(PolyBuffer::kSetB), 1);

  // Deleting the caller's pen does not touch the target's copy, which Reset frees; the count is
  // back at its start only if both are gone.
  platform::DeleteObject(pen);
  target.Reset(false);
  EXPECT_EQ(platform::LiveObjectCount(), before);
}

TEST(PolyBuffer, TranslateTestDrawAndDump) {
  DrawDevice dc(300, 200);
  PolyBuffer b;
  b.InitForDC(dc);
  // A single point in set A, never ended: it takes part in moving and dumping but forms no
  // polyline.
  b.AddPointTo(PolyBuffer::kSetA, 7, 7);
  b.AddPoint(1, 2);
  b.AddPoint(3, 4);
  b.AddPoint(5, 4);
  b.EndPolyline();
  b.AddPoint(10, 10);
  b.AddPoint(11, 10);
  b.EndPolyline();
  b.AddPoint(12, 12);  // open, not drawn
  EXPECT_FALSE(b.HasNegativePoint());
  // Moves both sets, open points included: the 7 in set A becomes -1. The opposite move then
  // restores the coordinates for the drawing below.
  b.Translate(-8, 0);
  EXPECT_TRUE(b.HasNegativePoint());
  EXPECT_EQ(b.PointAt(PolyBuffer::kSetA, 0), (PixelPoint{-1, 7}));
  b.Translate(8, 0);

  // ShowCursor changes a counter and returns the new value, so subtracting one gives the value
  // before the call, and the second call undoes the change. Draw must leave that counter as it
  // found it.
  const int shown = platform::ShowCursor(true) - 1;
  platform::ShowCursor(false);
  b.Draw(dc);
  EXPECT_EQ(platform::ShowCursor(true) - 1, shown);
  platform::ShowCursor(false);
  const auto draws = OfKind(dc, RecordKind::kPolyPolyline);
  ASSERT_EQ(draws.size(), 1u);
  // Finished polylines go out in one call, as a flat list of points with a size for each: 3 + 2
  // points, without the open (12, 12).
  EXPECT_EQ(draws[0].counts, (std::vector<std::int32_t>{3, 2}));
  EXPECT_EQ(draws[0].points, (std::vector<PixelPoint>{{1, 2}, {3, 4}, {5, 4}, {10, 10}, {11, 10}}));

  fixtures::TempDir dir;
  ASSERT_TRUE(b.DumpTextTo(dir.Path("abody.txt")));
  // Read as raw bytes so that the carriage returns in the dump are compared too.
  const auto bytes = fixtures::ReadBytes(dir.Path("abody.txt"));
  const std::string text(bytes.begin(), bytes.end());
  // The dump, unlike the drawing, includes the open polyline's point: 6 points are listed against
  // sizes of 3 and 2.
  EXPECT_EQ(text,
            "\r\nbodu pla=0\r\n7 7\r\n\r\nPoly pla=0\r\nIbod=1 SumaPoly=0 MaxB=1000 MaxP=500\r\n"
            "\r\nbodu pla=1\r\n1 2\r\n3 4\r\n5 4\r\n10 10\r\n11 10\r\n12 12\r\n"
            "\r\nPoly pla=1\r\n3\r\n2\r\nIbod=6 SumaPoly=2 MaxB=1000 MaxP=100\r\n");
  EXPECT_FALSE(b.DumpTextTo(dir.Path("no/such/folder/abody.txt")));
}

// What a test compares of a record: the drawing records with the pen and raster operation they
// play in, the selections by what they select.
std::string Canonical(const DrawRecord& r) {
  std::string out = std::to_string(static_cast<int>(r.kind));
  auto add = [&out](long long v) { out += " " + std::to_string(v); };
  // A font selection is compared by its font alone; the pen in force at that moment is left out.
  if (r.kind == RecordKind::kSelectFont) {
    add(r.font.height);
    add(r.font.weight);
    return out + " " + r.font.face;
  }
  add(r.pen.style);
  add(r.pen.width);
  add(r.pen.colour);
  if (r.kind == RecordKind::kSelectPen) return out;
  add(r.rop2);
  add(r.colour);
  for (const auto v : {r.rect.left, r.rect.top, r.rect.right, r.rect.bottom}) add(v);
  // Where a text in a rectangle starts is the metafile's to work out.
  if (r.kind != RecordKind::kDrawText) {
    for (const PixelPoint& p : r.points) {
      add(p.x);
      add(p.y);
    }
  }
  // The bar separates coordinates from counts, so that the same numbers split differently between
  // the two do not compare equal.
  out += " |";
  for (const std::int32_t c : r.counts) add(c);
  // Only for these two kinds is the value part of the comparison.
  if (r.kind == RecordKind::kSetRop2 || r.kind == RecordKind::kSetBkMode) add(r.value);
  return out + " " + r.text;
}

TEST(DrawDevice, MetafileHoldsWhatWasDrawn) {
  fixtures::TempDir dir;
  DrawDevice dc(321, 123);
  const GdiObject pen = platform::CreatePen(platform::kPenDot, 2, platform::Rgb(9, 9, 9));
  const GdiObject font = platform::CreateFontIndirect(platform::LogFont{20, 100, "Face name"});
  const GdiObject brush = platform::CreateSolidBrush(platform::Rgb(1, 2, 3));
  dc.SelectObject(pen);
  dc.SelectObject(font);
  dc.MoveTo(-1, 2);
  dc.LineTo(3, 4);
  dc.SetRop2(platform::kR2Not);
  const PixelPoint pts[3] = {{0, 0}, {1, 1}, {2, 0}};
  // A 16-bit coordinate ends at -32768 and 32767, so these points force the 32-bit record forms.
  const PixelPoint far[2] = {{-40000, 5}, {70000, 6}};  // beyond the 16-bit forms
  // One polyline of two points, so the PolyPolyline calls use the first two points of the array
  // they are given.
  const std::int32_t sizes[1] = {2};
  dc.PolyPolyline(pts, sizes, 1);
  dc.Polyline(pts, 3);
  dc.Polyline(far, 2);
  dc.PolyPolyline(far, sizes, 1);
  dc.SetRop2(platform::kR2CopyPen);
  dc.SelectObject(brush);
  dc.Polygon(pts, 3);
  dc.Ellipse(PixelRect{10, 10, 30, 20});
  dc.Arc(PixelRect{10, 10, 30, 20}, PixelPoint{30, 15}, PixelPoint{10, 15});
  dc.FillRect(PixelRect{5, 6, 9, 8}, platform::GetStockObject(platform::StockObject::kWhiteBrush));
  dc.SetPixel(7, 7, platform::Rgb(200, 100, 50));
  dc.SetBkMode(platform::kBkTransparent);
  dc.SetTextColor(platform::Rgb(0, 0, 255));
  dc.TextOut(5, 6, "Proc= 12 %\nnext");
  dc.DrawText("xx=1", PixelRect{1, 2, 31, 40}, platform::kDtCenter | platform::kDtVCenter);
  // Written while the made pen, font and brush are still selected, so the file itself has to let
  // go of them at its end.
  ASSERT_TRUE(dc.WriteMetafile(dir.Path("TEST.EMF")));

  fixtures::Metafile picture;
  std::string error;
  ASSERT_TRUE(fixtures::ReadMetafile(dir.Path("TEST.EMF"), picture, &error)) << error;
  // Brush selections around the fill are the metafile's own; everything else is as drawn.
  std::vector<std::string> expected;
  // Taken by value because the rectangle may be adjusted below; the device's own record must not
  // change.
  for (DrawRecord r : dc.Records()) {
    if (r.kind == RecordKind::kSelectBrush) continue;
#if defined(_WIN32)
    // GDI records the box of an ellipse or arc inclusive-inclusive: right and bottom one less.
    if (r.kind == RecordKind::kEllipse || r.kind == RecordKind::kArc) {
      --r.rect.right;
      --r.rect.bottom;
    }
#endif
    expected.push_back(Canonical(r));
  }
  std::vector<std::string> read;
  std::vector<RecordKind> tail;
  for (std::size_t i = 0; i < picture.drawn.size(); ++i) {
    const DrawRecord& r = picture.drawn[i];
    if (r.kind == RecordKind::kSelectBrush) continue;
    // Every pen selection is followed by a move to where the pen stands.
    if (i > 0 && picture.drawn[i - 1].kind == RecordKind::kSelectPen) {
      EXPECT_EQ(r.kind, RecordKind::kMoveTo);
      continue;
    }
    // As many records as were drawn go into the comparison; what is left over forms the tail. A
    // missing or extra record therefore shifts the lists and shows up in one of the checks below.
    if (read.size() < expected.size()) {
      read.push_back(Canonical(r));
    } else {
      tail.push_back(r.kind);
    }
  }
  EXPECT_EQ(read, expected);
  // At the end the picture gives the device its stock pen and font back.
  EXPECT_EQ(tail, (std::vector<RecordKind>{RecordKind::kSelectPen, RecordKind::kSelectFont}));
  // Every object made is deleted; the bounds hold every pixel drawn; the 16-bit forms are used
  // where the points fit them.
  EXPECT_EQ(picture.objects_left, 0);
#if !defined(_WIN32)
  // GDI takes the reference device's own size and keeps bounds of its own (without the text).
  EXPECT_EQ(picture.device_width, platform::ScreenWidth());
  EXPECT_GE(picture.bounds.bottom, 39);
#endif
  // The left and right bounds come from the two far points, -40000 and 70000; the top comes from
  // the small polyline at y = 0.
  EXPECT_EQ(picture.bounds.left, -40000);
  EXPECT_EQ(picture.bounds.right, 70000);
  EXPECT_EQ(picture.bounds.top, 0);
  // The small points use the 16-bit form and the far points the 32-bit form, once for Polyline and
  // once for PolyPolyline.
  EXPECT_EQ(picture.CountOf(fixtures::emr::kPolyline16), 1);
  EXPECT_EQ(picture.CountOf(fixtures::emr::kPolyline), 1);
  EXPECT_EQ(picture.CountOf(fixtures::emr::kPolyPolyline16), 1);
  EXPECT_EQ(picture.CountOf(fixtures::emr::kPolyPolyline), 1);
  EXPECT_EQ(picture.CountOf(fixtures::emr::kBitBlt), 1);
  // One for TextOut, one for DrawText; the line break in the first text does not split it.
  EXPECT_EQ(picture.CountOf(fixtures::emr::kExtTextOutW), 2);
#ifndef _WIN32
  // libuemf's own checks of every record agree.
  for (std::size_t i = 0; i < picture.raw.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(U_emf_record_safe(reinterpret_cast<const char*>(picture.raw[i].data())), 0);
  }
#endif

  // GDI+ drawings go in as their GDI likeness: a dotted pen of the rounded width, opaque fills.
  DrawDevice window(100, 100);
  platform::PlusGraphics graphics(&window);
  platform::PlusPen plus;
  // The half-transparent alpha is lost on the way: the expected GDI pen further down has only the
  // colour. The width of 2.4 becomes 2.
  plus.colour = platform::ArgbOf(platform::Rgb(10, 20, 30), 128);
  plus.width = 2.4f;
  plus.dash = platform::PlusDashStyle::kDot;
  EXPECT_EQ(graphics.DrawLinesI(plus, pts, 3), platform::PlusStatus::kOk);
  // One point makes no line and is refused, so it leaves nothing in the file.
  EXPECT_EQ(graphics.DrawLinesI(plus, pts, 1), platform::PlusStatus::kInvalidParameter);
  // Position and size here, not corners: 1 + 3 = 4 gives the rectangle {1, 1, 4, 4} expected
  // below.
  EXPECT_EQ(graphics.FillRectangleI(platform::ArgbOf(platform::Rgb(4, 5, 6), 255), 1, 1, 3, 3),
            platform::PlusStatus::kOk);
  ASSERT_TRUE(window.WriteMetafile(dir.Path("plus.emf")));
  ASSERT_TRUE(fixtures::ReadMetafile(dir.Path("plus.emf"), picture, &error)) << error;
  std::vector<std::string> plus_read;
  for (const DrawRecord& r : picture.drawn) {
    if (r.kind == RecordKind::kPolyline || r.kind == RecordKind::kFillRect) {
      plus_read.push_back(Canonical(r));
    }
  }
  DrawRecord line;
  line.kind = RecordKind::kPolyline;
  line.pen = platform::LogPen{platform::kPenDot, 2, platform::Rgb(10, 20, 30)};
  line.points.assign(pts, pts + 3);
  DrawRecord fill;
  fill.kind = RecordKind::kFillRect;
  fill.colour = platform::Rgb(4, 5, 6);
  fill.rect = PixelRect{1, 1, 4, 4};
  EXPECT_EQ(plus_read, (std::vector<std::string>{Canonical(line), Canonical(fill)}));
  EXPECT_EQ(picture.objects_left, 0);

  // A folder that does not exist takes no picture.
  EXPECT_FALSE(dc.WriteMetafile(dir.Path("no/such/folder/TEST.EMF")));
  // The brush must be let go before it is deleted, otherwise it would live on in the device and
  // upset the count taken next.
  dc.SelectObject(platform::GetStockObject(platform::StockObject::kWhiteBrush));
  EXPECT_TRUE(platform::DeleteObject(brush));

  // A deleted pen that is still selected draws on until it is let go.
  const std::int64_t live = platform::LiveObjectCount();
  EXPECT_TRUE(platform::DeleteObject(pen));
  // Deletion has closed the handle, so selecting it again is refused with 0 and the pen already in
  // place stays.
  EXPECT_EQ(dc.SelectObject(pen), 0u);
  EXPECT_EQ(platform::LiveObjectCount(), live);
  // Selecting another pen drops the last hold on the deleted one, and only now does the count fall
  // by one.
  dc.SelectObject(platform::GetStockObject(platform::StockObject::kNullPen));
  EXPECT_EQ(platform::LiveObjectCount(), live - 1);
  // Neither a handle that is already gone nor a stock object can be deleted.
  EXPECT_FALSE(platform::DeleteObject(pen));
  EXPECT_FALSE(platform::DeleteObject(platform::GetStockObject(platform::StockObject::kNullPen)));
  dc.SelectObject(platform::GetStockObject(platform::StockObject::kSystemFont));
  EXPECT_TRUE(platform::DeleteObject(font));
}

#ifndef _WIN32
// Fixed answers on systems other than Windows: no viewer is started, no key is down, and the
// button face has a set colour.
TEST(Environment, DocumentedAnswers) {
  platform::ShellProcess viewer;
  EXPECT_FALSE(platform::OpenWithShell("TEST.EMF", viewer));
  EXPECT_FALSE(platform::EndShellProcess(viewer));
  EXPECT_EQ(platform::KeyState(0x1B), 0);
  EXPECT_EQ(platform::SystemButtonFaceColour(), platform::Rgb(240, 240, 240));
  EXPECT_EQ(platform::CursorPosition(), (PixelPoint{0, 0}));
}
#endif

// An installed key-state source answers in place of the keyboard, and goes again when removed.
TEST(Environment, KeyStateSourceAnswersForTheKeyboard) {
  const platform::KeyStateSource pressed_escape = [](int key) -> std::int16_t {
    // -32768 sets the top bit of the 16-bit state, which marks a key as down; callers test for a
    // negative value.
    return key == 0x1B ? static_cast<std::int16_t>(-32768) : std::int16_t{0};
  };
  // Installing a source returns the one before it, which is kept so that it can be put back.
  // Putting it back returns the source installed here, as the last check confirms.
  const platform::KeyStateSource before = platform::SetKeyStateSource(pressed_escape);
  EXPECT_LT(platform::KeyState(0x1B), 0);
  EXPECT_EQ(platform::KeyState(0x20), 0);
  EXPECT_EQ(platform::SetKeyStateSource(before), pressed_escape);
}

}  // namespace
