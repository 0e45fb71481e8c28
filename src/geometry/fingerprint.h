#pragma once
// MD5 digests (RFC 1321) and the fingerprint of an element list built on them.
//
// The fingerprint of an element list is the MD5 digest of its elements in list order, each as
// 72 little-endian bytes (x, y, dx, dy, cx, cy, type as IEEE doubles, then kerf side, flag,
// first tag and second tag as signed 32-bit integers), followed by the 8 bytes of one extra
// double chosen by the caller. It depends on every byte of every element: moving, turning or
// re-tagging a contour changes it. A digest is 16 raw bytes; there is no text form.
//
// MD5 serves here as a content fingerprint only, never as an integrity or tamper check.
#include <cstdint>

#include "contour/element_list.h"

inline constexpr int kDigestBytes = 16;
inline constexpr int kMd5BlockBytes = 64;
// Bytes of one element in the fingerprint input.
inline constexpr int kFingerprintElementBytes = 72;

// Incremental MD5: construct, Update with the bytes in any pieces, Final once.
class CMD5Checksum {
 public:
  // Empty block and bit count, the chaining state at the four initial words.
  CMD5Checksum() noexcept;
  virtual ~CMD5Checksum() = default;
  CMD5Checksum(const CMD5Checksum&) noexcept = default;
  CMD5Checksum& operator=(const CMD5Checksum&) noexcept = default;

  // Adds length bytes of input (none read when length is 0).
  void Update(const std::uint8_t* input, std::uint32_t length) noexcept;
  // Pads, adds the bit count and writes the 16-byte digest into out; returns out. The object is
  // spent afterwards (further updates continue from the padded state).
  std::uint8_t* Final(std::uint8_t* out) noexcept;
  // One 64-byte block into the chaining state: four rounds of sixteen steps.
  void Transform(const std::uint8_t* block) noexcept;

 private:
  std::uint8_t block_[kMd5BlockBytes] = {};
  std::uint32_t count_[2] = {0, 0};  // bits added so far, low word first
  std::uint32_t state_[4];
};

// The digest of length bytes in one call, into out; returns out. A negative length digests
// nothing and returns null with out untouched.
std::uint8_t* MD5Digest(const std::uint8_t* input, std::int32_t length, std::uint8_t* out) noexcept;

// The 16-byte MD5 fingerprint of the elements in list order followed by extra (the input
// layout is described in geometry/fingerprint.h).
void Fingerprint(const ElementList& list, std::uint8_t* out, double extra) noexcept;
