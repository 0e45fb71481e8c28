/*
 * Builds sized heap blocks on the C library: each is one malloc or calloc region with the size at
 * its front and the caller's bytes behind it. The pointer a caller holds is therefore not the one
 * the C library knows, so a block must go back through HeapFree or HeapReallocZero, never plain
 * free. Allocation and reallocation first test one shared atomic limit.
 */
#include "platform/heap.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Each block carries its requested size in a header so that HeapBlockSize and the zeroing of a
// grown tail work without asking the C library.
struct alignas(std::max_align_t) BlockHeader {
  std::size_t size;
};

std::atomic<std::size_t> fail_above{0};

BlockHeader* HeaderOf(const void* block) {
  return const_cast<BlockHeader*>(static_cast<const BlockHeader*>(block) - 1);
}

bool Refused(std::size_t bytes) {
  const std::size_t limit = fail_above.load(std::memory_order_relaxed);
  // The second test keeps header plus bytes from wrapping past SIZE_MAX, which would give a tiny
  // block for a huge request.
  return (limit != 0 && bytes > limit) || bytes > (SIZE_MAX - sizeof(BlockHeader) - 1);
}

// A block of bytes behind its header, zero-filled when asked.
void* AllocateBlock(std::size_t bytes, bool zero) {
  if (Refused(bytes)) return nullptr;
  const std::size_t total = sizeof(BlockHeader) + (bytes == 0 ? 1 : bytes);
  void* raw = zero ? std::calloc(1, total) : std::malloc(total);
  if (raw == nullptr) return nullptr;
  auto* header = static_cast<BlockHeader*>(raw);
  header->size = bytes;
  return header + 1;
}

}  // namespace

void* HeapAllocZero(std::size_t bytes) noexcept { return AllocateBlock(bytes, true); }

void* HeapAllocUnfilled(std::size_t bytes) noexcept { return AllocateBlock(bytes, false); }

void* HeapReallocZero(void* block, std::size_t bytes) noexcept {
  if (block == nullptr) return HeapAllocZero(bytes);
  if (Refused(bytes)) return nullptr;
  BlockHeader* header = HeaderOf(block);
  // Read before realloc, which may move the block and free this header.
  const std::size_t old_size = header->size;
  void* raw = std::realloc(header, sizeof(BlockHeader) + (bytes == 0 ? 1 : bytes));
  // The old block is still valid here and still belongs to the caller.
  if (raw == nullptr) return nullptr;
  header = static_cast<BlockHeader*>(raw);
  header->size = bytes;
  auto* data = reinterpret_cast<unsigned char*>(header + 1);
  // Growing from 10 to 16 bytes clears bytes 10 to 15; shrinking clears nothing.
  if (bytes > old_size) std::memset(data + old_size, 0, bytes - old_size);
  return data;
}

void HeapFree(void* block) noexcept {
  if (block != nullptr) std::free(HeaderOf(block));
}

std::size_t HeapBlockSize(const void* block) noexcept {
  return block == nullptr ? 0 : HeaderOf(block)->size;
}

void SetHeapFailAbove(std::size_t bytes) noexcept {
  fail_above.store(bytes, std::memory_order_relaxed);
}

}  // namespace platform
