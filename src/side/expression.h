#pragma once
// Number fields typed into dialogs may hold a small arithmetic expression instead of a number:
// decimal numbers with a point or a comma, + - * /, parentheses, signs, and the functions SIN, COS,
// TAN, ASIN, ACOS, ATAN, ABS and SQRT in degrees. A malformed text or a domain error is reported in
// one information box and gives 0.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "contour/vykres_set.h"

// Token texts by code; the code of an operator or function is also its evaluation level.
inline constexpr std::array<std::string_view, 14> ExprTokenTable = {
    "(",     ")",    "SIN(",  "COS(", "TAN(", "ASIN(", "ACOS(",
    "ATAN(", "ABS(", "SQRT(", "/",    "*",    "-",     "+"};

inline constexpr int kExprOpen = 0;
inline constexpr int kExprClose = 1;
inline constexpr int kExprFirstFunction = 2;
inline constexpr int kExprLastFunction = 9;
inline constexpr int kExprDivide = 10;
inline constexpr int kExprMultiply = 11;
inline constexpr int kExprMinus = 12;
inline constexpr int kExprPlus = 13;
inline constexpr int kExprNumber = 50;   // a number slot
inline constexpr int kExprDeleted = 99;  // a slot removed by a reduction

// The most tokens an expression may have, and the most characters of a typed expression.
inline constexpr std::size_t kExprSlots = 30;
inline constexpr std::size_t kExprMaxChars = 99;

inline constexpr const char* kExprCaption = " Skeldan";

// Evaluates the NUL-terminated text. The text is changed in place: upper-cased, blanks removed and
// commas turned into points. An empty text, a lone operator or a lone "(" gives 0 without a
// message; a malformed text, more than 30 tokens, more than 99 characters, ASIN or ACOS beyond
// +-1, SQRT of a negative number and a division by exactly 0 show one information box (its text in
// language) and give 0.
double EvaluateExpression(char* text, std::atomic<std::int32_t>& language);
// The same operation under its second name.
double EvaluateNumberText(char* text, std::atomic<std::int32_t>& language);
// Turns every ',' of the text into '.' in place and converts the whole text as a decimal number
// (leading blanks skipped, conversion stops at the first character that does not fit; 0 when
// nothing converts). Only decimal digits, a point and an exponent are read: "INF", "NAN" and
// hexadecimal texts give 0 on every system. The conversion does not depend on the process locale.
[[nodiscard]] double ParseDecimalText(char* text);
// Converts a copy of at most 259 characters, cut before the first letter at the second character
// or later, with commas read as points; the text itself is not changed.
[[nodiscard]] double ParseLeadingDecimal(const char* text);

// Removes the slots coded 99 from the two arrays, keeping the order of the others; vacated slots
// become value 0 and code 0. last is the index of the last slot in use (so last + 1 slots are
// examined) and is lowered by the number removed; an index beyond the arrays is taken as their end.
void CompactTokenSlots(std::span<double, kExprSlots> values, std::span<int, kExprSlots> codes,
                       int& last) noexcept;

// The text items of an open dialog, by item id.
struct DialogItems {
  virtual ~DialogItems() = default;
  [[nodiscard]] virtual std::string ItemText(int item) const = 0;
};
// Takes the set header's name, thickness (a typed expression) and grade from the header dialog,
// and the sheet size from the two integers given; a malformed thickness is reported in language.
void HeaderFromDialog(VykresSet& set, const DialogItems& dialog, int size_x, int size_y,
                      std::atomic<std::int32_t>& language);
