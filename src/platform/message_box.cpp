#include "platform/message_box.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace platform {
namespace {
std::mutex sink_mutex;
MessageBoxSink& Sink() {
  static MessageBoxSink sink;
  return sink;
}
ReportSink& LineSink() {
  static ReportSink sink;
  return sink;
}
}  // namespace

void ReportLine(const std::string& text) {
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
  if (sink) return sink(MessageBoxCall{caption, text, kind});
  std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
  return kind == BoxKind::kRetryCancel ? BoxAnswer::kCancel : BoxAnswer::kOk;
}

MessageBoxSink SetMessageBoxSink(MessageBoxSink sink) {
  std::lock_guard<std::mutex> lock(sink_mutex);
  return std::exchange(Sink(), std::move(sink));
}

}  // namespace platform
