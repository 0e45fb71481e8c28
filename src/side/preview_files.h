#pragma once
// Pictures for looking at the nesting engine's work, written as enhanced metafiles:
// a raster with contours over it ("TEST.EMF"), a placement tried on the sheet raster, a segment
// contour or an element list ("TEST1.EMF"), each opened with the viewer and waited for; and one
// numbered picture of every finished sheet plan ("AVyslB.emf", "AVyslC.emf", ...) with a summary
// line, left on disk. Pictures go to the given folder (empty: the current folder) and replace a
// file of the same name. Raster pictures have one pixel per cell, contour pictures one per
// drawing unit. Nothing here runs in the batch run.
#include <cstdint>
#include <string>
#include <vector>

#include "contour/element_list.h"
#include "contour/segment_contour.h"
#include "contour/vykres_set.h"
#include "raster/new_nest.h"
#include "raster/raster_run.h"

inline constexpr char kRasterPreviewFile[] = "TEST.EMF";
inline constexpr char kContourPreviewFile[] = "TEST1.EMF";
// Keys that end the wait for the viewer, and the pause between two looks at them.
inline constexpr int kKeySpace = 0x20;
inline constexpr int kKeyEscape = 0x1B;
inline constexpr unsigned kKeyPollMs = 10;

// What the previews open their pictures with. Open starts a viewer on the picture and tells
// whether one runs; only then the preview waits: until SPACE or ESC is down, then until neither
// is, looking every 10 ms; then Close ends that viewer.
class PreviewViewer {
 public:
  virtual ~PreviewViewer() = default;
  virtual bool Open(const std::string& path) = 0;
  [[nodiscard]] virtual bool KeyDown(int key) = 0;
  virtual void Sleep(unsigned milliseconds) = 0;
  virtual void Close() = 0;
};
// Installs a viewer (null: the platform's, the shell's open verb and the keyboard) and returns
// the one installed before (null for the platform's).
PreviewViewer* SetPreviewViewer(PreviewViewer* viewer) noexcept;
// Opens the picture and waits as described above.
void OpenPreviewAndWait(const std::string& path);

// Makes NewNest::PreviewEmf of the run write its pictures through WriteRasterPreview; calling it
// again does no harm.
void InstallPreviewFiles(RasterRun& run) noexcept;

// The raster picture: the raster's cells (a sheet's free cells white on grey, a part's occupied
// cells of plane 0 grey), its probe points, a frame of width x height with both sets of contours
// at the raster's scale when either set has drawings, a marker at (fx, fy) when it lies inside
// the frame, the lines "xx=.. yy=..", "FX=.. FY=.." and, when set_a has drawings, "Proc=..", and
// the corner remnants of the run's free regions; "Proc=.." is taken at the scale of the run's
// sheet raster. False when the picture could not be written.
bool WriteRasterPreview(const RasterRun& run, NewNest& raster, int width, int height,
                        VykresSet& set_a, VykresSet& set_b, int fx, int fy, int xx, int yy,
                        const std::string& folder = std::string());

// The raster picture of the sheet with the part toggled in at cell (xx, yy), the part's probe
// points moved there, the run's sheet size at the raster scale as the frame, placed and the run's
// SpareSet as the contours. The sheet's bitmap is as before afterwards and its probe points are
// empty.
bool PreviewPlacementAt(const RasterRun& run, NewNest& sheet, int xx, int yy, const NewNest& part,
                        VykresSet placed, int fx, int fy,
                        const std::string& folder = std::string());

// "TEST1.EMF" of a copy of the contour with the two runs of segments appended, moved so that its
// box starts at (2, 2), in a frame 2 units wider and higher than that. The contour is unchanged.
bool PreviewGapFill(const SegmentContour& contour, const std::vector<Segment>& first,
                    const std::vector<Segment>& second, const std::string& folder = std::string());
// The same of an element list, which is moved itself and stays moved (its box with it); the
// encoder appends a closing separator when it has none.
bool PreviewArrayPattern(ElementList& pattern, const std::string& folder = std::string());

// The pictures written so far by WriteSheetResultEmf and the totals they add up; a caller keeps
// one for the pictures of its run, next to the run's context, as the system keeps no
// process-wide mutable state. Counters shared by the whole process would let the totals of one
// job take in the plans of another (a host that nests several jobs in one process), and runs on
// two threads would race on them. Each holder starts at 0 and only grows, as the counters of a
// process would: its first picture is "AVyslB.emf", so a second holder writing into the same
// folder replaces the pictures of the first, as a second process writing there would.
struct SheetResultTotals {
  std::int64_t pictures = 0;
  std::int64_t occupied_cells = 0;
  std::int64_t free_cells = 0;
  std::int64_t KusuCelkem = 0;
};

// The next numbered picture (after totals.pictures) of the plan in the run's ResultSet over the
// current sheet's size, with the line "Jmeno=.. Kusu=.. KusuCelkem=.. Obsah=.. ObsahCelkem=.."
// naming the given drawing. The cell counts of the run's SheetRaster and the count of drawings
// add to totals, which only grow. False without writing anything when ResultSet holds no
// drawing, and when the picture could not be written.
bool WriteSheetResultEmf(const RasterRun& run, SheetResultTotals& totals,
                         VykresSet::ConstIterator drawing,
                         const std::string& folder = std::string());

// The name of the n-th sheet-plan picture (n from 1): the sixth letter steps from B, past Z it
// comes back to A and the first letter steps on; after "ZVyslZ.emf" the names carry the number.
[[nodiscard]] std::string SheetResultPictureName(std::int64_t n);
