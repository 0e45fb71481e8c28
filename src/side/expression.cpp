#include "side/expression.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "contour/tolerances.h"
#include "contour/vykres_set.h"
#include "files/language.h"
#include "files/normalise.h"
#include "platform/message_box.h"
#include "platform/same_math.h"

namespace {

constexpr std::uint32_t kBadExpressionText = 2103;

// Dialog items of the header dialog.
constexpr int kItemName = 1187;
constexpr int kItemThickness = 1226;
constexpr int kItemGrade = 1234;

[[nodiscard]] bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
[[nodiscard]] bool IsAsciiLetter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
[[nodiscard]] bool IsBlankForAtof(char c) noexcept {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The standard decimal conversion (atof) in the C locale: leading white space, an optional sign,
// then the longest decimal number that fits (digits, a point, an exponent); 0 when nothing
// converts. Only a decimal number is read. C runtimes differ on other texts: glibc reads "INF",
// "NAN" and "0x10" as infinity, not a number and 16, the runtime the Windows program links reads
// 0 for each. Read by the runtime, a typed field would give another value on another system, and
// an infinity or a NaN typed into a field is no measure; so those texts read as 0 on every
// system. A number too large for a double gives infinity on every system, as atof gives it.
[[nodiscard]] double ReadDecimal(const char* text) noexcept {
  const char* p = text;
  while (IsBlankForAtof(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (!IsDigit(*p) && *p != '.') return 0.0;
  const char* end = p + std::strlen(p);
  double value = 0.0;
  const auto [stop, error] = std::from_chars(p, end, value, std::chars_format::general);
  if (stop == p) return 0.0;
  if (error == std::errc::result_out_of_range) value = std::strtod(p, nullptr);
  return negative ? -value : value;
}

// The evaluation state of one call: two parallel slot arrays and the number of slots in use.
struct Slots {
  std::array<double, kExprSlots> values{};
  std::array<int, kExprSlots> codes{};
  int count = 0;

  [[nodiscard]] bool Push(int code, double value) noexcept {
    if (count >= static_cast<int>(kExprSlots)) return false;
    codes[static_cast<std::size_t>(count)] = code;
    values[static_cast<std::size_t>(count)] = value;
    ++count;
    return true;
  }
  [[nodiscard]] int Code(int i) const noexcept {
    return i >= 0 && i < count ? codes[static_cast<std::size_t>(i)] : -1;
  }
  double& Value(int i) noexcept { return values[static_cast<std::size_t>(i)]; }
  void Remove(int i) noexcept { codes[static_cast<std::size_t>(i)] = kExprDeleted; }
  void Compact() noexcept {
    int last = count - 1;
    CompactTokenSlots(values, codes, last);
    count = last + 1;
  }
};

enum class Step { kReduced, kPassed, kFailed };

// Applies a function of codes 2 to 9 to x; false on a domain error.
[[nodiscard]] bool ApplyFunction(int code, double x, double& result) noexcept {
  switch (code) {
    case 2:
      result = platform::Sin(x * kRadiansPerDegree);
      return true;
    case 3:
      result = platform::Cos(x * kRadiansPerDegree);
      return true;
    case 4:
      result = std::tan(x * kRadiansPerDegree);
      return true;
    case 5:
      if (std::fabs(x) > 1.0) return false;
      result = std::asin(x) * kDegreesPerRadian;
      return true;
    case 6:
      if (std::fabs(x) > 1.0) return false;
      result = std::acos(x) * kDegreesPerRadian;
      return true;
    case 7:
      result = std::atan(x) * kDegreesPerRadian;
      return true;
    case 8:
      result = std::fabs(x);
      return true;
    case 9:
      if (x < 0.0) return false;
      result = std::sqrt(x);
      return true;
    default:
      return false;
  }
}

// Tries to reduce slot i at its level; the caller has checked that slot i + 1 is a number.
[[nodiscard]] Step ReduceAt(Slots& s, int i) noexcept {
  const int code = s.Code(i);
  const double x = s.Value(i + 1);
  if (code == kExprOpen) {
    if (s.Code(i + 2) != kExprClose) return Step::kPassed;
    s.Remove(i);
    s.Remove(i + 2);
    return Step::kReduced;
  }
  if (code >= kExprFirstFunction && code <= kExprLastFunction) {
    double result = 0.0;
    if (!ApplyFunction(code, x, result)) return Step::kFailed;
    s.codes[static_cast<std::size_t>(i)] = kExprNumber;
    s.Value(i) = result;
    s.Remove(i + 1);
    return Step::kReduced;
  }
  if (code == kExprDivide || code == kExprMultiply) {
    if (s.Code(i - 1) != kExprNumber) return Step::kPassed;
    if (code == kExprDivide) {
      if (x == 0.0) return Step::kFailed;
      s.Value(i - 1) /= x;
    } else {
      s.Value(i - 1) *= x;
    }
    s.Remove(i);
    s.Remove(i + 1);
    return Step::kReduced;
  }
  if (code == kExprMinus || code == kExprPlus) {
    if (i == 0) {
      s.codes[0] = kExprNumber;
      s.Value(0) = code == kExprMinus ? -x : x;
      s.Remove(1);
      return Step::kReduced;
    }
    const int after = s.Code(i + 2);
    if (s.Code(i - 1) != kExprNumber || after == kExprDivide || after == kExprMultiply) {
      return Step::kPassed;
    }
    if (code == kExprMinus) {
      s.Value(i - 1) -= x;
    } else {
      s.Value(i - 1) += x;
    }
    s.Remove(i);
    s.Remove(i + 1);
    return Step::kReduced;
  }
  return Step::kPassed;
}

// One visit of the levels 0 to 13: reduces the first slot that can be reduced.
[[nodiscard]] Step ReduceOnce(Slots& s) noexcept {
  for (int level = kExprOpen; level <= kExprPlus; ++level) {
    if (level == kExprClose) continue;
    for (int i = 0; i + 1 < s.count; ++i) {
      const int code = s.Code(i);
      if (code == kExprClose) break;
      if (code != level || s.Code(i + 1) != kExprNumber) continue;
      const Step step = ReduceAt(s, i);
      if (step != Step::kPassed) return step;
    }
  }
  return Step::kPassed;
}

// Splits the prepared text into slots; false when it holds something that is no token or more
// tokens than there are slots.
[[nodiscard]] bool Tokenise(const char* text, Slots& s) noexcept {
  const std::size_t n = std::strlen(text);
  std::size_t pos = 0;
  while (pos < n) {
    if (IsDigit(text[pos]) || text[pos] == '.') {
      if (!s.Push(kExprNumber, ReadDecimal(text + pos))) return false;
      while (pos < n && (IsDigit(text[pos]) || text[pos] == '.')) ++pos;
      continue;
    }
    bool matched = false;
    for (int code = kExprPlus; code >= kExprOpen; --code) {
      const std::string_view token = ExprTokenTable[static_cast<std::size_t>(code)];
      if (n - pos < token.size() || std::memcmp(text + pos, token.data(), token.size()) != 0) {
        continue;
      }
      if (!s.Push(code, 0.0)) return false;
      // The "(" of a function is read again as a token of its own.
      const bool function = code >= kExprFirstFunction && code <= kExprLastFunction;
      pos += token.size() - (function ? 1 : 0);
      matched = true;
      break;
    }
    if (!matched) return false;
  }
  return true;
}

// Shown as the system's information box, without an owner window like every other information
// box of the system: the box is system-modal and stays on top, so it is seen whichever window is
// active.
double ReportMalformed(std::atomic<std::int32_t>& language, const std::string& typed) {
  const std::string message = LoadLangString(language, kBadExpressionText) + " >> " + typed + " <<";
  ShowInformationBox(message);
  return 0.0;
}

}  // namespace

void CompactTokenSlots(std::span<double, kExprSlots> values, std::span<int, kExprSlots> codes,
                       int& last) noexcept {
  if (last < 0) return;
  const int end = last >= static_cast<int>(kExprSlots) ? static_cast<int>(kExprSlots) : last + 1;
  int kept = 0;
  for (int i = 0; i < end; ++i) {
    const auto from = static_cast<std::size_t>(i);
    if (codes[from] == kExprDeleted) continue;
    const auto to = static_cast<std::size_t>(kept);
    values[to] = values[from];
    codes[to] = codes[from];
    ++kept;
  }
  for (int i = kept; i < end; ++i) {
    values[static_cast<std::size_t>(i)] = 0.0;
    codes[static_cast<std::size_t>(i)] = 0;
  }
  last -= end - kept;
}

double EvaluateExpression(char* text, std::atomic<std::int32_t>& language) {
  if (text == nullptr) return 0.0;
  const std::size_t typed_length = std::strlen(text);
  const std::string typed(text, typed_length < kExprMaxChars ? typed_length : kExprMaxChars);

  // The caller gets its text back upper-cased as the system upper-cases names (code page 1250
  // on every system, accented letters included); every token is ASCII, so the value is the same
  // under any page.
  for (char* p = text; *p != '\0'; ++p) {
    *p = static_cast<char>(UpperCaseAnsi(static_cast<unsigned char>(*p)));
  }
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (*in == ' ') continue;
    *out++ = *in == ',' ? '.' : *in;
  }
  *out = '\0';
  if (text[0] == '\0') return 0.0;
  if (typed_length > kExprMaxChars) return ReportMalformed(language, typed);

  Slots s;
  if (!Tokenise(text, s)) return ReportMalformed(language, typed);
  if (s.count <= 1) return s.Code(0) == kExprNumber ? s.Value(0) : 0.0;

  // Signs directly after "(", "/" or "*" belong to the number that follows.
  for (int i = 0; i + 2 < s.count; ++i) {
    const int before = s.Code(i);
    const int sign = s.Code(i + 1);
    if ((before == kExprOpen || before == kExprDivide || before == kExprMultiply) &&
        (sign == kExprMinus || sign == kExprPlus) && s.Code(i + 2) == kExprNumber) {
      if (sign == kExprMinus) s.Value(i + 2) = -s.Value(i + 2);
      s.Remove(i + 1);
      s.Compact();
    }
  }

  // Every reduction removes at least one slot, so this ends after at most 30 rounds.
  while (s.count > 1) {
    const Step step = ReduceOnce(s);
    if (step != Step::kReduced) return ReportMalformed(language, typed);
    s.Compact();
  }
  return s.Code(0) == kExprNumber ? s.Value(0) : 0.0;
}

double EvaluateNumberText(char* text, std::atomic<std::int32_t>& language) {
  return EvaluateExpression(text, language);
}

double ParseDecimalText(char* text) {
  if (text == nullptr) return 0.0;
  for (char* p = text; *p != '\0'; ++p) {
    if (*p == ',') *p = '.';
  }
  return ReadDecimal(text);
}

double ParseLeadingDecimal(const char* text) {
  if (text == nullptr) return 0.0;
  constexpr std::size_t kCopyChars = 259;
  std::size_t length = 0;
  while (length < kCopyChars && text[length] != '\0') ++length;
  std::string copy(text, length);
  for (std::size_t i = 1; i < copy.size(); ++i) {
    if (IsAsciiLetter(copy[i])) {
      copy.resize(i);
      break;
    }
  }
  for (char& c : copy) {
    if (c == ',') c = '.';
  }
  return ReadDecimal(copy.c_str());
}

void HeaderFromDialog(VykresSet& set, const DialogItems& dialog, int size_x, int size_y,
                      std::atomic<std::int32_t>& language) {
  SetTextField(set.Header.Jmeno, dialog.ItemText(kItemName).c_str());
  // The thickness field holds at most 99 characters, as the dialog item would hand them over.
  std::string thickness = dialog.ItemText(kItemThickness).substr(0, kExprMaxChars);
  set.Header.Sila = static_cast<float>(EvaluateExpression(thickness.data(), language));
  SetTextField(set.Header.Jakost, dialog.ItemText(kItemGrade).c_str());
  set.Header.TabX = static_cast<float>(size_x);
  set.Header.TabY = static_cast<float>(size_y);
}
