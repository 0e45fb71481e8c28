// Reading the first entry of a drawing-set file.
#include <cstdio>
#include <cstring>

#include "contour/vykres_set.h"
#include "platform/file.h"
#include "platform/heap.h"

namespace {

// A blob holds at least the leading positioning move with the start point.
constexpr std::uint32_t kMinBlobBytes = 20;
constexpr std::uint32_t kMaxBlobBytes = 100'000'000;
constexpr std::uint32_t kMaxSecondCount = 1'000'000;

template <std::size_t N>
void TerminateField(char (&field)[N]) noexcept {
  field[N - 1] = '\0';
}

}  // namespace

bool LoadFile(VykresSet& set, const std::string& path) {
  set.Reset();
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

  const unsigned drawings_to_read = set.Header.Vykresu;
  for (unsigned n = 0; n < drawings_to_read; ++n) {
    unsigned char local_bytes[kLocalHeaderBytes];
    // A failed read is not skipped over: the file position is unknown after it.
    if (file.Read(local_bytes, sizeof local_bytes) !=
        static_cast<std::int64_t>(kLocalHeaderBytes)) {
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
    const std::uint32_t length = drawing.Header.Konc - drawing.Header.Start - kBlobLengthOffset;
    if (length < kMinBlobBytes || length > kMaxBlobBytes) break;

    platform::ZeroBuffer blob(length);
    if (blob.empty()) break;
    // A blob that ends early would be geometry made up of zeros: it is dropped, and so is
    // everything after it, which cannot be found any more.
    if (file.Read(blob.data(), length) != static_cast<std::int64_t>(length)) break;

    drawing.Code = std::move(blob);
    drawing.CodeLength = length;
    (void)drawing.ReadStartPoint(drawing.StX, drawing.StY);
    set.Drawings.push_back(std::move(drawing));
    if (set.Drawings.size() == 1) {
      set.Wx = set.Drawings.front().StX;
      set.Wy = set.Drawings.front().StY;
    }
  }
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
