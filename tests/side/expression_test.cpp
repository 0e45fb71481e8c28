/*
 * Checks the arithmetic evaluator and the smaller text readers around it by feeding them short
 * texts and comparing the value, the changed text and the messages shown. The evaluator writes
 * into the text it is given, so Evaluate hands it a private copy and can return what became of it.
 * A failed evaluation shows by two signs together, the value 0 and one recorded message, because 0
 * alone is also a proper result. Where messages are checked, the recorder is created afresh for
 * the case, so counts do not run from one case into the next.
 */
#include "side/expression.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "contour/vykres_set.h"
#include "fixtures/recorded_boxes.h"
#include "platform/message_box.h"

namespace {

using fixtures::RecordedBoxes;

// Copies the text into a writable buffer with a closing zero, which the evaluator may then
// rewrite. When after is given it receives the buffer up to its first zero, so a text shortened by
// dropped blanks comes back at its new length.
double Evaluate(const std::string& text, std::string* after = nullptr) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  std::atomic<std::int32_t> language{0};
  const double value = EvaluateExpression(buffer.data(), language);
  if (after != nullptr) *after = buffer.data();
  return value;
}

TEST(EvaluateExpression, Values) {
  struct Case {
    const char* text;
    double value;
  };
  // Operators of one rank run from left to right: "8/2/2*3" goes 4, 2, 6. Angles are in degrees
  // both ways, so "sin(30)" is 0.5 and "ASIN(0.5)" is 30. Blanks do not part numbers, which makes
  // "2 3" read as 23, and what follows a second decimal point does not count, so "1.5.3" is 1.5.
  const Case cases[] = {
      {"2+3*4", 14},
      {"2-3*(4+1)", -13},
      {"(1+2)*(3+4)", 21},
      {"8/2/2*3", 6},
      {"10-2-3", 5},
      {"1+2-3", 0},
      {"2*-3", -6},
      {"sin(30)", 0.5},
      {"2,5*2", 5},
      {"2 3", 23},
      {"1.5.3", 1.5},
      {"-SIN(30)", -0.5},
      {"ASIN(0.5)", 30},
      {"(-3)", -3},
      {"SIN(-30)", -0.5},
      {"sqrt(16)", 4},
      {"ABS(-2)", 2},
      {"atan(1)", 45},
      {"cos(60)", 0.5},
      {"tan(45)", 1},
      {"acos(0.5)", 60},
      {"-2+3", 1},
      {"5", 5},
      {".5", 0.5},
      {"2*3/4", 1.5},
      {"4/-2", -2},
      {"((2))", 2},
      {"SQRT(ABS(-9))+1", 4},
      {"2-3+4", 3},
      {"+7", 7},
      {"-8/2", -4},
      {"(2+3)*-1", -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RecordedBoxes boxes;
    // Degrees are turned into radians with a pi that a double cannot hold exactly, so the values
    // are compared with a small tolerance.
    EXPECT_NEAR(Evaluate(c.text), c.value, 1e-12);
    EXPECT_TRUE(boxes.calls.empty());
  }
}

TEST(EvaluateExpression, MalformedTextShowsOneMessageAndGivesZero) {
  // A sign straight after * is accepted before a number, as "2*-3" and "(2+3)*-1" show above, but
  // refused before a parenthesis, as in "(2+3)*-(1)". Two signs in a row, a missing operator as in
  // "2(3)", exponents, hexadecimal and arguments outside a function's domain are refused too.
  const char* cases[] = {"2--3",     "2+-3",  "(2",      "2)",        "2(3)",
                         "SIN 30",   "4/0",   "4/(2-2)", "ACOS(2)",   "ASIN(-1.5)",
                         "SQRT(-1)", "1E5",   "abc",     "0x10",      "2**3",
                         "()",       "SIN()", "1+",      "(2+3)*-(1)"};
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    RecordedBoxes boxes;
    EXPECT_EQ(Evaluate(text), 0.0);
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].caption, kExprCaption);
    // The quoted text must be the one typed: "abc" and "0x10" have small letters, while the
    // evaluator upper-cases its buffer.
    EXPECT_NE(boxes.calls[0].text.find(std::string(" >> ") + text + " <<"), std::string::npos);
  }
}

TEST(EvaluateExpression, EmptyOrLoneTokenGivesZeroWithoutMessage) {
  // One token or none counts as nothing entered and stays silent. Two tokens such as "()" or "1+"
  // are already malformed and belong to the test above.
  for (const char* text : {"", "+", "(", "   ", "*"}) {
    SCOPED_TRACE(text);
    RecordedBoxes boxes;
    EXPECT_EQ(Evaluate(text), 0.0);
    EXPECT_TRUE(boxes.calls.empty());
  }
}

