/*
 * Checks the raster type NewNest on small pictures drawn with '#' and '.', covering its life
 * cycle, cell access, bit planes, stamping, copying and counting. A part keeps its picture in
 * planes, each shifted one column further right, while a sheet keeps its occupied cells in one
 * bitmap that StampPart ORs into and TogglePart XORs into. The fixtures build both kinds, the
 * tests act on them, and results are compared with literal words or with pictures read back as
 * text. Cursor and plane calls work on state held in the raster, so CursorX, CursorY, DrawValue or
 * the current plane must be set before them.
 */
#include "raster/new_nest.h"

#include <gtest/gtest.h>

#include <random>
#include <type_traits>

#include "fixtures/raster_builder.h"
#include "platform/heap.h"

namespace {

using fixtures::BitmapPicture;
using fixtures::FreeSheet;
using fixtures::PartFromPicture;

// A copy needs memory that may be refused, so copying goes through CopySheetTo and CopyFrom, which
// report failure in their result. A move only hands buffers over and must not throw.
static_assert(!std::is_copy_constructible_v<NewNest>);
static_assert(!std::is_copy_assignable_v<NewNest>);
static_assert(std::is_nothrow_move_constructible_v<NewNest>);

// Lifts the heap limit again however a test ends.
struct HeapLimit {
  // Zero lifts the limit. The tests hold this object in an inner block, so that the checks after
  // the block run with the heap unrestricted again.
  explicit HeapLimit(std::size_t bytes) { platform::SetHeapFailAbove(bytes); }
  ~HeapLimit() { platform::SetHeapFailAbove(0); }
};

// Seven columns by five rows with 15 cells set. Rows 1 and 3 differ, so turning the picture upside
// down gives a different one.
const std::vector<std::string> kArrow = {
    "..#....", ".###...", "#####..", "..#####", "..#....",
};

TEST(NewNestLifeCycle, ResetFreesEverythingAndIsRepeatable) {
  NewNest part = PartFromPicture(kArrow);
  ASSERT_FALSE(part.Empty());
  // 32 planes of BX32 words by BY rows, four bytes to a word.
  EXPECT_EQ(part.BitplaneBytes(),
            32u * static_cast<std::uint64_t>(part.BX32) * static_cast<std::uint64_t>(part.BY) * 4u);
  part.BestScore = 7;
  part.Angle = 90.0;
  part.ProbePoints.emplace_back(1, 2);
  part.Reset();
  EXPECT_TRUE(part.Empty());
  EXPECT_EQ(part.BitplaneBytes(), 0u);
  EXPECT_EQ(part.BX, 0);
  EXPECT_EQ(part.BestScore, 0);
  EXPECT_EQ(part.Angle, 0.0);
  EXPECT_TRUE(part.ProbePoints.empty());
  // A second Reset finds no buffers left and must still leave a valid empty raster.
  part.Reset();
  EXPECT_TRUE(part.Empty());

  NewNest fresh;
  EXPECT_TRUE(fresh.Empty());
  EXPECT_EQ(fresh.Kind, 0);
}

TEST(NewNestLifeCycle, MoveTransfersTheBuffers) {
  NewNest part = PartFromPicture(kArrow);
  // The address is noted before the move; finding it again in the target proves that the buffer
  // was handed over and not copied.
  const std::uint32_t* plane0 = part.Planes[0].data();
  NewNest moved(std::move(part));
  EXPECT_EQ(moved.Planes[0].data(), plane0);
  EXPECT_TRUE(part.Planes[0].empty());  // NOLINT(bugprone-use-after-move)
}

// With 32 cells to a word, column 31 is the lowest bit of word 0 and column 32 the highest bit of
// word 1. A row of 64 cells takes two words, so row 1 starts at word 2.
TEST(NewNestCells, LeftmostCellIsTheMostSignificantBit) {
  NewNest sheet = FreeSheet(64, 2);
  sheet.SetBit(31, 0);
  sheet.SetBit(32, 0);
  sheet.SetBit(0, 1);
  EXPECT_EQ(sheet.Bitmap[0], 0x00000001u);
  EXPECT_EQ(sheet.Bitmap[1], 0x80000000u);
  EXPECT_EQ(sheet.Bitmap[2], 0x80000000u);
  EXPECT_NE(sheet.TestCell(31, 0), 0u);
  EXPECT_EQ(sheet.TestCell(30, 0), 0u);
  sheet.CursorX = 32;
  sheet.CursorY = 0;
  EXPECT_NE(sheet.TestCursorCell(), 0u);
  sheet.ClearCursorBit();
  EXPECT_EQ(sheet.Bitmap[1], 0u);
  sheet.SetCursorBit();
  EXPECT_EQ(sheet.Bitmap[1], 0x80000000u);
}

TEST(NewNestCells, OutOfRangeCellsAreAnsweredAndNeverWritten) {
  NewNest sheet = FreeSheet(32, 4);
  // The cell map packs four two-bit cells into a byte, hence a quarter as many bytes as cells.
  ASSERT_TRUE(sheet.CellMap.Allocate(static_cast<std::size_t>(sheet.BX * sheet.BY / 4)));
  const struct {
    std::int32_t x, y;
  } outside[] = {{-1, 0}, {0, -1}, {sheet.BX, 0}, {0, sheet.BY}, {-5, -5}, {1000, 1000}};
  // Each coordinate needs its own range check: (BX, 0) turned straight into an index would land on
  // the first cell of row 1, inside the buffer.
  for (const auto& c : outside) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(sheet.GetCellChecked(c.x, c.y), kCellOutside);
    EXPECT_NE(sheet.TestCell(c.x, c.y), 0u);  // off the sheet counts as occupied
    sheet.SetCell(c.x, c.y, 3);
    sheet.SetBit(c.x, c.y);
  }
  EXPECT_EQ(fixtures::SetBitCount(sheet), 0);
  for (std::size_t i = 0; i < sheet.CellMap.size(); ++i) EXPECT_EQ(sheet.CellMap[i], 0u);

