// Databank files: choice of the files, checks, chain walks, reading and editing entries, upgrade
// and compaction.
#include "files/databank.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "contour/vykres_set.h"
#include "files/language.h"
#include "files/normalise.h"
#include "platform/heap.h"
#include "platform/message_box.h"
#include "platform/path.h"

namespace {

constexpr const char* kSeekErrorText = "Error SetFilePointer";
constexpr std::uint32_t kDatabankFilterText = 1507;
constexpr std::uint32_t kDatabankNotCreatedText = 2100;
// 248 bytes: the 132 bytes of the set header and the 116 of the first drawing header, which lie
// one behind the other at the start of an entry.
constexpr std::uint64_t kEntryAndFirstDrawing = kGlobalHeaderBytes + kLocalHeaderBytes;
// The reader by header and the single-drawing loader refuse a shorter blob, as it could not hold
// the start point.
constexpr std::uint32_t kMinByHeaderBlobBytes = 20;
constexpr int kProgressEvery = 50;
// The window colour of the databank view in the settings record, as red, green, blue bytes.
constexpr std::size_t kViewColour = 33312;
constexpr std::size_t kMoveBlockBytes = 512;

// N is deduced from the array, so the last character of the field becomes a terminator whatever
// its length. A text that fills its field loses its last character and can then be read as a C
// string.
template <std::size_t N>
void TerminateField(char (&field)[N]) noexcept {
  field[N - 1] = '\0';
}
void TerminateTexts(GlobalHeader& h) noexcept {
  TerminateField(h.Jmeno);
  TerminateField(h.Jakost);
  TerminateField(h.Pozn);
}
void TerminateTexts(LocalHeader& h) noexcept {
  TerminateField(h.Jmeno);
  TerminateField(h.Jakost);
  TerminateField(h.Pozn);
}

// The bytes go through a local buffer, so a short read leaves the caller's header as it was. The
// chain walks rely on the false result to stop at the end of the file.
[[nodiscard]] bool ReadGlobal(platform::File& file, std::uint64_t offset, GlobalHeader& header) {
  unsigned char bytes[kGlobalHeaderBytes];
  if (!databank::ReadAt(file, offset, bytes, sizeof bytes)) return false;
  HeaderFromBytes(header, bytes);
  return true;
}
[[nodiscard]] bool ReadLocal(platform::File& file, std::uint64_t offset, LocalHeader& header) {
  unsigned char bytes[kLocalHeaderBytes];
  if (!databank::ReadAt(file, offset, bytes, sizeof bytes)) return false;
  HeaderFromBytes(header, bytes);
  return true;
}
// Lays the header out as its 132 stored bytes first, so what reaches the file does not depend on
// how the compiler pads the struct. False when the seek fails or fewer bytes are written.
bool WriteGlobal(platform::File& file, std::uint64_t offset, const GlobalHeader& header) {
  unsigned char bytes[kGlobalHeaderBytes];
  HeaderToBytes(header, bytes);
  return databank::WriteAt(file, offset, bytes, sizeof bytes);
}
bool WriteLocal(platform::File& file, std::uint64_t offset, const LocalHeader& header) {
  unsigned char bytes[kLocalHeaderBytes];
  HeaderToBytes(header, bytes);
  return databank::WriteAt(file, offset, bytes, sizeof bytes);
}

// The decimal number at the start of text (at most n characters): blanks, a sign, digits; 0 when
// there is none; clamped to the 32-bit range.
[[nodiscard]] std::int64_t LeadingNumber(const char* text, std::size_t n) noexcept {
  std::size_t i = 0;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    // Clamping after every digit keeps the product small: at most 2147483647 * 10 + 9 is formed,
    // which 64 bits hold, so a long row of digits cannot overflow. "0012 b" gives 12, as the blank
    // ends the digits.
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'),
                                   std::numeric_limits<std::int32_t>::max());
  }
  return negative ? -value : value;
}

void SetPartsPath(CfgRecord& settings, const std::string& path) {
  static_cast<void>(settings.SetText(cfg::kPartsDatabankPath, kCfgPathChars, path));
}

// The overload with an error code does not throw for a directory that cannot be read. The empty
// string then stands for an unknown directory.
[[nodiscard]] std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? std::string{} : cwd.string();
}

// The folder part of a path ("" when it has none).
[[nodiscard]] std::string FolderOf(const std::string& path) {
  // Both separators count, whatever the platform, because a stored path may have been written with
  // either. "a/b.x" gives "a" here and "b.x" in NameOf.
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? std::string{} : path.substr(0, separator);
}
[[nodiscard]] std::string NameOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("\\/");
  return separator == std::string::npos ? path : path.substr(separator + 1);
}
// Compares without regard to case by raising a copy to capitals. Only the letters a to z are
// changed, so the result does not depend on the locale.
[[nodiscard]] bool HoldsExtension(const std::string& path) {
  std::string upper = path;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper.find(kDatabankExtension) != std::string::npos;
}

// The box of a drawing read with its offsets: its start point widened by the box of its geometry
// (the leading positioning move not counted).
void SetBoxFromStart(Vykres& drawing) {
  // The bounds are computed by a set, so a copy of the drawing is put into a set of its own. The
  // result is relative to the start point, which is why StX and StY are added: a left edge of -2
  // with StX 10 gives xsv 8. StX and StY must be read before this is called.
  VykresSet alone;
  alone.Drawings.push_back(drawing);
  alone.ComputeBounds(alone.Begin(), alone.End(), 1, true);
  drawing.xsv = drawing.StX + alone.xxsv;
  drawing.ysv = drawing.StY + alone.yysv;
  drawing.xhv = drawing.StX + alone.xxhv;
  drawing.yhv = drawing.StY + alone.yyhv;
}

// Completes the header of a set read from a databank from the settings. The databank is opened
// for reading only, so a reader never writes the completed header back into it.
void NormalizeReadHeader(VykresSet& set, CfgRecord& settings) {
  (void)NormalizeHeader(set, settings, false);
}

