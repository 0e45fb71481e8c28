#include <cstdio>

#include "contour/vykres_set.h"
#include "driver/process.h"

namespace {

void Report(const char* what, const char* path, const VykresSet& set) {
  std::printf("%s %s: %zu drawings\n", what, path, set.Count());
  for (const Vykres& d : set.Drawings) {
    std::printf("  %-24.23s kusu %d stopka %d, %u stream bytes\n", d.Header.Jmeno, d.Header.Kusu,
                d.Header.Stopka, d.CodeLength);
  }
}

}  // namespace

void MainRun() {
  VykresSet sheets;
  VykresSet parts;
  if (!sheets.LoadFile(Params.SheetsPath.data())) {
    std::printf("sheets file %s cannot be read\n", Params.SheetsPath.data());
    return;
  }
  if (!parts.LoadFile(Params.PartsPath.data())) {
    std::printf("parts file %s cannot be read\n", Params.PartsPath.data());
    return;
  }
  Report("sheets", Params.SheetsPath.data(), sheets);
  Report("parts", Params.PartsPath.data(), parts);
}
