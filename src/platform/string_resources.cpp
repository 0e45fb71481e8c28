/*
 * Reads the string table out of a PE image held in memory, and finds the library files it comes
 * from. LoadFile passes a file's bytes to Parse, where Image turns the headers into a section
 * table and maps image addresses to file offsets. Parse then walks three directory levels, type,
 * bundle and language, and stores the decoded strings by id for Find. One WorkBudget is shared by
 * the whole walk, and running out of it discards the result. The directory override is
 * process-wide state behind a mutex.
 */
#include "platform/string_resources.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "platform/file.h"
#include "platform/little_endian.h"
#include "platform/path.h"

namespace platform {
namespace {

constexpr std::uint32_t kStringResourceType = 6;  // RT_STRING
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
constexpr std::uint32_t kNamedEntryBit = 0x80000000u;
constexpr std::uint32_t kStringsPerBundle = 16;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kResourceDirectoryIndex = 2;

// Code page 1250, bytes 0x80..0xFF; 0 marks a byte without a character.
constexpr std::array<std::uint16_t, 128> kCp1250High = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021, 0x0000, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9};

// ASCII maps to itself; otherwise the position in the table gives the byte: 0x0160 sits at index
// 10 and becomes 0x8A. A linear search is needed because the table is ordered by byte, not by
// character.
char ToCp1250(char16_t c) {
  if (c < 0x80) return static_cast<char>(c);
  for (std::size_t i = 0; i < kCp1250High.size(); ++i) {
    if (kCp1250High[i] != 0 && kCp1250High[i] == c) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// Little-endian reads over a byte range whose bounds every caller checks first.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  // Subtracts instead of adding offset and length, so a huge length cannot wrap round and pass.
  // With 100 bytes, offset 90 and length 10 fit, length 11 does not.
  [[nodiscard]] bool Has(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }
  [[nodiscard]] std::uint64_t size() const { return size_; }
  [[nodiscard]] std::uint16_t U16(std::uint64_t offset) const {
    return LoadLittleEndian16(data_ + offset);
  }
  [[nodiscard]] std::uint32_t U32(std::uint64_t offset) const {
    return LoadLittleEndian32(data_ + offset);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// The reading work a file may cost, in bytes looked at: a sound file never lets two entries share
// a directory or a string block, so its tree costs at most its own size. Entries of a damaged or
// hostile file may all point at the same directories and blocks, and walking every path through
// them would take time growing with the square (or the cube) of the file's size.
class WorkBudget {
 public:
  // A file of 10,000 bytes may cost 24,096. The fixed part matters for small files, where section
  // lookups are charged too.
  explicit WorkBudget(std::uint64_t file_size) : left_(2 * file_size + 4096) {}
  // False, for good, once the work would exceed the budget.
  bool Spend(std::uint64_t bytes) {
    // The flag is sticky: after one refusal even a smaller request that would still fit fails, so
    // every loop of the walk winds down.
    if (exceeded_ || bytes > left_) {
      exceeded_ = true;
      return false;
    }
    left_ -= bytes;
    return true;
  }
  [[nodiscard]] bool exceeded() const { return exceeded_; }

 private:
  std::uint64_t left_;
  bool exceeded_ = false;
};

// The parts of a 40-byte section header needed to map addresses. The virtual size is not kept,
// since only bytes present in the file can be read.
struct Section {
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
};

class Image {
 public:
  explicit Image(Bytes bytes) : bytes_(bytes) {}

  // Reads the headers and the section table; false for anything that is not a PE image.
  bool ReadHeaders() {
    // 0x40 bytes reach just past the four-byte field at 0x3C, which holds the offset of the PE
    // signature.
    if (!bytes_.Has(0, 0x40) || bytes_.U16(0) != 0x5A4D) return false;  // "MZ"
    const std::uint64_t pe = bytes_.U32(0x3C);
    // 24 bytes are the four of the signature and the 20 of the COFF header, so the reads at coff +
    // 2 and coff + 16 are covered.
    if (!bytes_.Has(pe, 24) || bytes_.U32(pe) != 0x00004550) return false;  // "PE\0\0"
    const std::uint64_t coff = pe + 4;
    const std::uint16_t section_count = bytes_.U16(coff + 2);
    const std::uint16_t optional_size = bytes_.U16(coff + 16);
    const std::uint64_t optional = coff + 20;
    if (!bytes_.Has(optional, optional_size) || optional_size < 2) return false;
    std::uint64_t count_at = 0;
    std::uint64_t directories_at = 0;
    // Both layouts hold the directory count followed by the directories, but wider fields put them
    // 16 bytes later in PE32+.
    switch (bytes_.U16(optional)) {
      case kPe32Magic:
        count_at = 92;
        directories_at = 96;
        break;
      case kPe32PlusMagic:
        count_at = 108;
        directories_at = 112;
        break;
      default:
        return false;
    }
    if (count_at + 4 > optional_size) return false;
    // The count must be at least 3 for the entry with index 2 to exist.
    if (bytes_.U32(optional + count_at) <= kResourceDirectoryIndex) return false;
    // Each entry is eight bytes, address first: the resource entry is at 96 + 16 = 112 in PE32 and
    // at 128 in PE32+. Its size field is not used; the section's extent bounds the tree instead.
    const std::uint64_t resource_entry = directories_at + 8 * kResourceDirectoryIndex;
    if (resource_entry + 8 > optional_size) return false;
    resource_rva_ = bytes_.U32(optional + resource_entry);
    // The section table starts after the optional header's stated size, not after a fixed one.
    const std::uint64_t table = optional + optional_size;
    if (!bytes_.Has(table, std::uint64_t{section_count} * 40)) return false;
    sections_.reserve(section_count);
    for (std::uint64_t i = 0; i < section_count; ++i) {
      const std::uint64_t s = table + i * 40;
      sections_.push_back(Section{bytes_.U32(s + 12), bytes_.U32(s + 16), bytes_.U32(s + 20)});
    }
    return resource_rva_ != 0;
  }

  // The file offset of length bytes at rva, when they lie wholly in one section's file data.
  // Each section looked at costs the budget, when one is given, a byte.
  bool RvaToOffset(std::uint32_t rva, std::uint64_t length, std::uint64_t& offset,
                   std::uint64_t* available = nullptr, WorkBudget* budget = nullptr) const {
    // For a section at address 0x3000 with 0x200 bytes at file offset 0x800, rva 0x3010 gives
    // offset 0x810 and 0x1F0 bytes available. A section that does not fit is passed over, as a
    // later one may still match.
    for (const Section& s : sections_) {
      if (budget != nullptr && !budget->Spend(1)) return false;
      if (rva < s.virtual_address) continue;
      const std::uint64_t into = rva - s.virtual_address;
      // The first test keeps the subtraction in the second from wrapping.
      if (into >= s.raw_size || length > s.raw_size - into) continue;
      const std::uint64_t at = std::uint64_t{s.raw_offset} + into;
      if (!bytes_.Has(at, length)) continue;
      offset = at;
      if (available != nullptr) {
        // What the section holds from here, cut to what the file holds.
        *available = std::min<std::uint64_t>(s.raw_size - into, bytes_.size() - at);
      }
      return true;
    }
    return false;
  }

  [[nodiscard]] std::uint32_t resource_rva() const { return resource_rva_; }
  [[nodiscard]] const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::uint32_t resource_rva_ = 0;
  std::vector<Section> sections_;
};

// One directory of the resource tree: its id entries, offsets relative to the resource root.
struct DirectoryEntry {
  std::uint32_t id = 0;
  // Offset of a further directory when subdirectory is set, otherwise of a 16-byte data entry.
  std::uint32_t target = 0;
  bool subdirectory = false;
};

// Returns the entries that fit, so a truncated directory yields a shorter list and one out of
// range an empty list. It checks offsets against length alone; the caller must pass a root and
// length that lie wholly inside the file, as RvaToOffset reports them.
std::vector<DirectoryEntry> ReadDirectory(const Bytes& bytes, std::uint64_t root,
                                          std::uint64_t length, std::uint64_t at,
                                          WorkBudget& budget) {
  std::vector<DirectoryEntry> entries;
  if (at > length || length - at < 16) return entries;
  // The 16-byte header ends with two counts, named entries and then id entries, and the eight-byte
  // entries follow in that order.
  const std::uint64_t named = bytes.U16(root + at + 12);
  const std::uint64_t ids = bytes.U16(root + at + 14);
  for (std::uint64_t i = 0; i < named + ids; ++i) {
    const std::uint64_t e = at + 16 + 8 * i;
    if (e > length || length - e < 8 || !budget.Spend(8)) break;
    const std::uint32_t name = bytes.U32(root + e);
    const std::uint32_t data = bytes.U32(root + e + 4);
    // Named entries are skipped, yet they have already been charged to the budget.
    if ((name & kNamedEntryBit) != 0) continue;
    // The top bit of data tells the kind and the rest is the offset: 0x80000030 is a subdirectory
    // at 0x30.
    entries.push_back(
        DirectoryEntry{name & 0xFFFFu, data & ~kSubdirectoryBit, (data & kSubdirectoryBit) != 0});
  }
  return entries;
}

// The caller must have checked that 2 * units bytes from at lie inside the file.
std::string DecodeBundleString(const Bytes& bytes, std::uint64_t at, std::uint64_t units) {
  std::u16string text;
  text.reserve(static_cast<std::size_t>(units));
  for (std::uint64_t k = 0; k < units; ++k) {
    const char16_t c = static_cast<char16_t>(bytes.U16(at + 2 * k));
    if (c == 0) break;
    text.push_back(c);
  }
  return Utf16ToAnsi(text);
}

// Guards the string behind DirectoryOverride. That function returns a reference, so the lock must
// be held for as long as the reference is used.
std::mutex directory_mutex;
std::string& DirectoryOverride() {
  static std::string directory;
  return directory;
}

}  // namespace

// A surrogate pair gives one '?', and a lone surrogate also gives one because the table has no
// entry for it. The output is therefore never longer than the input.
std::string Utf16ToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      ++i;  // a pair stands for one character outside the code page
      out.push_back('?');
      continue;
    }
    out.push_back(ToCp1250(c));
  }
  return out;
}

