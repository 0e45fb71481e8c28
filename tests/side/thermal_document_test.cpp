/*
 * Checks the XML document that WriteCalorixDoc makes from a contour, a name, a thickness and a
 * mode. One test compares a whole document line by line; the others look at single lines for
 * modes, plate limits, thickness bands and odd names. Two rules run through the tests. A
 * successful call empties the element list, so a filled list is needed before each further write,
 * while a refused or failed call leaves the list as it was. The folder listing is compared as
 * well, to show that nothing but the document was left there.
 */
#include "side/thermal_document.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "contour/element_list.h"
#include "fixtures/drawing_set_builder.h"

namespace {

// A list whose box is (0, 0)-(w, h) with a line, a clockwise arc, a point mark and a separator.
ElementList SmallContour(double w = 3000.9, double h = 1500.2) {
  // Coordinates appear in the document divided by 1000, so the line runs from 1.0 to 1.5 at height
  // 2.0. The arc's centre is stored relative to its start: (1500, 2000) plus (0, 250) is written
  // as 1.5 and 2.25. Its type -1 becomes Direction "-".
  ElementList list;
  list.AddElement(1000, 2000, ElementDelta{500, 0, 0, 0, 0}, 0, 0);
  list.AddElement(1500, 2000, ElementDelta{0, 500, 0, 250, -1}, 0, 0);
  list.AddElement(1500, 2500, ElementDelta{0, 0, 0, 0, kPointMarkType}, 0, 0);
  list.AddSeparator();
  // The box is set by hand and need not enclose the elements, which lets the plate tests pass
  // sizes such as NaN or -1 with the same contour.
  list.xmin = 0;
  list.ymin = 0;
  list.xmax = w;
  list.ymax = h;
  return list;
}

// Splits at CRLF only, so a bare line feed stays inside its line and spoils the comparison.
std::vector<std::string> ReadLines(const std::string& path) {
  const auto bytes = fixtures::ReadBytes(path);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      // Marks a last line without CRLF: "a", CRLF, "b" gives "a" and "b<no line end>", which no
      // expected line equals.
      lines.push_back(text.substr(start) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is walked in no fixed order; sorting makes the result comparable with a fixed
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(WriteCalorixDoc, WholeDocumentInModeTwo) {
  fixtures::TempDir dir;
  ElementList list = SmallContour();
  ASSERT_TRUE(WriteCalorixDoc(list, "PLATE7", 12.0, 77, 3, 2, dir.dir()));
  // Success hands back an empty list; a caller that still needs the contour must keep a copy.
  EXPECT_TRUE(list.Elements.empty());
  // Four elements give three segments, the last being a MoveSeg of zeros with fifteen decimals
  // where the others have six. The box of 3000.9 by 1500.2 gives 3020 by 1520: the fraction is cut
  // off and 20 is added. Blanks and tabs within lines count too.
  const std::vector<std::string> expected = {
      "<?xml version=\"1.0\"?>",
      "<CalorixDoc Name=  \"PLATE7.CLX\" Version=\"1.0\">",
      "<Origin>",
      "<Application> SKELDAN </Application>",
      "<HWKeyID> 77 </HWKeyID>",
      "<QTXMark> PLATE7 </QTXMark>",
      "<Priority> 3 </Priority>",
      "</Origin>",
      "\t<MaterialProps>",
      "\t\t<Width>3020 </Width>",
      "\t\t<Height> 1520</Height>",
      "\t\t<Thickness>12</Thickness>",
      "\t\t<MaterialName> Steel 11523 </MaterialName>",
      "\t\t<SpecWeight> 7850 </SpecWeight>",
      "\t\t<SpecHeat> 458 </SpecHeat>",
      "\t\t<ThermCond> 53.4 </ThermCond>",
      "\t</MaterialProps>",
      "\t<EnvironmentProps>",
      "\t\t<AmbientTemp> 20 </AmbientTemp>",
      "\t</EnvironmentProps>",
      "\t<SimulationProps>",
      "\t\t<Step> 0 </Step>",
      "\t\t<Lattice> 5 </Lattice>",
      "\t\t<Speed> 50 </Speed>",
      "\t\t<StopTime>   -10  </StopTime>",
      "\t\t<StopAction> ExitApp </StopAction>",
      "\t\t<Decimation> 50 </Decimation> ",
      "\t</SimulationProps>",
      "\t<ProcessProps>",
      "<BurnPath>",
      "<LineSeg XStart=\"1.000000\" YStart=\"2.000000\"  XEnd=\"1.500000\" YEnd=\"2.000000\"> "
      "</LineSeg>",
      "<ArcSeg XStart=\"1.500000\" YStart=\"2.000000\"  XEnd=\"1.500000\" YEnd=\"2.500000\"  "
      "XCenter=\"1.500000\" YCenter=\"2.250000\"  Direction=\"-\"> </ArcSeg>",
      "<MoveSeg XStart=\"0.000000000000000\" YStart=\"0.000000000000000\"  "
      "XEnd=\"0.000000000000000\" YEnd=\"0.000000000000000\"> </MoveSeg>",
      "</BurnPath>",
      "\t\t<BurnMethod> Acethylen </BurnMethod>",
      "\t\t<FlameRadius> 14 </FlameRadius>",
      "\t\t<FlamePower> 10000 </FlamePower>",
      "\t\t<BurnSpeed> 700 </BurnSpeed>",
      "\t\t<MoveSpeed> 10000 </MoveSpeed>",
      "\t\t<BurnOffTime> 10 </BurnOffTime>",
      "\t\t<SlowDown>",
      "\t\t\t<Ratio> 10 </Ratio>",
      "\t\t\t<Length> 20 </Length>",
      "\t\t\t<OnDirChange Active=\"yes\">\t\t\t\t<Limit> 15 </Limit>\t\t\t</OnDirChange>",
      "\t\t\t<OnTinyArc Active=\"yes\">\t\t\t\t<Limit> 15 </Limit>\t\t\t</OnTinyArc>",
      "\t\t</SlowDown>",
      "\t</ProcessProps>",
      "\t<SimOutput FileName=\"SimOutput.csv\" Period=\"5\" Active=\"no\">",
      "\t</SimOutput>",
      "<Output Width=\"1024\" Height=\"768\">",
      "\t<Window Active=\"yes\">",
      "\t</Window>",
      "\t<Video FileName=\"PLATE7.AVI\" Active=\"no\">",
      "\t<Codec> ffds </Codec>",
      "\t<FrameRate> 10  </FrameRate>",
      "\t</Video>",
      "\t<Snapshot FileName=\"PLATE7.JPG\" Active=\"no\">",
      "\t<Type> MaxTemp </Type>",
      "\t<Time> -1 </Time>",
      "</Snapshot>",
      "</Output>",
      "<Camera>",
      "<X> 0 </X>",
      "<Y> 0 </Y>",
      "<Z> 1.8 </Z>",
      "<Alpha> 0 </Alpha>",
      "<Beta> -20 </Beta>",
      "</Camera>",
      "</CalorixDoc>",
  };
  EXPECT_EQ(ReadLines(dir.Path("PLATE7.CLX")), expected);
  // Also shows that no temporary file remains beside the document.
  EXPECT_EQ(FilesIn(dir.dir()), (std::vector<std::string>{"PLATE7.CLX"}));
}

// Mode 0 turns the video and snapshot on, mode 2 adds the stop action and the camera, and mode 1
// does neither. An unknown mode such as -7 gives the same as mode 1.
TEST(WriteCalorixDoc, ModesSwitchOutputsStopAndCamera) {
  struct Case {
    int mode;
    bool outputs_on;
    bool stop_and_camera;
  };
  for (const Case c : {Case{0, true, false}, Case{1, false, false}, Case{2, false, true},
                       Case{-7, false, false}}) {
    SCOPED_TRACE(c.mode);
    fixtures::TempDir dir;
    ElementList list = SmallContour();
    // The key number and priority are unsigned with the top bit set, yet are printed as signed:
    // -2147483648 and -1.
    ASSERT_TRUE(WriteCalorixDoc(list, "M", 1.0, 0x80000000u, 0xFFFFFFFFu, c.mode, dir.dir()));
    const auto lines = ReadLines(dir.Path("M.CLX"));
    const std::string active = c.outputs_on ? "yes" : "no";
    EXPECT_TRUE(Has(lines, "\t<Video FileName=\"M.AVI\" Active=\"" + active + "\">"));
    EXPECT_TRUE(Has(lines, "\t<Snapshot FileName=\"M.JPG\" Active=\"" + active + "\">"));
    EXPECT_EQ(Has(lines, "\t\t<StopAction> ExitApp </StopAction>"), c.stop_and_camera);
    EXPECT_EQ(Has(lines, "<Camera>"), c.stop_and_camera);
    EXPECT_EQ(lines.back(), "</CalorixDoc>");
    EXPECT_TRUE(Has(lines, "<HWKeyID> -2147483648 </HWKeyID>"));
    EXPECT_TRUE(Has(lines, "<Priority> -1 </Priority>"));
  }
}

TEST(WriteCalorixDoc, PlateLimitsSizesAndBands) {
  struct Case {
    double w, h, thickness;
    bool written;
    const char* width = "";
    const char* height = "";
    const char* th = "";
    const char* power = "";
    const char* speed = "";
  };
  // Limits are inclusive and tested before the fraction is cut: 12100 passes and 12100.5 does not,
  // and -0.5 is refused though it would truncate to 0. Small plates come out as 100. The band also
  // goes by the uncut thickness: 20 gives power 10000 and speed 700, while 20.001 is shown as 20
  // but gives 12000 and 500. A thickness of 1e300 is held at 2147483647; NaN and infinities are
  // refused.
  const Case cases[] = {
      {12100, 4100, 5, true, "12120 ", " 4120", "5", "8000 ", "900"},
      {50, 30, 5.5, true, "100 ", " 100", "5", "9000", "800"},
      {3000.9, 1500.2, 10, true, "3020 ", " 1520", "10", "9000", "800"},
      {10, 10, 20, true, "100 ", " 100", "20", "10000 ", "700"},
      {10, 10, 20.001, true, "100 ", " 100", "20", "12000 ", "500"},
      {0, 0, 40, true, "100 ", " 100", "40", "12000 ", "500"},
      {10, 10, 70, true, "100 ", " 100", "70", "14000 ", "400"},
      {10, 10, 100, true, "100 ", " 100", "100", "16000 ", "300"},
      {10, 10, 100.5, true, "100 ", " 100", "100", "17000 ", "200"},
      {10, 10, 1e300, true, "100 ", " 100", "2147483647", "17000 ", "200"},
      {12100.5, 10, 5, false},
      {10, 4100.5, 5, false},
      {-0.5, 10, 5, false},
      {10, -1, 5, false},
      {std::nan(""), 10, 5, false},
      {10, INFINITY, 5, false},
      {10, 10, std::nan(""), false},
      {10, 10, INFINITY, false},
      {10, 10, -INFINITY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " t " << c.thickness);
    fixtures::TempDir dir;
    ElementList list = SmallContour(c.w, c.h);
    // The count is taken before the call because a successful one empties the list. Refused rows
    // must leave both the list and the folder untouched.
    const std::size_t count = list.Elements.size();
    EXPECT_EQ(WriteCalorixDoc(list, "P", c.thickness, 1, 1, 1, dir.dir()), c.written);
    if (!c.written) {
      EXPECT_EQ(list.Elements.size(), count);
      EXPECT_TRUE(FilesIn(dir.dir()).empty());
      continue;
    }
    const auto lines = ReadLines(dir.Path("P.CLX"));
    EXPECT_TRUE(Has(lines, std::string("\t\t<Width>") + c.width + "</Width>"));
    EXPECT_TRUE(Has(lines, std::string("\t\t<Height>") + c.height + "</Height>"));
    EXPECT_TRUE(Has(lines, std::string("\t\t<Thickness>") + c.th + "</Thickness>"));
    EXPECT_TRUE(Has(lines, std::string("\t\t<FlamePower> ") + c.power + "</FlamePower>"));
    EXPECT_TRUE(Has(lines, std::string("\t\t<BurnSpeed> ") + c.speed + " </BurnSpeed>"));
  }
}

// The box of a new list, with nothing set, passes the plate limits, and both BurnPath tags are
// still written, one right after the other.
TEST(WriteCalorixDoc, EmptyListGivesAnEmptyBurnPath) {
  fixtures::TempDir dir;
  ElementList list;
  ASSERT_TRUE(WriteCalorixDoc(list, "E", 1.0, 0, 0, 1, dir.dir()));
  const auto lines = ReadLines(dir.Path("E.CLX"));
  const auto at = std::find(lines.begin(), lines.end(), "<BurnPath>");
  ASSERT_NE(at, lines.end());
  // Reading the next line is valid because the check above has ruled out the end, and the tag is
  // not the document's last line.
  EXPECT_EQ(*(at + 1), "</BurnPath>");
}

TEST(WriteCalorixDoc, NamesNeverLeaveTheirFile) {
  struct Case {
    const char* name;
    const char* file;   // the one file written, "" when refused
    const char* shown;  // the name inside the document
  };
  // Only what follows the last slash, backslash or colon is used, and a name with nothing usable
  // left is refused. Quotes, ampersands and angle brackets are escaped inside the document but
  // kept in the file name. "100%s%n" must come through unchanged, which it would not if the name
  // were used as a printf format.
  const Case cases[] = {
      {"..\\..\\evil", "evil.CLX", "evil"},
      {"../../evil", "evil.CLX", "evil"},
      {"/tmp/elsewhere/evil", "evil.CLX", "evil"},
      {"C:evil", "evil.CLX", "evil"},
      {"a\"&<b>'", "a\"&<b>'.CLX", "a&quot;&amp;&lt;b&gt;&apos;"},
      {"100%s%n", "100%s%n.CLX", "100%s%n"},
      {"..", "", ""},
      {"dir/", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#if defined(_WIN32)
    // Windows allows none of " < > in a file name: the case says nothing there.
    if (std::string(c.name).find_first_of("\"<>") != std::string::npos) continue;
#endif
    // The output folder sits inside another one, so a file that climbed up one level would show in
    // the outer listing, which must hold "out" alone.
    fixtures::TempDir outer;
    const std::string inner = outer.Path("out");
    ASSERT_TRUE(std::filesystem::create_directory(inner));
    ElementList list = SmallContour();
    const bool written = WriteCalorixDoc(list, c.name, 1.0, 0, 0, 0, inner);
    EXPECT_EQ(written, c.file[0] != '\0');
    EXPECT_EQ(FilesIn(outer.dir()), (std::vector<std::string>{"out"}));
    if (!written) {
      EXPECT_TRUE(FilesIn(inner).empty());
      EXPECT_FALSE(list.Elements.empty());
      continue;
    }
    EXPECT_EQ(FilesIn(inner), (std::vector<std::string>{c.file}));
    const auto lines = ReadLines(inner + "/" + c.file);
    // The name is compared in two places, the root tag and the QTXMark line, since both need the
    // escaped form.
    EXPECT_EQ(lines[1], std::string("<CalorixDoc Name=  \"") + c.shown + ".CLX\" Version=\"1.0\">");
    EXPECT_EQ(lines[5], std::string("<QTXMark> ") + c.shown + " </QTXMark>");
  }
}

TEST(WriteCalorixDoc, ReplacesTheOldFileOnlyWhenTheNewOneIsWhole) {
  fixtures::TempDir dir;
  // An earlier document, read-only, is replaced.
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("OLD.CLX"), {'o', 'l', 'd'}));
  // Without write permission the old file cannot simply be opened and overwritten by an ordinary
  // user, so the new document has to take its place.
  std::filesystem::permissions(dir.Path("OLD.CLX"), std::filesystem::perms::owner_read |
                                                        std::filesystem::perms::group_read |
                                                        std::filesystem::perms::others_read);
  ElementList list = SmallContour();
  ASSERT_TRUE(WriteCalorixDoc(list, "OLD", 1.0, 0, 0, 1, dir.dir()));
  EXPECT_EQ(ReadLines(dir.Path("OLD.CLX")).front(), "<?xml version=\"1.0\"?>");

  // A link in the document's place is replaced, not followed.
  // (Windows lets only privileged users make links; there the case is left out.)
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("victim"), {'v'}));
  std::error_code no_link;
  std::filesystem::create_symlink(dir.Path("victim"), dir.Path("LINK.CLX"), no_link);
#if !defined(_WIN32)
  ASSERT_FALSE(no_link);
#endif
  if (!no_link) {
    // The list is filled again because the write before has emptied it.
    list = SmallContour();
    ASSERT_TRUE(WriteCalorixDoc(list, "LINK", 1.0, 0, 0, 1, dir.dir()));
    // Had the link been followed, the document would have landed in victim; its single byte shows
    // that only the link was replaced.
    EXPECT_EQ(fixtures::ReadBytes(dir.Path("victim")), (std::vector<std::uint8_t>{'v'}));
  } else {
    // Puts a plain file in the link's place, so that the listing at the end holds the same four
    // names on either path.
    ASSERT_TRUE(fixtures::WriteBytes(dir.Path("LINK.CLX"), {'l'}));
  }

