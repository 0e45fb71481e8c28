// Feeds arbitrary typed text to the expression evaluator and the number readers. The evaluator
// leaves the text upper-cased, without blanks and with points for commas; a text it refuses
// shows at most one box and gives 0.
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz_common.h"
#include "side/expression.h"

namespace {

int boxes = 0;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzzing::QuietEngine();
  (void)platform::SetMessageBoxSink([](const platform::MessageBoxCall&) {
    ++boxes;
    return platform::BoxAnswer::kOk;
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 400) return -1;
  // The text as a field would hold it: NUL-terminated, with room behind it.
  std::vector<char> text(size + 64, '\0');
  if (size > 0) std::memcpy(text.data(), data, size);

  std::vector<char> typed = text;
  boxes = 0;
  std::atomic<std::int32_t> language{0};
  const double value = EvaluateExpression(typed.data(), language);
  fuzzing::Check(boxes <= 1, "more than one box for one expression");
  fuzzing::Check(boxes == 0 || value == 0.0, "a refused expression gave a value");
  fuzzing::Check(typed[typed.size() - 1] == '\0', "the text lost its end");
  const std::size_t length = std::strlen(typed.data());
  fuzzing::Check(length <= std::strlen(text.data()), "the text grew");
  if (boxes == 0 && length <= kExprMaxChars) {
    for (std::size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(typed[i]);
      fuzzing::Check(c != ' ' && c != ',' && !(c >= 'a' && c <= 'z'), "the text was not tidied");
    }
  }

  std::vector<char> second = text;
  (void)EvaluateNumberText(second.data(), language);
  std::vector<char> decimal = text;
  (void)ParseDecimalText(decimal.data());
  fuzzing::Check(std::strchr(decimal.data(), ',') == nullptr, "a comma left in the number text");
  (void)ParseLeadingDecimal(text.data());
  return 0;
}
