/*
 * Computes MD5 digests incrementally and builds on them a 16-byte fingerprint of an element list.
 * Update gathers input into 64-byte blocks and hands full ones to Transform, which folds them into
 * state_; count_ holds the message length in bits and also tells how full block_ is. Final pads
 * the message, appends its length and writes out the state, so it has to come after the last
 * Update. MD5Digest runs this sequence over one buffer, while Fingerprint first serializes the
 * elements into fixed little-endian records, so that the result does not depend on the host's byte
 * order.
 */
#include "geometry/fingerprint.h"

#include <bit>
#include <cstring>

#include "contour/element_list.h"
#include "platform/little_endian.h"

namespace {

// Shift amounts of the four rounds.
constexpr unsigned kS11 = 7, kS12 = 12, kS13 = 17, kS14 = 22;
constexpr unsigned kS21 = 5, kS22 = 9, kS23 = 14, kS24 = 20;
constexpr unsigned kS31 = 4, kS32 = 11, kS33 = 16, kS34 = 23;
constexpr unsigned kS41 = 6, kS42 = 10, kS43 = 15, kS44 = 21;

// The final block begins with one set bit; the rest of the padding is zero.
constexpr std::uint8_t kPadding[kMd5BlockBytes] = {0x80};

// n must lie in 1..31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value. The round shifts run from 4 to 23.
constexpr std::uint32_t RotateLeft(std::uint32_t x, unsigned n) noexcept {
  return (x << n) | (x >> (32u - n));
}

// Bitwise choice: where a bit of x is set the result takes y's bit, elsewhere z's.
constexpr std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept {
  return (x & y) | (~x & z);
}
// The same choice with z as the selector: x's bit where z is set, y's where it is clear.
constexpr std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept {
  return (x & z) | (y & ~z);
}
constexpr std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept {
  return x ^ y ^ z;
}
constexpr std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept {
  return y ^ (x | ~z);
}

// a = b + ((a + f(b, c, d) + word + constant) <<< s)
void FF(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
        unsigned s, std::uint32_t t) noexcept {
  a = RotateLeft(a + F(b, c, d) + x + t, s) + b;
}
void GG(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
        unsigned s, std::uint32_t t) noexcept {
  a = RotateLeft(a + G(b, c, d) + x + t, s) + b;
}
void HH(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
        unsigned s, std::uint32_t t) noexcept {
  a = RotateLeft(a + H(b, c, d) + x + t, s) + b;
}
void II(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d, std::uint32_t x,
        unsigned s, std::uint32_t t) noexcept {
  a = RotateLeft(a + I(b, c, d) + x + t, s) + b;
}

// Sixteen little-endian words of a 64-byte block.
void BytesToWords(const std::uint8_t* bytes, std::uint32_t (&words)[16]) noexcept {
  for (int i = 0; i < 16; ++i) words[i] = platform::LoadLittleEndian32(bytes + 4 * i);
}

// Four little-endian bytes per word.
void WordsToBytes(const std::uint32_t* words, int count, std::uint8_t* bytes) noexcept {
  for (int i = 0; i < count; ++i) platform::StoreLittleEndian32(words[i], bytes + 4 * i);
}

}  // namespace

CMD5Checksum::CMD5Checksum() noexcept
    : state_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u} {}

