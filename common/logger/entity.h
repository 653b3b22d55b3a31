#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "logger/clock.h"
#include "logger/context.h"
#include "logger/json_writer.h"

// The content of JSON records. Each record type has two forms: the log-object
// form written by the JSON layout, and the plain JSON form used where a whole
// LogContent becomes text. Both leave out empty texts, a zero Duration and absent parts.
namespace logger {

// An error attached to an event.
struct Error {
  std::string ID, Message, Type, StackTrace;
};

// What happened. Data and Audit values are JSON already, so their log-object
// and plain forms are the same text.
struct Event {
  std::optional<Clock::time_point> Date;  // unset is the zero time, 0001-01-01T00:00:00Z
  std::string Source;
  std::string LogLevel;  // written as "Type"
  std::string Message;
  std::string ID;
  std::string Description;
  std::int64_t Duration = 0;
  std::optional<logger::Error> Error;
  std::map<std::string, nlohmann::json> Data;
  std::optional<nlohmann::json> Audit;
};

// The identifiers of a record.
struct Resource {
  std::string ClientID, PartnerID, CorrelationID, RequestID, UserID, CompanyID, SiteID, AgentID, EndpointID;
};

// The service that writes the records.
struct Service {
  std::string Name, Version, Owner, BuildNumber, CommitSHA, BuildVersion, Environment;
};

// The machine that writes the records.
struct Host {
  std::string Name;
};

// An event with its identifiers, as LogEvent writes it in the text layout.
struct LogContent {
  logger::Event Event;
  logger::Resource Resource;
};

// A value that every JSON record of a logger carries in its Event, under `key`.
struct eventData {
  nlohmann::json data;
  std::string key;
};

// What an Option may give the copy of a logger made by With.
struct Scope {
  std::optional<eventData> data;
  std::optional<Context> ctx;
};

// Returns the Resource of a record: without a context only the transaction id,
// as CorrelationID; with one its identifiers, and its TransactionID, or else
// `txid`, as CorrelationID.
Resource ResourceFrom(const Context* context, std::string_view txid);

// Write the log-object forms, each as one object value.
void WriteLogObject(JsonWriter& out, const Event& event);
void WriteLogObject(JsonWriter& out, const Resource& resource);
void WriteLogObject(JsonWriter& out, const Service& service);
void WriteLogObject(JsonWriter& out, const Host& host);

// Returns the plain JSON form of a LogContent.
std::string PlainJSON(const LogContent& content);

}  // namespace logger
