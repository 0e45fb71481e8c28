#pragma once
// Small text and file helpers of the file layer, and the parameter record that tells the drawing
// routine where to paint a drawing set.
#include <cstdint>
#include <string>

// Removes every occurrence of c from the NUL-terminated text, in place. A null text is ignored.
void RemoveChar(char* text, char c) noexcept;
// The same for two characters.
void RemoveChars(char* text, char a, char b) noexcept;

// The file name of a path without its folder and its extension: the text is cut at its last '.',
// then only what follows the last folder separator ('\' or '/') is kept. A dot inside a folder
// name therefore cuts there when the file name itself has none: "C:\A.B\file" gives "A".
[[nodiscard]] std::string FileTitle(const std::string& path);

// Size of the file in bytes; 0 when it cannot be found or opened. Sizes beyond 32 bits read as
// 0xFFFFFFFF, never as a smaller number.
[[nodiscard]] std::uint32_t FileSizeOf(const std::string& path) noexcept;

// Appends the text formatted with the C library's printf rules to out; nothing on a format error.
#if defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void Appendf(std::string& out, const char* format, ...);
// The text formatted with the C library's printf rules; empty on a format error.
[[nodiscard]] std::string Formatted(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// A number for a line for the operator: as "%g" writes it where that text reads back as the
// same number, else with as many more digits as it takes ("2.9999999", never "3" for a value
// below 3); "nan", "inf" and "-inf" for the values that are no finite number.
[[nodiscard]] std::string NumberText(double value);

// Where the drawing routine paints a drawing set: the target rectangle in device units and a
// margin inside it. The remaining fields are carried for the product's own callers.
struct DrawParams {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;
  std::int32_t Margin = 0;
  std::int32_t Flag = 0;  // every caller sets 1
  std::int32_t Value = 0;
  std::uint8_t Byte = 0;
  std::string Text;
};
