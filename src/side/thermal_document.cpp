#include "side/thermal_document.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "contour/vykres_set.h"
#include "files/text_utils.h"
#include "platform/file.h"
#include "platform/path.h"

namespace {

// Every coordinate of the burn path is written in thousands of drawing units.
constexpr double kPathUnit = 1000.0;
// The smallest plate side written, and what is added to the contour's extent.
constexpr int kMinPlateSide = 100;
constexpr int kPlateAllowance = 20;
// Names tried for the file written before it replaces the document.
constexpr int kTemporaryNames = 100;

// The name as XML text. Written as it is, a name holding '&' or '<' would make the document
// no well-formed XML, which a simulator refuses or reads wrongly, and a '"' would end the
// attribute it stands in early; escaped, every name reads back as itself. A name without these
// five characters is written byte for byte as given.
std::string XmlEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

// Toward zero to an int, saturating; only called with finite values.
int TruncSaturated(double v) {
  return static_cast<int>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

struct FlameBand {
  double up_to;  // the band holds thicknesses up to and including this
  const char* power;
  const char* speed;
};

constexpr FlameBand kFlameBands[] = {
    {5.0, "\t\t<FlamePower> 8000 </FlamePower>", "\t\t<BurnSpeed> 900 </BurnSpeed>"},
    {10.0, "\t\t<FlamePower> 9000</FlamePower>", "\t\t<BurnSpeed> 800 </BurnSpeed>"},
    {20.0, "\t\t<FlamePower> 10000 </FlamePower>", "\t\t<BurnSpeed> 700 </BurnSpeed>"},
    {40.0, "\t\t<FlamePower> 12000 </FlamePower>", "\t\t<BurnSpeed> 500 </BurnSpeed>"},
    {70.0, "\t\t<FlamePower> 14000 </FlamePower>", "\t\t<BurnSpeed> 400 </BurnSpeed>"},
    {100.0, "\t\t<FlamePower> 16000 </FlamePower>", "\t\t<BurnSpeed> 300 </BurnSpeed>"},
};
constexpr FlameBand kThickestBand = {0.0, "\t\t<FlamePower> 17000 </FlamePower>",
                                     "\t\t<BurnSpeed> 200 </BurnSpeed>"};

const FlameBand& BandOf(double thickness) {
  for (const FlameBand& band : kFlameBands) {
    if (thickness <= band.up_to) return band;
  }
  return kThickestBand;
}

// The burn-path line of one element; false for a type that has none (point marks, moves).
bool BurnPathLine(const Element& e, std::string& line) {
  const double x = e.x / kPathUnit;
  const double y = e.y / kPathUnit;
  const double ex = (e.x + e.d.dx) / kPathUnit;
  const double ey = (e.y + e.d.dy) / kPathUnit;
  if (e.d.type == 0.0) {
    line =
        Formatted("<LineSeg XStart=\"%lf\" YStart=\"%lf\"  XEnd=\"%lf\" YEnd=\"%lf\"> </LineSeg>",
                  x, y, ex, ey);
    return true;
  }
  if (e.d.type == 1.0 || e.d.type == -1.0) {
    line = Formatted(
        "<ArcSeg XStart=\"%lf\" YStart=\"%lf\"  XEnd=\"%lf\" YEnd=\"%lf\"  XCenter=\"%lf\" "
        "YCenter=\"%lf\"  Direction=\"%s\"> </ArcSeg>",
        x, y, ex, ey, (e.x + e.d.cx) / kPathUnit, (e.y + e.d.cy) / kPathUnit,
        e.d.type == 1.0 ? "+" : "-");
    return true;
  }
  if (e.d.type == kSeparatorType) {
    line =
        "<MoveSeg XStart=\"0.000000000000000\" YStart=\"0.000000000000000\"  "
        "XEnd=\"0.000000000000000\" YEnd=\"0.000000000000000\"> </MoveSeg>";
    return true;
  }
  return false;
}

// Writes text to target through a file beside it, so that an earlier target survives every
// failure; lines end with CR LF.
bool WriteReplacing(const std::string& target, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  std::string temporary;
  for (int i = 0; i < kTemporaryNames && temporary.empty(); ++i) {
    const std::string candidate = target + ".~" + std::to_string(i);
    if (!platform::PathExists(candidate)) temporary = candidate;
  }
  if (temporary.empty()) return false;
  {
    platform::File file;
    if (!file.CreateEmpty(temporary)) return false;
    const bool written =
        file.Write(text.data(), text.size()) == static_cast<std::int64_t>(text.size()) &&
        file.Flush();
    if (!written) {
      file.Close();
      (void)platform::RemoveFileWithRetry(temporary);
      return false;
    }
  }
  if (std::rename(temporary.c_str(), target.c_str()) == 0) return true;
  // Where a rename cannot replace a file, the earlier one is removed first.
  if (RemoveFileForced(target) <= 0 && std::rename(temporary.c_str(), target.c_str()) == 0) {
    return true;
  }
  (void)platform::RemoveFileWithRetry(temporary);
  return false;
}

}  // namespace

std::string CalorixBareName(const std::string& name) {
  if (name.find('\0') != std::string::npos) return std::string();
  const std::size_t cut = name.find_last_of("\\/:");
  std::string bare = cut == std::string::npos ? name : name.substr(cut + 1);
  if (bare == "." || bare == "..") bare.clear();
  return bare;
}

bool WriteCalorixDoc(ElementList& list, const std::string& name, double thickness,
                     std::uint32_t hwKeyId, std::uint32_t priority, int mode,
                     const std::string& folder) {
  const double xmax = list.xmax;
  const double ymax = list.ymax;
  // A thickness that is not a number has no integer part to write and falls in no band (every
  // comparison with it is false), and an infinite one has no integer part either: rather than a
  // made-up thickness in the document, it is refused like a plate out of range. A finite
  // thickness, however large, is written (its integer part saturating at the int range).
  if (!(xmax >= 0.0 && xmax <= kCalorixMaxWidth && ymax >= 0.0 && ymax <= kCalorixMaxHeight) ||
      !std::isfinite(thickness)) {
    return false;
  }
  const std::string bare = CalorixBareName(name);
  if (bare.empty()) return false;
  const std::string shown = XmlEscaped(bare);
  const int width = std::max(kMinPlateSide, TruncSaturated(xmax) + kPlateAllowance);
  const int height = std::max(kMinPlateSide, TruncSaturated(ymax) + kPlateAllowance);
  const int th = TruncSaturated(thickness);
  const bool outputs_on = mode == 0;
  const bool stops = mode == 2;
  const FlameBand& band = BandOf(thickness);

  std::vector<std::string> lines;
  lines.push_back("<?xml version=\"1.0\"?>");
  lines.push_back("<CalorixDoc Name=  \"" + shown + ".CLX\" Version=\"1.0\">");
  lines.push_back("<Origin>");
  lines.push_back("<Application> SKELDAN </Application>");
  lines.push_back(Formatted("<HWKeyID> %d </HWKeyID>", static_cast<std::int32_t>(hwKeyId)));
  lines.push_back("<QTXMark> " + shown + " </QTXMark>");
  lines.push_back(Formatted("<Priority> %d </Priority>", static_cast<std::int32_t>(priority)));
  lines.push_back("</Origin>");
  lines.push_back("\t<MaterialProps>");
  lines.push_back("\t\t<Width>" + std::to_string(width) + " </Width>");
  lines.push_back("\t\t<Height> " + std::to_string(height) + "</Height>");
  lines.push_back("\t\t<Thickness>" + std::to_string(th) + "</Thickness>");
  lines.push_back("\t\t<MaterialName> Steel 11523 </MaterialName>");
  lines.push_back("\t\t<SpecWeight> 7850 </SpecWeight>");
  lines.push_back("\t\t<SpecHeat> 458 </SpecHeat>");
  lines.push_back("\t\t<ThermCond> 53.4 </ThermCond>");
  lines.push_back("\t</MaterialProps>");
  lines.push_back("\t<EnvironmentProps>");
  lines.push_back("\t\t<AmbientTemp> 20 </AmbientTemp>");
  lines.push_back("\t</EnvironmentProps>");
  lines.push_back("\t<SimulationProps>");
  lines.push_back("\t\t<Step> 0 </Step>");
  lines.push_back("\t\t<Lattice> 5 </Lattice>");
  lines.push_back("\t\t<Speed> 50 </Speed>");
  lines.push_back("\t\t<StopTime>   -10  </StopTime>");
  if (stops) lines.push_back("\t\t<StopAction> ExitApp </StopAction>");
  lines.push_back("\t\t<Decimation> 50 </Decimation> ");
  lines.push_back("\t</SimulationProps>");
  lines.push_back("\t<ProcessProps>");
  lines.push_back("<BurnPath>");
  std::string path_line;
  for (const Element& e : list.Elements) {
    if (BurnPathLine(e, path_line)) lines.push_back(path_line);
  }
  lines.push_back("</BurnPath>");
  lines.push_back("\t\t<BurnMethod> Acethylen </BurnMethod>");
  lines.push_back("\t\t<FlameRadius> 14 </FlameRadius>");
  lines.push_back(band.power);
  lines.push_back(band.speed);
  lines.push_back("\t\t<MoveSpeed> 10000 </MoveSpeed>");
  lines.push_back("\t\t<BurnOffTime> 10 </BurnOffTime>");
  lines.push_back("\t\t<SlowDown>");
  lines.push_back("\t\t\t<Ratio> 10 </Ratio>");
  lines.push_back("\t\t\t<Length> 20 </Length>");
  lines.push_back(
      "\t\t\t<OnDirChange Active=\"yes\">\t\t\t\t<Limit> 15 </Limit>\t\t\t</OnDirChange>");
  lines.push_back("\t\t\t<OnTinyArc Active=\"yes\">\t\t\t\t<Limit> 15 </Limit>\t\t\t</OnTinyArc>");
  lines.push_back("\t\t</SlowDown>");
  lines.push_back("\t</ProcessProps>");
  lines.push_back("\t<SimOutput FileName=\"SimOutput.csv\" Period=\"5\" Active=\"no\">");
  lines.push_back("\t</SimOutput>");
  lines.push_back("<Output Width=\"1024\" Height=\"768\">");
  lines.push_back("\t<Window Active=\"yes\">");
  lines.push_back("\t</Window>");
  const std::string active = outputs_on ? "yes" : "no";
  lines.push_back("\t<Video FileName=\"" + shown + ".AVI\" Active=\"" + active + "\">");
  lines.push_back("\t<Codec> ffds </Codec>");
  lines.push_back("\t<FrameRate> 10  </FrameRate>");
  lines.push_back("\t</Video>");
  lines.push_back("\t<Snapshot FileName=\"" + shown + ".JPG\" Active=\"" + active + "\">");
  lines.push_back("\t<Type> MaxTemp </Type>");
  lines.push_back("\t<Time> -1 </Time>");
  lines.push_back("</Snapshot>");
  lines.push_back("</Output>");
  if (stops) {
    for (const char* camera : {"<Camera>", "<X> 0 </X>", "<Y> 0 </Y>", "<Z> 1.8 </Z>",
                               "<Alpha> 0 </Alpha>", "<Beta> -20 </Beta>", "</Camera>"}) {
      lines.push_back(camera);
    }
  }
  lines.push_back("</CalorixDoc>");

  const std::string file_name = bare + ".CLX";
  const std::string target = folder.empty() ? file_name : platform::JoinPath(folder, file_name);
  if (!WriteReplacing(target, lines)) return false;
  lines.clear();
  list.Clear();
  return true;
}
