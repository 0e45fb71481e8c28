#include "driver/process.h"

#include <algorithm>

#include "files/result_writer.h"
#include "platform/memory_status.h"

RunParams Params;
std::int32_t LookAheadDepth = 2;
std::int32_t KeptPositions = 2;
std::atomic<std::uint64_t> RasterMemoryBudget{0};
std::atomic<std::uint64_t> RasterBytesHeld{0};
std::atomic<std::int32_t> LowMemoryMode{0};
std::atomic<std::int32_t> SmallestPartCells{32};
std::int32_t CurrentSheetWidth = 0;
std::int32_t CurrentSheetHeight = 0;
bool RectFitMode = false;

// One translation unit defines the objects, so they are constructed in this order.
std::list<ParaNest> PartKindList;
const NestParamBlock NestParams;
VykresSet AllPartsSet;
VykresSet ResultSet;
VykresSet PartSet;
NewNest ArrayRaster;
std::vector<DataSmycky> FreeRegionList;
VykresSet SheetSet;
NewNest SheetRaster;
VykresSet SpareSet;

void ResetProcessState() {
  Params = RunParams{};
  LookAheadDepth = 2;
  KeptPositions = 2;
  RasterMemoryBudget = 0;
  RasterBytesHeld = 0;
  LowMemoryMode = 0;
  SmallestPartCells = 32;
  CurrentSheetWidth = 0;
  CurrentSheetHeight = 0;
  RectFitMode = false;
  RestCounter = 0;
  PartKindList.clear();
  AllPartsSet.Reset();
  ResultSet.Reset();
  PartSet.Reset();
  ArrayRaster.Reset();
  FreeRegionList.clear();
  SheetSet.Reset();
  SheetRaster.Reset();
  SpareSet.Reset();
}

std::uint64_t RasterBudgetForThisMachine() noexcept {
  platform::MemoryStatus status;
  if (!platform::QueryMemoryStatus(status)) return kRasterMemoryBudgetBytes;
  const std::uint64_t free_bytes = std::min(status.available_physical, status.available_virtual);
  return std::min(kRasterMemoryBudgetBytes, free_bytes / kRasterMemoryShareDivisor);
}
