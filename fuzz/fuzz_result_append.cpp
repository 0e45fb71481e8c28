// Appends a plan to a result file that holds a valid chain of two plans followed by arbitrary
// bytes. When whole entries lie behind the chain, the append is refused and the file stays byte
// for byte as it was. Otherwise the chain's bytes stay as they were, the new entry lies behind
// them, starts where the chain walk ends, holds every drawing of the plan and reads back as a
// drawing set, and the file ends where the new entry ends.

#include <algorithm>
#include <cstring>

#include "contour/vykres_set.h"
#include "driver/process.h"
#include "files/drawing_set_file.h"
#include "files/result_writer.h"
#include "fixtures/drawing_set_builder.h"
#include "fixtures/engine_run.h"
#include "fuzz_common.h"
#include "platform/file.h"

namespace {

VykresSet& Plan() {
  static VykresSet plan;
  return plan;
}
VykresSet& Sheets() {
  static VykresSet sheets;
  return sheets;
}
// The run the plans are written for: the work directory holds its settings.
NestRun& Run() {
  static NestRun run;
  return run;
}
std::vector<std::uint8_t>& Chain() {
  static std::vector<std::uint8_t> chain;
  return chain;
}

bool Load(VykresSet& set, const fixtures::SetLayout& layout) {
  const std::string path = fuzzing::WorkPath("plan.dat");
  return fixtures::WriteSetFile(path, layout) && LoadFile(set, path);
}

void SetUp() {
  fuzzing::QuietEngine();
  if (!fixtures::WriteDefaultSettings(fuzzing::WorkDir())) fuzzing::Fail("cannot write settings");
  fixtures::SetLayout parts;
  fixtures::DrawingLayout plate;
  plate.name = "PLATE";
  plate.kusu = 3;
  plate.contours = {fixtures::RectangleClockwise(20, 20, 30, 10),
                    fixtures::Rectangle(0, 0, 200, 100)};
  fixtures::DrawingLayout disc;
  disc.name = "DISC";
  disc.contours = {fixtures::Circle(300, 60, 50)};
  parts.drawings = {plate, disc};
  fixtures::SetLayout sheets;
  sheets.drawings = {fixtures::Sheet(1000, 500)};
  if (!Load(Plan(), parts) || !Load(Sheets(), sheets)) fuzzing::Fail("cannot build the plan");
  NestRun& run = Run();
  run.SettingsDirectory = fuzzing::WorkDir();
  run.Params.Spacing = 5.0;
  run.CurrentSheetWidth = 1000;
  run.CurrentSheetHeight = 500;
  run.AllPartsSet.Assign(Plan());

  const std::string path = fuzzing::WorkPath("chain.dat");
  std::remove(path.c_str());
  for (int i = 0; i < 2; ++i) {
    if (!AppendSheetPlan(ResultRunOf(run), Plan(), 1, path, Sheets().Drawings.front())) {
      fuzzing::Fail("cannot write the chain");
    }
  }
  Chain() = fuzzing::ReadFile(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return -1;
  std::vector<std::uint8_t> before = Chain();
  before.insert(before.end(), data, data + size);
  const std::string path = fuzzing::WorkPath("result.dat");
  if (!fuzzing::WriteFile(path, before)) return 0;

  std::uint64_t offset = 0;
  std::uint64_t whole_behind = 0;
  {
    platform::File file;
    if (!file.OpenRead(path)) return 0;
    offset = FindAppendOffset(file, before.size());
    whole_behind = InspectResultChain(file, before.size()).whole;
  }
  fuzzing::Check(offset >= Chain().size() && offset <= before.size(),
                 "the append offset lies inside the valid chain or beyond the file");

  const bool appended =
      AppendSheetPlan(ResultRunOf(Run()), Plan(), 1, path, Sheets().Drawings.front());
  if (whole_behind > 0) {
    fuzzing::Check(!appended, "a plan was written over whole entries behind the chain");
    fuzzing::Check(fuzzing::ReadFile(path) == before,
                   "a file with whole entries behind its chain changed");
    return 0;
  }
  fuzzing::Check(appended, "the append failed");
  const std::vector<std::uint8_t> after = fuzzing::ReadFile(path);
  fuzzing::Check(after.size() >= offset + kGlobalHeaderBytes, "no entry was written");
  fuzzing::Check(std::equal(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(offset),
                            after.begin()),
                 "a byte before the new entry changed");

  GlobalHeader header;
  HeaderFromBytes(header, after.data() + offset);
  fuzzing::Check(
      header.Start == offset && header.Konc >= header.Start && header.Konc < after.size(),
      "the new entry's offsets");
  const std::size_t end = std::size_t{header.Konc} + 1;
  fuzzing::Check(after.size() == end, "the file does not end where the new entry ends");
  fuzzing::Check(header.Vykresu == Plan().Count(), "the entry's drawing count");

  const std::vector<std::uint8_t> entry(after.begin() + static_cast<std::ptrdiff_t>(offset),
                                        after.begin() + static_cast<std::ptrdiff_t>(end));
  const std::string entry_path = fuzzing::WorkPath("entry.dat");
  VykresSet read;
  fuzzing::Check(fuzzing::WriteFile(entry_path, entry) && LoadFile(read, entry_path) &&
                     read.Count() == Plan().Count(),
                 "the new entry does not read back");
  {
    platform::File file;
    fuzzing::Check(file.OpenRead(path) && FindAppendOffset(file, after.size()) >= end,
                   "the chain walk stops before the end of the new entry");
  }
  return 0;
}
