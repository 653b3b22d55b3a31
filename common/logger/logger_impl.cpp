/*
 * Implements Log on top of swappable settings. apply turns a Config into an output writer, a
 * Settings block and a JsonCore, and publishes them through atomic shared pointers, so making a
 * record takes no lock. Each record goes to writeText or writeJSON by the settings' json flag:
 * text lines go to the current writer, and JSON records go to the core, which checks level and
 * sampling. With copies start from the same settings and writer, with their own scope data and
 * context.
 */
#include "logger/logger_impl.h"

#include <unistd.h>

#include "logger/cleanup.h"
#include "logger/clock.h"
#include "logger/logger.h"
#include "logger/rotating_file.h"

namespace logger {
namespace {

constexpr std::int64_t kMegabyte = 1048576;

std::string_view trimSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

std::shared_ptr<Writer> outputFor(Config& config) {
  const Destination destination = config.destination();
  if (destination == Destination::STDOUT) return std::make_shared<DescriptorWriter>(STDOUT_FILENO);
  if (destination == Destination::STDERR) return std::make_shared<DescriptorWriter>(STDERR_FILENO);
  if (destination == Destination::FILE) {
    // maxSize is in megabytes: 10 becomes 10485760 bytes.
    return std::make_shared<RotatingFileWriter>(RotatingFileWriter::Options{
        config.fileName(), config.maxSize() * kMegabyte, config.maxBackups(), config.maxAge()});
  }
  return std::make_shared<DiscardWriter>();  // DISCARD, and MEMORY, whose records are not kept
}

// The file core writes over the file writer itself, every record; the other
// outputs are the standard streams (or nothing), sampled.
std::shared_ptr<JsonCore> coreFor(Config& config, const std::shared_ptr<Writer>& file_writer) {
  const CoreLevel threshold = CoreLevelOf(config.logLevel());
  const Destination destination = config.destination();
  if (destination == Destination::FILE) {
    // The file core shares the writer that text records use and writes every record unsampled.
    return std::make_shared<JsonCore>(threshold, file_writer, JsonCore::Sampling::Off);
  }
  // Each non-file core gets its own descriptor writer; MEMORY and DISCARD fall through to a
  // DiscardWriter.
  std::shared_ptr<Writer> sink = std::make_shared<DiscardWriter>();
  if (destination == Destination::STDOUT) sink = std::make_shared<DescriptorWriter>(STDOUT_FILENO);
  if (destination == Destination::STDERR) sink = std::make_shared<DescriptorWriter>(STDERR_FILENO);
  return std::make_shared<JsonCore>(threshold, std::move(sink), JsonCore::Sampling::On);
}

}  // namespace

loggerImpl::loggerImpl(Config config) {
  // The host name is read once here, with the config's filler as fallback; apply never touches it,
  // so Reconfigure keeps it.
  hostName_ = lookupHostname(config.filler());
  host_.Name = hostName_;
  apply(std::move(config));
}

// Each atomic is loaded once, so the copy starts with the source's current settings, threshold and
// writer but holds its own atomics from then on.
loggerImpl::loggerImpl(const loggerImpl& from, Scope scope)
    : settings_(from.settings_.load()),
      threshold_(from.threshold_.load()),
      writer_(from.writer_.load()),
      hostName_(from.hostName_),
      host_(from.host_),
      data_(std::move(scope.data)),
      ctx_(std::move(scope.ctx)) {}

void loggerImpl::apply(Config config) {
  auto settings = std::make_shared<Settings>();
  std::shared_ptr<Writer> output = outputFor(config);
  {
    std::lock_guard lock(mutex_);
    // exchange returns the writer being replaced, which is closed under the mutex so that this and
    // SetWriter take turns.
    if (auto previous = writer_.exchange(output)) (void)previous->Close();
  }
  const std::string& service = config.serviceName();
  settings->service = {service,          config.ServiceVersion, config.ServiceOwner,      config.BuildNumber,
                       config.CommitSHA, config.BuildVersion,   config.CurrentEnvironment};
  settings->json = config.LogFormat == "JSON";
  settings->core = coreFor(config, output);
  // threshold_ holds the level's order, for example 40 for INFO, so Enabled can test severities
  // without loading settings.
  threshold_.store(config.logLevel().order());
  settings->config = std::move(config);
  // Settings are swapped whole, so a record that loaded the old block keeps it alive until it
  // finishes.
  settings_.store(std::move(settings));
}

void loggerImpl::Reconfigure(Config config) { apply(std::move(config)); }

Config loggerImpl::config() const { return settings_.load()->config; }

bool loggerImpl::Enabled(Severity severity) const {
  // With threshold INFO (40), Error (20) passes and Debug (50) does not; OFF (0) stops every
  // severity that Log emits.
  return static_cast<int>(severity) <= threshold_.load(std::memory_order_relaxed);
}

std::shared_ptr<Log> loggerImpl::With(const std::vector<Option>& options) const {
  Scope scope{data_, ctx_};
  // Options run in order on a copy of this logger's data and context, so a later option overwrites
  // what an earlier one set.
  for (const auto& option : options) option(scope);
  return std::make_shared<loggerImpl>(*this, std::move(scope));
}

std::shared_ptr<Writer> loggerImpl::GetWriter() const { return writer_.load(); }

void loggerImpl::SetWriter(std::shared_ptr<Writer> stream) {
  std::lock_guard lock(mutex_);
  // The given stream goes in wrapped in nopCloser; the old writer is closed as in apply.
  if (auto previous = writer_.exchange(std::make_shared<nopCloser>(std::move(stream)))) (void)previous->Close();
}

logger::LogLevel loggerImpl::LogLevel() const { return settings_.load()->config.logLevel(); }

base::Status loggerImpl::Sync() {
  WaitForCleanUp();
  return base::Ok();
}

void loggerImpl::Write(Severity severity, std::string_view txid, const Context* context, std::string_view message,
                       const std::source_location& where) {
  const logger::LogLevel level = logger::LogLevel::Of(severity);
  if (!settings_.load()->json) {
    writeText(txid, level.name(), message, where);
    return;
  }
  Event event;
  event.Date = now();
  event.LogLevel = level.bare();
  event.Message = message;
  // The scope's data, if any, becomes the only Data entry, under its own key.
  if (data_) event.Data.emplace(data_->key, data_->data);
  // A context passed with the call wins over the logger's own, and a null context goes in when
  // neither exists.
  writeJSON(CoreLevelOf(level), event, ResourceFrom(context != nullptr ? context : ctx_ ? &*ctx_ : nullptr, txid),
            where);
}

void loggerImpl::WriteEvent(const Context& context, const Event& event, const std::source_location& where) {
  if (!settings_.load()->json) {
    writeText("", event.LogLevel, PlainJSON({event, ResourceFrom(&context, "")}), where);
    return;
  }
  Event stamped = event;
  stamped.Date = now();
  // Padding from a text-layout name is stripped, so "WARN  " goes out as WARN; Date is replaced by
  // the current time whatever the caller set.
  stamped.LogLevel = trimSpaces(event.LogLevel);
  writeJSON(CoreLevel::Info, stamped, ResourceFrom(&context, ""), where);
}

void loggerImpl::writeText(std::string_view txid, std::string_view level, std::string_view message,
                           const std::source_location& where) const {
  const auto settings = settings_.load();
  std::string line;
  line.reserve(96 + hostName_.size() + txid.size() + message.size());
  AppendTextTime(line, now());
  line.append(" ").append(hostName_).append(" ").append(settings->config.ServiceName).append(" ");
  line.append(txid).append(" ");
  if (!AppendCaller(line, where)) line.append("????:0");
  line.append(": ").append(level).append(" ").append(message);
  // A message already ending in a line feed gets no second one; an empty message still ends the
  // line.
  if (message.empty() || message.back() != '\n') line += '\n';
  (void)writer_.load()->Write(line);
}

void loggerImpl::writeJSON(CoreLevel level, const Event& event, const Resource& resource,
                           const std::source_location& where) const {
  const auto settings = settings_.load();
  // Check runs before any encoding, so a record dropped by threshold or sampling costs no JSON
  // work; it also counts the record for sampling.
  if (!settings->core->Check(level)) return;
  std::string fields;
  JsonWriter out(fields, JsonWriter::Form::LogObject);
  out.Key("Event");
  WriteLogObject(out, event);
  out.Key("Host");
  WriteLogObject(out, host_);
  out.Key("Service");
  WriteLogObject(out, settings->service);
  out.Key("Resource");
  WriteLogObject(out, resource);
  // The core puts the Caller member ahead of these fields.
  settings->core->Write(where, fields);
}

}  // namespace logger
