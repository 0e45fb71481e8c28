#include "driver/result_guard.h"

#include <cwctype>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/rect_fit_mode.h"
#include "files/result_writer.h"
#include "files/settings.h"
#include "platform/file.h"
#include "platform/message_box.h"
#include "platform/path.h"

bool NameTheSameFile(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (a.empty() || b.empty()) return false;
  if (fs::exists(a, error) && fs::exists(b, error)) {
    const bool same = fs::equivalent(a, b, error);
    if (!error) return same;
  }
  const fs::path pa = fs::weakly_canonical(fs::absolute(a, error), error).lexically_normal();
  const fs::path pb = fs::weakly_canonical(fs::absolute(b, error), error).lexically_normal();
#if defined(_WIN32)
  auto folded = [](const fs::path& p) {
    std::wstring text = p.wstring();
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
  };
  return folded(pa) == folded(pb);
#else
  return pa == pb;
#endif
}

namespace {

// What the run would do to a file its result path names.
std::string WhatTheRunWouldDo(const NestRun& run) {
  return run.LookAheadDepth == 0 ? "which the rectangle-fit mode (DEPTH 0) would empty"
                                 : "to which the sheet plans would be appended";
}

// Whether the result path names a file the run reads, said when it does.
bool NamesAFileTheRunReads(const NestRun& run, const std::string& result) {
  std::vector<std::pair<std::string, std::string>> read = {
      {"the sheets file", run.Params.SheetsPath.data()},
      {"the parts file", run.Params.PartsPath.data()}};
  // The occupied-area file is read only when the run uses it (USEOCC 1); otherwise its field is
  // a name the run never opens, and the result may be that file.
  if (run.Params.UseOccupied == 1) {
    read.emplace_back("the occupied-area file", run.Params.OccupiedPath.data());
  }
  const std::vector<std::string> settings = SettingsFilesRead(run.SettingsDirectory);
  for (std::size_t n = 0; n < settings.size(); ++n) {
    read.emplace_back(n == 0 ? "the settings file" : "a machine profile the settings load reads",
                      settings[n]);
  }
  for (const auto& [what, path] : read) {
    if (!NameTheSameFile(result, path)) continue;
    std::string line = "the result file \"" + result + "\" is ";
    line += what;
    if (path != result) line += " \"" + path + "\"";
    line += ", ";
    line += WhatTheRunWouldDo(run);
    line += ": nothing is nested and no file is changed";
    platform::ReportLine(line);
    return true;
  }
  return false;
}

// Whether the result path names the file that the rectangle-fit mode removes before each pass,
// said when it does: every plan written would be deleted with it at the next pass.
bool NamesTheProtocolFile(const NestRun& run, const std::string& result) {
  if (run.LookAheadDepth != 0) return false;
  const std::string protocol = platform::JoinPath(run.SettingsDirectory, kRectFitProtocolFile);
  if (!NameTheSameFile(result, protocol)) return false;
  platform::ReportLine("the result file \"" + result + "\" is the file \"" +
                       std::string(kRectFitProtocolFile) +
                       "\" that the rectangle-fit mode (DEPTH 0) removes before every sheet "
                       "pass: nothing is nested and no file is changed");
  return true;
}

// Whether whole plans lie behind a break of the result file's chain, said when they do. A file
// that another program holds at the moment is looked at by the append itself.
bool HoldsWholePlansBehindABreak(const std::string& result) {
  platform::File file;
  if (file.OpenExisting(result, platform::File::Share::kShareRead) != 0) return false;
  const std::int64_t size = file.Size();
  if (size <= 0) return false;
  const ChainTail tail = InspectResultChain(file, static_cast<std::uint64_t>(size));
  if (tail.whole == 0) return false;
  platform::ReportLine("the result file \"" + result +
                       "\" is not appended to: " + WholePlansBehindText(tail) +
                       ", which the first plan would be written over: nothing is nested and "
                       "the file is left as it is");
  return true;
}

}  // namespace

bool ResultFileRefused(NestRun& run) {
  const std::string result = run.Params.ResultPath.data();
  if (NamesAFileTheRunReads(run, result)) return true;
  if (NamesTheProtocolFile(run, result)) return true;
  return run.LookAheadDepth != 0 && HoldsWholePlansBehindABreak(result);
}

std::size_t PlansInResultFile(const std::string& path) {
  platform::File file;
  if (!file.OpenRead(path)) return 0;
  const std::int64_t size = file.Size();
  if (size <= 0) return 0;
  std::vector<std::uint64_t> entries;
  (void)WalkResultChain(file, static_cast<std::uint64_t>(size), &entries);
  return entries.size();
}

void SayResultFileEmptied(const std::string& path, std::size_t plans_held) {
  if (plans_held == 0) return;
  platform::ReportLine("the rectangle-fit mode (DEPTH 0) emptied the result file \"" + path +
                       "\" and wrote no plan into it: " +
                       (plans_held == 1
                            ? std::string("the plan it held before is")
                            : "the " + std::to_string(plans_held) + " plans it held before are") +
                       " removed");
}