  // Cell map layout: cell 0 of a byte in its two most significant bits.
  sheet.SetCell(0, 0, 2);
  sheet.SetCell(3, 0, 1);
  sheet.SetCell(4, 1, 3);
  // Value 2 in the top two bits gives 0x80 and value 1 in the bottom two gives 0x01, together
  // 0x81. Row 1 starts at byte BX / 4 and its cell 4 opens the next byte, where 3 in the top bits
  // gives 0xC0.
  EXPECT_EQ(sheet.CellMap[0], 0x81u);
  EXPECT_EQ(sheet.CellMap[static_cast<std::size_t>(sheet.BX / 4 + 1)], 0xC0u);
  sheet.CursorX = 3;
  sheet.CursorY = 0;
  EXPECT_EQ(sheet.GetCursorCell(), 1u);
  // The cell already holds 1, so the write must clear the old two bits first: merely ORing 2 into
  // them would read back as 3.
  sheet.DrawValue = 2;
  sheet.SetCursorCell();
  EXPECT_EQ(sheet.GetCellChecked(3, 0), 2u);
}

TEST(NewNestPlanes, PlaneKHoldsPlaneZeroShiftedRightByK) {
  const NewNest part = PartFromPicture({"#.##.#####.#####################..#"});
  for (int k = 0; k < kPlaneCount; ++k) {
    SCOPED_TRACE(k);
    // The bound keeps the shifted column x + k inside the row.
    for (std::int32_t x = 0; x + k < part.BX; ++x) {
      const bool in0 = (part.Planes[0][part.WordIndex(x, 0)] & NewNest::CellMask(x)) != 0;
      const bool ink = (part.Planes[static_cast<std::size_t>(k)][part.WordIndex(x + k, 0)] &
                        NewNest::CellMask(x + k)) != 0;
      ASSERT_EQ(in0, ink) << "column " << x;
    }
  }
  NewNest probe = PartFromPicture(kArrow);
  std::int32_t set = 0;
  std::int32_t clear = 0;
  // The call returns the number of clear cells and leaves plane 5 selected. EXPECT_EQ holds its
  // arguments by reference, so clear is read after the call has filled it.
  EXPECT_EQ(probe.CountPlaneCells(set, clear, 5), clear);
  EXPECT_EQ(probe.CurrentPlane, 5);
  EXPECT_EQ(set, 15);
  // The two counts add up to the picture's 35 cells, so padding columns and those opened by the
  // shift are not counted.
  EXPECT_EQ(set + clear, 7 * 5);
  // The arrow's top row has its one cell in column 2, which plane 5 holds in column 7, leaving
  // column 2 clear.
  EXPECT_NE(probe.TestPlaneCell(5 + 2, 0), 0u);
  EXPECT_EQ(probe.TestPlaneCell(2, 0), 0u);
}