// The whole entry at offset, as far as the file holds it: at most size bytes, at least a header.
struct EntryBytes {
  // Allocated one byte longer than read, so the size of the buffer is not the number of bytes
  // taken from the file.
  platform::ZeroBuffer bytes;
  // Bytes really taken from the file, which is less than was asked for when the file ends first.
  // Bounds tests on the entry must use this number.
  std::size_t read = 0;
};
[[nodiscard]] bool ReadEntryBytes(RecordFile& file, std::uint64_t offset, std::uint64_t size,
                                  EntryBytes& out) {
  const std::uint64_t file_size = databank::RealSize(file);
  if (offset >= file_size) return false;
  // An entry that claims to run past the end is cut to what is there: in a file of 1000 bytes,
  // offset 800 and size 300 give 200 bytes. At offset 900 only 100 are left, less than a header,
  // and the read is refused.
  const std::uint64_t wanted = std::min(size, file_size - offset);
  if (wanted < kGlobalHeaderBytes) return false;
  platform::ZeroBuffer bytes(static_cast<std::size_t>(wanted) + 1);
  if (bytes.empty()) return false;
  if (!databank::ReadAt(file.Handle(), offset, bytes.data(), static_cast<std::size_t>(wanted))) {
    return false;
  }
  // The result is handed over only after a full read, so a failed call leaves out untouched.
  out.bytes = std::move(bytes);
  out.read = static_cast<std::size_t>(wanted);
  return true;
}

// The run of the entry at position: validity, then whether it may be followed.
[[nodiscard]] bool AcceptEntry(GlobalHeader& header, std::uint64_t position,
                               std::uint64_t file_size, bool test_magic) noexcept {
  // The cheap order test comes first. RepairMagic may change the header in memory, and FitsFile
  // ensures that the next position lies at least one header further on, so a chain walk cannot
  // stand still.
  if (header.Konc < header.Start) return false;
  if (test_magic && !databank::RepairMagic(header)) return false;
  return databank::FitsFile(header, position, file_size);
}

}  // namespace

// ---- Shared helpers ----
namespace databank {

bool ReadAt(platform::File& file, std::uint64_t offset, void* buffer, std::size_t bytes) {
  // A larger offset would turn negative in the signed seek position.
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  if (!file.Seek(static_cast<std::int64_t>(offset))) {
    ShowSeekError();
    return false;
  }
  // A short read is a failure like any other, but it shows no box: the walks run into it at the
  // end of every chain. Only a failed seek is reported to the user.
  return file.Read(buffer, bytes) == static_cast<std::int64_t>(bytes);
}

bool WriteAt(platform::File& file, std::uint64_t offset, const void* buffer, std::size_t bytes) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  // A write after a failed positioning would land anywhere: it is not made.
  if (!file.Seek(static_cast<std::int64_t>(offset))) {
    ShowSeekError();
    return false;
  }
  return file.Write(buffer, bytes) == static_cast<std::int64_t>(bytes);
}

// Tells whether the four bytes can pass as the magic and sets them right in memory. The file
// changes only if the caller writes the header back.
bool RepairMagic(GlobalHeader& header) noexcept {
  if (std::memcmp(header.Magic, kDatabankMagic, 4) == 0) return true;
  // A zero among the four bytes refuses the header, so an area filled with zeros is not taken for
  // an entry. Four other non-zero bytes are accepted and replaced by the magic.
  if (std::memchr(header.Magic, 0, 4) == nullptr) return false;
  std::memcpy(header.Magic, kDatabankMagic, 4);
  return true;
}

// Not a pure test: a header that passes may have had its magic replaced. It says nothing about the
// place or the file size, which FitsFile checks.
bool ValidHeader(GlobalHeader& header) noexcept {
  return header.Konc >= header.Start && RepairMagic(header);
}

bool FitsFile(const GlobalHeader& header, std::uint64_t position,
              std::uint64_t file_size) noexcept {
  // Konc is the offset of the entry's last byte. An entry at 0 needs a Konc of at least 131 to
  // hold its header, and in a file of 248 bytes at most 247. The largest 32-bit value is refused
  // so that Konc + 1, the next position, still fits in 32 bits.
  const std::uint64_t konc = header.Konc;
  return konc >= position + (kGlobalHeaderBytes - 1) && konc < file_size &&
         konc < std::numeric_limits<std::uint32_t>::max();
}

}  // namespace databank

// ---- The file ----

