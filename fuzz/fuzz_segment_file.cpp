// Feeds arbitrary bytes to the reader of raw segment files, then runs the editing operations of
// the segment contour over the records read. Reading keeps every whole record byte for byte (a
// write and a second read give the same bytes), and no operation crashes or hangs on whatever
// numbers the records hold.
#include <cstring>

#include "contour/segment_contour.h"
#include "fuzz_common.h"
#include "geometry/offset.h"

namespace {

constexpr std::size_t kMostRecords = 48;

void Edit(const SegmentContour& read) {
  SegmentContour c;
  c.Assign(read);
  c.ComputeBounds();
  c.RebuildSortedCopy();
  (void)c.CountSeparators();
  (void)c.AllContoursClosed();
  if (!c.Segments.empty()) {
    (void)c.ChainLength(c.Segments.begin());
    (void)c.IsContourClosed(c.Segments.begin());
    double x = 0.0;
    double y = 0.0;
    (void)c.NearestSegment(1.0, 2.0, 1e9, x, y);
    std::string name;
    (void)c.GetLastContourName(name);
  }
  (void)c.IsAxisRectangle();

  SegmentContour moves;
  moves.Assign(read);
  moves.SeparatorsToMoves();
  moves.MovesToSeparators();

  SegmentContour simplified;
  simplified.Assign(read);
  simplified.Simplify();
  simplified.DropDoubledSeparators();

  SegmentContour oriented;
  oriented.Assign(read);
  oriented.OrientByKerf(1);
  oriented.JoinChainPieces();
  oriented.ReverseAll();
  oriented.StartCirclesAtTop();

  SegmentContour split;
  split.Assign(read);
  split.SeparateAtGaps();
  split.AlignContourStarts(oriented);

  SegmentContour bevel;
  bevel.Assign(read);
  bevel.AddBevelOffsets(2.0);

  SegmentContour turned;
  turned.Assign(read);
  turned.RotateMirror({.flip_x = true}, 0.6, 0.8);
  (void)turned.AutoAlignAngle();

  SegmentContour offset;
  offset.Assign(read);
  OffsetByHalf(offset, 4.0);

  if (!read.Segments.empty()) {
    SegmentContour source;
    source.Assign(read);
    SegmentContour picked;
    picked.PickContour(source, source.Segments.begin(), 7);
    SegmentContour probe;
    probe.Assign(read);
    (void)source.IsChainTaken(probe.Segments.begin(), probe);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::QuietEngine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kMostRecords * kSegmentBytes + kSegmentBytes - 1) return -1;
  const std::string path = fuzzing::WorkPath("segments.raw");
  if (!fuzzing::WriteFile(path, data, size)) return 0;

  SegmentContour read;
  read.ReadRaw(path, 1, nullptr, static_cast<std::int32_t>(kMostRecords + 1));
  const std::size_t whole = size / kSegmentBytes;
  fuzzing::Check(read.Segments.size() == whole, "not every whole record was read");
  fuzzing::Check(whole == 0 || std::memcmp(read.Segments.data(), data, whole * kSegmentBytes) == 0,
                 "a record read differs from its bytes");

  const std::string copy = fuzzing::WorkPath("segments.copy");
  (void)fuzzing::WriteFile(copy, data, size);  // a longer file: the write must cut it
  read.WriteRaw(copy, 1, nullptr);
  const std::vector<std::uint8_t> written = fuzzing::ReadFile(copy);
  fuzzing::Check(written.size() == whole * kSegmentBytes &&
                     (whole == 0 || std::memcmp(written.data(), data, written.size()) == 0),
                 "the written file differs from the records");

  Edit(read);
  return 0;
}
