/*
 * Routes message boxes and operator lines to an installed sink, or else to the screen or stderr. A
 * box tries its sink, then the owner window, then stderr; a line has no window step. Both sinks
 * share one mutex and are copied out under it but called after it is released, so a sink may
 * itself report or swap sinks without deadlock.
 */
#include "platform/message_box.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <utility>

namespace platform {
namespace {
std::mutex sink_mutex;
std::atomic<std::uint64_t> owner_window{0};
// Built on first use, so it is ready even for a call made during static initialisation; callers
// hold sink_mutex while they touch it.
MessageBoxSink& Sink() {
  static MessageBoxSink sink;
  return sink;
}
ReportSink& LineSink() {
  static ReportSink sink;
  return sink;
}
}  // namespace

std::string EscapeControlBytes(const std::string& text) {
  constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, a byte such as 0xE1 would be negative and wrongly count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
      continue;
    }
    out += "\\x";
    // High nibble first: 0x1B is written as \x1b.
    out += kHex[byte >> 4];
    out += kHex[byte & 0x0F];
  }
  return out;
}

void ReportLine(const std::string& raw_text) {
  const std::string text = EscapeControlBytes(raw_text);
  ReportSink sink;
  {
    std::lock_guard<std::mutex> lock(sink_mutex);
    sink = LineSink();
  }
  if (sink) {
    sink(text);
    return;
  }
  std::fprintf(stderr, "nestengine: %s\n", text.c_str());
  std::fflush(stderr);
}

ReportSink SetReportSink(ReportSink sink) {
  std::lock_guard<std::mutex> lock(sink_mutex);
  return std::exchange(LineSink(), std::move(sink));
}

BoxAnswer ShowMessageBox(const std::string& caption, const std::string& text, BoxKind kind) {
  MessageBoxSink sink;
  {
    std::lock_guard<std::mutex> lock(sink_mutex);
    sink = Sink();
  }
  const MessageBoxCall call{caption, text, kind};
  if (sink) return sink(call);
  BoxAnswer answer = BoxAnswer::kOk;
  const std::uint64_t owner = owner_window.load();
  if (owner != 0 && PresentMessageBox(call, owner, answer)) return answer;
  std::fprintf(stderr, "[%s] %s\n", EscapeControlBytes(caption).c_str(),
               EscapeControlBytes(text).c_str());
  return kind == BoxKind::kRetryCancel ? BoxAnswer::kCancel : BoxAnswer::kOk;
}

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
  std::lock_guard<std::mutex> lock(sink_mutex);
  return std::exchange(Sink(), std::move(sink));
}

void SetMessageBoxOwner(std::uint64_t window) noexcept { owner_window.store(window); }

}  // namespace platform
