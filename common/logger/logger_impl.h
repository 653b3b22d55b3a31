#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "logger/config.h"
#include "logger/entity.h"
#include "logger/json_core.h"
#include "logger/log.h"
#include "logger/writer.h"

namespace logger {

// The one implementation of Log. Text records go to the current writer, JSON
// records to the structured core; a record is made without taking the mutex,
// which only guards replacing the writer.
class loggerImpl final : public Log {
 public:
  // Builds a logger from a record whose name and format are already applied.
  explicit loggerImpl(Config config);
  // Makes the copy that With returns.
  loggerImpl(const loggerImpl& from, Scope scope);

  // Takes new settings: closes the current writer, selects the output and
  // rebuilds the core. The host name stays the one read at creation.
  void Reconfigure(Config config);
  // Returns the logger's Config with the defaults it has applied.
  Config config() const;

  bool Enabled(Severity severity) const override;
  std::shared_ptr<Log> With(const std::vector<Option>& options) const override;
  std::shared_ptr<Writer> GetWriter() const override;
  void SetWriter(std::shared_ptr<Writer> stream) override;
  logger::LogLevel LogLevel() const override;
  base::Status Sync() override;

 protected:
  void Write(Severity severity, std::string_view txid, const Context* context, std::string_view message,
             const std::source_location& where) override;
  void WriteEvent(const Context& context, const Event& event, const std::source_location& where) override;

 private:
  // What a configuration fixes; replaced whole, shared with With copies.
  struct Settings {
    Config config;
    bool json = false;
    Service service;
    std::shared_ptr<JsonCore> core;
  };

  void apply(Config config);
  void writeText(std::string_view txid, std::string_view level, std::string_view message,
                 const std::source_location& where) const;
  void writeJSON(CoreLevel level, const Event& event, const Resource& resource,
                 const std::source_location& where) const;

  std::atomic<std::shared_ptr<const Settings>> settings_;
  std::atomic<int> threshold_{logger::LogLevel::INFO.order()};
  std::atomic<std::shared_ptr<Writer>> writer_;
  std::string hostName_;
  logger::Host host_;
  std::optional<eventData> data_;
  std::optional<Context> ctx_;
  std::mutex mutex_;
};

}  // namespace logger
