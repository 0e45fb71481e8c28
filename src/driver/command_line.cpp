/*
 * Turns the run's command line into a ScannedLine and an elapsed time in seconds into an exit
 * status. ScanCommandLine puts a LineScanner on the text, ScanFields pulls the fields out in their
 * fixed order, and the remarks gathered on the way are moved into the result at the end. The scan
 * stops at the first field that cannot be read, so later fields keep their start values and
 * FieldsRead tells how far it came. Each reader moves the cursor only on success.
 */
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "driver/run_params.h"

namespace {

// The shortest text that reads back as the value.
std::string RealText(double value) {
  std::array<char, 64> text{};
  const auto written = std::to_chars(text.data(), text.data() + text.size(), value);
  // to_chars writes no terminating zero, so the end it returns bounds the string.
  return std::string(text.data(), written.ptr);
}

std::string PointerText(std::uint64_t value) {
  std::array<char, 24> text{};
  (void)std::snprintf(text.data(), text.size(), "0x%llx", static_cast<unsigned long long>(value));
  return text.data();
}

// A cursor over the line that converts one field at a time the way the C scanner does, and notes
// every number field it reads otherwise than written.
class LineScanner {
 public:
  // Keeps only a pointer into the line, so the string must outlive the scanner and stay unchanged.
  // A zero byte inside it ends the scan.
  explicit LineScanner(const std::string& line) : text_(line.c_str()) {}

  void SkipBlanks() {
    while (*text_ != '\0' && std::isspace(static_cast<unsigned char>(*text_))) ++text_;
  }

  // Reads hexadecimal digits with an optional sign and 0x prefix. On failure out is untouched, so
  // the remark shows the value that stays in force.
  bool Pointer(int field, std::uint64_t& out) {
    SkipBlanks();
    const char* p = text_;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // The prefix is skipped only when a digit follows it: "0xg" reads as 0 and stops at the x.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(p[2]))) {
      p += 2;
    }
    if (!std::isxdigit(static_cast<unsigned char>(*p))) {
      NoteNotANumber(field, PointerText(out));
      return false;
    }
    std::uint64_t value = 0;
    bool past = false;
    while (std::isxdigit(static_cast<unsigned char>(*p))) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
      const unsigned digit =
          c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10);
      // Tested before the multiplication, which would push the top digit out. "10000000000000000"
      // (17 digits) wraps to 0 and is marked as out of range.
      past = past || value > (std::numeric_limits<std::uint64_t>::max() >> 4);
      value = value * 16 + digit;
      ++p;
    }
    // A minus sign gives the two's complement: "-1" becomes 0xffffffffffffffff, without a remark.
    out = negative ? (~value + 1) : value;
    Note(field, p, past, false, PointerText(out));
    text_ = p;
    return true;
  }

  bool Token(std::array<char, kPathFieldBytes>& out) {
    SkipBlanks();
    const char* p = text_;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    const std::size_t length = static_cast<std::size_t>(p - text_);
    // The longest token taken is kPathFieldBytes - 1 characters, which leaves room for the closing
    // zero. The flag lets the caller tell a long token from a line that has ended.
    if (length >= kPathFieldBytes) too_long_ = true;
    if (length == 0 || length >= kPathFieldBytes) return false;
    out.fill('\0');
    std::memcpy(out.data(), text_, length);
    text_ = p;
    return true;
  }

  bool Integer(int field, std::int32_t& out) {
    SkipBlanks();
    const char* p = text_;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) {
      NoteNotANumber(field, std::to_string(out));
      return false;
    }
    std::int64_t value = 0;
    bool past = false;
    constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
      // Once the value reaches 2147483648, further digits are skipped but still consumed, so the
      // 64-bit value cannot overflow however long the number is.
      if (value < kLimit) {
        value = value * 10 + (*p - '0');
      } else {
        past = true;
      }
      ++p;
    }
    if (negative) value = -value;
    // Clamps instead of wrapping: "3000000000" gives 2147483647 with a remark, while "-2147483648"
    // fits exactly and gets none.
    if (value > std::numeric_limits<std::int32_t>::max()) {
      value = std::numeric_limits<std::int32_t>::max();
      past = true;
    }
    if (value < std::numeric_limits<std::int32_t>::min()) {
      value = std::numeric_limits<std::int32_t>::min();
      past = true;
    }
    out = static_cast<std::int32_t>(value);
    Note(field, p, past, false, std::to_string(out));
    text_ = p;
    return true;
  }

  bool Real(int field, double& out) {
    SkipBlanks();
    // strtod takes the longest prefix that forms a number, as the scanner's %lf does, also a
    // hexadecimal one.
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
    // be taken for this field's.
    errno = 0;
    const double value = std::strtod(text_, &end);
    if (end == text_) {
      NoteNotANumber(field, RealText(out));
      return false;
    }
    const bool past = errno == ERANGE;
    const char* digits = text_ + ((*text_ == '+' || *text_ == '-') ? 1 : 0);
    // For a bare "0x" strtod takes just the 0, so end is digits + 1 and the field does not count
    // as hexadecimal.
    const bool hexadecimal =
        digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') && end > digits + 1;
    out = value;
    Note(field, end, past, hexadecimal, RealText(out));
    text_ = end;
    return true;
  }

  // Whether the scan stopped at a text token too long for its field.
  [[nodiscard]] bool TooLong() const { return too_long_; }

  std::vector<FieldRemark> TakeRemarks() { return std::move(remarks_); }

 private:
  // The token that begins at the cursor, up to the next blank.
  [[nodiscard]] std::string TokenAtCursor() const {
    const char* p = text_;
    while (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    return std::string(text_, p);
  }

  // A number read from the cursor up to end.
  void Note(int field, const char* end, bool past, bool hexadecimal, std::string value) {
    // The token and the used length are both measured from the cursor, so the readers call this
    // before moving it. For "12abc" used is 2 of 5 characters, and the remark says the number
    // stops inside.
    std::string token = TokenAtCursor();
    const auto used = static_cast<std::size_t>(end - text_);
    const bool stops_inside = used < token.size();
    if (!stops_inside && !past && !hexadecimal) return;
    FieldRemark& remark = remarks_.emplace_back();
    remark.field = field;
    remark.text = std::move(token);
    remark.value = std::move(value);
    remark.used = used;
    remark.stops_inside = stops_inside;
    remark.out_of_range = past;
    remark.hexadecimal = hexadecimal;
  }

  // A field whose token holds no number (a line that has ended is no remark).
  void NoteNotANumber(int field, std::string start_value) {
    std::string token = TokenAtCursor();
    if (token.empty()) return;
    FieldRemark& remark = remarks_.emplace_back();
    remark.field = field;
    remark.text = std::move(token);
    remark.value = std::move(start_value);
    remark.not_a_number = true;
  }

  const char* text_;
  bool too_long_ = false;
  std::vector<FieldRemark> remarks_;
};

