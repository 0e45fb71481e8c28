#pragma once
// Plain-text dumps and information boxes that show records as they are in memory: a segment
// vector, the part list of a databank, the two headers of a drawing set and the part kinds of the
// raster engine with their counts and memory, and the boxes of a drawing set. Each dump creates
// its file anew in the given folder (empty: the current folder), in text mode (lines end with
// CR LF); a file that cannot be created gets nothing and the dump returns false. Nothing here
// changes the records it shows.
#include <cstdint>
#include <string>
#include <vector>

#include "contour/segment_contour.h"
#include "contour/vykres_set.h"
#include "raster/para_nest.h"
#include "raster/raster_run.h"

class RecordFile;

inline constexpr char kSegmentDumpFile[] = "atisk.dat";
inline constexpr char kPieceListFile[] = "Kusovnik";
inline constexpr char kPartKindCountsFile[] = "_KUSU_PARANEST";
inline constexpr char kPartKindSummaryFile[] = "A_PRN1.tmp";
inline constexpr char kMemoryReportFile[] = "A_PRN.tmp";
// Caption of the header boxes.
inline constexpr char kHeaderBoxCaption[] = " Skeldan";
// The largest count of 136-byte records a standard vector may hold, as the dump has always shown
// it: (2^64 - 1) / 136 cut to its low 32 bits and read as a signed int.
inline constexpr std::int32_t kSegmentDumpMaxCount = -505290271;

// "atisk.dat": a head line with the count, then one line per segment in the layout (0 to 4); any
// other layout leaves the file empty.
bool DumpSegmentVector(const std::vector<Segment>& segments, int layout,
                       const std::string& folder = std::string());

// "Kusovnik": one line per live entry of the databank with its set fields and the piece counts
// of its first drawing (0 for an entry without drawings). The databank is opened and closed
// again. False when "Kusovnik" cannot be created or cannot be written whole: a list cut short
// by a full disk is not reported as made. A databank that cannot be read gives an empty list
// and true.
bool DumpDatabankPieceList(RecordFile& databank, const std::string& folder = std::string());

// Writes the set's reference point and box, then each drawing's start point and box, one line
// each, to a text file at path (created anew). False when it cannot be written.
bool DumpBoxes(const VykresSet& set, const std::string& path);

// Information boxes with the fields of the set's header, or of one drawing's header.
void ShowGlobalHeader(const VykresSet& set);
void ShowLocalHeader(VykresSet::ConstIterator drawing);
// The box text as it is shown: every run of three or more blanks becomes two, every '*' goes.
[[nodiscard]] std::string CompactBoxText(const std::string& text);

// "_KUSU_PARANEST": name, copies to make and copies made of each kind of the list.
bool DumpPartKindCounts(const PartKinds& kinds, const std::string& folder = std::string());
// "A_PRN1.tmp": the memory held by the run's rasters and one line per kind of its PartKindList.
bool DumpPartKindSummary(const RasterRun& run, const std::string& folder = std::string());
// "A_PRN.tmp": the memory held by the run's rasters and free, then each kind of its PartKindList
// with its measures and its variants.
bool DumpMemoryReport(const RasterRun& run, const std::string& folder = std::string());
