#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "driver/run_params.h"

namespace {

// A cursor over the line that converts one field at a time the way the C scanner does.
class LineScanner {
 public:
  explicit LineScanner(const std::string& line) : text_(line.c_str()) {}

  void SkipBlanks() {
    while (*text_ != '\0' && std::isspace(static_cast<unsigned char>(*text_))) ++text_;
  }

  bool Pointer(std::uint64_t& out) {
    SkipBlanks();
    const char* p = text_;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(p[2]))) {
      p += 2;
    }
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
    std::uint64_t value = 0;
    while (std::isxdigit(static_cast<unsigned char>(*p))) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
      const unsigned digit =
          c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10);
      value = value * 16 + digit;
      ++p;
    }
    out = negative ? (~value + 1) : value;
    text_ = p;
    return true;
  }

  bool Token(std::array<char, kPathFieldBytes>& out) {
    SkipBlanks();
    const char* p = text_;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    const std::size_t length = static_cast<std::size_t>(p - text_);
    if (length >= kPathFieldBytes) too_long_ = true;
    if (length == 0 || length >= kPathFieldBytes) return false;
    out.fill('\0');
    std::memcpy(out.data(), text_, length);
    text_ = p;
    return true;
  }

  bool Integer(std::int32_t& out) {
    SkipBlanks();
    const char* p = text_;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      if (value < kLimit) value = value * 10 + (*p - '0');
      ++p;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
      value = std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
      value = std::numeric_limits<std::int32_t>::min();
    out = static_cast<std::int32_t>(value);
    text_ = p;
    return true;
  }

  bool Real(double& out) {
    SkipBlanks();
    // strtod takes the longest prefix that forms a number, as the scanner's %lf does.
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text_, &end);
    if (end == text_) return false;
    out = value;
    text_ = end;
    return true;
  }

  // Whether the scan stopped at a text token too long for its field.
  [[nodiscard]] bool TooLong() const { return too_long_; }

 private:
  const char* text_;
  bool too_long_ = false;
};

}  // namespace

ScannedLine ScanCommandLine(const std::string& line) {
  ScannedLine result;
  RunParams& p = result.params;
  LineScanner scan(line);
  int& n = p.FieldsRead;
  if (!scan.Pointer(p.HostPointer)) return result;
  ++n;
  if (!scan.Token(p.SheetsPath)) {
    result.LongPathField = scan.TooLong() ? n + 1 : 0;
    return result;
  }
  ++n;
  if (!scan.Token(p.PartsPath)) {
    result.LongPathField = scan.TooLong() ? n + 1 : 0;
    return result;
  }
  ++n;
  if (!scan.Token(p.OccupiedPath)) {
    result.LongPathField = scan.TooLong() ? n + 1 : 0;
    return result;
  }
  ++n;
  if (!scan.Token(p.ResultPath)) {
    result.LongPathField = scan.TooLong() ? n + 1 : 0;
    return result;
  }
  ++n;
  if (!scan.Integer(p.UseOccupied)) return result;
  ++n;
  if (!scan.Real(p.Spacing)) return result;
  ++n;
  if (!scan.Real(p.EdgeDistance)) return result;
  ++n;
  if (!scan.Integer(p.IgnoredNumber)) return result;
  ++n;
  if (!scan.Integer(p.PerPartMeasure)) return result;
  ++n;
  if (!scan.Integer(result.LookAheadDepth)) return result;
  ++n;
  if (!scan.Integer(result.KeptPositions)) return result;
  ++n;
  std::int32_t step = 0;
  if (!scan.Integer(step)) return result;
  ++n;
  p.RotationStep = static_cast<double>(step);
  return result;
}

int ExitStatusFor(int seconds) noexcept {
  if (seconds < 0) return 0;
  return seconds > 255 ? 255 : seconds;
}
