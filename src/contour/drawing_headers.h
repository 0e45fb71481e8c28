#pragma once
// The stored headers of a drawing-set entry: the 132-byte set header and the 116-byte header of
// each drawing, little-endian, packed. They are filled from and written to bytes with memcpy only.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#pragma pack(push, 1)
struct GlobalHeader {
  char Magic[4];
  char Jmeno[24];
  char Jakost[16];
  char Pozn[32];
  std::int8_t Den;
  std::int8_t Mesic;
  std::uint8_t Version;
  std::int8_t Del;
  float HruVaha;
  float CisVaha;
  float Rez;
  float TabX;
  float TabY;
  float Sila;
  std::uint32_t Start;
  std::uint32_t Konc;
  std::int32_t Propal;
  std::int32_t KusuTabule;
  std::int32_t KusuVyk;
  std::uint16_t Vykresu;
  std::uint16_t Sestava;
  std::uint16_t RecomputeAreas;
  std::uint16_t Rok;

  // The construction defaults: all zero, "****", one drawing, areas to be recomputed.
  static void Init(GlobalHeader& header) noexcept;
  // Fills missing date fields from today's UTC date; a sheet count of 0 becomes 1.
  static void DefaultDate(GlobalHeader& header) noexcept;
};

struct LocalHeader {
  char Jmeno[24];
  char Jakost[16];
  char Pozn[32];
  std::int8_t Den;
  std::int8_t Mesic;
  std::int8_t Stopka;
  std::int8_t Plus;
  float HruVaha;
  float CisVaha;
  float Sila;
  float Rez;
  std::int32_t Kusu;
  std::int32_t SecondCount;
  std::uint32_t Start;
  std::uint32_t Konc;
  std::int32_t Typ;
  std::uint16_t Rok;
  std::uint16_t Propal;

  // A zeroed drawing header with Start = 132, as decoded forms carry it.
  static void Init(LocalHeader& header) noexcept;
  // Fills missing date fields from today's UTC date; a piece count of 0 becomes 1.
  static void DefaultDate(LocalHeader& header) noexcept;
};
#pragma pack(pop)

inline constexpr std::size_t kGlobalHeaderBytes = 132;
inline constexpr std::size_t kLocalHeaderBytes = 116;
// Konc names a drawing entry's last byte, so Konc - Start is this much more than the length of
// the blob after the header. Kept 32-bit: the stored fields are, and so is their arithmetic.
inline constexpr std::uint32_t kBlobLengthOffset =
    static_cast<std::uint32_t>(kLocalHeaderBytes - 1);
static_assert(kBlobLengthOffset == 115);

static_assert(sizeof(GlobalHeader) == kGlobalHeaderBytes);
static_assert(offsetof(GlobalHeader, Magic) == 0);
static_assert(offsetof(GlobalHeader, Jmeno) == 4);
static_assert(offsetof(GlobalHeader, Jakost) == 28);
static_assert(offsetof(GlobalHeader, Pozn) == 44);
static_assert(offsetof(GlobalHeader, Den) == 76);
static_assert(offsetof(GlobalHeader, Mesic) == 77);
static_assert(offsetof(GlobalHeader, Version) == 78);
static_assert(offsetof(GlobalHeader, Del) == 79);
static_assert(offsetof(GlobalHeader, HruVaha) == 80);
static_assert(offsetof(GlobalHeader, CisVaha) == 84);
static_assert(offsetof(GlobalHeader, Rez) == 88);
static_assert(offsetof(GlobalHeader, TabX) == 92);
static_assert(offsetof(GlobalHeader, TabY) == 96);
static_assert(offsetof(GlobalHeader, Sila) == 100);
static_assert(offsetof(GlobalHeader, Start) == 104);
static_assert(offsetof(GlobalHeader, Konc) == 108);
static_assert(offsetof(GlobalHeader, Propal) == 112);
static_assert(offsetof(GlobalHeader, KusuTabule) == 116);
static_assert(offsetof(GlobalHeader, KusuVyk) == 120);
static_assert(offsetof(GlobalHeader, Vykresu) == 124);
static_assert(offsetof(GlobalHeader, Sestava) == 126);
static_assert(offsetof(GlobalHeader, RecomputeAreas) == 128);
static_assert(offsetof(GlobalHeader, Rok) == 130);

