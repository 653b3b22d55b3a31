/*
 * Writes the Event, Resource, Service and Host parts of records as JSON objects through
 * JsonWriter, in the two forms the header describes. writeEventHead writes the members both Event
 * forms share, and each form then adds Error, Data and Audit its own way. The forms differ in
 * three places: the error's id key ("Id" plain, "ID" log-object), where Data members go (nested
 * under "Data" plain, directly in the event object for log-object), and the Resource key spelling
 * and order. PlainJSON joins the plain Event and Resource under one object.
 */
#include "logger/entity.h"

namespace logger {
namespace {

// Data and Audit values are dumped as they are; invalid UTF-8 is replaced, so this never fails.
std::string dumpValue(const nlohmann::json& value) {
  // The dump is compact, on one line, and leaves non-ASCII characters unescaped.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void writeDate(JsonWriter& out, const std::optional<Clock::time_point>& date) {
  std::string text;
  if (date) {
    AppendRFC3339(text, *date);
  } else {
    // The zero time is written as fixed text, since AppendRFC3339 is only called for a set date.
    text = "0001-01-01T00:00:00Z";
  }
  out.String(text);
}

// Writes the members both forms share, in their order, up to Duration.
void writeEventHead(JsonWriter& out, const Event& event) {
  out.Key("Date");
  writeDate(out, event.Date);
  out.StringIfSet("Source", event.Source);
  out.StringIfSet("Type", event.LogLevel);
  out.StringIfSet("Message", event.Message);
  out.StringIfSet("Id", event.ID);
  out.StringIfSet("Description", event.Description);
  // Only exactly zero is left out; a negative Duration is written.
  if (event.Duration != 0) {
    out.Key("Duration");
    out.Int(event.Duration);
  }
}

// id_key is passed in because the two forms spell the error's id key differently.
void writeError(JsonWriter& out, const Error& error, std::string_view id_key) {
  out.BeginObject();
  out.StringIfSet(id_key, error.ID);
  out.StringIfSet("Message", error.Message);
  out.StringIfSet("Type", error.Type);
  out.StringIfSet("StackTrace", error.StackTrace);
  out.EndObject();
}

void writePlain(JsonWriter& out, const Event& event) {
  out.BeginObject();
  writeEventHead(out, event);
  if (event.Error) {
    out.Key("Error");
    writeError(out, *event.Error, "Id");
  }
  // An empty Data map leaves out the "Data" key entirely; members follow the map's key order.
  if (!event.Data.empty()) {
    out.Key("Data");
    out.BeginObject();
    for (const auto& [key, value] : event.Data) {
      out.Key(key);
      out.Raw(dumpValue(value));
    }
    out.EndObject();
  }
  // A set Audit is written even when it holds JSON null, as "null".
  if (event.Audit) {
    out.Key("Audit");
    out.Raw(dumpValue(*event.Audit));
  }
  out.EndObject();
}

void writePlain(JsonWriter& out, const Resource& r) {
  out.BeginObject();
  out.StringIfSet("ClientID", r.ClientID);
  out.StringIfSet("PartnerID", r.PartnerID);
  out.StringIfSet("CorrelationID", r.CorrelationID);
  out.StringIfSet("RequestID", r.RequestID);
  out.StringIfSet("UserID", r.UserID);
  out.StringIfSet("CompanyID", r.CompanyID);
  out.StringIfSet("SiteID", r.SiteID);
  out.StringIfSet("AgentID", r.AgentID);
  out.StringIfSet("EndpointID", r.EndpointID);
  out.EndObject();
}

}  // namespace

Resource ResourceFrom(const Context* context, std::string_view txid) {
  Resource r;
  if (context == nullptr) {
    r.CorrelationID = txid;
    return r;
  }
  r.ClientID = context->ClientID;
  r.PartnerID = context->PartnerID;
  r.RequestID = context->RequestID;
  r.UserID = context->UserID;
  r.CompanyID = context->CompanyID;
  r.SiteID = context->SiteID;
  r.AgentID = context->AgentID;
  r.EndpointID = context->EndpointID;
  // An empty TransactionID in the context falls back to txid.
  r.CorrelationID = context->TransactionID.empty() ? std::string(txid) : context->TransactionID;
  return r;
}

void WriteLogObject(JsonWriter& out, const Event& event) {
  out.BeginObject();
  writeEventHead(out, event);
  if (event.Error) {
    out.Key("Error");
    writeError(out, *event.Error, "ID");
  }
  // In this form Data members sit beside Date and Message in the event object, in the map's key
  // order, between Error and Audit.
  for (const auto& [key, value] : event.Data) {
    out.Key(key);
    out.Raw(dumpValue(value));
  }
  if (event.Audit) {
    out.Key("Audit");
    out.Raw(dumpValue(*event.Audit));
  }
  out.EndObject();
}

void WriteLogObject(JsonWriter& out, const Resource& r) {
  out.BeginObject();
  // Keys here end in "Id", and RequestId comes last, whereas the plain form puts RequestID right
  // after CorrelationID.
  out.StringIfSet("ClientId", r.ClientID);
  out.StringIfSet("PartnerId", r.PartnerID);
  out.StringIfSet("CorrelationId", r.CorrelationID);
  out.StringIfSet("UserId", r.UserID);
  out.StringIfSet("CompanyId", r.CompanyID);
  out.StringIfSet("SiteId", r.SiteID);
  out.StringIfSet("AgentId", r.AgentID);
  out.StringIfSet("EndpointId", r.EndpointID);
  out.StringIfSet("RequestId", r.RequestID);
  out.EndObject();
}

// The same keys and order serve both forms.
void WriteLogObject(JsonWriter& out, const Service& s) {
  out.BeginObject();
  out.StringIfSet("Name", s.Name);
  out.StringIfSet("Version", s.Version);
  out.StringIfSet("Owner", s.Owner);
  out.StringIfSet("BuildNumber", s.BuildNumber);
  out.StringIfSet("CommitId", s.CommitSHA);
  out.StringIfSet("BuildVersion", s.BuildVersion);
  out.StringIfSet("Environment", s.Environment);
  out.EndObject();
}

void WriteLogObject(JsonWriter& out, const Host& host) {
  out.BeginObject();
  // An empty host name gives an empty object, "{}".
  out.StringIfSet("HostName", host.Name);
  out.EndObject();
}

std::string PlainJSON(const LogContent& content) {
  std::string text;
  JsonWriter out(text, JsonWriter::Form::Plain);
  // Only Event and Resource are written; Service and Host have no plain form here.
  out.BeginObject();
  out.Key("Event");
  writePlain(out, content.Event);
  out.Key("Resource");
  writePlain(out, content.Resource);
  out.EndObject();
  return text;
}

}  // namespace logger
