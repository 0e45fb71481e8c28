// Lists the entries and drawings of a drawing-set file: a sheets or parts file, or a result file
// with its chain of sheet plans.
//   dset_list FILE
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "contour/drawing_headers.h"
#include "platform/file.h"

namespace {

std::string Text(const char* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  return std::string(field, n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dset_list FILE\n");
    return 2;
  }
  platform::File file;
  if (!file.OpenRead(argv[1])) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 1;
  }
  const std::int64_t size = file.Size();
  std::int64_t at = 0;
  int entry = 0;
  // Entries chain by their Konc; the walk stops at the first header that does not fit the file.
  while (at + static_cast<std::int64_t>(kGlobalHeaderBytes) <= size) {
    unsigned char raw[kGlobalHeaderBytes];
    if (!file.Seek(at) || file.Read(raw, sizeof raw) != static_cast<std::int64_t>(sizeof raw))
      break;
    GlobalHeader gh;
    HeaderFromBytes(gh, raw);
    std::printf("entry %d at %" PRId64 ": %s, %u drawings, %d sheets, net area %.1f, cut %.1f\n",
                entry, at, Text(gh.Jmeno, sizeof gh.Jmeno).c_str(), gh.Vykresu, gh.KusuTabule,
                static_cast<double>(gh.CisVaha), static_cast<double>(gh.Rez));
    std::int64_t local = at + static_cast<std::int64_t>(kGlobalHeaderBytes);
    long long pieces = 0;
    for (unsigned n = 0; n < gh.Vykresu; ++n) {
      unsigned char lraw[kLocalHeaderBytes];
      if (local + static_cast<std::int64_t>(kLocalHeaderBytes) > size || !file.Seek(local) ||
          file.Read(lraw, sizeof lraw) != static_cast<std::int64_t>(sizeof lraw)) {
        std::printf("  (drawing %u does not fit the file)\n", n + 1);
        break;
      }
      LocalHeader lh;
      HeaderFromBytes(lh, lraw);
      const std::int64_t blob = static_cast<std::int64_t>(lh.Konc) - lh.Start - 115;
      std::printf("  %-24s kusu %d, net area %.1f, %" PRId64 " stream bytes\n",
                  Text(lh.Jmeno, sizeof lh.Jmeno).c_str(), lh.Kusu, static_cast<double>(lh.CisVaha),
                  blob);
      pieces += lh.Kusu > 0 ? lh.Kusu : 1;
      if (blob < 1) break;
      local += static_cast<std::int64_t>(kLocalHeaderBytes) + blob;
    }
    std::printf("  -> %lld pieces\n", pieces);
    const std::int64_t next = static_cast<std::int64_t>(gh.Konc) + 1;
    if (next <= at || next > size) break;
    at = next;
    ++entry;
  }
  return 0;
}