TEST(EvaluateExpression, ChangesTheCallersTextInPlace) {
  const struct {
    const char* text;
    // Blanks go, a comma becomes a point and letters become capitals, so "2, 5 * x" ends as
    // "2.5*X". The rewriting stays in the buffer even when the evaluation fails, as with "4/0".
    const char* after;
  } cases[] = {{"sin(30)", "SIN(30)"},
               {"2, 5 * x", "2.5*X"},
               {"4/0", "4/0"},
               {"", ""},
               // Accented small letters of the code page are upper-cased as well.
               {"x\xe9\x9a", "X\xc9\x8a"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RecordedBoxes boxes;
    std::string after;
    Evaluate(c.text, &after);
    EXPECT_EQ(after, c.after);
  }
}

TEST(EvaluateExpression, TooManyTokensOrCharactersAreReportedNotOverrun) {
  // Sums of ones always have an odd number of tokens, so the limit is bracketed: 29 tokens add up
  // to 15, and 31 are refused instead of giving 16.
  std::string tokens29 = "1";
  for (int i = 0; i < 14; ++i) tokens29 += "+1";  // 29 tokens
  std::string tokens31 = tokens29 + "+1";         // 31 tokens
  {
    RecordedBoxes boxes;
    EXPECT_EQ(Evaluate(tokens29), 15.0);
    EXPECT_TRUE(boxes.calls.empty());
  }
  {
    RecordedBoxes boxes;
    EXPECT_EQ(Evaluate(tokens31), 0.0);
    EXPECT_EQ(boxes.calls.size(), 1u);
  }
  {
    RecordedBoxes boxes;
    const std::string long_text(150, '1');
    EXPECT_EQ(Evaluate(long_text), 0.0);
    ASSERT_EQ(boxes.calls.size(), 1u);
    // The message carries the first 99 characters of the text.
    EXPECT_NE(boxes.calls[0].text.find(">> " + std::string(99, '1') + " <<"), std::string::npos);
  }
  {
    RecordedBoxes boxes;
    // Ninety-nine digits still fit, and the comparison is exact: the long number must come out as
    // the same double the compiler makes of the literal.
    EXPECT_EQ(Evaluate(std::string(99, '1')), 1.11111111111111111e98);
    EXPECT_TRUE(boxes.calls.empty());
  }
}

// Random texts of token pieces never crash, never hang and give 0 whenever they show a message.
TEST(EvaluateExpression, RandomTextsNeverCrash) {
  const std::vector<std::string> pieces = {
      "0", "1",    "2",    "9",     ".",     ",",    "+",    "-", "*", "/",    "(", ")",
      " ", "SIN(", "COS(", "ASIN(", "SQRT(", "ABS(", "TAN(", "E", "X", "\xC4", "A", "S"};
  // The fixed seed gives the same texts in each run, so a failing text, printed by the assertion,
  // can be met again.
  std::mt19937 random(12345);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Lengths run from 0 to 39 pieces, which takes in the empty text as well as texts beyond the
    // token limit.
    const int n = static_cast<int>(random() % 40);
    for (int i = 0; i < n; ++i) text += pieces[random() % pieces.size()];
    RecordedBoxes boxes;
    const double value = Evaluate(text);
    ASSERT_LE(boxes.calls.size(), 1u) << text;
    if (!boxes.calls.empty()) {
      ASSERT_EQ(value, 0.0) << text;
    }
  }
}

TEST(EvaluateNumberText, ForwardsToTheEvaluator) {
  char text[] = "2*(3+1)";
  std::atomic<std::int32_t> language{0};
  EXPECT_EQ(EvaluateNumberText(text, language), 8.0);
}

