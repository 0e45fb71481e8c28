// Reading the first entry of a drawing-set file.
#include <cstdio>
#include <cstring>
#include <string>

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

}  // namespace

bool VykresSet::LoadFile(const std::string& path) {
  Reset();
  platform::File file;
  if (!file.OpenRead(path)) return false;

  unsigned char header_bytes[kGlobalHeaderBytes];
  if (file.Read(header_bytes, sizeof header_bytes) !=
      static_cast<std::int64_t>(kGlobalHeaderBytes)) {
    return false;
  }
  HeaderFromBytes(Header, header_bytes);
  TerminateField(Header.Jmeno);
  TerminateField(Header.Jakost);
  TerminateField(Header.Pozn);

  const unsigned drawings_to_read = Header.Vykresu;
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
    if (blob.empty()) {
      // Without memory for its stream the drawing cannot be read, nor any after it.
      platform::ReportLine("drawing " + std::to_string(n + 1) + " \"" +
                           FieldText(drawing.Header.Jmeno) + "\" of \"" + path + "\" and the " +
                           std::to_string(drawings_to_read - n - 1) +
                           " after it are not read: memory ran out");
      break;
    }
    // A blob that ends early would be geometry made up of zeros: it is dropped, and so is
    // everything after it, which cannot be found any more.
    if (file.Read(blob.data(), length) != static_cast<std::int64_t>(length)) break;

    drawing.Code = std::move(blob);
    drawing.CodeLength = length;
    (void)drawing.ReadStartPoint(drawing.StX, drawing.StY);
    Drawings.push_back(std::move(drawing));
    if (Drawings.size() == 1) {
      Wx = Drawings.front().StX;
      Wy = Drawings.front().StY;
    }
  }
  RefreshCount();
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
