/*
 * Checks an MD5 digest and the fingerprint of an element list that is made with it. Fixed hex
 * strings pin the exact bytes, so a change in how elements are laid out or fed to the digest shows
 * up here. Further tests feed the same data in pieces of different sizes and alter one property of
 * a list at a time.
 */
#include "geometry/fingerprint.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "contour/element_list.h"

namespace {

using Digest = std::array<std::uint8_t, kDigestBytes>;

std::string Hex(const Digest& d) {
  static const char* kDigits = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : d) {
    // The high half of the byte is written first, so 0xd4 becomes "d4" as in the expected strings.
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

Digest DigestOf(const std::string& text) {
  Digest d{};
  // Each use also checks that the call returns the output buffer it was given.
  EXPECT_EQ(MD5Digest(reinterpret_cast<const std::uint8_t*>(text.data()),
                      static_cast<std::int32_t>(text.size()), d.data()),
            d.data());
  return d;
}

Digest FingerprintOf(const ElementList& list, double extra) {
  Digest d{};
  Fingerprint(list, d.data(), extra);
  return d;
}

TEST(MD5Digest, MatchesTheReferenceTestSuite) {
  struct Case {
    const char* input;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  // The 62 byte input leaves too little room in its 64 byte block for the padding byte and the 8
  // byte length, so a second block is needed. The 80 byte input fills more than one block by
  // itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Hex(DigestOf(c.input)), c.digest);
  }
}

TEST(MD5Digest, NegativeLengthLeavesTheOutputAlone) {
  Digest d;
  // The fill pattern makes a write to the buffer visible.
  d.fill(0xAB);
  const std::uint8_t input[1] = {0};
  EXPECT_EQ(MD5Digest(input, -1, d.data()), nullptr);
  for (std::uint8_t b : d) EXPECT_EQ(b, 0xAB);
}

TEST(CMD5Checksum, PiecesOfAnySizeGiveTheOneCallDigest) {
  std::vector<std::uint8_t> data(1000);
  // The cast wraps at 256, so index 36 gives 255 and index 37 gives 6.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  Digest whole{};
  MD5Digest(data.data(), static_cast<std::int32_t>(data.size()), whole.data());
  EXPECT_EQ(Hex(whole), "10046f077f2082ac19676b8079f1cb1a");

  // The sizes lie around the 64 byte block, and the zeros check that an empty update changes
  // nothing.
  const std::vector<std::vector<std::uint32_t>> plans = {
      {1}, {63}, {64}, {65}, {1, 63, 64, 65, 0, 128, 127}, {999, 1}, {0, 1000}};
  for (const auto& plan : plans) {
    SCOPED_TRACE(::testing::PrintToString(plan));
    CMD5Checksum checksum;
    std::size_t at = 0;
    std::size_t step = 0;
    while (at < data.size()) {
      // The plan is repeated until the data runs out, with the last piece cut to fit: {63} gives
      // 15 full pieces and one of 55. A plan needs at least one size above zero or the loop would
      // not end.
      const std::uint32_t want = plan[step++ % plan.size()];
      const auto take = static_cast<std::uint32_t>(std::min<std::size_t>(want, data.size() - at));
      checksum.Update(data.data() + at, take);
      at += take;
    }
    Digest pieces{};
    EXPECT_EQ(checksum.Final(pieces.data()), pieces.data());
    EXPECT_EQ(pieces, whole);
  }
}

ElementList OneLine() {
  ElementList list;
  // Clearing first makes the digest depend on just the records added here.
  list.Elements.clear();
  Element e(1, 2, ElementDelta{3, 4, 0, 0, 0}, 1, 2);
  e.Tag1 = 3;
  e.Tag2 = 4;
  list.Elements.push_back(e);
  list.AddSeparator();
  return list;
}

TEST(ElementListFingerprint, DigestsTheElementRecordsAndTheExtraDouble) {
  // Element (1, 2) + (3, 4), side 1, flag 2, tags 3 and 4, a separator, extra 0.5.
  EXPECT_EQ(Hex(FingerprintOf(OneLine(), 0.5)), "b1f7920d19797c79bf9e3651b8e3a995");

  // An empty list digests the 8 bytes of the extra double alone.
  ElementList empty;
  empty.Elements.clear();
  EXPECT_EQ(Hex(FingerprintOf(empty, 2.5)), "1ac0a424b7dfa5cf72aadc6bd1cd946b");
}

TEST(ElementListFingerprint, ChangesWithEveryFieldButNotWithTheHeaders) {
  const ElementList base = OneLine();
  const Digest reference = FingerprintOf(base, 0.0);

  ElementList copy = base;
  copy.Header.Kusu = 99;
  copy.xmax = 1234;
  EXPECT_EQ(FingerprintOf(copy, 0.0), reference) << "only the elements and the extra count";

  struct Change {
    const char* name;
    void (*apply)(ElementList&);
  };
  // The centre changes by only 1e-300, which a comparison with a tolerance would miss, so the
  // digest has to take in the exact value.
  const Change changes[] = {
      {"translated", [](ElementList& l) { l.Translate(10, 0); }},
      {"kerf side", [](ElementList& l) { l.Elements.front().Side = -1; }},
      {"flag", [](ElementList& l) { l.Elements.front().Flag = 0; }},
      {"first tag", [](ElementList& l) { l.Elements.front().Tag1 = 0; }},
      {"second tag", [](ElementList& l) { l.Elements.front().Tag2 = 5; }},
      {"centre", [](ElementList& l) { l.Elements.front().d.cy = 1e-300; }},
      {"one more separator", [](ElementList& l) { l.AddSeparator(); }},
      {"separator dropped", [](ElementList& l) { l.Elements.pop_back(); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    // Each change starts from a fresh copy, so it alone must alter the digest.
    ElementList changed = base;
    c.apply(changed);
    EXPECT_NE(FingerprintOf(changed, 0.0), reference);
  }
  EXPECT_NE(FingerprintOf(base, 1.0), reference) << "the extra double counts";
}

}  // namespace