// True means that the resource tree could be walked, not that strings were found: an image without
// a string table gives true and an empty table.
bool StringTable::Parse(const std::uint8_t* data, std::size_t size) {
  strings_.clear();
  if (data == nullptr) return false;
  Image image(Bytes(data, size));
  if (!image.ReadHeaders()) return false;
  std::uint64_t root = 0;
  std::uint64_t length = 0;
  // Asks for the 16 bytes of the root directory's header, but length receives all that the section
  // holds from there, which is the bound for every offset in the tree.
  if (!image.RvaToOffset(image.resource_rva(), 16, root, &length)) return false;
  const Bytes& bytes = image.bytes();

  WorkBudget budget(size);
  for (const DirectoryEntry& type : ReadDirectory(bytes, root, length, 0, budget)) {
    if (type.id != kStringResourceType || !type.subdirectory) continue;
    for (const DirectoryEntry& bundle : ReadDirectory(bytes, root, length, type.target, budget)) {
      // Id 0 would wrap in the subtraction that forms the string id below.
      if (!bundle.subdirectory || bundle.id == 0) continue;
      // The first language of the bundle serves every language index: each library holds one.
      for (const DirectoryEntry& language :
           ReadDirectory(bytes, root, length, bundle.target, budget)) {
        if (language.subdirectory) continue;
        // A data entry is 16 bytes, beginning with the address and size of the strings. That
        // address is relative to the image and not to the resource root, so it goes through
        // RvaToOffset.
        if (language.target > length || length - language.target < 16) break;
        const std::uint32_t data_rva = bytes.U32(root + language.target);
        const std::uint32_t data_size = bytes.U32(root + language.target + 4);
        std::uint64_t at = 0;
        // The whole block must map into the file here; the reads below are then checked against
        // data_size alone.
        if (!image.RvaToOffset(data_rva, data_size, at, nullptr, &budget)) break;
        std::uint64_t pos = 0;
        for (std::uint32_t index = 0; index < kStringsPerBundle; ++index) {
          // pos never passes data_size, so the difference cannot wrap. Fewer than two bytes left
          // cannot hold another length prefix.
          if (data_size - pos < 2) break;
          const std::uint64_t units = bytes.U16(at + pos);
          pos += 2;
          // Halving the remaining bytes avoids doubling units. A string that overruns the block
          // ends the bundle, but the strings before it are kept.
          if (units > (data_size - pos) / 2 || !budget.Spend(2 + 2 * units)) break;
          if (units > 0) {
            std::string text = DecodeBundleString(bytes, at + pos, units);
            if (!text.empty()) {
              // Bundle 7, index 3 gives id 6 * 16 + 3 = 99. Should two blocks supply the same id,
              // the later one replaces the earlier.
              strings_[(bundle.id - 1) * kStringsPerBundle + index] = std::move(text);
            }
          }
          // Steps over the full stated length even when the text was cut at a NUL, or the next
          // prefix would be read from the wrong place.
          pos += units * 2;
        }
        break;
      }
    }
  }
  // Strings gathered before the budget ran out are dropped, so a caller never sees a partial table
  // from such a file.
  if (budget.exceeded()) {
    strings_.clear();
    return false;
  }
  return true;
}

