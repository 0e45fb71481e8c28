#pragma once
// The cut-code stream of a drawing and the one byte walker through which every reader and
// rewriter of it goes.
//
// Stream format. A stream is a sequence of records with no header, count, checksum or terminator;
// its length is kept outside it (Vykres::CodeLength). A record is a signed 16-bit little-endian
// code followed by its operands, each an 8-byte little-endian IEEE 754 double. Nothing is
// aligned. Operands are relative to the current point, which starts at the origin at byte 0.
//
//   code  operands        meaning
//   0     dx dy           line to current + (dx, dy)
//   1     dx dy cx cy     counter-clockwise arc; end current + (dx, dy), centre current + (cx, cy)
//   -1    dx dy cx cy     clockwise arc; dx = dy = 0 is a full circle (both arc kinds)
//   2     -               point mark at the current point
//   5 / 6 -               a positioning move follows (the next line) / it has ended
//   7 / 8 -               cut on (one pierce; a cut section is one contour) / cut off
//   29 30 38              kerf side left (-1) / right (+1) / off (0) from here on
//   other -               passed over as a 2-byte record
//
// Every stream begins with a positioning move from the origin, so bytes 4 to 19 hold the
// drawing's absolute start point: 5, 0 x y, 6, [30 | 29], 7, ...
//
// Walker interface (namespace cutcode):
//   Reader r(bytes, length[, position][, rule]);
//   Record rec;
//   while (r.Next(rec)) { switch (rec.code) ... rec.dx() ... }
//   r.Truncated()   // true when the walk ended on a record whose operands run past the end
//   r.Position()    // byte position of the next record; store it to resume later
// A record whose operands do not fit in the stream is never read: Next returns false and the
// walk is over (Position() becomes the length). Next also returns false when fewer than 2 bytes
// remain. Rewriter is a Reader over writable bytes that can, in addition, replace the code or
// the operands of a record it returned, in place and bounds-checked; the record boundaries never
// change (a code can only be replaced by one with the same operand count). Writer builds a new
// stream in a growing zero-filled buffer, one whole record at a time.
#include <cstddef>
#include <cstdint>
#include <span>

#include "contour/element.h"
#include "contour/vykres_set.h"
#include "platform/heap.h"

namespace cutcode {

inline constexpr std::int16_t kLine = 0;
inline constexpr std::int16_t kArcCcw = 1;
inline constexpr std::int16_t kArcCw = -1;
inline constexpr std::int16_t kPointMark = 2;
// A point mark decodes to a line stub of this length, up and down by turns; a line of this length
// is taken back for a point mark.
inline constexpr double kPointMarkStub = 0.005;
inline constexpr std::int16_t kRapid = 5;
inline constexpr std::int16_t kRapidEnd = 6;
inline constexpr std::int16_t kCutOn = 7;
inline constexpr std::int16_t kCutOff = 8;
inline constexpr std::int16_t kKerfLeft = 29;
inline constexpr std::int16_t kKerfRight = 30;
inline constexpr std::int16_t kKerfOff = 38;
// A point record (x, y) that only the shared reader knows.
inline constexpr std::int16_t kPointRecord = 100;

inline constexpr std::size_t kCodeBytes = 2;
inline constexpr std::size_t kOperandBytes = 8;
inline constexpr int kMaxOperands = 4;
// Stream bytes of the stored start point (the operands of the head move).
inline constexpr std::size_t kStartPointOffset = 4;
inline constexpr std::size_t kStartPointEnd = 20;
// A zero line that ends at or before this byte is part of the stream head and always counts.
inline constexpr std::size_t kHeadEnd = 22;

// Which codes carry operands. Standard: lines 2, arcs 4. WithPointRecords: also code 100 with 2.
enum class OperandRule { kStandard, kWithPointRecords };

[[nodiscard]] constexpr int OperandCount(std::int16_t code,
                                         OperandRule rule = OperandRule::kStandard) noexcept {
  if (code == kLine) return 2;
  if (code == kArcCcw || code == kArcCw) return 4;
  if (code == kPointRecord && rule == OperandRule::kWithPointRecords) return 2;
  return 0;
}

// One record as read: its code, where it lies and its operands (unused ones are 0).
struct Record {
  std::int16_t code = 0;
  std::uint32_t offset = 0;  // byte position of the code
  std::uint32_t end = 0;     // byte position after the last operand
  int count = 0;             // number of operands
  double operand[kMaxOperands] = {};

  [[nodiscard]] double dx() const noexcept { return operand[0]; }
  [[nodiscard]] double dy() const noexcept { return operand[1]; }
  [[nodiscard]] double cx() const noexcept { return operand[2]; }
  [[nodiscard]] double cy() const noexcept { return operand[3]; }
  [[nodiscard]] bool IsLine() const noexcept { return code == kLine; }
  [[nodiscard]] bool IsArc() const noexcept { return code == kArcCcw || code == kArcCw; }
};

class Reader {
 public:
  Reader(const std::uint8_t* bytes, std::size_t length, std::size_t position = 0,
         OperandRule rule = OperandRule::kStandard) noexcept
      : bytes_(bytes),
        length_(bytes != nullptr ? length : 0),
        position_(position < length_ ? position : length_),
        rule_(rule) {}
  explicit Reader(std::span<const std::uint8_t> stream, std::size_t position = 0,
                  OperandRule rule = OperandRule::kStandard) noexcept
      : Reader(stream.data(), stream.size(), position, rule) {}

