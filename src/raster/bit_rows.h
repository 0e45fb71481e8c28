#pragma once
// Scans along one row of a bitmap with one bit a cell: 32 cells a word, the row's first cell in
// the highest bit of its first word.
#include <bit>
#include <cstdint>

#include "raster/cell_words.h"

// First cell of row in [from, to] whose bit, XORed with flip (0, or all ones to look for clear
// cells), is set; to + 1 when there is none.
[[nodiscard]] inline std::int32_t FirstSetCell(const std::uint32_t* row, std::int32_t from,
                                               std::int32_t to, std::uint32_t flip = 0) noexcept {
  if (from > to) return to + 1;
  std::int32_t w = CellWord(from);
  std::uint32_t bits = (row[w] ^ flip) & (0xFFFFFFFFu >> CellInWord(from));
  const std::int32_t last = CellWord(to);
  for (;;) {
    if (bits != 0) {
      const std::int32_t c = (w << 5) + std::countl_zero(bits);
      return c <= to ? c : to + 1;
    }
    if (++w > last) return to + 1;
    bits = row[w] ^ flip;
  }
}

// Last set cell of row in [from, to], or from - 1.
[[nodiscard]] inline std::int32_t LastSetCell(const std::uint32_t* row, std::int32_t from,
                                              std::int32_t to) noexcept {
  if (from > to) return from - 1;
  std::int32_t w = CellWord(to);
  std::uint32_t bits = row[w] & (0xFFFFFFFFu << (31 - CellInWord(to)));
  const std::int32_t first = CellWord(from);
  for (;;) {
    if (bits != 0) {
      const std::int32_t c = (w << 5) + 31 - std::countr_zero(bits);
      return c >= from ? c : from - 1;
    }
    if (--w < first) return from - 1;
    bits = row[w];
  }
}
