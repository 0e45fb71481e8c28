// Feeds arbitrary bytes to the drawing-set reader as a file, then runs every walker of the
// cut-code stream over each drawing it loaded: both decoders, the sequential readers, the bounds
// walk and the box refresh, the encoder on the decoded list, and the in-place rewriter.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "contour/cut_code.h"
#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "contour/vykres_set.h"
#include "files/drawing_set_file.h"

namespace {

// The process id in the name keeps fuzzers running in parallel from overwriting each other's
// input; an unset or empty TMPDIR falls back to /tmp.
const std::string& InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/fuzz_set_" +
                    std::to_string(::getpid()) + ".dat";
    return p;
  }();
  return path;
}

bool WriteInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(InputPath().c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  // fclose stands first so that the file is closed even after a short write, and a failed flush
  // counts as a failure too.
  return std::fclose(f) == 0 && ok;
}

// No result is compared here: a fault shows as a crash, a sanitizer report or, where a reader
// never returns non-zero, a timeout.
void Exercise(VykresSet& set) {
  for (auto it = set.Begin(); it != set.End(); ++it) {
    ElementList list;
    set.DecodeToElements(it, it, list);
    SegmentContour segments;
    set.DecodeToSegments(it, it, segments, true);
    segments.ComputeBounds();
    segments.RebuildSortedCopy();
    set.ComputeBounds(it, std::next(it), 0, false);
    set.ComputeBounds(it, std::next(it), 1, true);

    ElementDelta record;
    (void)set.ReadElement(record, it, it, 1);
    while (set.ReadElement(record, it, it, 3) == 0) {
    }
    (void)set.HasKerfCodes(it);

    VykresSet encoded;
    (void)VykresSet::EncodeElements(encoded, list);
    encoded.UpdateDrawingBounds();

    // Each record gets its own operands back, written into the drawing's stream, so the passes
    // over the whole set below read the rewritten bytes.
    cutcode::Rewriter rewriter(cutcode::StreamBytes(*it));
    cutcode::Record rec;
    while (rewriter.Next(rec)) (void)rewriter.RewriteOperands(rec, rec.operand);
  }
  // An empty set has no last drawing, and std::prev(End()) would be undefined.
  if (set.Count() > 0) {
    ElementList all;
    set.DecodeToElements(set.Begin(), std::prev(set.End()), all);
    ElementDelta record;
    (void)set.ReadElement(record, set.Begin(), std::prev(set.End()), 1);
    while (set.ReadElement(record, set.Begin(), std::prev(set.End()), 0) == 0) {
    }
  }
  set.UpdateDrawingBounds();
  set.Translate(1.5, -2.5, true);
  VykresSet appended;
  appended.AppendSet(set);
  // Source and target are the same set, the case where growing the list can move the drawings
  // still being read.
  appended.AppendSet(appended);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!WriteInput(data, size)) return 0;
  VykresSet set;
  if (LoadFile(set, InputPath())) Exercise(set);
  // Outside the if, so that the file also goes when it could not be loaded.
  std::remove(InputPath().c_str());
  return 0;
}