std::uint64_t databank::RealSize(RecordFile& file) noexcept {
  // A closed file and a failed size query both count as empty, so tests against the size refuse
  // every offset without a special case.
  if (!file.IsOpen()) return 0;
  const std::int64_t size = file.Handle().Size();
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

bool ShowSeekError() {
  ShowInformationBox(kSeekErrorText);
  return false;
}

// ---- File choice ----

bool ChooseDatabankFiles(RecordFile& file, const DatabankFileDialog& dialog, bool force_dialog,
                         CfgRecord& settings, std::atomic<std::int32_t>& language,
                         const std::string& directory) {
  // Settles the path in three steps: the one from the settings, then the default name in the
  // current directory, then the dialog. Whatever is chosen is put into both the record file and
  // the settings.
  const std::string cwd = CurrentDirectory();
  static_cast<void>(file.SetPath(settings.PartsDatabankPath()));
  if (!platform::PathExists(file.Path())) {
    const std::string fallback =
        platform::JoinPath(cwd, platform::NativePath(kPartsDatabankDefault));
    static_cast<void>(file.SetPath(fallback));
    SetPartsPath(settings, fallback);
  }
  // Only an empty remnant path gets the default. A path that is set stays, whether or not its file
  // exists.
  if (settings.RemnantDatabankPath().empty()) {
    static_cast<void>(
        settings.SetText(cfg::kRemnantDatabankPath, kCfgPathChars,
                         platform::JoinPath(cwd, platform::NativePath(kRemnantDatabankDefault))));
  }

  // The path is tested again because the default file may be missing too. Without force_dialog the
  // user is asked only when neither file exists.
  if (force_dialog || !platform::PathExists(file.Path())) {
    std::string filter = LoadLangString(language, kDatabankFilterText);
    // File dialogs on Windows take their filter as a list of strings divided by zero characters,
    // which a text resource can hold only as bars. The std::string keeps its length, so the zeros
    // do not cut it short.
    std::replace(filter.begin(), filter.end(), '|', '\0');
    const std::optional<std::string> chosen =
        dialog ? dialog(FolderOf(file.Path()), filter) : std::nullopt;
    // No dialog, a cancelled one and an empty choice end alike: nothing is saved, though a default
    // path set above stays in the settings in memory.
    if (!chosen || chosen->empty()) return false;

    std::string path = *chosen;
    // Only the file name is searched for a dot, so a dot in a folder name does not keep the
    // extension from being added.
    if (NameOf(path).find('.') == std::string::npos) path += kDatabankExtension;
    if (!platform::PathExists(path)) {
      // A new file gets the databank extension even when its name has another: "parts.old" keeps
      // its ending and the databank extension follows it. An existing file is taken under the name
      // it was chosen by.
      if (!HoldsExtension(path)) path += kDatabankExtension;
      platform::File created;
      if (!created.CreateEmpty(path)) {
        ShowInformationBox(LoadLangString(language, kDatabankNotCreatedText));
      }
    }
    static_cast<void>(file.SetPath(path));
    SetPartsPath(settings, path);
  }
  static_cast<void>(settings.Save(language, directory));
  return true;
}

bool IsPartsDatabankChanged(CfgRecord& settings, std::atomic<std::int32_t>& language,
                            const std::string& directory) {
  // The old path must be copied before the load, which works on the same record. Afterwards the
  // settings are those just loaded, so a second call compares with the new path and reports the
  // change only once.
  const std::string kept = settings.PartsDatabankPath();
  settings.Load(language, directory);
  return settings.PartsDatabankPath() != kept;
}

bool IsRemnantDatabankChanged(CfgRecord& settings, std::atomic<std::int32_t>& language,
                              const std::string& directory) {
  // Works as IsPartsDatabankChanged does, with the same reload of the whole record, so calling one
  // after the other hides a change from the second: keep the old paths if both are needed.
  const std::string kept = settings.RemnantDatabankPath();
  settings.Load(language, directory);
  return settings.RemnantDatabankPath() != kept;
}

// ---- Checks ----

bool CheckGlobalHeader(GlobalHeader& header, const char* name, std::uint32_t size) noexcept {
  if (header.Konc < header.Start) return false;
  if (!databank::RepairMagic(header)) return false;
  // A null name leaves the name out of the check, as size 0 does the length.
  if (name != nullptr && !databank::FieldEquals(header.Jmeno, name)) return false;
  if (size != 0) {
    // One byte either way is allowed because callers count differently: FindEntryByName gives Konc
    // - Start, SoundEntry one more. With Start 0 and Konc 247, the sizes 246, 247 and 248 pass.
    // The 64-bit sum lets the difference go below zero instead of wrapping.
    const std::int64_t difference = static_cast<std::int64_t>(header.Konc) - header.Start - size;
    if (difference > 1 || difference < -1) return false;
  }
  return true;
}

bool CheckLocalHeader(const LocalHeader& header, std::uint32_t limit) noexcept {
  if (header.Konc < header.Start) return false;
  // A limit of 0 means that there is none. Otherwise Konc may lie on the limit itself.
  return limit == 0 || header.Konc <= limit;
}

// ---- Chain walks ----

std::uint32_t FindDatabankAppendOffset(RecordFile& file) {
  // Follows the chain from entry to entry and returns the first offset that no accepted entry
  // covers. It is 0 for a closed or empty file, and less than the file size when damaged or stray
  // bytes follow the chain.
  if (!file.IsOpen()) return 0;
  const std::uint64_t file_size = databank::RealSize(file);
  std::uint64_t position = 0;
  GlobalHeader header;
  while (ReadGlobal(file.Handle(), position, header)) {
    // Every entry behind the first must name its own offset as Start. The first is excused, so a
    // file whose only mismatch is at offset 0 can still be walked.
    if (position != 0 && header.Start != position) break;
    if (!AcceptEntry(header, position, file_size, true)) break;
    // Widened before the addition so that the sum is formed in 64 bits. An entry with Konc 499 is
    // followed by one at 500.
    position = std::uint64_t{header.Konc} + 1;
  }
  // No bits are lost: FitsFile has kept each Konc below the largest 32-bit value.
  return static_cast<std::uint32_t>(position);
}

std::int32_t NextNestNumber(RecordFile& file, std::uint32_t* append_offset) {
  std::int64_t largest = 0;
  std::uint64_t position = 0;
  if (file.IsOpen()) {
    const std::uint64_t file_size = databank::RealSize(file);
    GlobalHeader header;
    while (ReadGlobal(file.Handle(), position, header)) {
      if (position != 0 && header.Start != position) break;
      // The magic is not tested in this walk, so it may run on past an entry at which
      // FindDatabankAppendOffset would stop.
      if (!AcceptEntry(header, position, file_size, false)) break;
      // Deleted entries are walked over but do not hold their number, so the number of a deleted
      // last nest is given out again. The prefix must be in capitals.
      if (header.Del == 0 && std::strncmp(header.Jmeno, "NEST", 4) == 0) {
        // The four characters just matched are not zero, so the length is at least 4 and the
        // subtraction cannot wrap. "NEST0012" gives 12 and so 13 as the next number, while a bare
        // "NEST" gives 0.
        const std::int64_t number =
            LeadingNumber(header.Jmeno + 4, TextFieldLength(header.Jmeno) - 4);
        largest = std::max(largest, number);
      }
      position = std::uint64_t{header.Konc} + 1;
    }
  }
  // The end of the same walk is handed out, which spares the caller a second one before appending.
  // A closed file gives offset 0 and number 1.
  if (append_offset != nullptr) *append_offset = static_cast<std::uint32_t>(position);
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(largest + 1, std::numeric_limits<std::int32_t>::max()));
}

// Opens and closes the file itself, so the caller must not count on it being open afterwards. No
// value means that it could not be opened, and an empty name that no entry was accepted.
std::optional<std::string> FindLastDatabankEntryName(RecordFile& file, std::uint32_t start_offset) {
  if (!file.Open(1)) return std::nullopt;
  const std::uint64_t file_size = databank::RealSize(file);
  // A start offset outside the file falls back to the whole chain. One inside it must be the exact
  // start of an entry, as the Start test below also covers the first one read.
  std::uint64_t position = start_offset != 0 && start_offset < file_size ? start_offset : 0;
  std::string name;
  GlobalHeader header;
  while (ReadGlobal(file.Handle(), position, header)) {
    if (header.Start != position) break;
    if (!AcceptEntry(header, position, file_size, true)) break;
    // Overwritten by each entry, so the last one walked stays. Del is not looked at: the name may
    // be that of a deleted entry.
    name = FieldText(header.Jmeno);
    position = std::uint64_t{header.Konc} + 1;
  }
  file.Close();
  return name;
}

