#pragma once
// Bit rasters keep 32 cells to a word, a row's first cell in the highest bit of its first word.
// These name the two halves of a cell's column: its word, and its place in that word.
#include <cstdint>
#include <type_traits>

// The word that holds cell x: floor division by 32, also for a negative x.
template <typename T>
[[nodiscard]] constexpr T CellWord(T x) noexcept {
  static_assert(std::is_integral_v<T>);
  return static_cast<T>(x >> 5);
}

// Cell x's place in its word, 0 for the highest bit.
template <typename T>
[[nodiscard]] constexpr T CellInWord(T x) noexcept {
  static_assert(std::is_integral_v<T>);
  return static_cast<T>(x & 31);
}

// The bit of cell x in its word.
template <typename T>
[[nodiscard]] constexpr std::uint32_t CellBit(T x) noexcept {
  return 0x80000000u >> CellInWord(x);
}
