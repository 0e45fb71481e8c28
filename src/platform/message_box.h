#pragma once
// Message boxes for a process that opens no window.
//
// Contract: a batch run never waits for a person. Without a sink, ShowMessageBox writes the caption
// and the text to stderr (control bytes escaped, as ReportLine writes them) and answers the
// default: OK for an information box, Cancel for the Retry/Cancel question. Only when the host has
// named a window of its own to own the boxes (SetMessageBoxOwner) and the system confirms it is a
// window (Windows only), the box is shown and the person's answer is returned. A test installs a
// sink that records each box and may choose the answer; a sink always comes first.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

enum class BoxKind { kInformation, kWarning, kError, kRetryCancel };
enum class BoxAnswer { kOk, kRetry, kCancel };

struct MessageBoxCall {
  std::string caption;
  std::string text;
  BoxKind kind = BoxKind::kInformation;
};

using MessageBoxSink = std::function<BoxAnswer(const MessageBoxCall&)>;

BoxAnswer ShowMessageBox(const std::string& caption, const std::string& text, BoxKind kind);
// Installs a sink (an empty function restores stderr); returns the one it replaces.
MessageBoxSink SetMessageBoxSink(MessageBoxSink sink);

// The window handle the host passed (0: none). It is checked anew before every box.
void SetMessageBoxOwner(std::uint64_t window) noexcept;
// Shows the box on the screen when the owner is a real window; false (nothing shown) otherwise.
[[nodiscard]] bool PresentMessageBox(const MessageBoxCall& call, std::uint64_t owner,
                                     BoxAnswer& answer);
// One line for the operator on stderr, where the batch run refuses something or loses work and
// there is no box to show: what happened and why, in plain words. Never blocks. The text is
// written with its control bytes escaped (EscapeControlBytes), so a name from a file cannot break
// the line or reach the terminal as a command; the sink gets it so too. A test installs a sink
// that records the lines.
void ReportLine(const std::string& text);
// The text with every control byte (below 0x20, and 0x7F) written as \xHH; all other bytes, the
// letters of the drawings' code page among them, as they are.
[[nodiscard]] std::string EscapeControlBytes(const std::string& text);
using ReportSink = std::function<void(const std::string&)>;
// Installs a sink (an empty function restores stderr); returns the one it replaces.
ReportSink SetReportSink(ReportSink sink);

}  // namespace platform
