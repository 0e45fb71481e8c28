// Checks the result file of a job written by make_job: every plan read back, no overlaps, nothing
// off the plate (its outline, read from the job's sheets file) or over one of its holes, no part
// placed more often than ordered, no more plans than sheets; pieces nearer an edge of the plate
// than the edge distance are counted. Prints one summary line (and the problems); exits 1 when it
// finds any, 2 when it cannot read the job (job.txt and sheets.dat as make_job writes them) or
// the result file.
//   check_job DIR [RESULT]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

int CannotRead(const std::string& what) {
  std::fprintf(stderr, "check_job: %s\n", what.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: check_job DIR [RESULT]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::string result = argc > 2 ? argv[2] : dir + "/result.dat";
  std::ifstream in(dir + "/job.txt");
  if (!in) return CannotRead("cannot read " + dir + "/job.txt: not a folder make_job wrote");
  double w = 0, h = 0, edge = 0;
  int max_plans = -1;
  bool has_sheet = false;
  std::map<std::string, int> ordered;
  std::vector<std::string> skip;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key;
    s >> key;
    if (key == "sheet") has_sheet = static_cast<bool>(s >> w >> h);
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
  if (!has_sheet || max_plans < 0 || ordered.empty()) {
    return CannotRead(dir + "/job.txt is not a job make_job wrote (no sheet, plans or part line)");
  }
  // The plates themselves, from the sheets file the run nested.
  const std::vector<Plate> plates = PlatesOfFile(dir + "/sheets.dat");
  if (plates.empty()) return CannotRead("cannot read the sheets file " + dir + "/sheets.dat");
  // A plan does not name its sheet, and plates that share a box would pass a piece lying on
  // another one: the jobs make_job writes have one sheet.
  if (plates.size() != 1) {
    return CannotRead(
        dir + "/sheets.dat holds " + std::to_string(plates.size()) +
        " sheets: a plan does not name its own, so only a job of one sheet is checked");
  }
  const Plate& plate = plates.front();
  if (plate.contours.empty()) {
    return CannotRead(dir + "/sheets.dat holds a sheet without a closed outline");
  }
  std::error_code error;
  if (!std::filesystem::is_regular_file(result, error)) {
    return CannotRead("cannot read the result file " + result);
  }
  const std::uintmax_t result_bytes = std::filesystem::file_size(result, error);
  if (error) return CannotRead("cannot read the result file " + result);
  std::size_t chain_bytes = 0;
  const std::vector<VykresSet> plans = ReadResultChain(result, chain_bytes);
  PlanReport report = CheckPlans(plans, plate, skip);
  if (chain_bytes != result_bytes) {
    report.problems.push_back(std::to_string(result_bytes - chain_bytes) +
                              " bytes behind the last whole plan, from byte " +
                              std::to_string(chain_bytes));
  }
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
  // The edge distance: no placed part nearer an edge of its plate (the outline or a hole) than
  // asked (occupied areas excepted). The raster keeps only the spacing from the border; the edge
  // distance binds the compaction and the array fill, so nearer parts are counted, not failed.
  int near_edge = 0;
  double share_sum = 0.0;
  for (std::size_t plan_number = 0; plan_number < plans.size(); ++plan_number) {
    const VykresSet& plan = plans[plan_number];
    const std::string plan_name(plan.Header.Jmeno, TextFieldLength(plan.Header.Jmeno));
    const std::size_t under = plan_name.rfind('_');
    if (under != std::string::npos) share_sum += std::atof(plan_name.c_str() + under + 1);
    for (auto it = plan.Drawings.begin(); it != plan.Drawings.end(); ++it) {
      const std::string name(it->Header.Jmeno, TextFieldLength(it->Header.Jmeno));
      if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
      const std::vector<Polygon2> contours = DrawingPolygons(plan, it);
      if (contours.empty()) {
        report.problems.push_back("plan " + std::to_string(plan_number) + ": " + name +
                                  " has no contour");
      } else if (edge - kEdgeSlack > 0.0 &&
                 DistanceToPlateEdges(contours, plate, edge) < edge - kEdgeSlack) {
        ++near_edge;
      }
    }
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
