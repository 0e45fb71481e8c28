/*
 * Turns lists of sheets and pieces into placed rectangles, one sheet copy at a time. The whole
 * request is checked first; then each sheet copy is filled from the piece counts still open, and
 * the blocks that rectfit::PackSheet returns are unrolled into single locations. Those open counts
 * link the steps: each filled sheet lowers them, the next packing and the repeat check read them,
 * and what remains at the end becomes the unplaced list.
 */
#include "rectfit/rect_fit.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "rectfit/max_rects.h"

namespace {

// The last sheet copy number a location can carry.
constexpr std::int64_t kMaxSheetNumber = std::numeric_limits<std::uint16_t>::max();

// A default-constructed value means accepted, so Validate returns {} on success and the caller
// tests status alone.
struct Refusal {
  RectFitStatus status = RectFitStatus::kOk;
  std::string text;
};

// Stops at the first problem, so the order of the checks decides which status a request with
// several faults gets: a null utilisation comes before an empty sheet list, and a duplicate id
// before too many copies. Record numbers in the texts count from 1. A sheet with a Count of 0 is
// accepted and simply never used.
Refusal Validate(const std::vector<SSheetInfo>& sheets, const std::vector<SWorkpieceInfo>& pieces,
                 const double* utilisation) {
  if (utilisation == nullptr)
    return {RectFitStatus::kNullUtilisation, "no utilisation output given"};
  if (sheets.empty()) return {RectFitStatus::kNoSheet, "no sheet given"};
  for (std::size_t i = 0; i < sheets.size(); ++i) {
    if (sheets[i].Width <= 0 || sheets[i].Height <= 0) {
      return {RectFitStatus::kBadSheetSize,
              "sheet " + std::to_string(i + 1) + ": width and height must be positive"};
    }
  }
  std::int64_t copies = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const SWorkpieceInfo& p = pieces[i];
    if (p.Width <= 0 || p.Height <= 0) {
      return {RectFitStatus::kBadPieceSize,
              "piece " + std::to_string(i + 1) + ": width and height must be positive"};
    }
    if (p.Count < 0) {
      return {RectFitStatus::kBadPieceCount, "piece " + std::to_string(i + 1) + ": negative count"};
    }
    // The sum needs 64 bits because the limit is tested only after the loop: 70000 types of 32767
    // copies already pass the signed 32-bit range.
    copies += p.Count;
  }
  // Sorting a separate list leaves the pieces in input order and brings equal ids together: 7, 3,
  // 7 becomes 3, 7, 7, and the search stops at the first 7.
  std::vector<std::int16_t> ids;
  ids.reserve(pieces.size());
  for (const SWorkpieceInfo& p : pieces) ids.push_back(p.Id);
  std::sort(ids.begin(), ids.end());
  const auto twin = std::adjacent_find(ids.begin(), ids.end());
  if (twin != ids.end()) {
    return {RectFitStatus::kDuplicateId, "two pieces share the id " + std::to_string(*twin)};
  }
  if (copies > kRectFitMaxCopies) {
    return {RectFitStatus::kTooManyCopies, std::to_string(copies) + " copies requested, at most " +
                                               std::to_string(kRectFitMaxCopies) + " accepted"};
  }
  return {};
}

// One type can occur in several blocks, so the demand is summed per type before it is compared.
// Blocks of 3 x 2 and 1 x 4 of the same type need 10 copies; with 9 left the answer is false,
// although either block alone would still be covered.
bool CanRepeat(const rectfit::Packing& packing, const std::vector<rectfit::PieceType>& types) {
  std::vector<std::int64_t> need(types.size(), 0);
  for (const rectfit::PlacedBlock& b : packing.blocks) {
    need[static_cast<std::size_t>(b.type)] += std::int64_t{b.cols} * b.rows;
  }
  for (std::size_t t = 0; t < types.size(); ++t) {
    if (need[t] > types[t].count) return false;
  }
  return true;
}

// The input itself, or, when it is the very object an output is about to clear, a copy of it
// kept in copy.
template <typename T>
const std::vector<T>& Unaliased(const std::vector<T>& in, const std::vector<T>& out,
                                std::vector<T>& copy) {
  if (&in != &out) return in;
  copy = in;
  return copy;
}

}  // namespace

