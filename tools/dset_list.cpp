// Lists the entries and drawings of a drawing-set file: a sheets or parts file, or a result file
// with its chain of sheet plans.
//   dset_list FILE
// The entries are those of the chain as the engine walks it before it appends (each entry whole,
// its drawings filling it exactly, the next one starting right behind it). Whatever lies behind
// the chain (the rest of an entry whose writing was cut off, or bytes of no entry at all) is not
// listed as entries: one closing line says how many bytes it is and where it starts, and whether
// whole entries lie in it (plans cut off from the chain by a damaged header, or another result
// file joined behind this one), over which the engine writes no plan; anything else there the
// engine writes its next plan over.
// Exit status: 0 when the whole file is the chain, 1 when bytes lie behind it, 2 when the file
// cannot be read (or on a wrong command line).
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "contour/drawing_headers.h"
#include "files/result_writer.h"
#include "platform/file.h"

namespace {

std::string Text(const char* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  return std::string(field, n);
}

bool ReadAt(platform::File& file, std::uint64_t at, void* bytes, std::size_t count) {
  return file.Seek(static_cast<std::int64_t>(at)) &&
         file.Read(bytes, count) == static_cast<std::int64_t>(count);
}

// Lists one entry of the chain: its header and every drawing in it (the walk has checked that
// they fill it).
void ListEntry(platform::File& file, int number, std::uint64_t at) {
  unsigned char raw[kGlobalHeaderBytes];
  if (!ReadAt(file, at, raw, sizeof raw)) return;
  GlobalHeader gh;
  HeaderFromBytes(gh, raw);
  std::printf("entry %d at %" PRIu64 ": %s, %u drawing%s, %d sheet%s, net area %.1f, cut %.1f\n",
              number, at, Text(gh.Jmeno, sizeof gh.Jmeno).c_str(), gh.Vykresu,
              gh.Vykresu == 1 ? "" : "s", gh.KusuTabule, gh.KusuTabule == 1 ? "" : "s",
              static_cast<double>(gh.CisVaha), static_cast<double>(gh.Rez));
  std::uint64_t local = at + kGlobalHeaderBytes;
  long long pieces = 0;
  for (unsigned n = 0; n < gh.Vykresu; ++n) {
    unsigned char lraw[kLocalHeaderBytes];
    if (!ReadAt(file, local, lraw, sizeof lraw)) break;
    LocalHeader lh;
    HeaderFromBytes(lh, lraw);
    const std::uint64_t blob = static_cast<std::uint64_t>(lh.Konc) - lh.Start - kBlobLengthOffset;
    std::printf("  %-24s %d piece%s, net area %.1f, %" PRIu64 " stream bytes\n",
                Text(lh.Jmeno, sizeof lh.Jmeno).c_str(), lh.Kusu, lh.Kusu == 1 ? "" : "s",
                static_cast<double>(lh.CisVaha), blob);
    pieces += lh.Kusu > 0 ? lh.Kusu : 1;
    local += kLocalHeaderBytes + blob;
  }
  std::printf("  -> %lld pieces\n", pieces);
}

// Says what lies behind the chain: its size and, when it begins with what reads as an entry
// header, that header's name (the plan whose writing did not finish).
void ListBeyond(platform::File& file, std::uint64_t end, std::uint64_t size) {
  std::string what;
  unsigned char raw[kGlobalHeaderBytes];
  if (size - end >= kGlobalHeaderBytes && ReadAt(file, end, raw, sizeof raw)) {
    GlobalHeader gh;
    HeaderFromBytes(gh, raw);
    const std::string name = Text(gh.Jmeno, sizeof gh.Jmeno);
    bool printable = !name.empty();
    for (const char c : name) printable = printable && c >= ' ' && c <= '~';
    if (printable && gh.Start == end) {
      what = ", beginning with the header of \"" + name + "\", an entry that is not whole";
    }
  }
  const ChainTail tail = InspectResultChain(file, size);
  if (tail.whole != 0) {
    std::printf("%" PRIu64 " bytes beyond the last valid entry, from offset %" PRIu64
                " to the end of the file%s: no part of the chain, but %s (the engine writes no "
                "plan over them)\n",
                size - end, end, what.c_str(), WholePlansBehindText(tail).c_str());
    return;
  }
  std::printf("%" PRIu64 " bytes beyond the last valid entry, from offset %" PRIu64
              " to the end of the file%s: no part of the chain (the engine writes its next "
              "plan over them)\n",
              size - end, end, what.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: dset_list FILE\n");
    return 2;
  }
  platform::File file;
  if (!file.OpenRead(argv[1])) {
    std::fprintf(stderr, "cannot open %s: %s\n", argv[1],
                 platform::SystemErrorText(file.LastError()).c_str());
    return 2;
  }
  const std::int64_t length = file.Size();
  if (length < 0) {
    std::fprintf(stderr, "cannot read the size of %s\n", argv[1]);
    return 2;
  }
  const auto size = static_cast<std::uint64_t>(length);
  std::vector<std::uint64_t> entries;
  const std::uint64_t end = WalkResultChain(file, size, &entries);
  for (std::size_t n = 0; n < entries.size(); ++n) {
    ListEntry(file, static_cast<int>(n), entries[n]);
  }
  if (end == size) return 0;
  ListBeyond(file, end, size);
  return 1;
}