// The most drawings one entry can list: its count of drawings (Vykresu) is 16-bit.
inline constexpr std::size_t kMostDrawingsPerEntry =
    std::numeric_limits<decltype(GlobalHeader::Vykresu)>::max();

static_assert(sizeof(LocalHeader) == kLocalHeaderBytes);
static_assert(offsetof(LocalHeader, Jmeno) == 0);
static_assert(offsetof(LocalHeader, Jakost) == 24);
static_assert(offsetof(LocalHeader, Pozn) == 40);
static_assert(offsetof(LocalHeader, Den) == 72);
static_assert(offsetof(LocalHeader, Mesic) == 73);
static_assert(offsetof(LocalHeader, Stopka) == 74);
static_assert(offsetof(LocalHeader, Plus) == 75);
static_assert(offsetof(LocalHeader, HruVaha) == 76);
static_assert(offsetof(LocalHeader, CisVaha) == 80);
static_assert(offsetof(LocalHeader, Sila) == 84);
static_assert(offsetof(LocalHeader, Rez) == 88);
static_assert(offsetof(LocalHeader, Kusu) == 92);
static_assert(offsetof(LocalHeader, SecondCount) == 96);
static_assert(offsetof(LocalHeader, Start) == 100);
static_assert(offsetof(LocalHeader, Konc) == 104);
static_assert(offsetof(LocalHeader, Typ) == 108);
static_assert(offsetof(LocalHeader, Rok) == 112);
static_assert(offsetof(LocalHeader, Propal) == 114);

// Byte views of the headers: the only way they are read from or written to a file.
inline void HeaderFromBytes(GlobalHeader& header, const void* bytes) noexcept {
  std::memcpy(&header, bytes, kGlobalHeaderBytes);
}
inline void HeaderFromBytes(LocalHeader& header, const void* bytes) noexcept {
  std::memcpy(&header, bytes, kLocalHeaderBytes);
}
inline void HeaderToBytes(const GlobalHeader& header, void* bytes) noexcept {
  std::memcpy(bytes, &header, kGlobalHeaderBytes);
}
inline void HeaderToBytes(const LocalHeader& header, void* bytes) noexcept {
  std::memcpy(bytes, &header, kLocalHeaderBytes);
}
// A zeroed local header.
[[nodiscard]] inline LocalHeader ZeroLocalHeader() noexcept {
  LocalHeader header;
  std::memset(&header, 0, sizeof header);
  return header;
}

// Copies text into a fixed field: the field is zeroed, then at most width - 1 characters copied.
template <std::size_t N>
inline void SetTextField(char (&field)[N], const char* text) noexcept {
  std::memset(field, 0, N);
  if (text == nullptr) return;
  std::size_t n = 0;
  while (n + 1 < N && text[n] != '\0') ++n;
  std::memcpy(field, text, n);
}
// The length of the text in a fixed field, never reading past the field.
template <std::size_t N>
[[nodiscard]] inline std::size_t TextFieldLength(const char (&field)[N]) noexcept {
  std::size_t n = 0;
  while (n < N && field[n] != '\0') ++n;
  return n;
}
// The text of a fixed field as a string, never reading past the field.
template <std::size_t N>
[[nodiscard]] inline std::string FieldText(const char (&field)[N]) {
  return std::string(field, TextFieldLength(field));
}
// Byte-exact comparison of two text fields up to the terminating zero, within the field.
template <std::size_t N>
[[nodiscard]] inline bool SameTextField(const char (&a)[N], const char (&b)[N]) noexcept {
  return std::strncmp(a, b, N) == 0;
}
