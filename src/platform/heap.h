#pragma once
// Zero-filled heap blocks in place of the process heap.
//
// Contract: HeapAllocZero(n) returns a block of n bytes, all zero, or null when it cannot be had;
// a request of 0 bytes still returns a valid block (one byte). HeapAllocUnfilled(n) is the same
// without the zero fill: the bytes are whatever the heap held, for a block its owner writes
// before it reads (a large one then costs no page until it is touched). HeapReallocZero keeps the
// old bytes and zeroes the grown tail. HeapFree accepts null. HeapBlockSize returns the size last
// asked for.
// Nothing here throws.
#include <cstddef>
#include <cstdint>
#include <utility>

namespace platform {

[[nodiscard]] void* HeapAllocZero(std::size_t bytes) noexcept;
[[nodiscard]] void* HeapAllocUnfilled(std::size_t bytes) noexcept;
[[nodiscard]] void* HeapReallocZero(void* block, std::size_t bytes) noexcept;
void HeapFree(void* block) noexcept;
[[nodiscard]] std::size_t HeapBlockSize(const void* block) noexcept;

// Test hook: when set, allocations above this many bytes fail (0 = no limit).
void SetHeapFailAbove(std::size_t bytes) noexcept;

// An owned, zero-filled byte buffer. Move-only; an empty buffer holds no block.
class ZeroBuffer {
 public:
  ZeroBuffer() noexcept = default;
  explicit ZeroBuffer(std::size_t bytes) noexcept
      : data_(static_cast<std::uint8_t*>(HeapAllocZero(bytes))), size_(data_ ? bytes : 0) {}
  // A buffer of bytes left as the heap held them (HeapAllocUnfilled): its owner writes every byte
  // it reads. An empty buffer when the memory cannot be had.
  [[nodiscard]] static ZeroBuffer Unfilled(std::size_t bytes) noexcept {
    ZeroBuffer buffer;
    buffer.data_ = static_cast<std::uint8_t*>(HeapAllocUnfilled(bytes));
    buffer.size_ = buffer.data_ != nullptr ? bytes : 0;
    return buffer;
  }
  ZeroBuffer(const ZeroBuffer&) = delete;
  ZeroBuffer& operator=(const ZeroBuffer&) = delete;
  ZeroBuffer(ZeroBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  ZeroBuffer& operator=(ZeroBuffer&& other) noexcept {
    if (this != &other) {
      HeapFree(data_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  ~ZeroBuffer() { HeapFree(data_); }

  // Grows or shrinks to bytes, keeping the content and zeroing any new tail.
  // Returns false (buffer unchanged) when the memory cannot be had.
  [[nodiscard]] bool Resize(std::size_t bytes) noexcept {
    void* grown = HeapReallocZero(data_, bytes);
    if (grown == nullptr) return false;
    data_ = static_cast<std::uint8_t*>(grown);
    size_ = bytes;
    return true;
  }
  void Reset() noexcept {
    HeapFree(data_);
    data_ = nullptr;
    size_ = 0;
  }
  // Hands the block to the caller, who frees it with HeapFree.
  [[nodiscard]] std::uint8_t* Release() noexcept {
    size_ = 0;
    return std::exchange(data_, nullptr);
  }
  [[nodiscard]] std::uint8_t* data() noexcept { return data_; }
  [[nodiscard]] const std::uint8_t* data() const noexcept { return data_; }
  [[nodiscard]] std::size_t size() const noexcept { return size_; }
  [[nodiscard]] bool empty() const noexcept { return data_ == nullptr; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace platform