// Needs an open file and returns the first live entry of that name, in file order. The size it
// gives is Konc - Start, one less than the bytes the entry takes, so a reader has to add 1.
std::uint32_t RecordFile::FindEntryByName(const char* name, std::uint32_t* size) {
  RecordFile& file = *this;
  if (name == nullptr || !file.IsOpen()) return kNoDatabankEntry;
  const std::uint64_t file_size = databank::RealSize(file);
  std::uint64_t position = 0;
  GlobalHeader header;
  while (ReadGlobal(file.Handle(), position, header)) {
    if (!AcceptEntry(header, position, file_size, true)) break;
    if (header.Del == 0 && databank::FieldEquals(header.Jmeno, name)) {
      if (size != nullptr) *size = header.Konc - header.Start;
      return header.Start;
    }
    position = std::uint64_t{header.Konc} + 1;
  }
  return kNoDatabankEntry;
}

bool RecordFile::VerifyEntry(std::uint32_t offset, const char* name, std::int64_t* shift) {
  RecordFile& file = *this;
  if (shift != nullptr) *shift = 0;
  if (!file.IsOpen()) return false;
  GlobalHeader header;
  // The usual case costs one read: the entry is still where the caller remembers it. With a null
  // name any valid header at the offset will do.
  if (ReadGlobal(file.Handle(), offset, header) && databank::ValidHeader(header) &&
      (name == nullptr || databank::FieldEquals(header.Jmeno, name))) {
    return true;
  }
  // The chain is searched only when the entry is not at its old place. A null name finds nothing
  // there, so the result is then false.
  const std::uint32_t found = file.FindEntryByName(name, nullptr);
  if (found == kNoDatabankEntry) return false;
  // Old offset minus new: an entry remembered at 1000 and found at 748 gives 252. It is positive
  // when the entry moved towards the start, as compaction makes it do.
  if (shift != nullptr) *shift = static_cast<std::int64_t>(offset) - found;
  // The file is left standing behind the header found.
  return ReadGlobal(file.Handle(), found, header);
}

// ---- Reading entries ----

bool ReadDatabankEntry(VykresSet& set, std::uint32_t offset, std::uint32_t size, RecordFile& file,
                       const char* name) {
  // Tries the entry at the offset first and, given a name, searches the chain for it when that
  // fails. On false the set is not always empty: it may hold the header and the drawings read
  // before the damage.
  set.Reset();
  if (!file.IsOpen()) return false;
  EntryBytes entry;
  bool found = ReadEntryBytes(file, offset, size, entry);
  if (found) HeaderFromBytes(set.Header, entry.bytes.data());
  // The offset may be out of date and point into other data. The header must be valid and its span
  // agree with the size to within one byte before the place is believed.
  if (!found || !CheckGlobalHeader(set.Header, nullptr, size)) {
    if (name == nullptr) return false;
    std::uint32_t found_size = 0;
    const std::uint32_t found_offset = file.FindEntryByName(name, &found_size);
    if (found_offset == kNoDatabankEntry) return false;
    // The entry takes Konc - Start + 1 bytes, its last byte included.
    if (!ReadEntryBytes(file, found_offset, std::uint64_t{found_size} + 1, entry)) return false;
    HeaderFromBytes(set.Header, entry.bytes.data());
    if (!CheckGlobalHeader(set.Header, nullptr, found_size)) return false;
  }
  TerminateTexts(set.Header);

  // A stored count of 0 is read as one drawing, so an entry with that count still gives its first
  // drawing.
  const unsigned expected = std::max<unsigned>(set.Header.Vykresu, 1);
  const std::uint32_t entry_konc = set.Header.Konc;
  std::size_t position = kGlobalHeaderBytes;
  bool complete = true;
  for (unsigned n = 0; n < expected; ++n) {
    // The first comparison protects the second, whose unsigned difference would wrap if position
    // were past the bytes read.
    if (position > entry.read || entry.read - position < kLocalHeaderBytes) {
      complete = false;
      break;
    }
    LocalHeader local;
    HeaderFromBytes(local, entry.bytes.data() + position);
    TerminateTexts(local);
    // Both offsets must lie inside the entry and in order before any difference is taken, since
    // the subtractions are unsigned. The least span allowed leaves at least one blob byte.
    if (local.Start > entry_konc || local.Konc > entry_konc || local.Start > local.Konc ||
        local.Konc - local.Start < kLocalHeaderBytes ||
        local.Konc - local.Start - kBlobLengthOffset > kMaxDatabankBlobBytes) {
      complete = false;
      break;
    }
    // With Start 132 and Konc 331 the blob has 84 bytes: 331 - 132 - 115. The entry then ends
    // after 248 + 84 = 332 bytes.
    const std::uint32_t length = local.Konc - local.Start - kBlobLengthOffset;
    // The stored offsets may agree with each other and still promise more than was read, when the
    // file is cut short. This test keeps the copy below inside the buffer.
    if (entry.read - position - kLocalHeaderBytes < length) {
      complete = false;
      break;
    }
    // At least one byte is always asked for, so an empty buffer means a lack of memory and not an
    // empty blob.
    platform::ZeroBuffer blob(std::size_t{length} + 1);
    if (blob.empty()) {
      complete = false;
      break;
    }
    std::memcpy(blob.data(), entry.bytes.data() + position + kLocalHeaderBytes, length);
    set.Drawings.push_back(Vykres::FromBlob(std::move(blob), local));
    if (set.Drawings.size() == 1) set.GetStartPoint(set.Drawings.begin(), set.Wx, set.Wy);
    // The next header is looked for right behind this blob, whatever Start says. Here the stored
    // offsets give only the length.
    position += kLocalHeaderBytes + length;
  }
  set.RefreshCount();
  return complete;
}

