// Queries over a databank and the list operations on collected headers.
#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>

#include "contour/vykres_set.h"
#include "files/databank.h"

namespace {

// Folds just a to z, so bytes outside that range, accented letters among them, must be identical
// to match.
[[nodiscard]] char FoldCase(char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The field starts with the prefix, compared case-insensitively over the prefix's own length;
// with exact, the field holds nothing more. An empty prefix matches everything.
template <std::size_t N, std::size_t M>
[[nodiscard]] bool PrefixMatches(const char (&prefix)[M], const char (&field)[N],
                                 bool exact = false) noexcept {
  // Example: prefix "ab" matches the field "ABC", but with exact it does not, because the lengths
  // 2 and 3 differ. The length test also keeps the loop from indexing past the text of a field
  // shorter than the prefix.
  const std::size_t p = TextFieldLength(prefix);
  if (p == 0) return true;
  const std::size_t f = TextFieldLength(field);
  if (f < p || (exact && f != p)) return false;
  for (std::size_t i = 0; i < p; ++i) {
    if (FoldCase(prefix[i]) != FoldCase(field[i])) return false;
  }
  return true;
}

// Thicknesses are stored as floats: the query's thickness is compared at that precision.
[[nodiscard]] bool ThicknessMatches(double wanted, float stored) noexcept {
  // Narrowing wanted is what makes equal values meet: 1.2 as a double differs from 1.2f widened to
  // double, so comparing without the cast would reject a sheet stored as 1.2.
  return wanted == 0.0 || static_cast<float>(wanted) == stored;
}

// Serves both set headers and drawing headers, which share these four field names. All four
// conditions must hold; exact tightens the name alone, while grade and note stay prefix tests.
template <typename Header>
[[nodiscard]] bool Matches(const DatabankQuery& query, const Header& header, bool exact) noexcept {
  return PrefixMatches(query.NamePrefix, header.Jmeno, exact) &&
         ThicknessMatches(query.Thickness, header.Sila) &&
         PrefixMatches(query.GradePrefix, header.Jakost) &&
         PrefixMatches(query.NotePrefix, header.Pozn);
}

// On a failed or short read header keeps its former contents. WalkEntries relies on the false
// result at the end of the file to leave its loop.
[[nodiscard]] bool ReadGlobalAt(platform::File& file, std::uint64_t offset, GlobalHeader& header) {
  unsigned char bytes[kGlobalHeaderBytes];
  if (!databank::ReadAt(file, offset, bytes, sizeof bytes)) return false;
  HeaderFromBytes(header, bytes);
  return true;
}

// The sum is formed in 64 bits, where two 32-bit values cannot overflow, and then clamped:
// 2147483647 + 1 stays 2147483647 instead of being undefined behaviour.
[[nodiscard]] std::int32_t AddSaturated(std::int32_t a, std::int32_t b) noexcept {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(std::int64_t{a} + b, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}
// Keeps the sum modulo 65536, so 65000 + 1000 gives 464.
[[nodiscard]] std::uint16_t AddWrapped(std::uint16_t a, std::uint16_t b) noexcept {
  return static_cast<std::uint16_t>(a + b);
}

// Walks the valid entries of the open file from offset 0 without comparing their Start with the
// walk position, calling visit(header, position) for each.
template <typename Visit>
void WalkEntries(RecordFile& file, Visit visit) {
  const std::uint64_t file_size = databank::RealSize(file);
  std::uint64_t position = 0;
  GlobalHeader header;
  // Each round reads at an explicit offset, so visit may itself read elsewhere in the file, as
  // QueryDatabank does, without disturbing the walk.
  while (ReadGlobalAt(file.Handle(), position, header)) {
    // ValidHeader may repair the magic, but only in this copy: visit sees the repaired header and
    // the file stays as it is. FitsFile demands at least a whole header per entry, which
    // guarantees that the loop ends.
    if (!databank::ValidHeader(header) || !databank::FitsFile(header, position, file_size)) break;
    visit(header);
    // Konc is the offset of the entry's last byte, so the next entry starts one behind it.
    // Widening before the addition keeps a Konc of 0xFFFFFFFF from wrapping back to offset 0.
    position = std::uint64_t{header.Konc} + 1;
  }
}

}  // namespace

void DatabankQuery::Clear() noexcept {
  // Saved first because assigning a fresh query resets KnownSize to -1, which would make the next
  // query count as the first one and forget which entries are new.
  const std::int32_t known = KnownSize;
  *this = DatabankQuery{};
  KnownSize = known;
  WantedDeleted = 0;
}

DatabankRun::DatabankRun(std::uint32_t start, std::uint32_t length, std::uint8_t flag,
                         const char* path)
    : Start(start), Length(length), Flag(flag), SecondFlag(0), Path(path != nullptr ? path : "") {}

void AddDatabankRun(std::vector<DatabankRun>& runs, std::uint32_t start, std::uint32_t length,
                    std::uint8_t flag, const char* path) {
  runs.emplace_back(start, length, flag, path);
}

std::int64_t ScanDatabankRuns(std::vector<DatabankRun>& runs, const std::string& path,
                              DatabankQuery* query) {
  RecordFile file(path);
  if (!file.Open(0)) return -1;
  const std::uint64_t file_size = databank::RealSize(file);
  std::uint64_t previous_end = 0;  // the offset just behind the previous entry
  // Cleared by a failed seek or a read error, not by a damaged entry. It decides at the end
  // whether the size reached may be remembered in the query.
  bool ended_normally = true;
  bool any = false;
  std::uint32_t last_konc = 0;
  GlobalHeader header;
  while (true) {
    if (!file.Handle().Seek(static_cast<std::int64_t>(previous_end))) {
      ShowSeekError();
      ended_normally = false;
      break;
    }
    unsigned char bytes[kGlobalHeaderBytes];
    const std::int64_t got = file.Handle().Read(bytes, sizeof bytes);
    if (got < 0) ended_normally = false;
    // A short read, including 0 bytes at the end of the file, is the ordinary end of the chain; a
    // negative result was noted above as an error.
    if (got != static_cast<std::int64_t>(sizeof bytes)) break;
    HeaderFromBytes(header, bytes);

    // previous_end is 0 just for the first entry, since each accepted entry moves it at least a
    // header length forward.
    if (previous_end == 0 && header.Start != 0) {
      // A first entry that does not say it starts at 0 is repaired in the file, but only when it
      // is a databank entry that then fits the file.
      GlobalHeader repaired = header;
      repaired.Start = 0;
      repaired.Konc = header.Konc + 1u;
      if (header.Konc == std::numeric_limits<std::uint32_t>::max() ||
          !databank::RepairMagic(repaired) || repaired.Konc > file_size ||
          repaired.Konc < kGlobalHeaderBytes - 1) {
        break;
      }
      HeaderToBytes(repaired, bytes);
      if (!databank::WriteAt(file.Handle(), 0, bytes, sizeof bytes)) break;
      // Reloads header from the repaired bytes so that the checks and the run below use the new
      // Start and Konc. If the write fails, the scan ends with no runs added.
      HeaderFromBytes(header, bytes);
    }
    // Valid: where the chain expects it, ending inside the file (as far as its last byte), and
    // at least a header long, so the walk always moves forward.
    if (header.Start != previous_end || header.Konc < header.Start || header.Konc > file_size ||
        std::uint64_t{header.Konc} < previous_end + kGlobalHeaderBytes - 1 ||
        header.Konc == std::numeric_limits<std::uint32_t>::max()) {
      break;
    }
    // Both ends are inclusive: Start 1000 and Konc 1499 give 500 bytes.
    const std::uint32_t length = header.Konc - header.Start + 1u;
    const auto flag = static_cast<std::uint8_t>(header.Sestava & 0xFF);
    // A KnownSize of -1 becomes 0xFFFFFFFF here, so on the first scan no entry is new and all go
    // through the query. Later, with KnownSize 4999, an entry from 5000 to 5999 is new. The cast
    // also restores sizes above 2147483647, which are stored as negative numbers.
    const bool is_new =
        query != nullptr && static_cast<std::uint32_t>(query->KnownSize) < header.Konc;
    if (query != nullptr && !is_new) {
      if (Matches(*query, header, false) && header.Del == query->WantedDeleted) {
        AddDatabankRun(runs, header.Start, length, flag, nullptr);
      }
    } else if (header.Del == 0) {
      AddDatabankRun(runs, header.Start, length, 0, nullptr);
    }
    any = true;
    last_konc = header.Konc;
    previous_end = std::uint64_t{header.Konc} + 1;
  }
  // Set once: later scans keep the first mark, so entries appended since then go on being listed
  // as new. After a seek or read error it stays -1, and the next scan starts afresh.
  if (ended_normally && query != nullptr && query->KnownSize == -1) {
    query->KnownSize = any ? static_cast<std::int32_t>(last_konc) : 0;
  }
  file.Close();
  return static_cast<std::int64_t>(file_size);
}

// Borrows the caller's record file: its path is switched to the run's databank and put back on
// both outcomes. The bytes are not validated, and header changes only when the read succeeds.
bool ReadRunHeader(const DatabankRun& run, GlobalHeader& header, RecordFile& file) {
  const std::string kept = file.Path();
  static_cast<void>(file.SetPath(run.Path));
  bool read = false;
  if (file.Open(0)) {
    GlobalHeader stored;
    read = ReadGlobalAt(file.Handle(), run.Start, stored);
    if (read) header = stored;
    file.Close();
  }
  static_cast<void>(file.SetPath(kept));
  return read;
}

void WriteRunList(const std::vector<DatabankRun>& runs, const std::string& path) {
  // The file is opened for appending below, so removing the old one is what makes the list fresh.
  static_cast<void>(platform::RemoveFileWithRetry(path));
  // A text file of the host's kind: lines end with CR LF on every system.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(path.c_str(), "ab"),
                                                            &std::fclose);
  if (!out) return;
  for (const DatabankRun& run : runs) {
    // The last byte is inclusive: start 1000 and length 500 print as 1000 and 1499.
    const std::uint32_t last = run.Start + run.Length - 1u;
    std::fprintf(out.get(), "%7lu  %7lu\r\n", static_cast<unsigned long>(run.Start),
                 static_cast<unsigned long>(last));
  }
}

bool AreRunsAscending(const std::vector<DatabankRun>& runs) noexcept {
  std::uint32_t before = 0;
  for (const DatabankRun& run : runs) {
    // Equal starts pass, and so does an empty list. Lengths are not looked at, so overlapping runs
    // still count as ascending.
    if (run.Start < before) return false;
    before = run.Start;
  }
  return true;
}

// Appends to headers without clearing it, unlike QueryDatabank; if the file cannot be opened the
// list is unchanged.
void CollectDatabankHeaders(std::vector<GlobalHeader>& headers, const std::string& path) {
  RecordFile file(path);
  if (!file.Open(0)) return;
  WalkEntries(file, [&](const GlobalHeader& header) {
    if (header.Del == 0) headers.push_back(header);
  });
  file.Close();
}

std::int64_t QueryDatabank(std::vector<GlobalHeader>& headers, const std::string& path,
                           DatabankQuery& query, bool exact_name, bool search_plans) {
  headers.clear();
  RecordFile file(path);
  if (!file.Open(0)) return 0;
  const std::uint64_t file_size = databank::RealSize(file);
  WalkEntries(file, [&](const GlobalHeader& header) {
    // A live plan found through one of its drawings is listed whatever WantedDeleted says. A plan
    // with no matching drawing falls through to the ordinary test of its set header.
    if (search_plans && header.Sestava == 1 && header.Del == 0) {
      VykresSet plan;
      // One byte longer than the field and zeroed, so the name is terminated even when Jmeno fills
      // its field completely.
      char name[sizeof header.Jmeno + 1] = {};
      std::memcpy(name, header.Jmeno, TextFieldLength(header.Jmeno));
      const std::uint32_t size = header.Konc - header.Start + 1u;
      // A plan that cannot be read whole is left out of the result altogether; the return leaves
      // just this visit, and the walk goes on.
      if (!ReadDatabankEntry(plan, header.Start, size, file, name)) return;
      for (const Vykres& drawing : plan.Drawings) {
        if (Matches(query, drawing.Header, exact_name)) {
          headers.push_back(header);
          // Stops at the first matching drawing, so a plan is listed once however many of its
          // drawings match.
          return;
        }
      }
    }
    // Applies to new entries too, unlike in ScanDatabankRuns, where new entries need Del to be 0.
    if (header.Del != query.WantedDeleted) return;
    if (header.Konc > static_cast<std::uint32_t>(query.KnownSize) ||
        Matches(query, header, exact_name)) {
      headers.push_back(header);
    }
  });
  // Remembers the file size, where ScanDatabankRuns remembers the last Konc. A size of 3000000000
  // is stored as -1294967296, and the cast to unsigned above turns it back.
  if (query.KnownSize == -1) {
    query.KnownSize = static_cast<std::int32_t>(
        std::min<std::uint64_t>(file_size, std::numeric_limits<std::uint32_t>::max()));
  }
  file.Close();
  return static_cast<std::int64_t>(file_size);
}

void RewriteEntryHeaders(std::vector<GlobalHeader>& headers, const std::string& path) {
  RecordFile file(path);
  if (!file.Open(0)) return;
  const std::uint64_t file_size = databank::RealSize(file);
  for (GlobalHeader& header : headers) {
    // Changes the caller's list as well, even for an entry that is then skipped.
    header.KusuTabule = 0;
    // Only an entry that is still where the list says, with the same extent, is rewritten.
    GlobalHeader stored;
    const std::uint64_t at = header.Start;
    // The last condition requires room for the set header and one drawing header, so the second
    // write below cannot run into the next entry. A mismatch skips this entry only.
    if (!ReadGlobalAt(file.Handle(), at, stored) || !databank::ValidHeader(stored) ||
        stored.Start != header.Start || stored.Konc != header.Konc ||
        !databank::FitsFile(stored, at, file_size) ||
        std::uint64_t{stored.Konc} < at + kGlobalHeaderBytes + kLocalHeaderBytes - 1) {
      continue;
    }
    unsigned char bytes[kGlobalHeaderBytes];
    HeaderToBytes(header, bytes);
    databank::WriteAt(file.Handle(), at, bytes, sizeof bytes);
    unsigned char local_bytes[kLocalHeaderBytes];
    if (!databank::ReadAt(file.Handle(), at + kGlobalHeaderBytes, local_bytes,
                          sizeof local_bytes)) {
      // Unlike a mismatch, a failed read here ends the whole rewrite, and the remaining headers
      // are not written.
      break;
    }
    LocalHeader local;
    // The stored drawing header is read first so that fields not assigned below, its offsets among
    // them, go back unchanged.
    HeaderFromBytes(local, local_bytes);
    local.Typ = 0;
    local.Den = header.Den;
    local.Mesic = header.Mesic;
    local.Rok = header.Rok;
    local.Kusu = header.KusuVyk;
    local.SecondCount = header.KusuVyk;
    // Copies whole fields by the size of the drawing header's field; this stays in bounds only
    // while the set header's fields are at least as large.
    std::memcpy(local.Jmeno, header.Jmeno, sizeof local.Jmeno);
    std::memcpy(local.Pozn, header.Pozn, sizeof local.Pozn);
    std::memcpy(local.Jakost, header.Jakost, sizeof local.Jakost);
    HeaderToBytes(local, local_bytes);
    databank::WriteAt(file.Handle(), at + kGlobalHeaderBytes, local_bytes, sizeof local_bytes);
  }
  file.Close();
}

void SumHeaders(std::vector<GlobalHeader>& headers) {
  // Folds the last header into the first until one is left; an empty or single-element list is
  // unchanged.
  while (headers.size() >= 2) {
    GlobalHeader& first = headers.front();
    const GlobalHeader& last = headers.back();
    first.Vykresu = AddWrapped(first.Vykresu, last.Vykresu);
    first.Rez += last.Rez;
    first.Propal = AddSaturated(first.Propal, last.Propal);
    first.CisVaha += last.CisVaha;
    first.HruVaha += last.HruVaha;
    // The summed offsets no longer point into a file, but their difference stays useful: entries 0
    // to 999 and 1000 to 2999 give 1000 and 3998, and 2998 plus one per entry is the total of 3000
    // bytes.
    first.Start += last.Start;
    first.Konc += last.Konc;
    headers.pop_back();
  }
}

void CollectLocalHeaders(std::vector<LocalHeader>& headers, VykresSet& set) {
  for (Vykres& drawing : set.Drawings) {
    // Done before the copy so that the set and the list agree, and the drawing counts as one piece
    // in later sums.
    if (drawing.Header.Kusu == 0) drawing.Header.Kusu = 1;
    headers.push_back(drawing.Header);
  }
}

namespace {

// Keeps the order of first appearance: A with 2 pieces, B with 1, A with 3 becomes A with 5, B
// with 1. Fields not merged here keep the values of the first record.
void MergeByName(std::vector<LocalHeader>& headers, bool with_areas) {
  for (std::size_t i = 0; i < headers.size(); ++i) {
    std::size_t j = i + 1;
    while (j < headers.size()) {
      if (!SameTextField(headers[i].Jmeno, headers[j].Jmeno)) {
        ++j;
        continue;
      }
      LocalHeader& into = headers[i];
      const LocalHeader& from = headers[j];
      into.Kusu = AddSaturated(into.Kusu, from.Kusu);
      into.Rez += from.Rez;
      into.Propal = AddWrapped(into.Propal, from.Propal);
      // Compared as unsigned, so a negative Typ outranks every non-negative one.
      if (static_cast<std::uint32_t>(from.Typ) > static_cast<std::uint32_t>(into.Typ)) {
        into.Typ = from.Typ;
      }
      if (with_areas) {
        into.HruVaha += from.HruVaha;
        into.CisVaha += from.CisVaha;
      }
      // j is not advanced, because the next record has just moved into its place. Both references
      // are finished with before the erase shifts the elements.
      headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(j));
    }
  }
}

// The bytes of a record with the fields that do not take part in the comparison zeroed.
void ComparableBytes(const LocalHeader& header, unsigned char (&bytes)[kLocalHeaderBytes]) {
  // Works on a copy so that the caller's record keeps its values. Everything not zeroed still
  // counts, so records differing in Konc or SecondCount stay apart.
  LocalHeader copy = header;
  copy.Kusu = 0;
  copy.HruVaha = 0.0f;
  copy.Start = 0;
  copy.Typ = 0;
  HeaderToBytes(copy, bytes);
}

}  // namespace