// Reference: every set cell of the part's picture lands on sheet cell (x + c, y + r) when that
// cell exists; nothing else changes.
std::vector<std::string> Expected(const std::vector<std::string>& sheet_before,
                                  const std::vector<std::string>& part, std::int32_t x,
                                  std::int32_t y, bool toggle) {
  std::vector<std::string> out = sheet_before;
  for (std::size_t r = 0; r < part.size(); ++r) {
    for (std::size_t c = 0; c < part[r].size(); ++c) {
      if (part[r][c] != '#') continue;
      // Signed 64-bit sums keep positions left of or above the sheet negative; added to an
      // unsigned index they would wrap to huge values.
      const std::int64_t sx = x + static_cast<std::int64_t>(c);
      const std::int64_t sy = y + static_cast<std::int64_t>(r);
      if (sy < 0 || sy >= static_cast<std::int64_t>(out.size()) || sx < 0 ||
          sx >= static_cast<std::int64_t>(out[0].size())) {
        continue;
      }
      char& cell = out[static_cast<std::size_t>(sy)][static_cast<std::size_t>(sx)];
      cell = toggle ? (cell == '#' ? '.' : '#') : '#';
    }
  }
  return out;
}

TEST(NewNestWords, StampAndToggleWriteOnlyTheCellsOnTheSheetAtAnyPosition) {
  // A part wider than a word, so that every position crosses word boundaries.
  const std::vector<std::string> picture = {
      "#######################################",
      "#.....................................#",
      "#.......##########....................#",
      "#######################################",
  };
  const NewNest every_plane = PartFromPicture(picture);
  // A raster built for stamping holds plane 0 alone: its words are shifted into place, the cells
  // leaving one word carried into the next.
  NewNest plane_zero;
  // CopyFrom gives the copy planes of its own, so dropping planes 1 and up here leaves every_plane
  // whole.
  ASSERT_TRUE(plane_zero.CopyFrom(every_plane));
  for (std::size_t k = 1; k < plane_zero.Planes.size(); ++k) plane_zero.Planes[k].Reset();
  NewNest sheet = FreeSheet(96, 9);
  // A scattered background, so that XOR and OR differ from plain writes.
  std::mt19937 random(7);
  // The fixed seed gives the same background on every run. Draws may repeat a cell, so at most 200
  // of the 864 cells are set.
  for (int i = 0; i < 200; ++i) {
    sheet.SetBit(static_cast<std::int32_t>(random() % 96), static_cast<std::int32_t>(random() % 9));
  }
  const auto background = BitmapPicture(sheet);
  const std::vector<std::uint32_t> background_words(sheet.Bitmap.data(),
                                                    sheet.Bitmap.data() + sheet.Bitmap.size());
  for (const NewNest* part : std::initializer_list<const NewNest*>{&every_plane, &plane_zero}) {
    SCOPED_TRACE(part == &plane_zero ? "plane 0 alone" : "every plane");
    // The part is four rows high, so rows -6 to -4 put it wholly above the sheet and BY onwards
    // wholly below; the rows between cut it or hold it whole. The columns likewise run from off
    // the left side to off the right.
    for (std::int32_t y = -6; y <= sheet.BY + 1; ++y) {
      for (std::int32_t x = -45; x <= sheet.BX + 2; ++x) {
        SCOPED_TRACE(testing::Message() << "at " << x << "," << y);
        sheet.TogglePart(x, y, *part);
        ASSERT_EQ(BitmapPicture(sheet), Expected(background, picture, x, y, true));
        // Toggling twice at one place restores the sheet, which also gives the stamp below a clean
        // background.
        sheet.TogglePart(x, y, *part);
        ASSERT_EQ(BitmapPicture(sheet), background);
        sheet.StampPart(x, y, *part);
        ASSERT_EQ(BitmapPicture(sheet), Expected(background, picture, x, y, false));
        // A stamp cannot be undone by toggling, since that would also clear background cells that
        // were already set under the part. The saved words are put back instead.
        std::copy(background_words.begin(), background_words.end(), sheet.Bitmap.data());
      }
    }
  }
}

