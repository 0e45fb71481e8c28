#pragma once
// Rectangle fitting: arranges copies of rectangular piece types on rectangular sheets, axis
// parallel, without overlap, optionally turning a piece by a quarter turn.
//
// Contract of SolveRectFit:
// - Inputs are only read (sheets and pieces are left exactly as given, also when an output vector
//   is the same object as an input). Every output is cleared or set on entry, also on refusal.
// - Every location lies inside its sheet, no two locations overlap (touching is allowed), at most
//   `Count` locations carry a piece type's id, and a location is turned (placed width = the type's
//   height) only when rotation is allowed and the type is not square.
// - unplaced lists, in input order, every type with copies left: {left, Width, Height, Reserved,
//   Id}; placed + left = Count for every type. It is empty exactly when everything was placed.
// - utilisation = placed area / area of the sheets used (0 when nothing is placed); with the one
//   sheet the engine passes, that is placed area over sheet area.
// - Deterministic and reentrant: no global state, no files, no threads.
//
// The records are the library's stored interface: little-endian, packed, 16-bit fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// On Windows the function lives in RectFit.dll, exported under its plain name; the engine imports
// it from there. Elsewhere it is linked in statically.
#if defined(_WIN32)
#if defined(NEST_RECTFIT_BUILDING)
#define NEST_RECTFIT_API extern "C" __declspec(dllexport)
#else
#define NEST_RECTFIT_API extern "C" __declspec(dllimport)
#endif
#else
#define NEST_RECTFIT_API
#endif

#pragma pack(push, 1)
// One sheet type: Count copies of a Width x Height sheet (copies beyond the first are used only
// when the earlier ones are full). Reserved is not read.
struct SSheetInfo {
  std::uint16_t Count;
  std::int16_t Width;
  std::int16_t Height;
  std::uint16_t Reserved;
};

// One piece type: Count copies of a Width x Height rectangle. Reserved is not read; it is copied
// into the unplaced record. Ids must be distinct.
struct SWorkpieceInfo {
  std::int16_t Count;
  std::int16_t Width;
  std::int16_t Height;
  std::uint16_t Reserved;
  std::int16_t Id;
};

// One placed copy: lower-left corner (X, Y), placed width and height (swapped against the piece
// type when turned), the 0-based number of the sheet copy it lies on, and the piece type's id.
struct SWorkpieceLocation {
  std::int16_t X;
  std::int16_t Y;
  std::int16_t Width;
  std::int16_t Height;
  std::uint16_t Sheet;
  std::int16_t Id;
};
#pragma pack(pop)

static_assert(sizeof(SSheetInfo) == 8);
static_assert(offsetof(SSheetInfo, Count) == 0);
static_assert(offsetof(SSheetInfo, Width) == 2);
static_assert(offsetof(SSheetInfo, Height) == 4);
static_assert(offsetof(SSheetInfo, Reserved) == 6);

static_assert(sizeof(SWorkpieceInfo) == 10);
static_assert(offsetof(SWorkpieceInfo, Count) == 0);
static_assert(offsetof(SWorkpieceInfo, Width) == 2);
static_assert(offsetof(SWorkpieceInfo, Height) == 4);
static_assert(offsetof(SWorkpieceInfo, Reserved) == 6);
static_assert(offsetof(SWorkpieceInfo, Id) == 8);

static_assert(sizeof(SWorkpieceLocation) == 12);
static_assert(offsetof(SWorkpieceLocation, X) == 0);
static_assert(offsetof(SWorkpieceLocation, Y) == 2);
static_assert(offsetof(SWorkpieceLocation, Width) == 4);
static_assert(offsetof(SWorkpieceLocation, Height) == 6);
static_assert(offsetof(SWorkpieceLocation, Sheet) == 8);
static_assert(offsetof(SWorkpieceLocation, Id) == 10);

// Status written to *intA (when given). Every status other than kOk is a refusal: SolveRectFit
// then returns false, places nothing, and message (when given) names the offending record or,
// for kNoProgress, says that the packing stopped.
enum class RectFitStatus : std::int32_t {
  kOk = 0,
  kNullUtilisation = 1,  // the utilisation pointer is null
  kNoSheet = 2,          // the sheets vector is empty
  kBadSheetSize = 3,     // a sheet width or height is 0 or negative
  kBadPieceSize = 4,     // a piece width or height is 0 or negative
  kBadPieceCount = 5,    // a piece count is negative
  kDuplicateId = 6,      // two piece types share an id
  kTooManyCopies = 7,    // more copies requested in total than the locations output may hold
  kNoProgress = 8,       // the packer found a place that holds no copy: a fault of the packer
};

// The most copies (summed over all piece types) one call accepts: bounds the locations output to
// about 25 MB.
inline constexpr std::int64_t kRectFitMaxCopies = std::int64_t{1} << 21;

// Arranges the pieces on the sheets.
// - mode: reserved; the engine passes 2. Any value is accepted and gives the same result.
// - allowRotate: quarter turns allowed.
// - message, intA, intB, intC: optional (may be null). message receives a one-line summary or the
//   reason of a refusal; *intA the RectFitStatus; *intB the number of placed copies; *intC the
//   number of copies left unplaced.
// - utilisation: required (a null pointer is refused).
// - usedSheets: one record per sheet type that holds at least one location, {copies used, Width,
//   Height, Reserved}.
// Returns true when the input was accepted (also when nothing could be placed), false on refusal.
// The engine relies on the outputs only, so the result may be ignored.
NEST_RECTFIT_API bool SolveRectFit(const std::vector<SSheetInfo>& sheets,
                                   const std::vector<SWorkpieceInfo>& pieces, int mode,
                                   bool allowRotate, std::string* message, std::int32_t* intA,
                                   std::int32_t* intB, double* utilisation, std::int32_t* intC,
                                   std::vector<SSheetInfo>& usedSheets,
                                   std::vector<SWorkpieceLocation>& locations,
                                   std::vector<SWorkpieceInfo>& unplaced);

// The function type, for callers that take the fitting library as an injected dependency.
using SolveRectFitFn = bool (*)(const std::vector<SSheetInfo>&, const std::vector<SWorkpieceInfo>&,
                                int, bool, std::string*, std::int32_t*, std::int32_t*, double*,
                                std::int32_t*, std::vector<SSheetInfo>&,
                                std::vector<SWorkpieceLocation>&, std::vector<SWorkpieceInfo>&);
