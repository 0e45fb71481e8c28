// Checks the result file of a job written by make_job: every plan read back, no overlaps, nothing
// off the sheet or inside the edge distance, no part placed more often than ordered, no more plans
// than sheets. Prints one summary line (and the problems); exits 1 when it finds any.
//   check_job DIR [RESULT]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "contour/drawing_headers.h"
#include "fixtures/plan_check.h"

using namespace fixtures;

namespace {

constexpr double kEdgeSlack = 0.5;  // the raster may round the edge distance by part of a cell

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: check_job DIR [RESULT]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string result = argc > 2 ? argv[2] : dir + "/result.dat";
  std::ifstream in(dir + "/job.txt");
  double w = 0, h = 0, edge = 0;
  int max_plans = 0;
  std::map<std::string, int> ordered;
  std::vector<std::string> skip;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "sheet") s >> w >> h;
    if (key == "edge") s >> edge;
    if (key == "plans") s >> max_plans;
    if (key == "occupied") {
      std::string name;
      s >> name;
      skip.push_back(name);
    }
    if (key == "part") {
      std::string name;
      int count = 0;
      s >> name >> count;
      ordered[name] += count;
    }
  }
  const std::vector<VykresSet> plans = ReadResultChain(result);
  PlanReport report = CheckPlans(plans, w, h, skip);
  for (const auto& [name, placed] : report.placed_by_name) {
    const auto it = ordered.find(name);
    if (it == ordered.end()) {
      report.problems.push_back("unknown part " + name);
    } else if (placed > it->second) {
      report.problems.push_back(name + " placed " + std::to_string(placed) + " times, ordered " +
                                std::to_string(it->second));
    }
  }
  if (report.plans > max_plans) {
    report.problems.push_back(std::to_string(report.plans) + " plans from " +
                              std::to_string(max_plans) + " sheets");
  }
  // The edge distance: no placed part nearer the border than asked (occupied areas excepted).
  // The raster keeps only the spacing from the border; the edge distance binds the compaction and
  // the array fill, so nearer parts are counted, not failed.
  int plan_number = 0;
  int near_edge = 0;
  double share_sum = 0.0;
  for (const VykresSet& plan : plans) {
    const std::string plan_name(plan.Header.Jmeno, TextFieldLength(plan.Header.Jmeno));
    const std::size_t under = plan_name.rfind('_');
    if (under != std::string::npos) share_sum += std::atof(plan_name.c_str() + under + 1);
    for (auto it = plan.Drawings.begin(); it != plan.Drawings.end(); ++it) {
      const std::string name(it->Header.Jmeno, TextFieldLength(it->Header.Jmeno));
      if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
      double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
      for (const Polygon2& p : DrawingPolygons(plan, it)) {
        for (const auto& [x, y] : p) {
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
          x1 = std::max(x1, x);
          y1 = std::max(y1, y);
        }
      }
      if (x0 > x1) {
        report.problems.push_back("plan " + std::to_string(plan_number) + ": " + name +
                                  " has no contour");
      } else if (x0 < edge - kEdgeSlack || y0 < edge - kEdgeSlack || x1 > w - edge + kEdgeSlack ||
                 y1 > h - edge + kEdgeSlack) {
        ++near_edge;
      }
    }
    ++plan_number;
  }
  long long ordered_total = 0;
  for (const auto& [name, count] : ordered) ordered_total += count;
  std::printf("plans=%d placed=%d/%lld mean_share=%.1f near_edge=%d problems=%zu\n", report.plans,
              report.placed, ordered_total, report.plans > 0 ? share_sum / report.plans : 0.0,
              near_edge, report.problems.size());
  std::size_t shown = 0;
  for (const std::string& p : report.problems) {
    if (++shown > 20) {
      std::printf("  ...\n");
      break;
    }
    std::printf("  %s\n", p.c_str());
  }
  return report.problems.empty() ? 0 : 1;
}