  // What cannot be replaced stays, with the list: a folder of the document's name, a missing
  // folder.
  ASSERT_TRUE(std::filesystem::create_directory(dir.Path("BUSY.CLX")));
  // A file inside keeps the folder from being removed or replaced as an empty one might be.
  ASSERT_TRUE(fixtures::WriteBytes(dir.Path("BUSY.CLX/keep"), {'k'}));
  list = SmallContour();
  EXPECT_FALSE(WriteCalorixDoc(list, "BUSY", 1.0, 0, 0, 1, dir.dir()));
  EXPECT_FALSE(list.Elements.empty());
  EXPECT_EQ(fixtures::ReadBytes(dir.Path("BUSY.CLX/keep")), (std::vector<std::uint8_t>{'k'}));
  // The list need not be refilled here, as the failed call before has left it whole.
  EXPECT_FALSE(WriteCalorixDoc(list, "X", 1.0, 0, 0, 1, dir.Path("missing")));
  EXPECT_FALSE(list.Elements.empty());
  // The failed writes must not leave a half-made file behind either: just the two documents, the
  // folder and victim remain.
  EXPECT_EQ(FilesIn(dir.dir()),
            (std::vector<std::string>{"BUSY.CLX", "LINK.CLX", "OLD.CLX", "victim"}));
}

}  // namespace