bool ReadDatabankEntryByHeader(VykresSet& set, std::uint32_t offset, const std::string& path,
                               CfgRecord* settings) {
  // Uses a record file of its own, so the caller's open files and their positions are not
  // disturbed. True means that the set header was valid: a damaged drawing ends the loop and the
  // drawings before it are kept, so compare the counts if all are needed.
  set.Reset();
  RecordFile file(path);
  if (!file.Open(1)) return false;
  const std::uint64_t file_size = databank::RealSize(file);
  if (!ReadGlobal(file.Handle(), offset, set.Header) || !databank::ValidHeader(set.Header)) {
    set.Reset();
    return false;
  }
  TerminateTexts(set.Header);

  // Unlike ReadDatabankEntry, a count of 0 reads no drawing here.
  const unsigned drawings = set.Header.Vykresu;
  const std::uint32_t entry_konc = set.Header.Konc;
  std::uint64_t position = std::uint64_t{offset} + kGlobalHeaderBytes;
  for (unsigned n = 0; n < drawings; ++n) {
    LocalHeader local;
    if (!ReadLocal(file.Handle(), position, local)) break;
    TerminateTexts(local);
    if (local.Start > entry_konc || local.Konc > entry_konc || local.Start > local.Konc) break;
    // Each drawing lies at or behind the place where its header was read, so the blobs never
    // overlap and never repeat.
    if (local.Start + std::uint64_t{kLocalHeaderBytes} <= position) break;
    // For a span that is too short this wraps to a huge number. That is defined for unsigned
    // values, and the test that follows refuses it before the length is used.
    const std::uint64_t length = std::uint64_t{local.Konc} - local.Start - kBlobLengthOffset;
    if (std::uint64_t{local.Konc} - local.Start < kBlobLengthOffset ||
        length < kMinByHeaderBlobBytes || length > kMaxDatabankBlobBytes) {
      break;
    }
    // The blob is read from where Start says, not from behind the header just read. The two places
    // are the same in an entry whose offsets are in step.
    const std::uint64_t blob_at = std::uint64_t{local.Start} + kLocalHeaderBytes;
    if (blob_at + length > file_size) break;
    platform::ZeroBuffer blob(static_cast<std::size_t>(length) + 1);
    if (blob.empty()) break;
    if (!databank::ReadAt(file.Handle(), blob_at, blob.data(), static_cast<std::size_t>(length))) {
      break;
    }
    Vykres drawing = Vykres::FromBlob(std::move(blob), local);
    (void)drawing.ReadStartPoint(drawing.StX, drawing.StY);
    // Must follow ReadStartPoint, whose StX and StY it adds to the box.
    SetBoxFromStart(drawing);
    set.Drawings.push_back(std::move(drawing));
    if (set.Drawings.size() == 1) set.GetStartPoint(set.Drawings.begin(), set.Wx, set.Wy);
    position = blob_at + length;
  }
  set.RefreshCount();
  // Done after the drawings are in, so the header is completed with the set at hand. A null
  // settings pointer leaves the header as stored.
  if (settings != nullptr) NormalizeReadHeader(set, *settings);
  file.Close();
  return true;
}

void LoadSingleDrawingFile(VykresSet& set, const std::string& path) {
  set.Reset();
  RecordFile sized(path);
  // The size is asked for by path first, and the file is opened for it only when that fails. If
  // both fail the size stays 0 and the set stays empty.
  const std::int64_t status_size = platform::FileSize(path);
  std::uint64_t size = 0;
  if (status_size >= 0) {
    size = static_cast<std::uint64_t>(status_size);
  } else if (sized.Open(1)) {
    size = databank::RealSize(sized);
    sized.Close();
  }
  // The set header, one drawing header and a blob that holds at least the start point.
  constexpr std::uint64_t kSmallestFile = kEntryAndFirstDrawing + kMinByHeaderBlobBytes;
  // 132 + 116 + 20 = 268 bytes at least. This also keeps the subtraction below from wrapping: a
  // file of 1000 bytes leaves a blob of 752.
  if (size < kSmallestFile) return;
  const std::uint64_t length = size - kEntryAndFirstDrawing;
  if (length > kMaxDatabankBlobBytes) return;

  platform::File file;
  if (!file.OpenRead(path)) return;
  unsigned char header_bytes[kGlobalHeaderBytes];
  unsigned char local_bytes[kLocalHeaderBytes];
  platform::ZeroBuffer blob(static_cast<std::size_t>(length) + 1);
  if (blob.empty()) return;
  // The three parts are read in file order without seeking. The set is filled only after all of
  // them have come in whole, so a failed load leaves it as Reset did, which is the only sign of
  // failure the caller gets.
  if (file.Read(header_bytes, sizeof header_bytes) !=
          static_cast<std::int64_t>(sizeof header_bytes) ||
      file.Read(local_bytes, sizeof local_bytes) != static_cast<std::int64_t>(sizeof local_bytes) ||
      file.Read(blob.data(), static_cast<std::size_t>(length)) !=
          static_cast<std::int64_t>(length)) {
    return;
  }
  HeaderFromBytes(set.Header, header_bytes);
  TerminateTexts(set.Header);
  LocalHeader local;
  HeaderFromBytes(local, local_bytes);
  TerminateTexts(local);
  // The drawing is the whole rest of the file, whatever offsets it was stored with. Konc is the
  // offset of the drawing's last byte, as in every entry: the file size itself would make the
  // drawing one byte longer than the blob read.
  local.Start = static_cast<std::uint32_t>(kGlobalHeaderBytes);
  local.Konc = static_cast<std::uint32_t>(size - 1);
  set.Drawings.push_back(Vykres::FromBlob(std::move(blob), local));
  set.RefreshCount();
}

