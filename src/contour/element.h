#pragma once
// One decoded contour element and its relative geometry.
#include <cstdint>

#include "contour/mirroring.h"

// Marks the end of a contour in the type of an element, an unset bound and a vertical slope.
inline constexpr double kSeparatorType = 1e30;
inline constexpr double kPointMarkType = 2.0;
inline constexpr double kPositioningMoveType = 3.0;

// The relative geometry of one element: the vector to its end and, for an arc, its centre
// relative to its start. Type 0 is a line, +1 a counter-clockwise arc, -1 a clockwise arc.
struct ElementDelta {
  double dx = 0.0;
  double dy = 0.0;
  double cx = 0.0;
  double cy = 0.0;
  double type = 0.0;

  // Element list and segment contour helpers.

  // The extreme offsets of an arc from its start point. Offsets the arc never reaches beyond its
  // two ends stay 0 (the start); callers add the start and end points themselves.
  void ArcExtents(double& minX, double& minY, double& maxX, double& maxY) const noexcept;
  // The same with components below 1e-10 taken as 0 before the angles are taken.
  void ArcExtentsSnapped(double& minX, double& minY, double& maxX, double& maxY) const noexcept;
  // The four outline pieces of the band that covers every point within distance of the element
  // starting at (x, y): full circles about the start and the end, then the two side pieces
  // (for a line the line moved left and right, for an arc the concentric arcs outside and inside;
  // an inner arc of radius below 1 becomes a line).
  void OffsetBand(double x, double y, double distance, ElementDelta (&pieces)[4], double (&xs)[4],
                  double (&ys)[4]) const noexcept;

  // Geometry kernel, transforms and arc splitting.

  // Box of the element starting at (x0, y0): a line's two end points; any other type its start,
  // the extreme points of its circle that the sweep passes, and its end. Always returns 1.
  int Bounds(double x0, double y0, double& minX, double& minY, double& maxX,
             double& maxY) const noexcept;
  // Angle in [0, 2*pi) between the way back along this element at its end and the way forward
  // along next at its start: pi for a straight continuation, pi/2 for a left quarter turn.
  [[nodiscard]] double JointAngle(const ElementDelta& next) const noexcept;
  // Signed change of direction in [-pi, pi) from this element into next: positive to the left,
  // -pi for a reversal, 0 within the angle tolerance.
  [[nodiscard]] double TurnAngle(const ElementDelta& next) const noexcept;

  // Mirrors (contour/mirroring.h; an arc changes direction with each flag) and then rotates
  // counter-clockwise by angle; components below 1e-10 are snapped unless keepTiny.
  void MirrorRotate(Mirroring mirror, double angle, bool keepTiny) noexcept;
  // The same transform with a precomputed sine and cosine, never snapped.
  void MirrorRotateSinCos(Mirroring mirror, double sine, double cosine) noexcept;
  // Makes an arc consistent again after its end or centre moved: closes a nearly full circle,
  // turns a tiny arc into a line, and otherwise puts the centre back on the chord's bisector.
  // Returns 1 when the element is a usable line or arc, 0 when it closed on its start or no
  // centre could be found. Every caller starts with try 0.
  [[nodiscard]] int RepairArc(int firstTry) noexcept;
  // Split an arc at half, a third, or a quarter circle of its sweep into two arcs about the same
  // centre. A line gives an empty first part and itself as the second. Always return 0.
  int SplitHalf(ElementDelta& first, ElementDelta& second) noexcept;
  int SplitThird(ElementDelta& first, ElementDelta& second) noexcept;
  int SplitQuarter(ElementDelta& first, ElementDelta& second) noexcept;
};

// One element with its absolute start point, kerf side and tags.
struct Element {
  double x = 0.0;
  double y = 0.0;
  ElementDelta d;
  std::int32_t Side = 0;
  std::int32_t Flag = 0;
  std::int32_t Tag1 = 0;
  std::int32_t Tag2 = 0;

  // Geometry kernel kind tests (exact compares).
  [[nodiscard]] bool IsSeparator() const noexcept { return d.type == kSeparatorType; }
  [[nodiscard]] bool IsLine() const noexcept { return d.type == 0.0; }
  [[nodiscard]] bool BothSeparators(const Element& other) const noexcept {
    return IsSeparator() && other.IsSeparator();
  }

  // Element list helpers.

  Element() noexcept = default;
  // Values above 1e30 are stored as 0, so a separator cannot be made this way.
  Element(double x0, double y0, const ElementDelta& delta, std::int32_t side,
          std::int32_t flag) noexcept;
  [[nodiscard]] static Element ElementWithTags(double x0, double y0, const ElementDelta& delta,
                                               std::int32_t side, std::int32_t flag,
                                               std::int32_t tag1, std::int32_t tag2) noexcept;
  // All geometry 0 and the given type.
  [[nodiscard]] static Element FromType(double type) noexcept;
  // Type and dx set to value (1e30 gives the marked separator).
  [[nodiscard]] static Element Marker(double value) noexcept;

  // True for a separator (type 1e30).
  [[nodiscard]] bool IsMarker() const noexcept { return d.type == kSeparatorType; }
  [[nodiscard]] bool IsArc() const noexcept { return d.type == 1.0 || d.type == -1.0; }
  [[nodiscard]] bool IsZeroLine() const noexcept;

  // Contour-level operations and duplicate removal.

  // Runs the element the other way: the start moves to the end, the delta and the kerf side
  // change sign and the tags are swapped; an arc changes direction and its centre is taken from
  // the new start. A separator keeps its (empty) geometry.
  void Reverse() noexcept;
};
static_assert(sizeof(ElementDelta) == 40);
static_assert(sizeof(Element) == 72);
