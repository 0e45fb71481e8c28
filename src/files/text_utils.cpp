#include "files/text_utils.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "files/record_file.h"
#include "platform/file.h"

namespace {

// Removes every character for which drop() holds, keeping the order of the others.
template <typename Drop>
void RemoveWhere(char* text, Drop drop) noexcept {
  if (text == nullptr) return;
  char* out = text;
  for (const char* in = text; *in != '\0'; ++in) {
    if (!drop(*in)) *out++ = *in;
  }
  *out = '\0';
}

[[nodiscard]] std::uint32_t ClampToU32(std::int64_t size) noexcept {
  if (size <= 0) return 0;
  if (size > std::numeric_limits<std::uint32_t>::max())
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(size);
}

}  // namespace

void RemoveChar(char* text, char c) noexcept {
  RemoveWhere(text, [c](char x) { return x == c; });
}

void RemoveChars(char* text, char a, char b) noexcept {
  RemoveWhere(text, [a, b](char x) { return x == a || x == b; });
}

std::string FileTitle(const std::string& path) {
  std::string title = path;
  const std::size_t dot = title.rfind('.');
  if (dot != std::string::npos) title.resize(dot);
  const std::size_t separator = title.find_last_of("\\/");
  if (separator != std::string::npos) title.erase(0, separator + 1);
  return title;
}

std::uint32_t FileSizeOf(const std::string& path) noexcept {
  const std::int64_t size = platform::FileSize(path);
  if (size >= 0) return ClampToU32(size);
  // The status query can fail on a file that can still be opened; ask the open file instead.
  RecordFile file(path);
  if (!file.Open(kRecordFileReadShared)) return 0;
  return ClampToU32(file.Handle().Size());
}

namespace {

void AppendFormatted(std::string& out, const char* format, va_list args) {
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(nullptr, 0, format, args);
  if (needed > 0) {
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(needed) + 1);
    std::vsnprintf(out.data() + at, static_cast<std::size_t>(needed) + 1, format, again);
    out.resize(at + static_cast<std::size_t>(needed));
  }
  va_end(again);
}

}  // namespace

void Appendf(std::string& out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  AppendFormatted(out, format, args);
  va_end(args);
}

std::string Formatted(const char* format, ...) {
  std::string out;
  va_list args;
  va_start(args, format);
  AppendFormatted(out, format, args);
  va_end(args);
  return out;
}

std::string NumberText(double value) {
  // A NaN's sign bit means nothing (a file's bytes may set it): "%g" would write "-nan".
  if (std::isnan(value)) return "nan";
  // "%g" keeps six digits; the shortest longer text that reads back whole says the value itself.
  constexpr int kShortest = 6;
  constexpr int kAllDigits = 17;
  std::string text;
  for (int digits = kShortest; digits <= kAllDigits; ++digits) {
    text = Formatted("%.*g", digits, value);
    if (!std::isfinite(value) || std::strtod(text.c_str(), nullptr) == value) break;
  }
  return text;
}