TEST(CompactTokenSlots, RemovesDeletedSlotsKeepingOrder) {
  struct Case {
    const char* name;
    std::vector<int> codes;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {"first", {99, 50, 13, 50}, {50, 13, 50}},
      {"last", {50, 13, 50, 99}, {50, 13, 50}},
      {"everywhere", {99, 99, 99}, {}},
      {"none", {50, 12, 50}, {50, 12, 50}},
      {"between", {50, 99, 13, 99, 50}, {50, 13, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<double, kExprSlots> values{};
    std::array<int, kExprSlots> codes{};
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      codes[i] = c.codes[i];
      // Each value is its old position counted from 1, so a moved value tells where it came from.
      // For "between" the values 1 to 5 must end as 1, 3, 5, together with the codes 50, 13, 50.
      values[i] = static_cast<double>(i + 1);
    }
    int last = static_cast<int>(c.codes.size()) - 1;
    CompactTokenSlots(values, codes, last);
    // With every slot deleted the last index becomes -1, which stands for an empty list.
    ASSERT_EQ(last, static_cast<int>(c.kept.size()) - 1);
    std::size_t k = 0;
    for (std::size_t i = 0; i < c.codes.size(); ++i) {
      if (c.codes[i] == kExprDeleted) continue;
      EXPECT_EQ(codes[k], c.codes[i]);
      EXPECT_EQ(values[k], static_cast<double>(i + 1));
      ++k;
    }
    // Slots freed at the end must be zeroed in both arrays, or stale tokens would remain behind
    // the new last index.
    for (std::size_t i = k; i < c.codes.size(); ++i) {
      EXPECT_EQ(codes[i], 0);
      EXPECT_EQ(values[i], 0.0);
    }
  }
}

TEST(CompactTokenSlots, IndexBeyondTheArraysStopsAtTheirEnd) {
  std::array<double, kExprSlots> values{};
  std::array<int, kExprSlots> codes{};
  codes.fill(kExprNumber);
  codes[kExprSlots - 1] = kExprDeleted;
  int last = static_cast<int>(kExprSlots);  // a count passed where the last index belongs
  CompactTokenSlots(values, codes, last);
  // One slot is deleted, so the index drops by one from the count passed in and lands on the final
  // slot, which is now empty.
  EXPECT_EQ(last, static_cast<int>(kExprSlots) - 1);
  EXPECT_EQ(codes[kExprSlots - 1], 0);
}

TEST(ParseDecimalText, CommasBecomePointsInPlace) {
  struct Case {
    const char* text;
    double value;
    const char* after;
  };
  // Leading blanks are skipped and reading stops at the first character that cannot continue the
  // number, so "0x10" gives 0 and "3,25mm" gives 3.25. An exponent is read here, unlike in the
  // evaluator: "-1,5e2" is -150.
  const Case cases[] = {{"2,5", 2.5, "2.5"},
                        {"  -1,5e2", -150, "  -1.5e2"},
                        {"abc", 0, "abc"},
                        {"", 0, ""},
                        {"3,25mm", 3.25, "3.25mm"},
                        {"+4", 4, "+4"},
                        {",5", 0.5, ".5"},
                        {"-.25", -0.25, "-.25"},
                        // Only decimal numbers are read, the same on every system.
                        {"INF", 0, "INF"},
                        {"-inf", 0, "-inf"},
                        {"NAN", 0, "NAN"},
                        {"Infinity", 0, "Infinity"},
                        {"0x10", 0, "0x10"},
                        {"+-1", 0, "+-1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string buffer = c.text;
    EXPECT_DOUBLE_EQ(ParseDecimalText(buffer.data()), c.value);
    EXPECT_STREQ(buffer.c_str(), c.after);
  }
}

TEST(ParseLeadingDecimal, CutsBeforeALetterAndLeavesTheTextAlone) {
  struct Case {
    const char* text;
    double value;
  };
  // A letter ends the number even if it could start an exponent: "1e5" gives 1, not 100000.
  const Case cases[] = {{"12,5mm", 12.5},    {"E5", 0}, {"1e5", 1},
                        {"-2,25 kg", -2.25}, {"", 0},   {"7", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string before = c.text;
    EXPECT_DOUBLE_EQ(ParseLeadingDecimal(before.c_str()), c.value);
  }
  // Only the first 259 characters are read.
  const std::string long_text = "1" + std::string(299, '0');
  EXPECT_DOUBLE_EQ(ParseLeadingDecimal(long_text.c_str()), 1e258);
}

// Answers by item number, and an unknown item gives an empty text. The three numbers must match
// those HeaderFromDialog asks for.
class FakeDialog : public DialogItems {
 public:
  std::string ItemText(int item) const override {
    switch (item) {
      case 1187:
        return "A NAME LONGER THAN TWENTY-FOUR";
      case 1226:
        return "2*6,5";
      case 1234:
        return "S355J2";
      default:
        return {};
    }
  }
};

TEST(HeaderFromDialog, TakesNameThicknessGradeAndSize) {
  VykresSet set;
  RecordedBoxes boxes;
  std::atomic<std::int32_t> language{0};
  HeaderFromDialog(set, FakeDialog{}, 3000, 1500, language);
  // The name field keeps 23 characters, so the text is cut inside its last word.
  EXPECT_STREQ(set.Header.Jmeno, "A NAME LONGER THAN TWEN");
  EXPECT_EQ(set.Header.Sila, 13.0f);
  EXPECT_STREQ(set.Header.Jakost, "S355J2");
  EXPECT_EQ(set.Header.TabX, 3000.0f);
  EXPECT_EQ(set.Header.TabY, 1500.0f);
  EXPECT_TRUE(boxes.calls.empty());
}

class LongThicknessDialog : public DialogItems {
 public:
  std::string ItemText(int item) const override {
    // The "+1" starts at character 106. Cut at 99, the text is "2*6,5" and 94 blanks, giving 13
    // where the full sum would be 14.
    return item == 1226 ? "2*6,5" + std::string(100, ' ') + "+1" : std::string{};
  }
};

TEST(HeaderFromDialog, ReadsOnlyTheFirst99CharactersOfTheThickness) {
  VykresSet set;
  RecordedBoxes boxes;
  std::atomic<std::int32_t> language{0};
  HeaderFromDialog(set, LongThicknessDialog{}, 10, 10, language);
  EXPECT_EQ(set.Header.Sila, 13.0f) << "the +1 lies past the 99th character";
  EXPECT_TRUE(boxes.calls.empty()) << "a text cut to 99 characters is no malformed expression";
}

}  // namespace