NEST_RECTFIT_API bool SolveRectFit(const std::vector<SSheetInfo>& sheets,
                                   const std::vector<SWorkpieceInfo>& pieces, int mode,
                                   bool allowRotate, std::string* message, std::int32_t* intA,
                                   std::int32_t* intB, double* utilisation, std::int32_t* intC,
                                   std::vector<SSheetInfo>& usedSheets,
                                   std::vector<SWorkpieceLocation>& locations,
                                   std::vector<SWorkpieceInfo>& unplaced) {
  static_cast<void>(mode);
  // An output vector may be the very object passed as an input: that input is copied first.
  std::vector<SSheetInfo> sheets_copy;
  std::vector<SWorkpieceInfo> pieces_copy;
  // From here on only sheet_list and piece_list may be read, since sheets and pieces may be the
  // very vectors cleared below.
  const std::vector<SSheetInfo>& sheet_list = Unaliased(sheets, usedSheets, sheets_copy);
  const std::vector<SWorkpieceInfo>& piece_list = Unaliased(pieces, unplaced, pieces_copy);
  usedSheets.clear();
  locations.clear();
  unplaced.clear();
  if (message != nullptr) message->clear();
  if (intA != nullptr) *intA = static_cast<std::int32_t>(RectFitStatus::kOk);
  if (intB != nullptr) *intB = 0;
  if (intC != nullptr) *intC = 0;
  if (utilisation != nullptr) *utilisation = 0.0;

  const Refusal refusal = Validate(sheet_list, piece_list, utilisation);
  if (refusal.status != RectFitStatus::kOk) {
    if (intA != nullptr) *intA = static_cast<std::int32_t>(refusal.status);
    if (message != nullptr) *message = refusal.text;
    return false;
  }

  // types[i] belongs to piece_list[i]; b.type and the unplaced loop rely on this shared index. Its
  // count is the number of copies still open.
  std::vector<rectfit::PieceType> types(piece_list.size());
  std::int64_t wanted = 0;
  for (std::size_t i = 0; i < piece_list.size(); ++i) {
    types[i] = {piece_list[i].Width, piece_list[i].Height, piece_list[i].Count};
    wanted += piece_list[i].Count;
  }

  std::int64_t left_total = wanted;
  std::int64_t placed_area = 0;
  std::int64_t used_area = 0;
  std::int64_t sheet_number = 0;
  for (const SSheetInfo& sheet : sheet_list) {
    std::uint16_t used_here = 0;
    rectfit::Packing packing;
    for (std::uint32_t copy = 0; copy < sheet.Count; ++copy) {
      // Sheet numbers start at 0, so 65535 is the last one usable and the loop ends once
      // sheet_number is 65536. The break leaves only this sheet type; later types then stop here
      // at their first copy.
      if (left_total == 0 || sheet_number > kMaxSheetNumber) break;
      // The next copy of a sheet repeats the arrangement of the last while every type it uses
      // has enough copies left (the best found for more copies on offer); else it is packed anew.
      if (copy == 0 || !CanRepeat(packing, types)) {
        packing = rectfit::PackSheet(sheet.Width, sheet.Height, types, allowRotate);
      }
      // A packing that stopped without progress is refused whole rather than handed out in part.
      if (packing.failed) {
        usedSheets.clear();
        locations.clear();
        unplaced.clear();
        if (intA != nullptr) *intA = static_cast<std::int32_t>(RectFitStatus::kNoProgress);
        if (message != nullptr) *message = "the packing stopped: a step placed nothing";
        return false;
      }
      // A further copy of the same sheet would get the same pieces and hold nothing either.
      if (packing.placed_copies == 0) break;
      // A block is a grid of equal pieces that starts at (b.x, b.y). With b.x = 10 and b.piece_w =
      // 50, the third column (col = 2) gets X = 110.
      for (const rectfit::PlacedBlock& b : packing.blocks) {
        const SWorkpieceInfo& p = piece_list[static_cast<std::size_t>(b.type)];
        for (std::int32_t row = 0; row < b.rows; ++row) {
          for (std::int32_t col = 0; col < b.cols; ++col) {
            // Every coordinate lies inside a sheet of at most 32767 units.
            SWorkpieceLocation loc{};
            loc.X = static_cast<std::int16_t>(b.x + col * b.piece_w);
            loc.Y = static_cast<std::int16_t>(b.y + row * b.piece_h);
            loc.Width = static_cast<std::int16_t>(b.piece_w);
            loc.Height = static_cast<std::int16_t>(b.piece_h);
            loc.Sheet = static_cast<std::uint16_t>(sheet_number);
            loc.Id = p.Id;
            locations.push_back(loc);
          }
        }
        // Lowered before the next sheet copy, so that CanRepeat and PackSheet see only what is
        // still open.
        types[static_cast<std::size_t>(b.type)].count -= b.cols * b.rows;
      }
      left_total -= packing.placed_copies;
      placed_area += packing.placed_area;
      used_area += std::int64_t{sheet.Width} * sheet.Height;
      ++sheet_number;
      ++used_here;
    }
    // Sheet numbers run on across types: if the first type used two copies, they are 0 and 1, and
    // the next type starts at 2. The used counts, read in order, therefore lead from a location
    // back to its sheet type.
    if (used_here > 0) usedSheets.push_back({used_here, sheet.Width, sheet.Height, sheet.Reserved});
  }

  for (std::size_t i = 0; i < piece_list.size(); ++i) {
    if (types[i].count <= 0) continue;
    SWorkpieceInfo rest = piece_list[i];
    // The count started as a 16-bit Count and has only been lowered, so it fits the narrower
    // field.
    rest.Count = static_cast<std::int16_t>(types[i].count);
    unplaced.push_back(rest);
  }

  // Validate has refused a null utilisation, so it is written without the test that the optional
  // outputs need.
  const std::int64_t placed = wanted - left_total;
  *utilisation =
      used_area > 0 ? static_cast<double>(placed_area) / static_cast<double>(used_area) : 0.0;
  // Both counts are at most kRectFitMaxCopies.
  if (intB != nullptr) *intB = static_cast<std::int32_t>(placed);
  if (intC != nullptr) *intC = static_cast<std::int32_t>(left_total);
  if (message != nullptr) {
    *message = "placed " + std::to_string(placed) + " of " + std::to_string(wanted) +
               " copies on " + std::to_string(sheet_number) + " sheet(s)";
  }
  return true;
}
