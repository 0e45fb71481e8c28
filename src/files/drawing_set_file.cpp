// Reading the first entry of a drawing-set file.
#include "files/drawing_set_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "contour/cut_code.h"
#include "contour/vykres_set.h"
#include "platform/file.h"
#include "platform/heap.h"
#include "platform/message_box.h"

namespace {

// A blob holds at least the leading positioning move with the start point.
constexpr std::uint32_t kMinBlobBytes = 20;
constexpr std::uint32_t kMaxBlobBytes = 100'000'000;
constexpr std::uint32_t kMaxSecondCount = 1'000'000;

template <std::size_t N>
void TerminateField(char (&field)[N]) noexcept {
  field[N - 1] = '\0';
}

std::string Number(std::uint64_t value) { return std::to_string(value); }

// The drawings from first to last (1-based) in words: "drawing 3" or "drawings 3 to 7".
std::string DrawingRange(unsigned first, unsigned last) {
  if (first == last) return "drawing " + Number(first) + " is";
  return "drawings " + Number(first) + " to " + Number(last) + " are";
}

// Says which drawings of the file are lost where the reading stopped, and why: the drawings
// after a damaged or missing one cannot be found, so they are lost with it.
void ReportStop(const std::string& path, unsigned promised, unsigned read, const std::string& why) {
  platform::ReportLine("the drawing-set file \"" + path + "\" lists " + Number(promised) +
                       (promised == 1 ? " drawing" : " drawings") + " in its header, but " +
                       Number(read) + (read == 1 ? " was" : " were") + " read: " + why + "; " +
                       DrawingRange(read + 1, promised) + " not read");
}

// Why the span of a drawing header cannot be a drawing's.
std::string DamagedSpan(const LocalHeader& header, std::uint32_t length) {
  if (header.Konc < header.Start) {
    return "its end offset (" + Number(header.Konc) + ") lies below its start offset (" +
           Number(header.Start) + ")";
  }
  // A span shorter than a header makes the stream length wrap round to a huge value: the span
  // itself is what tells the fault.
  if (header.Konc - header.Start < kBlobLengthOffset + kMinBlobBytes) {
    return "its span of " + Number(header.Konc - header.Start) +
           " bytes leaves no room for a drawing header and the " + Number(kMinBlobBytes) +
           " bytes a stream begins with";
  }
  return "its stream of " + Number(length) + " bytes is longer than the " + Number(kMaxBlobBytes) +
         " bytes a stream may have";
}

// The most drawing headers walked to count the drawings past the header's count; a file with
// more is said to hold its bytes, not its drawings.
constexpr unsigned kMostDrawingsCounted = 1u << 20;

// How many whole drawings the bytes from pos to end hold, walked by their headers' spans; 0 when
// the walk does not end at end (the bytes are no drawings, or too many to count).
unsigned DrawingsBetween(platform::File& file, std::uint64_t pos, std::uint64_t end) {
  unsigned count = 0;
  while (pos < end && count < kMostDrawingsCounted) {
    unsigned char bytes[kLocalHeaderBytes];
    if (!file.Seek(static_cast<std::int64_t>(pos)) ||
        file.Read(bytes, sizeof bytes) != static_cast<std::int64_t>(kLocalHeaderBytes)) {
      return 0;
    }
    LocalHeader header;
    HeaderFromBytes(header, bytes);
    const std::uint32_t length = header.Konc - header.Start - kBlobLengthOffset;
    if (length < kMinBlobBytes || length > kMaxBlobBytes) return 0;
    pos += kLocalHeaderBytes + std::uint64_t{length};
    ++count;
  }
  return pos == end ? count : 0;
}

// Says what lies in the entry behind the drawings its header counts: the count, a 16-bit field,
// may have been written too small (or wrapped round), and those drawings are not read. The
// entry's end is its header's span, so a next entry of a chain is not taken for them.
void ReportPastCount(platform::File& file, const std::string& path, const GlobalHeader& header,
                     std::uint64_t pos, std::int64_t file_size) {
  if (file_size < 0 || header.Konc < header.Start) return;
  const std::uint64_t entry_end = std::min<std::uint64_t>(
      std::uint64_t{header.Konc} - header.Start + 1, static_cast<std::uint64_t>(file_size));
  if (entry_end <= pos) return;
  const unsigned more = DrawingsBetween(file, pos, entry_end);
  const unsigned counted = header.Vykresu;
  std::string line = "the drawing-set file \"" + path + "\" lists " + Number(counted) +
                     (counted == 1 ? " drawing" : " drawings") + " in its header, but its entry " +
                     "holds " + Number(entry_end - pos) + " more bytes after " +
                     (counted == 1 ? "it" : "them");
  if (more > 0) {
    line += " (" + Number(more) + (more == 1 ? " more drawing" : " more drawings") + ")";
  }
  platform::ReportLine(line + ": they are not read");
}

}  // namespace

