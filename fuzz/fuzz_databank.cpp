// Feeds arbitrary bytes to the databank layer as a databank file: the chain walks, the lookups by
// name, the header edits, the run scan and the queries, the upgrade of old entries and the
// compaction. Every offset a walk gives lies in the file; after a compaction the file is a chain
// of sound live entries from offset 0 to its end, and a second compaction changes no byte.
#include <cstring>
#include <vector>

#include "contour/vykres_set.h"
#include "files/databank.h"
#include "fuzz_common.h"

namespace {

// The compacted file: entries back to back from 0 to the end, each live, valid and in place.
bool IsCompactChain(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kGlobalHeaderBytes) return false;
    GlobalHeader header;
    HeaderFromBytes(header, bytes.data() + at);
    // A magic with a zero byte is a valid one; the compaction repairs it only in the entries it
    // moves.
    if (!databank::ValidHeader(header) || header.Del != 0) return false;
    if (header.Start != at || header.Konc >= bytes.size()) return false;
    at = std::uint64_t{header.Konc} + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::QuietEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return -1;
  const std::string path = fuzzing::WorkPath("bank.zkb");
  if (!fuzzing::WriteFile(path, data, size)) return 0;
  CfgRecord settings;

  {
    RecordFile file(path);
    if (!file.Open(kRecordFileReadWrite)) return 0;
    fuzzing::Check(FindDatabankAppendOffset(file) <= size, "append offset beyond the file");
    std::uint32_t append = 0;
    (void)NextNestNumber(file, &append);
    fuzzing::Check(append <= size, "append offset beyond the file");
    std::uint32_t entry_size = 0;
    const std::uint32_t found = file.FindEntryByName("NEST1", &entry_size);
    fuzzing::Check(found == kNoDatabankEntry || found < size, "a found entry beyond the file");
    std::int64_t shift = 0;
    (void)file.VerifyEntry(0, "NEST1", &shift);
    (void)file.ReadHeaderAt(0, false);
    std::int32_t kusu = 0;
    std::int32_t typ = 0;
    std::int32_t second = 0;
    (void)file.GetEntryCounts(path, 0, &kusu, &typ, &second, false);
    if (found != kNoDatabankEntry) {
      VykresSet entry;
      (void)ReadDatabankEntry(entry, found, entry_size, file, nullptr);
    }
  }
  {
    RecordFile file(path);
    (void)FindLastDatabankEntryName(file, 0);
  }

  std::vector<DatabankRun> runs;
  (void)ScanDatabankRuns(runs, path, nullptr);
  for (const DatabankRun& run : runs) fuzzing::Check(run.Start < size, "a run beyond the file");
  DatabankQuery query;
  std::memcpy(query.NamePrefix, "N", 2);
  runs.clear();
  (void)ScanDatabankRuns(runs, path, &query);
  for (const DatabankRun& run : runs) {
    GlobalHeader header;
    RecordFile file;
    (void)ReadRunHeader(run, header, file);
  }
  std::vector<GlobalHeader> headers;
  CollectDatabankHeaders(headers, path);
  headers.clear();
  DatabankQuery plans;
  (void)QueryDatabank(headers, path, plans, false, true);
  SumHeaders(headers);

  {
    RecordFile file(path);
    (void)UpgradeDatabank(file, settings);
  }
  {
    RecordFile file(path);
    CompactDatabank(file, 0, nullptr, &settings);
  }
  const std::vector<std::uint8_t> compacted = fuzzing::ReadFile(path);
  fuzzing::Check(compacted.size() <= size, "the compaction grew the file");
  fuzzing::Check(IsCompactChain(compacted), "the compacted file is not a chain of live entries");
  {
    RecordFile file(path);
    CompactDatabank(file, 0, nullptr, &settings);
  }
  fuzzing::Check(fuzzing::ReadFile(path) == compacted, "a second compaction changed the file");
  return 0;
}
