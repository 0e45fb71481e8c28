#include "raster/para_nest.h"

#include <cmath>
#include <iterator>
#include <mutex>

#include "driver/process.h"

namespace {

// Builds of variants run one at a time in the process.
std::mutex& BuildLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

ParaNest::ParaNest() noexcept { ClearSizes(); }

ParaNest::~ParaNest() {
  for (NewNest& variant : Variants) variant.Reset();
  Variants.clear();
  Drawing.Reset();
}

void ParaNest::ClearSizes() noexcept {
  KontX = 0.0;
  KontY = 0.0;
  MiniDel = 0.0;
  MaxiDel = 0.0;
  ObsahPARV = 0;
  DelXPARV = 0;
}

bool ParaNest::BuildVariants(double sheet_width, double sheet_height, double spacing,
                             std::int32_t skip_when_low_memory) {
  if (VariantsPending.load(std::memory_order_acquire) == 0) return IsPlaceable();
  std::lock_guard<std::mutex> guard(BuildLock());
  if (VariantsPending.load(std::memory_order_acquire) == 0) return IsPlaceable();
  return BuildLocked(sheet_width, sheet_height, spacing, skip_when_low_memory);
}

bool ParaNest::BuildLocked(double, double, double, std::int32_t) { return false; }

void ParaNest::FreeVariants() noexcept {
  std::lock_guard<std::mutex> guard(BuildLock());
  RasterBytesHeld.fetch_sub(LocalM);
  for (NewNest& variant : Variants) variant.Reset();
  Variants.clear();
  LocalM = 0;
  VariantsPending.store(1, std::memory_order_release);
}

std::uint64_t ParaNest::VariantBytes() const noexcept {
  std::uint64_t bytes = 0;
  for (const NewNest& variant : Variants) bytes += variant.BitplaneBytes();
  return bytes;
}

bool ParaNest::IsPlaceable() const noexcept {
  if (VariantsPending.load(std::memory_order_acquire) != 0) return false;
  for (const NewNest& variant : Variants)
    if (!variant.Empty()) return true;
  return false;
}