void MergeLocalHeadersByName(std::vector<LocalHeader>& headers) { MergeByName(headers, false); }

void MergeLocalHeadersByNameWithAreas(std::vector<LocalHeader>& headers) {
  MergeByName(headers, true);
}

std::int32_t SumKusuByName(const std::vector<LocalHeader>& headers, const char* name) {
  std::int32_t sum = 0;
  for (const LocalHeader& header : headers) {
    // The name must match exactly, including case; a null name matches nothing and gives 0.
    if (databank::FieldEquals(header.Jmeno, name)) sum = AddSaturated(sum, header.Kusu);
  }
  return sum;
}

void SumLocalHeaders(std::vector<LocalHeader>& headers) {
  while (headers.size() >= 2) {
    LocalHeader& first = headers.front();
    const LocalHeader& last = headers.back();
    first.Kusu = AddSaturated(first.Kusu, last.Kusu);
    first.SecondCount = AddSaturated(first.SecondCount, last.SecondCount);
    // Typ is added here, whereas the merges by name keep the larger one.
    first.Typ = AddSaturated(first.Typ, last.Typ);
    first.Rez += last.Rez;
    first.Propal = AddWrapped(first.Propal, last.Propal);
    first.CisVaha += last.CisVaha;
    first.HruVaha += last.HruVaha;
    first.Start += last.Start;
    first.Konc += last.Konc;
    headers.pop_back();
  }
}

bool MergeEqualLocalHeaders(std::vector<LocalHeader>& headers) {
  bool merged = false;
  for (std::size_t i = 0; i < headers.size(); ++i) {
    unsigned char a[kLocalHeaderBytes];
    // Computed once per record: a merge changes just Kusu, which the comparison ignores, so these
    // bytes stay valid for the whole inner loop.
    ComparableBytes(headers[i], a);
    std::size_t j = i + 1;
    while (j < headers.size()) {
      unsigned char b[kLocalHeaderBytes];
      ComparableBytes(headers[j], b);
      if (std::memcmp(a, b, sizeof a) != 0) {
        ++j;
        continue;
      }
      // HruVaha, Start and Typ of the removed record are dropped; the first record's values stand.
      headers[i].Kusu = AddSaturated(headers[i].Kusu, headers[j].Kusu);
      headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(j));
      merged = true;
    }
  }
  return merged;
}