bool LoadFile(VykresSet& set, const std::string& path) { return LoadFile(set, path, {}); }

bool LoadFile(VykresSet& set, const std::string& path, const DrawingFilter& keep) {
  return LoadFile(set, path, keep, nullptr);
}

bool LoadFile(VykresSet& set, const std::string& path, const DrawingFilter& keep, LoadLoss* loss,
              const LoadOptions& options) {
  set.Reset();
  if (loss != nullptr) *loss = LoadLoss{};
  // Opened so that others may go on writing the file: an input that the program which made it
  // still holds open for writing is read all the same instead of ending the run; what a file
  // changed meanwhile can do is bounded by the checks of every span below.
  platform::File file;
  if (!file.OpenRead(path)) return false;

  unsigned char header_bytes[kGlobalHeaderBytes];
  if (file.Read(header_bytes, sizeof header_bytes) !=
      static_cast<std::int64_t>(kGlobalHeaderBytes)) {
    return false;
  }
  HeaderFromBytes(set.Header, header_bytes);
  TerminateField(set.Header.Jmeno);
  TerminateField(set.Header.Jakost);
  TerminateField(set.Header.Pozn);

  // Where the reading stands, to say where it stopped and to refuse a stream that the file
  // cannot hold before its memory is taken.
  const std::int64_t file_size = file.Size();
  std::uint64_t pos = kGlobalHeaderBytes;
  const unsigned drawings_to_read = set.Header.Vykresu;
  if (loss != nullptr) loss->promised = drawings_to_read;
  // Whether drawing n (from 0) lies past the count, and whether the reading goes on to it.
  const auto past = [&](unsigned n) { return n >= drawings_to_read; };
  const auto more_to_read = [&](unsigned n) {
    if (!past(n)) return true;
    if (!options.past_count) return false;
    return file_size < 0 || pos < static_cast<std::uint64_t>(file_size);
  };
  // Where the reading stops before the drawings end: said here, or handed to the caller.
  const auto stop = [&](unsigned n, const std::string& why) {
    if (loss == nullptr) {
      ReportStop(path, drawings_to_read, n, why);
      return;
    }
    loss->lost = true;
    loss->at = n + 1;
    loss->why = why;
    if (past(n)) {
      loss->why += " (past the " + Number(drawings_to_read) +
                   (drawings_to_read == 1 ? " drawing" : " drawings") + " its header counts)";
    }
  };
  unsigned n = 0;
  for (; more_to_read(n); ++n) {
    if (n >= options.most_drawings) {
      if (loss != nullptr) loss->too_many = true;
      break;
    }
    const unsigned number = n + 1;
    const std::string at = " at byte " + Number(pos);
    unsigned char local_bytes[kLocalHeaderBytes];
    // A failed read is not skipped over: the file position is unknown after it.
    const std::int64_t got = file.Read(local_bytes, sizeof local_bytes);
    if (got < 0) {
      stop(n, "the header of drawing " + Number(number) + at + " cannot be read (" +
                  platform::SystemErrorText(file.LastError()) + ")");
      break;
    }
    // Past the count, the end of a file of unknown size is where its drawings end.
    if (got == 0 && past(n)) break;
    if (got != static_cast<std::int64_t>(kLocalHeaderBytes)) {
      stop(n, got == 0
                  ? "the file ends" + at + ", where drawing " + Number(number) + " should begin"
                  : "the file ends at byte " + Number(pos + static_cast<std::uint64_t>(got)) +
                        ", inside the header of drawing " + Number(number) + " that begins" + at);
      break;
    }
    Vykres drawing;
    HeaderFromBytes(drawing.Header, local_bytes);
    TerminateField(drawing.Header.Jmeno);
    TerminateField(drawing.Header.Jakost);
    TerminateField(drawing.Header.Pozn);
    if (static_cast<std::uint32_t>(drawing.Header.SecondCount) > kMaxSecondCount) {
      drawing.Header.SecondCount = 0;
    }
    std::uint32_t length = drawing.Header.Konc - drawing.Header.Start - kBlobLengthOffset;
    if (length < kMinBlobBytes || length > kMaxBlobBytes) {
      stop(n,
           "the header of drawing " + Number(number) + at + " is damaged (" +
               DamagedSpan(drawing.Header, length) + ")" +
               (n > 0 ? ", or the span of drawing " + Number(n) + " before it does not lead to it"
                      : std::string()));
      break;
    }
    pos += kLocalHeaderBytes;
    const std::string name = " \"" + FieldText(drawing.Header.Jmeno) + "\"";
    // A blob that ends early would be geometry made up of zeros: it is dropped, and so is
    // everything after it, which cannot be found any more.
    if (file_size >= 0 && pos + length > static_cast<std::uint64_t>(file_size)) {
      stop(n, "the file ends inside the stream of drawing " + Number(number) + name +
                  " (it needs " + Number(length) + " bytes from byte " + Number(pos) + ", " +
                  Number(static_cast<std::uint64_t>(file_size) > pos
                             ? static_cast<std::uint64_t>(file_size) - pos
                             : 0) +
                  " are left)");
      break;
    }

    platform::ZeroBuffer blob(length);
    if (blob.empty()) {
      stop(n, "there is no memory for the " + Number(length) + "-byte stream of drawing " +
                  Number(number) + name);
      break;
    }
    const std::int64_t blob_got = file.Read(blob.data(), length);
    if (blob_got != static_cast<std::int64_t>(length)) {
      stop(n, "the stream of drawing " + Number(number) + name + " from byte " + Number(pos) +
                  (blob_got < 0
                       ? " cannot be read (" + platform::SystemErrorText(file.LastError()) + ")"
                       : " ends early"));
      break;
    }
    pos += length;

    if (!cutcode::BeginsWithHeadMove({blob.data(), length})) {
      // Without its head move the first record would be taken for the start point, and the
      // first move of the drawing would write over it (a side of the outline lost). The stream
      // starts at the origin, as its records say: a head move to the origin goes in front.
      const bool within_cap = length <= kMaxBlobBytes - cutcode::kHeadMoveBytes;
      platform::ZeroBuffer headed =
          within_cap ? cutcode::PrependHeadMove({blob.data(), length}) : platform::ZeroBuffer();
      std::string said = "drawing " + Number(number);
      said += name;
      said += " of the drawing-set file \"";
      said += path;
      said += "\" does not begin with a positioning move";
      if (headed.empty()) {
        // The stream cap holds for the stream as the engine keeps it, head move included: a
        // stream within 22 bytes of the cap is refused for the cap, not for the memory.
        const std::string why = within_cap
                                    ? std::string(", and no memory can be had to give it one")
                                    : ", and with one its stream of " + Number(length) +
                                          " bytes would pass the " + Number(kMaxBlobBytes) +
                                          " bytes a stream may have";
        if (loss != nullptr) {
          // A caller that counts what was lost loses the drawing as one cut short.
          std::string lost = "drawing " + Number(number);
          lost += name;
          lost += " does not begin with a positioning move";
          lost += why;
          stop(n, lost);
          break;
        }
        platform::ReportLine(said + why + ": it is left out");
        continue;
      }
      platform::ReportLine(said + ": it is read as starting at the origin");
      blob = std::move(headed);
      length += static_cast<std::uint32_t>(cutcode::kHeadMoveBytes);
      drawing.Header.Konc += static_cast<std::uint32_t>(cutcode::kHeadMoveBytes);
    }
    drawing.Code = std::move(blob);
    drawing.CodeLength = length;
    (void)drawing.ReadStartPoint(drawing.StX, drawing.StY);
    if (loss != nullptr) ++loss->whole;
    if (keep && !keep(number, drawing)) continue;
    set.Drawings.push_back(std::move(drawing));
    if (set.Drawings.size() == 1) {
      set.Wx = set.Drawings.front().StX;
      set.Wy = set.Drawings.front().StY;
    }
  }
  if (n == drawings_to_read && !options.past_count) {
    ReportPastCount(file, path, set.Header, pos, file_size);
  }
  // The count says what the set holds: the file's own count, where drawings were lost, would
  // promise every later walk and every set written from this one drawings that are not there.
  set.RefreshCount();
  return true;
}

void MakeDrawingNamesUnique(VykresSet& set) {
  for (auto d = set.Drawings.begin(); d != set.Drawings.end(); ++d) {
    int counter = 0;
    for (auto later = std::next(d); later != set.Drawings.end(); ++later) {
      if (!SameTextField(d->Header.Jmeno, later->Header.Jmeno)) continue;
      ++counter;
      char name[64];
      std::snprintf(name, sizeof name, "%.*s(%d)",
                    static_cast<int>(TextFieldLength(d->Header.Jmeno)), d->Header.Jmeno, counter);
      SetTextField(later->Header.Jmeno, name);
    }
  }
}
