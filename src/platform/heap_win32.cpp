#include <windows.h>

#include <atomic>
#include <cstdint>

#include "platform/heap.h"

namespace platform {
namespace {

std::atomic<std::size_t> fail_above{0};

bool Refused(std::size_t bytes) {
  const std::size_t limit = fail_above.load(std::memory_order_relaxed);
  return limit != 0 && bytes > limit;
}

}  // namespace

// The process heap zero-fills on request (also the grown tail of a reallocation) and knows each
// block's size, so the blocks carry no header of our own here. A request of 0 bytes still gets a
// block of one byte.
void* HeapAllocZero(std::size_t bytes) noexcept {
  if (Refused(bytes)) return nullptr;
  return ::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, bytes == 0 ? 1 : bytes);
}

void* HeapAllocUnfilled(std::size_t bytes) noexcept {
  if (Refused(bytes)) return nullptr;
  return ::HeapAlloc(::GetProcessHeap(), 0, bytes == 0 ? 1 : bytes);
}

void* HeapReallocZero(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return HeapAllocZero(bytes);
  if (Refused(bytes)) return nullptr;
  // On failure HeapReAlloc leaves the block as it was.
  return ::HeapReAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, block, bytes == 0 ? 1 : bytes);
}

void HeapFree(void* block) noexcept {
  if (block != nullptr) ::HeapFree(::GetProcessHeap(), 0, block);
}

std::size_t HeapBlockSize(const void* block) noexcept {
  if (block == nullptr) return 0;
  const SIZE_T size = ::HeapSize(::GetProcessHeap(), 0, block);
  return size == static_cast<SIZE_T>(-1) ? 0 : static_cast<std::size_t>(size);
}

void SetHeapFailAbove(std::size_t bytes) noexcept {
  fail_above.store(bytes, std::memory_order_relaxed);
}

}  // namespace platform
