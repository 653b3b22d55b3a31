#pragma once

#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "format/format.h"
#include "logger/context.h"
#include "logger/level.h"

namespace logger {

class Writer;
struct Event;
struct Scope;

// Gives the copy of a logger made by With what its records carry (data or context).
using Option = std::function<void(Scope&)>;

// A format text together with the source location of the statement that
// logs it: converting a string literal at the call site captures the caller.
//
// Records name their caller from this location; the stack is never walked.
// So the WithLevel integer and the configured RelativeCallDepth do not move the
// location: a function that wraps the logger takes a `std::source_location`
// defaulted to its own caller's and passes it here, which names that caller.
struct Format {
  template <class S>
    requires std::convertible_to<const S&, std::string_view>
  Format(const S& text, std::source_location where = std::source_location::current())
      : text(text), where(where) {}
  Format(std::string_view text, std::source_location where) : text(text), where(where) {}

  std::string_view text;
  std::source_location where;
};

// The logging interface used everywhere. The level test comes before any
// formatting, so a record below the threshold costs only that test.
class Log {
 public:
  virtual ~Log() = default;

  template <class... A>
  void Trace(std::string_view txid, Format f, const A&... a) { Emit(Severity::Trace, txid, f, a...); }
  template <class... A>
  void Debug(std::string_view txid, Format f, const A&... a) { Emit(Severity::Debug, txid, f, a...); }
  template <class... A>
  void Info(std::string_view txid, Format f, const A&... a) { Emit(Severity::Info, txid, f, a...); }
  template <class... A>
  void Warn(std::string_view txid, Format f, const A&... a) { Emit(Severity::Warn, txid, f, a...); }
  // The record's message is the code, one space and the formatted text; the
  // code is joined before formatting, so a "%" in it is read as a verb.
  template <class... A>
  void Error(std::string_view txid, std::string_view code, Format f, const A&... a) {
    EmitCoded(Severity::Error, txid, code, f, a...);
  }
  // Writes a record only; it never stops the process.
  template <class... A>
  void Fatal(std::string_view txid, std::string_view code, Format f, const A&... a) {
    EmitCoded(Severity::Fatal, txid, code, f, a...);
  }

  // Context forms: no transaction id in the text layout.
  template <class... A>
  void TraceC(const Context& c, Format f, const A&... a) { EmitC(Severity::Trace, c, {}, false, f, a...); }
  template <class... A>
  void DebugC(const Context& c, Format f, const A&... a) { EmitC(Severity::Debug, c, {}, false, f, a...); }
  template <class... A>
  void InfoC(const Context& c, Format f, const A&... a) { EmitC(Severity::Info, c, {}, false, f, a...); }
  template <class... A>
  void WarnC(const Context& c, Format f, const A&... a) { EmitC(Severity::Warn, c, {}, false, f, a...); }
  template <class... A>
  void ErrorC(const Context& c, std::string_view code, Format f, const A&... a) { EmitC(Severity::Error, c, code, true, f, a...); }
  template <class... A>
  void FatalC(const Context& c, std::string_view code, Format f, const A&... a) { EmitC(Severity::Fatal, c, code, true, f, a...); }

  // WithLevel forms, for functions that wrap the logger: the frame count that
  // callers pass is not needed, since the wrapper passes its own caller's
  // location in `f` (see Format).
  template <class... A>
  void TraceWithLevel(std::string_view txid, int /*skip*/, Format f, const A&... a) { Emit(Severity::Trace, txid, f, a...); }
  template <class... A>
  void DebugWithLevel(std::string_view txid, int /*skip*/, Format f, const A&... a) { Emit(Severity::Debug, txid, f, a...); }
  template <class... A>
  void InfoWithLevel(std::string_view txid, int /*skip*/, Format f, const A&... a) { Emit(Severity::Info, txid, f, a...); }
  template <class... A>
  void WarnWithLevel(std::string_view txid, int /*skip*/, Format f, const A&... a) { Emit(Severity::Warn, txid, f, a...); }
  template <class... A>
  void ErrorWithLevel(std::string_view txid, int /*skip*/, std::string_view code, Format f, const A&... a) {
    EmitCoded(Severity::Error, txid, code, f, a...);
  }
  template <class... A>
  void FatalWithLevel(std::string_view txid, int /*skip*/, std::string_view code, Format f, const A&... a) {
    EmitCoded(Severity::Fatal, txid, code, f, a...);
  }

  // Writes a caller-built event whatever the level; in the JSON layout it goes
  // in at the core's info level, so a WARN, ERROR or FATAL threshold drops it.
  void LogEvent(const Context& context, const Event& event,
                std::source_location where = std::source_location::current()) {
    WriteEvent(context, event, where);
  }

  // Whether a record of this severity passes the current threshold.
  virtual bool Enabled(Severity severity) const = 0;
  // Returns a copy with the options applied in order; it shares this logger's
  // outputs, is not registered, and later changes to either do not reach the other.
  virtual std::shared_ptr<Log> With(const std::vector<Option>& options) const = 0;
  // Returns the stream text records go to.
  virtual std::shared_ptr<Writer> GetWriter() const = 0;
  // Closes the current stream and sends text records to `stream` from now on;
  // `stream` itself is never closed by the logger.
  virtual void SetWriter(std::shared_ptr<Writer> stream) = 0;
  // Returns the configured threshold, or INFO when unset.
  virtual logger::LogLevel LogLevel() const = 0;
  // Flushes: records are written as they are made, so this only waits until
  // the background clean-up of rotated log files has finished.
  virtual base::Status Sync() = 0;

 protected:
  // Writes one record whose message is already formatted.
  virtual void Write(Severity severity, std::string_view txid, const Context* context, std::string_view message,
                     const std::source_location& where) = 0;
  // Writes one caller-built event.
  virtual void WriteEvent(const Context& context, const Event& event, const std::source_location& where) = 0;

 private:
  template <class... A>
  void Emit(Severity s, std::string_view txid, const Format& f, const A&... a) {
    if (!Enabled(s)) return;
    Write(s, txid, nullptr, format::Sprintf(f.text, a...), f.where);
  }
  template <class... A>
  void EmitCoded(Severity s, std::string_view txid, std::string_view code, const Format& f, const A&... a) {
    if (!Enabled(s)) return;
    std::string joined;
    joined.reserve(code.size() + 1 + f.text.size());
    joined.append(code).append(" ").append(f.text);
    Write(s, txid, nullptr, format::Sprintf(joined, a...), f.where);
  }
  template <class... A>
  void EmitC(Severity s, const Context& c, std::string_view code, bool coded, const Format& f, const A&... a) {
    if (!Enabled(s)) return;
    std::string joined;
    if (coded) joined.append(code).append(" ");
    joined.append(f.text);
    Write(s, {}, &c, format::Sprintf(joined, a...), f.where);
  }
};

}  // namespace logger