// Clears first, so that a failed read does not leave the strings of an earlier file behind.
bool StringTable::LoadFile(const std::string& path) {
  strings_.clear();
  std::string content;
  if (!ReadWholeFile(path, content)) return false;
  return Parse(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
}

bool StringTable::Find(std::uint32_t id, std::string& text) const {
  const auto it = strings_.find(id);
  if (it == strings_.end()) {
    text.clear();
    return false;
  }
  text = it->second;
  return true;
}

// The override is copied while the lock is held; the program's own directory is asked for after it
// is released.
std::string ResourceDirectory() {
  {
    std::lock_guard<std::mutex> lock(directory_mutex);
    if (!DirectoryOverride().empty()) return DirectoryOverride();
  }
  return ProgramDirectory();
}

void SetResourceDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> lock(directory_mutex);
  DirectoryOverride() = directory;
}

// Refusing separators, colons and the two dot names keeps the result directly inside the resource
// directory: "../a.dll" and "C:a.dll" both give an empty path.
std::string ResourceLibraryPath(const std::string& file_name) {
  if (file_name.empty() || file_name == "." || file_name == ".." ||
      file_name.find_first_of("/\\:") != std::string::npos) {
    return {};
  }
  const std::string directory = ResourceDirectory();
  if (directory.empty()) return {};  // never fall back to a search path
  return JoinPath(directory, file_name);
}

ResourceLibrary LoadResourceLibrary(const std::string& file_name) {
  const std::string path = ResourceLibraryPath(file_name);
  return path.empty() ? nullptr : LoadLibraryFile(path);
}

}  // namespace platform