TEST(NewNestWords, EmptyRastersAreNotWritten) {
  NewNest sheet = FreeSheet(64, 4);
  const NewNest empty_part;
  sheet.StampPart(0, 0, empty_part);
  sheet.TogglePart(3, 1, empty_part);
  EXPECT_EQ(fixtures::SetBitCount(sheet), 0);
  NewNest empty_sheet;
  // Here the part has cells but the sheet has no bitmap to take them; the call must return without
  // creating one.
  empty_sheet.StampPart(0, 0, PartFromPicture(kArrow));
  EXPECT_TRUE(empty_sheet.Empty());
}

TEST(NewNestCopies, SheetCopyHasTheBitmapAndZeroedScratch) {
  NewNest sheet = fixtures::FramedSheet(3, 3, 40, 12);
  sheet.Bob = 123;
  sheet.Area = 9;
  sheet.IsAxisRectangle = 1;
  sheet.BestScore = 55;
  sheet.Angle = 45.0;
  sheet.ProbePoints.emplace_back(1, 1);
  // The scratch buffers are filled with nonzero words, so zeros in the copy cannot have come from
  // the source.
  for (std::size_t i = 0; i < sheet.ScratchA.size(); ++i) {
    sheet.ScratchA[i] = 0xDEADBEEFu;
    sheet.ScratchB[i] = 0x12345678u;
  }
  NewNest copy;
  // A stale score in the target must go as well: the copy ends with 0, neither its own 99 nor the
  // sheet's 55.
  copy.BestScore = 99;
  ASSERT_TRUE(sheet.CopySheetTo(copy));
  EXPECT_EQ(BitmapPicture(copy), BitmapPicture(sheet));
  EXPECT_NE(copy.Bitmap.data(), sheet.Bitmap.data());
  ASSERT_EQ(copy.ScratchA.size(), sheet.ScratchA.size());
  ASSERT_EQ(copy.ScratchB.size(), sheet.ScratchB.size());
  for (std::size_t i = 0; i < copy.ScratchA.size(); ++i) {
    EXPECT_EQ(copy.ScratchA[i], 0u);
    EXPECT_EQ(copy.ScratchB[i], 0u);
  }
  EXPECT_EQ(copy.Bob, 123);
  EXPECT_EQ(copy.Area, 9);
  EXPECT_EQ(copy.IsAxisRectangle, 1);
  EXPECT_EQ(copy.XMax, sheet.XMax);
  EXPECT_EQ(copy.Scale, sheet.Scale);
  EXPECT_EQ(copy.BestScore, 0);
  EXPECT_EQ(copy.Angle, 0.0);
  EXPECT_TRUE(copy.ProbePoints.empty());
  EXPECT_TRUE(copy.PositionCache.empty());
  copy.SetBit(10, 10);
  EXPECT_EQ(sheet.TestCell(10, 10), 0u);
}

TEST(NewNestCopies, FailedCopiesLeaveTheTargetEmpty) {
  const NewNest sheet = FreeSheet(256, 64);  // 2 KiB per bitmap
  // The target starts with a picture in it, so the test shows that a failed copy drops the old
  // contents too.
  NewNest copy = PartFromPicture(kArrow);
  {
    HeapLimit limit(1024);
    EXPECT_FALSE(sheet.CopySheetTo(copy));
  }
  EXPECT_TRUE(copy.Empty());
  EXPECT_EQ(copy.BX, 0);

  const NewNest part = PartFromPicture(std::vector<std::string>(40, std::string(60, '#')));
  NewNest deep;
  {
    // One plane needs at least two words for each of 40 rows, 320 bytes, which is over the limit.
    HeapLimit limit(200);
    EXPECT_FALSE(deep.CopyFrom(part));
  }
  EXPECT_TRUE(deep.Empty());
}