ScannedLine ScanFields(LineScanner& scan) {
  ScannedLine result;
  RunParams& p = result.params;
  // A reference into the result, so each increment is already recorded at an early return. n + 1
  // is the number of the field being read.
  int& n = p.FieldsRead;
  if (!scan.Pointer(n + 1, p.HostPointer)) return result;
  ++n;
  if (!scan.Token(p.SheetsPath)) {
    // Stays 0 when the line simply ended before this path.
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
  if (!scan.Integer(n + 1, p.UseOccupied)) return result;
  ++n;
  if (!scan.Real(n + 1, p.Spacing)) return result;
  ++n;
  if (!scan.Real(n + 1, p.EdgeDistance)) return result;
  ++n;
  if (!scan.Integer(n + 1, p.IgnoredNumber)) return result;
  ++n;
  if (!scan.Integer(n + 1, p.PerPartMeasure)) return result;
  ++n;
  if (!scan.Integer(n + 1, result.LookAheadDepth)) return result;
  ++n;
  if (!scan.Integer(n + 1, result.KeptPositions)) return result;
  ++n;
  // The step is read as a whole number and held as a double; its start value is the default.
  std::int32_t step = static_cast<std::int32_t>(kDefaultRotationStep);
  // Text such as "7.5" stops at the point: the step is 7 and a remark is noted. If nothing can be
  // read, RotationStep is not written.
  if (!scan.Integer(n + 1, step)) return result;
  ++n;
  p.RotationStep = static_cast<double>(step);
  return result;
}

}  // namespace

ScannedLine ScanCommandLine(const std::string& line) {
  LineScanner scan(line);
  ScannedLine result = ScanFields(scan);
  // Taken after the scan, since this moves the list out of the scanner.
  result.Remarks = scan.TakeRemarks();
  return result;
}

// Negative times become 0 and long ones stop at 255. POSIX systems hand on just the low eight bits
// of an exit status, so 256 would otherwise arrive as 0.
int ExitStatusFor(int seconds) noexcept {
  if (seconds < 0) return 0;
  return seconds > 255 ? 255 : seconds;
}