bool RewriteHeadersInFile(VykresSet& set, RecordFile& file, std::uint32_t offset,
                          std::uint32_t size) {
  VykresSet stored;
  // The entry is read back in full and compared before anything is written, so a refused rewrite
  // leaves the file as it was. No name is passed: an entry that has moved is not searched for but
  // refused.
  if (!ReadDatabankEntry(stored, offset, size, file, nullptr)) return false;
  if (stored.Count() != set.Count()) return false;
  // Headers are written only where the stored entry says they are and where they were read.
  if (stored.Header.Start != offset) return false;
  std::vector<std::uint64_t> places;
  std::uint64_t position = std::uint64_t{offset} + kGlobalHeaderBytes;
  for (const Vykres& drawing : stored.Drawings) {
    // The drawings must lie one behind the other without a gap, since the headers are written to
    // places reckoned from the blob lengths. With a first blob of 84 bytes in an entry at 0, the
    // second header must be at 332.
    if (drawing.Header.Start != position) return false;
    places.push_back(position);
    position += kLocalHeaderBytes + drawing.CodeLength;
  }

  GlobalHeader header = set.Header;
  // The offsets stay those of the file, as the set in memory may carry others, from another place
  // or another databank. All other header fields come from the set.
  header.Start = stored.Header.Start;
  header.Konc = stored.Header.Konc;
  WriteGlobal(file.Handle(), offset, header);
  auto mine = set.Drawings.begin();
  std::size_t k = 0;
  // Drawings are paired by their order, so the set must keep the order in which the entry is
  // stored. Only headers are written; changed geometry does not reach the file.
  for (const Vykres& drawing : stored.Drawings) {
    LocalHeader local = mine->Header;
    local.Start = drawing.Header.Start;
    local.Konc = drawing.Header.Konc;
    WriteLocal(file.Handle(), places[k], local);
    ++mine;
    ++k;
  }
  return true;
}

// ---- Editing entries ----

std::int8_t RecordFile::ReadHeaderAt(std::uint32_t offset, bool open_close) {
  RecordFile& file = *this;
  if (open_close && !file.Open(0)) return 0;
  GlobalHeader header;
  // With open_close false the file must already be open, and it stays so. The result 0 stands both
  // for a live entry and for a header that could not be read.
  const bool read = file.IsOpen() && ReadGlobal(file.Handle(), offset, header);
  if (open_close) file.Close();
  return read ? header.Del : std::int8_t{0};
}

void RecordFile::SetDeleted(std::uint32_t offset, std::int8_t value, bool open_close) {
  RecordFile& file = *this;
  if (open_close && !file.Open(0)) return;
  GlobalHeader header;
  // The header must be valid before it is written back, so an offset that points elsewhere does
  // not usually get 132 bytes written over it. The name is not compared: use VerifyEntry first
  // when the entry may have moved.
  if (file.IsOpen() && ReadGlobal(file.Handle(), offset, header) && databank::ValidHeader(header)) {
    header.Del = value;
    WriteGlobal(file.Handle(), offset, header);
  }
  if (open_close) file.Close();
}

namespace {

// The path of the record file is replaced for the duration of one call.
class PathSwap {
 public:
  // The old path is copied in the initialiser list, before the body replaces it. The record file
  // must outlive this object, which holds only a reference.
  PathSwap(RecordFile& file, const std::string& path) : file_(file), kept_(file.Path()) {
    static_cast<void>(file_.SetPath(path));
  }
  // A copy would put the path back a second time, perhaps after it had been changed again.
  PathSwap(const PathSwap&) = delete;
  PathSwap& operator=(const PathSwap&) = delete;
  // Runs on every way out of the calling function, early returns included.
  ~PathSwap() { static_cast<void>(file_.SetPath(kept_)); }

