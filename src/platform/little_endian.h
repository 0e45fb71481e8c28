#pragma once
// Little-endian loads and stores of unsigned integers at any byte address, the same on every
// host byte order.
#include <cstdint>

namespace platform {

[[nodiscard]] inline std::uint16_t LoadLittleEndian16(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

[[nodiscard]] inline std::uint32_t LoadLittleEndian32(const std::uint8_t* p) noexcept {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void StoreLittleEndian32(std::uint32_t v, std::uint8_t* out) noexcept {
  for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

inline void StoreLittleEndian64(std::uint64_t v, std::uint8_t* out) noexcept {
  for (int k = 0; k < 8; ++k) out[k] = static_cast<std::uint8_t>(v >> (8 * k));
}

}  // namespace platform
