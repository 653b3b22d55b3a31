#include "request_log.h"

#include <nlohmann/json.hpp>

namespace sandbox {
namespace {

// The server library files the connection's addresses among the headers; the client never sent them.
bool IsAddedByServer(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

void RequestLog::Write(const httplib::Request& request) {
  nlohmann::ordered_json line;
  line["method"] = request.method;
  line["path"] = request.path;
  const auto query = request.target.find('?');
  line["query"] = query == std::string::npos ? "" : request.target.substr(query + 1);
  nlohmann::ordered_json headers = nlohmann::ordered_json::object();
  // A repeated header is shown once, its values joined as HTTP allows.
  for (const auto& [name, value] : request.headers) {
    if (IsAddedByServer(name)) continue;
    auto& slot = headers[name];
    slot = slot.is_null() ? value : slot.get<std::string>() + ", " + value;
  }
  line["headers"] = std::move(headers);
  line["body"] = request.body;
  // Bodies are bytes: invalid UTF-8 is shown as U+FFFD instead of failing the line.
  const std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  out_ << text << '\n' << std::flush;
}

}  // namespace sandbox