 private:
  RecordFile& file_;
  std::string kept_;
};

// The first drawing header of the entry at offset, when the entry is a valid one that holds it.
[[nodiscard]] bool ReadFirstLocal(RecordFile& file, std::uint32_t offset, LocalHeader& local) {
  GlobalHeader header;
  if (!ReadGlobal(file.Handle(), offset, header) || !databank::ValidHeader(header)) return false;
  // The entry must reach at least to the end of its first drawing header: at offset 0 Konc has to
  // be 247 or more. Otherwise the bytes read, and later written, would belong to the next entry.
  if (std::uint64_t{header.Konc} < std::uint64_t{offset} + kEntryAndFirstDrawing - 1) return false;
  return ReadLocal(file.Handle(), std::uint64_t{offset} + kGlobalHeaderBytes, local);
}

// The sum is formed in 64 bits and then clamped: 2147483647 and 1 give 2147483647 and not a
// negative count.
[[nodiscard]] std::int32_t SaturatedSum(std::int64_t a, std::int64_t b) noexcept {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      a + b, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

void RecordFile::SetEntryCounts(const std::string& path, std::uint32_t offset, std::int32_t typ,
                                std::int32_t second, bool set_kusu) {
  RecordFile& file = *this;
  // The swap comes before the opening, which goes by the path of the record file. The file is
  // closed again before the old path returns.
  PathSwap swap(file, path);
  if (!file.Open(0)) return;
  LocalHeader local;
  if (ReadFirstLocal(file, offset, local)) {
    local.SecondCount = second;
    local.Typ = typ;
    // Kusu is kept as the sum of the two other counts: second 3 and typ 4 give 7. Without set_kusu
    // the stored total stays, even if it no longer matches.
    if (set_kusu) local.Kusu = SaturatedSum(second, typ);
    WriteLocal(file.Handle(), std::uint64_t{offset} + kGlobalHeaderBytes, local);
  }
  file.Close();
}

bool RecordFile::GetEntryCounts(const std::string& path, std::uint32_t offset, std::int32_t* kusu,
                                std::int32_t* typ, std::int32_t* second, bool open_close) {
  RecordFile& file = *this;
  PathSwap swap(file, path);
  // With open_close false the file already open is read, and the path given does not choose
  // another one.
  if (open_close && !file.Open(1)) return false;
  LocalHeader local;
  const bool read = file.IsOpen() && ReadFirstLocal(file, offset, local);
  if (open_close) file.Close();
  if (!read) return false;
  // The results are written only after a good read, and each pointer may be null. On failure the
  // caller's values stay as they were.
  if (kusu != nullptr) *kusu = local.Kusu;
  if (typ != nullptr) *typ = local.Typ;
  if (second != nullptr) *second = local.SecondCount;
  return true;
}

// Success means the whole chain was walked: up to the file's end or to the first entry of a newer
// version. Taking success only from a last read of a bare 132-byte header would report every
// databank upgraded to its end as failed, and a file cut short inside its last header as done.
bool UpgradeDatabank(RecordFile& file, const CfgRecord& settings) {
  constexpr std::uint8_t kUpgradedVersion = 3;
  constexpr std::uint8_t kFirstNewVersion = 4;
  constexpr std::uint8_t kLastNewVersion = 19;
  if (!file.Open(0)) return false;
  const std::uint64_t file_size = databank::RealSize(file);
  std::uint64_t position = 0;
  bool clean_end = false;
  bool seek_failed = false;
  while (true) {
    // Standing exactly on the file size means that the last entry ended with the file. An empty
    // file therefore counts as upgraded.
    if (position == file_size) {
      clean_end = true;
      break;
    }
    // The seek is made here and not through ReadAt, so that a failed seek can be told from a read
    // that comes up short.
    if (!file.Handle().Seek(static_cast<std::int64_t>(position))) {
      ShowSeekError();
      seek_failed = true;
      break;
    }
    unsigned char bytes[kEntryAndFirstDrawing];
    if (file.Handle().Read(bytes, sizeof bytes) != static_cast<std::int64_t>(sizeof bytes)) break;
    GlobalHeader header;
    LocalHeader local;
    HeaderFromBytes(header, bytes);
    HeaderFromBytes(local, bytes + kGlobalHeaderBytes);
    // The first entry of version 4 to 19 ends the walk, and the result is true only if that entry
    // is itself valid and inside the file. Entries upgraded before a failure keep their new
    // headers, as each is written at once.
    if (header.Version >= kFirstNewVersion && header.Version <= kLastNewVersion) {
      // Entries of the newer versions are left as they are, with everything after them.
      clean_end = databank::ValidHeader(header) && databank::FitsFile(header, position, file_size);
      break;
    }
    if (!databank::ValidHeader(header)) break;
    // The 248 bytes are written back where they were read, and only when they all belong to
    // this entry.
    if (header.Start != position || !databank::FitsFile(header, position, file_size) ||
        std::uint64_t{header.Konc} < position + kEntryAndFirstDrawing - 1) {
      break;
    }

    header.Version = kUpgradedVersion;
    header.RecomputeAreas = 0;
    // A material of "0" stands for none and is emptied. This has to come before the test for an
    // empty header text below, or the drawing's material would not be taken over.
    if (databank::FieldEquals(header.Jakost, "0")) SetTextField(header.Jakost, "");
    local.SecondCount = 0;
    local.Typ = 0;
    // With Sestava set only a missing sheet count is mended. Without it the entry is treated as
    // one drawing, and the set header is filled from that drawing's header.
    if (header.Sestava != 0) {
      if (header.KusuTabule == 0) header.KusuTabule = 1;
    } else {
      if (databank::FieldEquals(local.Jakost, "0")) SetTextField(local.Jakost, "");
      if (TextFieldLength(header.Jakost) == 0) {
        SetTextField(header.Jakost, FieldText(local.Jakost).c_str());
      }
      // Must come before the next line: a count of 0 becomes 1 first, and KusuTabule then takes
      // over 1.
      if (local.Kusu == 0) local.Kusu = 1;
      header.KusuTabule = local.Kusu;
      header.KusuVyk = 0;
      header.Vykresu = 1;
      // The thickness is taken from the first place that has one: the set header, the drawing,
      // then the default in the settings.
      if (header.Sila == 0.0f) {
        header.Sila =
            local.Sila != 0.0f ? local.Sila : static_cast<float>(settings.DefaultThickness());
      }
    }
    HeaderToBytes(header, bytes);
    HeaderToBytes(local, bytes + kGlobalHeaderBytes);
    // The flag covers a short write as well, so either failure makes the whole upgrade report
    // false.
    if (!databank::WriteAt(file.Handle(), position, bytes, sizeof bytes)) {
      seek_failed = true;
      break;
    }
    position = std::uint64_t{header.Konc} + 1;
  }
  file.Close();
  return !seek_failed && clean_end;
}

namespace {

// The entry at position is sound: valid, inside the file, where it says it is, and every one of
// its drawings can be read.
[[nodiscard]] bool SoundEntry(RecordFile& file, std::uint64_t position, std::uint64_t file_size,
                              GlobalHeader& header) {
  // The header is filled for the caller, who uses it after a true result. After false it may hold
  // bytes that belong to no entry.
  if (!ReadGlobal(file.Handle(), position, header)) return false;
  if (!databank::ValidHeader(header) || header.Start != position ||
      !databank::FitsFile(header, position, file_size)) {
    return false;
  }
  VykresSet scratch;
  // The full number of bytes, the last one included, so that the whole of the last blob is read.
  const std::uint32_t size = header.Konc - header.Start + 1;
  // No name is passed, so the reader cannot pick up a namesake elsewhere. The count is compared
  // too, because the reader tries one drawing when Vykresu is 0.
  return ReadDatabankEntry(scratch, header.Start, size, file, nullptr) &&
         scratch.Count() == header.Vykresu;
}

// The next sound, live entry behind position, found by its magic; 0 when there is none.
[[nodiscard]] std::uint64_t Resynchronise(RecordFile& file, std::uint64_t position,
                                          std::uint64_t file_size) {
  // Starts one byte further on, so the entry that has just failed is not found again. It also
  // makes 0 free to mean that nothing was found.
  const std::uint64_t from = position + 1;
  if (from + kGlobalHeaderBytes > file_size) return 0;
  const std::size_t tail_bytes = static_cast<std::size_t>(file_size - from);
  platform::ZeroBuffer tail(tail_bytes);
  if (tail.empty() || !databank::ReadAt(file.Handle(), from, tail.data(), tail_bytes)) return 0;
  // Any byte offset may begin an entry, so the search goes on byte by byte. The magic can turn up
  // inside a blob by chance, which is why each hit must also pass SoundEntry.
  for (std::size_t at = 0; at + kGlobalHeaderBytes <= tail_bytes; ++at) {
    if (std::memcmp(tail.data() + at, kDatabankMagic, 4) != 0) continue;
    GlobalHeader header;
    const std::uint64_t candidate = from + at;
    // A deleted entry is passed over: its bytes then belong to the gap that the caller drops, as
    // they would have anyway.
    if (SoundEntry(file, candidate, file_size, header) && header.Del == 0) return candidate;
  }
  return 0;
}

// Moves the sound entry at from down to to, lowering the offsets in its headers.
void MoveEntryDown(RecordFile& file, const GlobalHeader& stored, std::uint64_t from,
                   std::uint64_t removed) {
  platform::File& handle = file.Handle();
  GlobalHeader header = stored;
  // The lowered headers are written at the old place first and travel down with the block copy. An
  // entry at 748 with 248 bytes removed gets Start 500.
  header.Start = static_cast<std::uint32_t>(header.Start - removed);
  header.Konc = static_cast<std::uint32_t>(header.Konc - removed);
  WriteGlobal(handle, from, header);

  const std::uint64_t entry_end = std::uint64_t{stored.Konc} + 1;
  std::uint64_t position = from + kGlobalHeaderBytes;
  for (unsigned n = 0; n < stored.Vykresu; ++n) {
    LocalHeader local;
    // Stops before a header that would reach past the entry, so the rewrite cannot touch the one
    // behind it.
    if (position + kLocalHeaderBytes > entry_end || !ReadLocal(handle, position, local)) break;
    if (local.Konc < local.Start || local.Konc - local.Start < kLocalHeaderBytes) break;
    const std::uint64_t length = std::uint64_t{local.Konc} - local.Start - kBlobLengthOffset;
    if (position + kLocalHeaderBytes + length > entry_end) break;
    // The drawing's offsets follow it to where it now lies. The reader does not tie a drawing's
    // Start to its place, so lowering a stored Start that is below the removed count would wrap
    // it past the end of the entry and lose the entry at the next compaction.
    local.Start = static_cast<std::uint32_t>(position - removed);
    // Rebuilt from the length, the reverse of how the length was taken from the offsets, so a
    // reader gets the same blob length after the move.
    local.Konc = static_cast<std::uint32_t>(position - removed + kBlobLengthOffset + length);
    WriteLocal(handle, position, local);
    position += kLocalHeaderBytes + length;
  }

  // The destination lies below the source, so copying forward block by block never overwrites
  // bytes that are still to be copied.
  unsigned char block[kMoveBlockBytes];
  const std::uint64_t total = entry_end - from;
  for (std::uint64_t done = 0; done < total; done += kMoveBlockBytes) {
    // The last block may be shorter: 1300 bytes go in blocks of 512, 512 and 276.
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(kMoveBlockBytes, total - done));
    if (!databank::ReadAt(handle, from + done, block, n)) break;
    if (!databank::WriteAt(handle, from + done - removed, block, n)) break;
  }
}

void AdvanceProgress(CompactProgress* progress, const CfgRecord* settings, std::uint64_t position,
                     std::uint64_t file_size) {
  if (progress == nullptr || file_size == 0) return;
  constexpr std::uint32_t kDarkLimit = 256;
  constexpr std::uint32_t kWhite = 0xFFFFFF;
  constexpr std::uint32_t kGrey = 0x808080;
  constexpr std::uint8_t kOnDarkAlpha = 90;
  constexpr std::uint8_t kOnLightAlpha = 20;
  bool dark = false;
  if (settings != nullptr) {
    // The three colour bytes add up to 0 to 765. 80, 80, 80 give 240 and count as dark, while 90,
    // 90, 90 give 270 and count as light. Without settings the view is taken as light.
    const unsigned sum = unsigned{settings->Get<std::uint8_t>(kViewColour)} +
                         settings->Get<std::uint8_t>(kViewColour + 1) +
                         settings->Get<std::uint8_t>(kViewColour + 2);
    dark = sum < kDarkLimit;
  }
  progress->Advance(static_cast<double>(position) / static_cast<double>(file_size),
                    dark ? kWhite : kGrey, dark ? kOnDarkAlpha : kOnLightAlpha);
}

}  // namespace

void CompactDatabank(RecordFile& file, int least_deleted, CompactProgress* progress,
                     const CfgRecord* settings) {
  // Closed first because the scan works by path, and the file is then opened anew for writing.
  // Offsets of entries that callers remember may be out of date afterwards; VerifyEntry finds such
  // entries again.
  file.Close();
  std::vector<DatabankRun> deleted;
  DatabankQuery query;
  query.WantedDeleted = 1;
  ScanDatabankRuns(deleted, file.Path(), &query);
  // Too few deleted entries are not worth the rewrite. With least_deleted 0 the compaction runs in
  // any case, which also closes damaged gaps.
  if (static_cast<std::int64_t>(deleted.size()) < least_deleted) return;

  if (!file.Open(0)) return;
  const std::uint64_t file_size = databank::RealSize(file);
  if (file_size == 0) {
    file.Close();
    return;
  }
  // A compaction changes no entry: the file keeps its times (as far as the system can set them).
  platform::File::Times times;
  const bool times_kept = file.Handle().GetTimes(times);

  // expected is the place in the old layout and removed the bytes dropped before it, so a live
  // entry belongs at expected - removed. With 0 to 499 live, 500 to 799 deleted and 800 to 1199
  // live, removed becomes 300, the last entry moves to 500 and kept_end is 900.
  std::uint64_t expected = 0;
  std::uint64_t removed = 0;
  std::uint64_t kept_end = 0;
  int entries = 0;
  while (expected + kGlobalHeaderBytes <= file_size) {
    GlobalHeader header;
    if (!SoundEntry(file, expected, file_size, header)) {
      const std::uint64_t next = Resynchronise(file, expected, file_size);
      if (next == 0) break;
      // The unreadable stretch is dropped like a deleted entry, and the walk goes on at the next
      // sound one.
      removed += next - expected;
      expected = next;
      continue;
    }
    const std::uint64_t entry_end = std::uint64_t{header.Konc} + 1;
    if (header.Del != 0) {
      removed += entry_end - expected;
    } else {
      // Entries before the first gap are already in place and are not written at all. Going from
      // front to back matters: each entry moves into room that has already been given up.
      if (removed > 0) MoveEntryDown(file, header, expected, removed);
      kept_end = entry_end - removed;
    }
    expected = entry_end;
    // Deleted entries count as well, so the progress follows the way through the old file.
    if (++entries % kProgressEvery == 0) AdvanceProgress(progress, settings, expected, file_size);
  }

  // The entries are in place either way; a failed truncation leaves stale bytes behind them.
  static_cast<void>(file.Handle().Truncate(static_cast<std::int64_t>(kept_end)));
  // Set after the truncation and the last write, either of which would give the file a new
  // modification time.
  if (times_kept) static_cast<void>(file.Handle().SetTimes(times));
  file.Close();
  // Reached only when the walk was made: the early returns above report neither progress nor an
  // end.
  if (progress != nullptr) progress->Finish();
}