TEST(NewNestCopies, DeepCopyCopiesPlanesAndOrientation) {
  NewNest part = PartFromPicture(kArrow);
  part.Mirrored = 1;
  part.Angle = 30.0;
  part.U = 30.0;
  part.BestScore = 4;
  part.ProbePoints.emplace_back(0, 2);
  NewNest copy;
  ASSERT_TRUE(copy.CopyFrom(part));
  for (int k = 0; k < kPlaneCount; ++k) {
    EXPECT_EQ(fixtures::PlanePicture(copy, k), fixtures::PlanePicture(part, k));
    EXPECT_NE(copy.Planes[static_cast<std::size_t>(k)].data(),
              part.Planes[static_cast<std::size_t>(k)].data());
  }
  EXPECT_EQ(copy.BitplaneBytes(), part.BitplaneBytes());
  EXPECT_EQ(copy.Mirrored, 1);
  EXPECT_EQ(copy.U, 30.0);
  // Unlike CopySheetTo, CopyFrom carries the score and orientation over; the probe points stay
  // behind in both.
  EXPECT_EQ(copy.BestScore, 4);
  EXPECT_TRUE(copy.ProbePoints.empty());
  EXPECT_TRUE(copy.Bitmap.empty());
  EXPECT_TRUE(copy.CopyFrom(copy));
}

TEST(NewNestCounting, BitmapCountCoversTheHalfOpenBounds) {
  NewNest sheet = FreeSheet(64, 10);
  sheet.XMin = 2;
  sheet.YMin = 1;
  sheet.XMax = 12;                           // columns 2..11
  sheet.YMax = 6;                            // rows 1..5
  fixtures::OccupyBlock(sheet, 0, 0, 3, 9);  // columns 2 and 3 fall inside
  sheet.SetBit(12, 3);                       // outside the counted columns
  std::int32_t occupied = 0;
  std::int32_t free_cells = 0;
  // Columns 2..11 by rows 1..5 make 50 cells. The block covers two of those columns over five
  // rows, 10 cells, which leaves 40 free, and the free count is also the return value.
  EXPECT_EQ(sheet.CountBitmapCells(occupied, free_cells), 40);
  EXPECT_EQ(occupied, 10);
  EXPECT_EQ(free_cells, 40);
}

TEST(NewNestUnreferenced, MirrorAndFrame) {
  NewNest part = PartFromPicture(kArrow);
  part.MirrorVertically();
  // The reference is built from the rows in reverse order, so every shifted plane has to be
  // flipped, not just plane 0.
  std::vector<std::string> flipped(kArrow.rbegin(), kArrow.rend());
  const NewNest expected = PartFromPicture(flipped);
  for (int k = 0; k < kPlaneCount; ++k) {
    EXPECT_EQ(fixtures::PlanePicture(part, k), fixtures::PlanePicture(expected, k));
  }

  NewNest sheet = FreeSheet(32, 6);
  sheet.SetBit(2, 1);  // a corner that the frame clears again
  // Each outline cell is toggled exactly once: rows 1 and 4 cover columns 2..5, and columns 2 and
  // 5 cover only rows 2 and 3. A corner written by both would flip back.
  sheet.ToggleRectangleFrame(2, 1, 5, 4);
  // The rows take the corners; the columns run between them.
  auto picture = BitmapPicture(sheet);
  EXPECT_EQ(picture[1].substr(0, 8), "...###..");
  EXPECT_EQ(picture[2].substr(0, 8), "..#..#..");
  EXPECT_EQ(picture[4].substr(0, 8), "..####..");
  // The same outline again undoes the first, leaving only the corner bit set at the start.
  sheet.ToggleRectangleFrame(2, 1, 5, 4);
  EXPECT_EQ(fixtures::SetBitCount(sheet), 1);
  sheet.ToggleRectangleFrame(-3, -2, 40, 9);  // every cell of this outline lies off the sheet
  EXPECT_EQ(fixtures::SetBitCount(sheet), 1);
}

}  // namespace