// Instead of moving the four registers after a step, the calls rotate their argument order; after
// four steps the names line up again. The steps depend on one another's results and cannot be
// reordered.
void CMD5Checksum::Transform(const std::uint8_t* block) noexcept {
  std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  std::uint32_t x[16];
  BytesToWords(block, x);

  FF(a, b, c, d, x[0], kS11, 0xd76aa478u);
  FF(d, a, b, c, x[1], kS12, 0xe8c7b756u);
  FF(c, d, a, b, x[2], kS13, 0x242070dbu);
  FF(b, c, d, a, x[3], kS14, 0xc1bdceeeu);
  FF(a, b, c, d, x[4], kS11, 0xf57c0fafu);
  FF(d, a, b, c, x[5], kS12, 0x4787c62au);
  FF(c, d, a, b, x[6], kS13, 0xa8304613u);
  FF(b, c, d, a, x[7], kS14, 0xfd469501u);
  FF(a, b, c, d, x[8], kS11, 0x698098d8u);
  FF(d, a, b, c, x[9], kS12, 0x8b44f7afu);
  FF(c, d, a, b, x[10], kS13, 0xffff5bb1u);
  FF(b, c, d, a, x[11], kS14, 0x895cd7beu);
  FF(a, b, c, d, x[12], kS11, 0x6b901122u);
  FF(d, a, b, c, x[13], kS12, 0xfd987193u);
  FF(c, d, a, b, x[14], kS13, 0xa679438eu);
  FF(b, c, d, a, x[15], kS14, 0x49b40821u);

  // Word index starts at 1 and advances by 5 modulo 16: 1, 6, 11, 0 and so on.
  GG(a, b, c, d, x[1], kS21, 0xf61e2562u);
  GG(d, a, b, c, x[6], kS22, 0xc040b340u);
  GG(c, d, a, b, x[11], kS23, 0x265e5a51u);
  GG(b, c, d, a, x[0], kS24, 0xe9b6c7aau);
  GG(a, b, c, d, x[5], kS21, 0xd62f105du);
  GG(d, a, b, c, x[10], kS22, 0x02441453u);
  GG(c, d, a, b, x[15], kS23, 0xd8a1e681u);
  GG(b, c, d, a, x[4], kS24, 0xe7d3fbc8u);
  GG(a, b, c, d, x[9], kS21, 0x21e1cde6u);
  GG(d, a, b, c, x[14], kS22, 0xc33707d6u);
  GG(c, d, a, b, x[3], kS23, 0xf4d50d87u);
  GG(b, c, d, a, x[8], kS24, 0x455a14edu);
  GG(a, b, c, d, x[13], kS21, 0xa9e3e905u);
  GG(d, a, b, c, x[2], kS22, 0xfcefa3f8u);
  GG(c, d, a, b, x[7], kS23, 0x676f02d9u);
  GG(b, c, d, a, x[12], kS24, 0x8d2a4c8au);

  // Word index starts at 5 and advances by 3 modulo 16.
  HH(a, b, c, d, x[5], kS31, 0xfffa3942u);
  HH(d, a, b, c, x[8], kS32, 0x8771f681u);
  HH(c, d, a, b, x[11], kS33, 0x6d9d6122u);
  HH(b, c, d, a, x[14], kS34, 0xfde5380cu);
  HH(a, b, c, d, x[1], kS31, 0xa4beea44u);
  HH(d, a, b, c, x[4], kS32, 0x4bdecfa9u);
  HH(c, d, a, b, x[7], kS33, 0xf6bb4b60u);
  HH(b, c, d, a, x[10], kS34, 0xbebfbc70u);
  HH(a, b, c, d, x[13], kS31, 0x289b7ec6u);
  HH(d, a, b, c, x[0], kS32, 0xeaa127fau);
  HH(c, d, a, b, x[3], kS33, 0xd4ef3085u);
  HH(b, c, d, a, x[6], kS34, 0x04881d05u);
  HH(a, b, c, d, x[9], kS31, 0xd9d4d039u);
  HH(d, a, b, c, x[12], kS32, 0xe6db99e5u);
  HH(c, d, a, b, x[15], kS33, 0x1fa27cf8u);
  HH(b, c, d, a, x[2], kS34, 0xc4ac5665u);

  // Word index starts at 0 and advances by 7 modulo 16.
  II(a, b, c, d, x[0], kS41, 0xf4292244u);
  II(d, a, b, c, x[7], kS42, 0x432aff97u);
  II(c, d, a, b, x[14], kS43, 0xab9423a7u);
  II(b, c, d, a, x[5], kS44, 0xfc93a039u);
  II(a, b, c, d, x[12], kS41, 0x655b59c3u);
  II(d, a, b, c, x[3], kS42, 0x8f0ccc92u);
  II(c, d, a, b, x[10], kS43, 0xffeff47du);
  II(b, c, d, a, x[1], kS44, 0x85845dd1u);
  II(a, b, c, d, x[8], kS41, 0x6fa87e4fu);
  II(d, a, b, c, x[15], kS42, 0xfe2ce6e0u);
  II(c, d, a, b, x[6], kS43, 0xa3014314u);
  II(b, c, d, a, x[13], kS44, 0x4e0811a1u);
  II(a, b, c, d, x[4], kS41, 0xf7537e82u);
  II(d, a, b, c, x[11], kS42, 0xbd3af235u);
  II(c, d, a, b, x[2], kS43, 0x2ad7d2bbu);
  II(b, c, d, a, x[9], kS44, 0xeb86d391u);

  // Adding to the old state, rather than replacing it, chains this block to those before it.
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void CMD5Checksum::Update(const std::uint8_t* input, std::uint32_t length) noexcept {
  if (length == 0 || input == nullptr) return;
  const std::uint32_t index = (count_[0] >> 3) & 0x3Fu;
  // The shift drops the top three bits of length; length >> 29 below adds them to the high word. A
  // sum smaller than its addend means the low word wrapped, hence the carry.
  const std::uint32_t added_bits = length << 3;
  count_[0] += added_bits;
  if (count_[0] < added_bits) ++count_[1];
  count_[1] += length >> 29;

  const std::uint32_t part = kMd5BlockBytes - index;
  std::uint32_t i = 0;
  if (length >= part) {
    std::memcpy(block_ + index, input, part);
    Transform(block_);
    // Runs while at least 64 bytes remain. With 10 bytes buffered and length 150, part is 54, one
    // block is taken straight from input at 54, and the 32 bytes from 118 on stay in block_,
    // matching (10 + 150) mod 64.
    for (i = part; i + (kMd5BlockBytes - 1) < length; i += kMd5BlockBytes) Transform(input + i);
    std::memcpy(block_, input + i, length - i);
  } else {
    std::memcpy(block_ + index, input, length);
  }
}

std::uint8_t* CMD5Checksum::Final(std::uint8_t* out) noexcept {
  std::uint8_t bits[8];
  // The length has to be saved before padding, because the Update calls below advance count_ too.
  WordsToBytes(count_, 2, bits);
  const std::uint32_t index = (count_[0] >> 3) & 0x3Fu;
  // Pads to 56 modulo 64, leaving 8 bytes for the length. Index 55 gives 1, index 56 gives 64 and
  // index 60 gives 60, so at least the 0x80 byte is added and kPadding is long enough.
  const std::uint32_t pad = index < 56 ? 56 - index : 120 - index;
  Update(kPadding, pad);
  Update(bits, 8);
  WordsToBytes(state_, 4, out);
  return out;
}

std::uint8_t* MD5Digest(const std::uint8_t* input, std::int32_t length,
                        std::uint8_t* out) noexcept {
  // A negative length returns null and leaves out untouched.
  if (length < 0) return nullptr;
  CMD5Checksum checksum;
  checksum.Update(input, static_cast<std::uint32_t>(length));
  return checksum.Final(out);
}

void Fingerprint(const ElementList& list, std::uint8_t* out, double extra) noexcept {
  // The elements are fed to the digest one record at a time: the digest is the same as of the
  // whole input in one buffer, and no list is too long for it.
  CMD5Checksum checksum;
  std::uint8_t record[kFingerprintElementBytes];
  for (const Element& e : list.Elements) {
    // Values enter by bit pattern, so 0.0 and -0.0 give different fingerprints, as does a changed
    // element order.
    const double values[7] = {e.x, e.y, e.d.dx, e.d.dy, e.d.cx, e.d.cy, e.d.type};
    for (int k = 0; k < 7; ++k)
      platform::StoreLittleEndian64(std::bit_cast<std::uint64_t>(values[k]), record + 8 * k);
    platform::StoreLittleEndian32(static_cast<std::uint32_t>(e.Side), record + 56);
    platform::StoreLittleEndian32(static_cast<std::uint32_t>(e.Flag), record + 60);
    platform::StoreLittleEndian32(static_cast<std::uint32_t>(e.Tag1), record + 64);
    // The record's last field ends at byte 72, so kFingerprintElementBytes must agree with these
    // offsets.
    platform::StoreLittleEndian32(static_cast<std::uint32_t>(e.Tag2), record + 68);
    checksum.Update(record, kFingerprintElementBytes);
  }
  std::uint8_t tail[8];
  platform::StoreLittleEndian64(std::bit_cast<std::uint64_t>(extra), tail);
  // The extra value closes the message; for an empty list it is the whole input.
  checksum.Update(tail, sizeof tail);
  checksum.Final(out);
}