  // Reads the record at the current position and moves past it. False at the end of the stream
  // or at a record whose operands run past it (then Truncated() is true).
  bool Next(Record& record) noexcept;
  [[nodiscard]] bool AtEnd() const noexcept { return length_ - position_ < kCodeBytes; }
  [[nodiscard]] bool Truncated() const noexcept { return truncated_; }
  [[nodiscard]] std::size_t Position() const noexcept { return position_; }
  [[nodiscard]] std::size_t Length() const noexcept { return length_; }

 protected:
  const std::uint8_t* bytes_;
  std::size_t length_;
  std::size_t position_;
  OperandRule rule_;
  bool truncated_ = false;
};

class Rewriter : public Reader {
 public:
  Rewriter(std::uint8_t* bytes, std::size_t length, std::size_t position = 0,
           OperandRule rule = OperandRule::kStandard) noexcept
      : Reader(bytes, length, position, rule), writable_(bytes) {}
  explicit Rewriter(std::span<std::uint8_t> stream, std::size_t position = 0,
                    OperandRule rule = OperandRule::kStandard) noexcept
      : Rewriter(stream.data(), stream.size(), position, rule) {}

  // Replaces the code of a record read by this walker; false (nothing written) when the new code
  // has another operand count or the record does not lie in the stream.
  bool RewriteCode(Record& record, std::int16_t code) noexcept;
  // Replaces the operands of a record read by this walker with values[0 .. record.count - 1].
  bool RewriteOperands(Record& record, const double* values) noexcept;

 private:
  std::uint8_t* writable_;
};

// Builds a stream in a zero-filled buffer that grows on request. Each Put writes a whole record
// or nothing (false when it does not fit).
class Writer {
 public:
  explicit Writer(std::size_t capacity) noexcept : buffer_(capacity) {}
  [[nodiscard]] bool Valid() const noexcept { return !buffer_.empty(); }
  bool Put(std::int16_t code) noexcept { return Put(code, nullptr, 0); }
  bool Put(std::int16_t code, const double* operands, int count) noexcept;
  bool PutLine(double dx, double dy) noexcept {
    const double v[2] = {dx, dy};
    return Put(kLine, v, 2);
  }
  // Grows the buffer by growth bytes when fewer than headroom bytes remain; false when it
  // could not (the buffer and what was written stay).
  bool KeepHeadroom(std::size_t headroom, std::size_t growth) noexcept;
  [[nodiscard]] std::size_t Length() const noexcept { return length_; }
  [[nodiscard]] const std::uint8_t* Bytes() const noexcept { return buffer_.data(); }
  // Hands over the buffer cut to the written length.
  [[nodiscard]] platform::ZeroBuffer Take() noexcept;

 private:
  platform::ZeroBuffer buffer_;
  std::size_t length_ = 0;
};

// Whether the stream begins with its head move: a positioning code, then a line whose operands
// are bytes 4 to 19, so that the start point stored there is the head move's and moving the
// drawing rewrites nothing else.
[[nodiscard]] bool BeginsWithHeadMove(std::span<const std::uint8_t> stream) noexcept;
// The bytes of the head move from the origin to the origin that PrependHeadMove puts in front.
inline constexpr std::size_t kHeadMoveBytes = 22;
// The stream behind a head move from the origin to the origin (5, 0 (0, 0), 6): a stream that
// begins without one starts at the origin, as its own records say, and keeps every record. Empty
// when the memory cannot be had.
[[nodiscard]] platform::ZeroBuffer PrependHeadMove(std::span<const std::uint8_t> stream) noexcept;

// The bytes of a drawing's stream that may be read: never more than its buffer holds.
[[nodiscard]] inline std::span<const std::uint8_t> StreamBytes(const Vykres& drawing) noexcept {
  const std::uint8_t* data = drawing.CodeBytes();
  if (data == nullptr) return {};
  const std::size_t n =
      drawing.CodeLength < drawing.Code.size() ? drawing.CodeLength : drawing.Code.size();
  return {data, n};
}
[[nodiscard]] inline std::span<std::uint8_t> StreamBytes(Vykres& drawing) noexcept {
  std::uint8_t* data = drawing.CodeBytes();
  if (data == nullptr) return {};
  const std::size_t n =
      drawing.CodeLength < drawing.Code.size() ? drawing.CodeLength : drawing.Code.size();
  return {data, n};
}

}  // namespace cutcode

// x rounded half away from zero to n decimals (n clamped to 0..10). Values too large to carry
// that many decimals are returned as they are.
[[nodiscard]] double RoundCoordinate(double x, int n) noexcept;
// The reader's snapping: a value within the 7-decimal rounding of a multiple of 0.1 becomes it.
[[nodiscard]] double SnapCoordinate(double v) noexcept;
