#pragma once
// The command line of the engine and the run parameters it gives: a scanned line is made into
// one run (driver/nest_run.h), which holds its parameters; nothing here is process-wide.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr std::size_t kPathFieldBytes = 260;
// The rotation step when the command line ends before it.
inline constexpr double kDefaultRotationStep = 90.0;
// The look-ahead depth of the placement search and the candidate positions it keeps per level
// when the command line ends before them; the rectangle-fit mode searches at this depth too.
inline constexpr std::int32_t kDefaultLookAheadDepth = 2;
inline constexpr std::int32_t kDefaultKeptPositions = 2;

struct RunParams {
  std::uint64_t HostPointer = 0;
  std::array<char, kPathFieldBytes> SheetsPath{};
  std::array<char, kPathFieldBytes> PartsPath{};
  std::array<char, kPathFieldBytes> OccupiedPath{};
  std::array<char, kPathFieldBytes> ResultPath{};
  std::int32_t UseOccupied = 0;
  double Spacing = 0.0;
  double EdgeDistance = 0.0;
  std::int32_t IgnoredNumber = 0;
  std::int32_t PerPartMeasure = 0;
  double RotationStep = kDefaultRotationStep;
  // How many fields the scan converted (0 to 13).
  int FieldsRead = 0;
};

// A number field whose text the scan did not read as it stands, for the line that says so.
struct FieldRemark {
  // 1-based, as the fields are numbered on the line.
  int field = 0;
  // The token as it stands on the line, up to the next blank.
  std::string text;
  // The value the field holds after the scan, as text.
  std::string value;
  // The number ends inside the token: the characters after used are read by the next field.
  std::size_t used = 0;
  bool stops_inside = false;
  // The written number is past what the field holds: a whole number past 32 bits takes the
  // nearer limit, a real number past a double's range its overflow or underflow, a pointer
  // past 64 bits its low 64 bits.
  bool out_of_range = false;
  // A real number written in hexadecimal, which is read as such.
  bool hexadecimal = false;
  // No number at all: the scan ends at this field, which keeps its start value.
  bool not_a_number = false;
};

// The values one command line sets: the run parameters and the two search settings that the
// scan writes directly.
struct ScannedLine {
  RunParams params;
  std::int32_t LookAheadDepth = kDefaultLookAheadDepth;
  std::int32_t KeptPositions = kDefaultKeptPositions;
  // The number (1-based) of the text field that ended the scan by being too long, else 0.
  int LongPathField = 0;
  // The number fields read otherwise than written, in field order.
  std::vector<FieldRemark> Remarks;
};

// The deepest look-ahead the search takes: its cost grows by about two to three times with
// every level (with KEPT above 1), and on two processors the bundled example takes 4 minutes at
// this depth and more than ten at the next (generated shop jobs: 2 to 4 minutes here, more than
// ten two or three levels deeper). A deeper request is taken as this.
inline constexpr std::int32_t kMaxLookAheadDepth = 8;
// The fewest and the most candidate positions kept per look-ahead level: 0 keeps none and leaves
// parts that fit unplaced; many more multiply the search time without better plans.
inline constexpr std::int32_t kMinKeptPositions = 1;
inline constexpr std::int32_t kMaxKeptPositions = 10;

// Reads a command line field by field as "%p %s %s %s %s %d %lf %lf %d %d %d %d %d" does: the
// first field that cannot be converted ends the scan and the later ones keep their start values;
// a text token longer than 259 characters ends the scan too.
[[nodiscard]] ScannedLine ScanCommandLine(const std::string& line);

// The entry of the process: scans the line, returns 0 at once unless the spacing is a positive
// finite number, otherwise runs the main run and returns its whole seconds. On Windows the
// program's own WinMain (src/app/main_win32.cpp), whose form the system fixes, is the entry and
// hands the line to EngineEntry (driver/entry.h), the same function under another name.
#if !defined(_WIN32)
int WinMain(void* instance, void* previous, const char* command_line, int show);
#endif

// The exit status of the process for a WinMain result: an exit status holds 8 bits here, so the
// seconds are clamped to 0..255.
[[nodiscard]] int ExitStatusFor(int seconds) noexcept;
