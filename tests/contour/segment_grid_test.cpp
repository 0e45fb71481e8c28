#include "contour/segment_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "contour/clearance.h"
#include "raster/patterns.h"

namespace {

SegmentContour RandomContour(std::mt19937& random, int count, double extent, double length) {
  std::uniform_real_distribution<double> at(0.0, extent);
  std::uniform_real_distribution<double> step(-length, length);
  std::uniform_int_distribution<int> kind(0, 4);
  SegmentContour c;
  for (int i = 0; i < count; ++i) {
    Segment s;
    s.x = at(random);
    s.y = at(random);
    s.w.dx = step(random);
    s.w.dy = step(random);
    const int k = kind(random);
    if (k == 0) {  // an arc: half a circle about the middle of the chord
      s.w.cx = s.w.dx / 2.0;
      s.w.cy = s.w.dy / 2.0;
      s.w.type = 1.0;
    } else if (k == 1) {
      s.MakeSeparator();
    }
    c.Segments.push_back(s);
  }
  c.ComputeBounds();
  return c;
}

// The grid visits every box that meets the query: the culled sweeps answer exactly as the whole
// pair loop does, over contours of every density.
TEST(SegmentGrid, VisitsEveryBoxThatMeetsTheQuery) {
  std::mt19937 random(7);
  for (const int count : {1, 5, 60, 400}) {
    for (const double length : {0.5, 5.0, 80.0}) {
      SCOPED_TRACE(std::to_string(count) + " segments of up to " + std::to_string(length));
      const SegmentContour c = RandomContour(random, count, 100.0, length);
      std::vector<CullBox> boxes;
      for (const Segment& s : c.Segments) boxes.push_back(SegmentReach(s));
      SegmentGrid grid;
      grid.Build(boxes);
      for (int q = 0; q < 50; ++q) {
        const CullBox query = SegmentReach(RandomContour(random, 1, 120.0, length).Segments[0]);
        std::vector<int> seen(boxes.size(), 0);
        (void)grid.Any(query, [&](std::size_t i) {
          ++seen[i];
          return false;
        });
        for (std::size_t i = 0; i < boxes.size(); ++i) {
          const CullBox& b = boxes[i];
          const bool meets =
              b.x1 >= query.x0 && b.x0 <= query.x1 && b.y1 >= query.y0 && b.y0 <= query.y1;
          EXPECT_LE(seen[i], 1);
          if (meets) {
            EXPECT_EQ(seen[i], 1) << "box " << i;
          }
        }
      }
    }
  }
}

// The sweeps keep the answers of the whole pair loop on contours that come close and cross.
TEST(SegmentGrid, SweepsAnswerAsThePairLoop) {
  std::mt19937 random(11);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const SegmentContour a = RandomContour(random, 30, 100.0, 6.0);
    const SegmentContour b = RandomContour(random, 30, 100.0, 6.0);
    bool apart = true;
    for (const Segment& sa : a.Segments) {
      if (!sa.IsLineOrArc()) continue;
      for (const Segment& sb : b.Segments) apart = apart && !SegmentsCross(sa, 0.0, 0.0, sb);
    }
    EXPECT_EQ(ContoursApart(a, b), apart);
  }
}

}  // namespace
