/*
 * Checks the exact bytes of records in the text and JSON layouts, how level thresholds filter
 * them, and how records to standard output are sampled. Each case builds a fresh logger under a
 * unique name and runs one call. Text loggers have a BufferWriter installed through SetWriter, and
 * JSON loggers write a file in the fixture's temporary directory. The whole output is then
 * compared with the expected string. Call sites come from small functions defined under #line
 * directives at the end, so records can name fixed files and lines. The expected heads assume the
 * fixed clock and host name "node1" that the fixture's effects provide.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <source_location>
#include <sstream>

#include "logger/entity.h"
#include "logger/logger.h"
#include "logger/test_support.h"
#include "logger/writer.h"
#include "support/temp_dir.h"

namespace logger {
namespace {

// Call sites with fixed locations, defined at the end of this file.
std::source_location DirFile64();
// Its location has a file name with no directory part, which the text layout prints as "file:3".
std::source_location BareFile3();
// Calls Wrapped from a fixed line, so the default source_location argument names this caller
// rather than Wrapped itself.
void CallWrapped(Log& log);

// The transaction id follows the last space. When it is empty, two spaces meet before the
// location.
constexpr std::string_view kTextHead = "2024/03/05 07:08:09.012345 node1 PROVKIT-PLUGIN ";
// Every JSON record ends with these Host and Service objects, then a Resource object holding the
// identifiers.
constexpr std::string_view kJsonTail =
    R"("Host":{"HostName":"node1"},"Service":{"Name":"PROVKIT-PLUGIN"},"Resource":)";
constexpr std::string_view kJsonDate = R"({"Date":"2024-03-05T07:08:09.012345678Z",)";

// A text logger whose records land in a buffer.
struct TextLogger {
  // Filled from Create(c).logger in textLogger; each TextLogger gets its own buffer.
  std::shared_ptr<Log> log;
  std::shared_ptr<BufferWriter> buffer = std::make_shared<BufferWriter>();
};

TextLogger textLogger(LogLevel level) {
  Config c;
  c.Name = testing::UniqueName("text");
  c.ServiceName = "PROVKIT-PLUGIN";
  // DISCARD keeps Create from opening any output of its own; SetWriter then routes every record
  // into the buffer.
  c.Destination = Destination::DISCARD;
  c.LogLevel = level;
  TextLogger t{Create(c).logger};
  t.log->SetWriter(t.buffer);
  return t;
}

// A JSON logger writing to a file; returns the file's path with it.
std::pair<std::shared_ptr<Log>, std::string> jsonLogger(const testsupport::TempDir& dir, LogLevel level,
                                                        Config c = {}) {
  // A fresh name per call, because Create keeps the first logger registered under a name and would
  // otherwise reuse its file.
  c.Name = testing::UniqueName("json");
  c.FileName = dir / (c.Name + ".log");
  // Keeps a service name supplied by the caller, as JsonServiceAndData does, and fills in the
  // usual one otherwise.
  if (c.ServiceName.empty()) c.ServiceName = "PROVKIT-PLUGIN";
  c.LogFormat = "JSON";
  c.LogLevel = level;
  return {Create(c).logger, c.FileName};
}

// One row of a table: a label for SCOPED_TRACE, the calls to make on a logger, and the full
// expected output.
struct Case {
  const char* name;
  std::function<void(Log&)> call;
  std::string want;
};

class Records : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  testing::FixedEffects effects_;  // after dir_: waits for clean-up before the directory goes
};

TEST_F(Records, TextLayout) {
  const std::string head(kTextHead);
  // The level is padded so messages line up: "INFO" is followed by three spaces and "ERROR" by
  // two. The error code is joined by one more space, so an empty code leaves an extra one. A %
  // directive with no argument prints as %!o(MISSING), which is why "50% off" becomes
  // "50%!o(MISSING)ff".
  const std::vector<Case> cases = {
      {"example",
       [](Log& l) { l.Info("provkit-plugin", Format("Starting %s", DirFile64()), "PROVKIT-PLUGIN"); },
       head + "provkit-plugin dir/file:64: INFO   Starting PROVKIT-PLUGIN\n"},
      {"error joins its code",
       [](Log& l) {
         // Both the format string and the trailing arguments fill the message, giving "a.ini not
         // found at location : /opt" after the code.
         l.Error("t1", "ErrFailedToProcess", Format("%s not found at location : %s", DirFile64()), "a.ini", "/opt");
       },
       head + "t1 dir/file:64: ERROR  ErrFailedToProcess a.ini not found at location : /opt\n"},
      {"empty code leaves a space", [](Log& l) { l.Error("t1", "", Format("x", DirFile64())); },
       head + "t1 dir/file:64: ERROR   x\n"},
      {"code is formatted too", [](Log& l) { l.Error("t1", "Code%s", Format("x", DirFile64()), "!"); },
       head + "t1 dir/file:64: ERROR  Code! x\n"},
      {"format without arguments", [](Log& l) { l.Info("t1", Format("50% off", DirFile64())); },
       head + "t1 dir/file:64: INFO   50%!o(MISSING)ff\n"},
      {"ending line feed kept single", [](Log& l) { l.Info("t1", Format("done\n", DirFile64())); },
       head + "t1 dir/file:64: INFO   done\n"},
      {"empty message", [](Log& l) { l.Info("t1", Format("", DirFile64())); }, head + "t1 dir/file:64: INFO   \n"},
      {"lines of a message", [](Log& l) { l.Info("t1", Format("a\nb", DirFile64())); },
       head + "t1 dir/file:64: INFO   a\nb\n"},
      {"context form has no transaction id",
       [](Log& l) { l.InfoC(Context{.TransactionID = "tx"}, Format("x", DirFile64())); },
       head + " dir/file:64: INFO   x\n"},
      {"fatal returns",
       [](Log& l) {
         // Fatal writes its record and returns, so the Info record after it is still written.
         l.Fatal("t1", "Boom", Format("now", DirFile64()));
         l.Info("t1", Format("after", DirFile64()));
       },
       head + "t1 dir/file:64: FATAL  Boom now\n" + head + "t1 dir/file:64: INFO   after\n"},
      {"file without directory", [](Log& l) { l.Info("t1", Format("x", BareFile3())); },
       head + "t1 file:3: INFO   x\n"},
      {"unknown location", [](Log& l) { l.Info("t1", Format("x", std::source_location())); },
       head + "t1 ????:0: INFO   x\n"},
      {"wrapper names its caller", [](Log& l) { CallWrapped(l); }, head + "t1 dir/caller:70: INFO   wrapped\n"},
  };
  // Each case gets a new logger, so one case's records never appear in another's buffer.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = textLogger(LogLevel::INFO);
    c.call(*t.log);
    EXPECT_EQ(t.buffer->Text(), c.want);
  }
}

TEST_F(Records, JsonLayout) {
  const std::string date(kJsonDate), tail(kJsonTail);
  // Positional fields: partner, user, company, site, endpoint, agent, client, transaction and
  // request. The Resource object prints them in its own key order, with the transaction id as
  // CorrelationId.
  const Context full{"p", "u", "co", "s", "e", "a", "c", "tx", "r"};
  Event event;
  event.Source = "src";
  // The spaces around " AUDIT " are trimmed, so the Type field reads "AUDIT".
  event.LogLevel = " AUDIT ";
  event.Message = "m";
  event.ID = "i";
  event.Description = "d";
  event.Duration = 5;
  // The empty third and fourth fields are left out of the JSON Error object, which keeps only ID
  // and Message.
  event.Error = Error{"e1", "em", "", ""};
  // In the JSON layout, Data entries are merged straight into the Event object as "k":1, before
  // Audit.
  event.Data = {{"k", 1}};
  event.Audit = nlohmann::json{{"who", "me"}};
  const std::vector<Case> cases = {
      {"example",
       [](Log& l) { l.Info("provkit-plugin", Format("Starting %s", DirFile64()), "PROVKIT-PLUGIN"); },
       R"({"Caller":"dir/file:64","Event":)" + date + R"("Type":"INFO","Message":"Starting PROVKIT-PLUGIN"},)" +
           tail + R"({"CorrelationId":"provkit-plugin"}})" + "\n"},
      {"error",
       [](Log& l) { l.Error("t1", "ErrFailedToProcess", Format("%s not found", DirFile64()), "a.ini"); },
       R"({"Caller":"dir/file:64","Event":)" + date + R"("Type":"ERROR","Message":"ErrFailedToProcess a.ini not found"},)" +
           tail + R"({"CorrelationId":"t1"}})" + "\n"},
      {"context identifiers", [&](Log& l) { l.WarnC(full, Format("x", DirFile64())); },
       R"({"Caller":"dir/file:64","Event":)" + date + R"("Type":"WARN","Message":"x"},)" + tail +
           R"({"ClientId":"c","PartnerId":"p","CorrelationId":"tx","UserId":"u","CompanyId":"co","SiteId":"s","AgentId":"a","EndpointId":"e","RequestId":"r"}})" +
           "\n"},
      {"context without transaction id", [](Log& l) { l.InfoC(Context{.SiteID = "s"}, Format("x", DirFile64())); },
       R"({"Caller":"dir/file:64","Event":)" + date + R"("Type":"INFO","Message":"x"},)" + tail +
           R"({"SiteId":"s"}})" + "\n"},
      {"escapes keep one line", [](Log& l) { l.Info("t1", Format("a\n\"<\x01", DirFile64())); },
       R"({"Caller":"dir/file:64","Event":)" + date + R"("Type":"INFO","Message":"a\n\"<\u0001"},)" + tail +
           R"({"CorrelationId":"t1"}})" + "\n"},
      {"unknown location", [](Log& l) { l.Info("t1", Format("x", std::source_location())); },
       R"({"Event":)" + date + R"("Type":"INFO","Message":"x"},)" + tail + R"({"CorrelationId":"t1"}})" + "\n"},
      {"event", [&](Log& l) { l.LogEvent(full, event, DirFile64()); },
       R"({"Caller":"dir/file:64","Event":)" + date +
           R"("Source":"src","Type":"AUDIT","Message":"m","Id":"i","Description":"d","Duration":5,"Error":{"ID":"e1","Message":"em"},"k":1,"Audit":{"who":"me"}},)" +
           tail +
           R"({"ClientId":"c","PartnerId":"p","CorrelationId":"tx","UserId":"u","CompanyId":"co","SiteId":"s","AgentId":"a","EndpointId":"e","RequestId":"r"}})" +
           "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new file per case, so ReadFile sees only that case's record.
    auto [log, file] = jsonLogger(dir_, LogLevel::INFO);
    c.call(*log);
    EXPECT_EQ(testsupport::ReadFile(file), c.want);
  }
}

TEST_F(Records, JsonServiceAndData) {
  Config c;
  c.ServiceName = "S";
  c.ServiceVersion = "1";
  c.ServiceOwner = "o";
  c.BuildNumber = "b";
  c.CommitSHA = "c";
  c.BuildVersion = "v";
  c.CurrentEnvironment = "e";
  auto [log, file] = jsonLogger(dir_, LogLevel::INFO, c);
  // The scope's eventData nests its JSON under the key "extra" inside Event. Its context supplies
  // CorrelationId "ctx-tx", replacing the "t1" passed to Info.
  auto with = log->With({[](Scope& s) { s.data = eventData{nlohmann::json{{"n", 1}}, "extra"}; },
                         [](Scope& s) { s.ctx = Context{.TransactionID = "ctx-tx"}; }});
  with->Info("t1", Format("x", DirFile64()));
  EXPECT_EQ(testsupport::ReadFile(file),
            std::string(R"({"Caller":"dir/file:64","Event":)") + std::string(kJsonDate) +
                R"("Type":"INFO","Message":"x","extra":{"n":1}},"Host":{"HostName":"node1"},)" +
                R"("Service":{"Name":"S","Version":"1","Owner":"o","BuildNumber":"b","CommitId":"c","BuildVersion":"v","Environment":"e"},)" +
                R"("Resource":{"CorrelationId":"ctx-tx"}})" + "\n");
}

TEST_F(Records, EventInTextLayoutIsItsPlainJSON) {
  Event event;
  event.LogLevel = "AUDIT";
  event.Message = "a<b";
  event.Error = Error{"e1", "", "", ""};
  event.Data = {{"z", 2}, {"a", "x"}};
  // At OFF the event is still written, matching EventsPassTheCoreAtInfo.
  auto t = textLogger(LogLevel::OFF);
  t.log->LogEvent(Context{.UserID = "u"}, event, DirFile64());
  EXPECT_EQ(t.buffer->Text(),
            std::string(kTextHead) +
                R"( dir/file:64: AUDIT {"Event":{"Date":"0001-01-01T00:00:00Z","Type":"AUDIT","Message":"a\u003cb","Error":{"Id":"e1"},"Data":{"a":"x","z":2}},"Resource":{"UserID":"u"}})" +
                "\n");
}

TEST_F(Records, ThresholdsInBothLayouts) {
  struct Threshold {
    LogLevel level;
    const char* written;
  };
  // A default-constructed, unset LogLevel filters like INFO and is reported as INFO.
  const Threshold thresholds[] = {
      {LogLevel(), "INFO WARN ERROR FATAL"},
      {LogLevel::OFF, ""},
      {LogLevel::FATAL, "FATAL"},
      {LogLevel::ERROR, "ERROR FATAL"},
      {LogLevel::WARN, "WARN ERROR FATAL"},
      {LogLevel::INFO, "INFO WARN ERROR FATAL"},
      {LogLevel::DEBUG, "DEBUG INFO WARN ERROR FATAL"},
      {LogLevel::TRACE, "TRACE DEBUG INFO WARN ERROR FATAL"},
  };
  // Error and Fatal get an empty code, so each message is only the level's name.
  const auto callAll = [](Log& l) {
    l.Trace("t", "TRACE");
    l.Debug("t", "DEBUG");
    l.Info("t", "INFO");
    l.Warn("t", "WARN");
    l.Error("t", "", "ERROR");
    l.Fatal("t", "", "FATAL");
  };
  // The message is the level's name; reads the names back in order.
  const auto written = [](const std::string& records, std::string_view marker) {
    std::string names;
    std::istringstream lines(records);
    for (std::string line; std::getline(lines, line);) {
      const auto at = line.find(marker);
      // In text records, the part after the first ": " starts with the padded level column, which
      // equals the message here. In JSON records it is the message value, cut at its closing
      // quote.
      std::string name = line.substr(at + marker.size());
      name = name.substr(name.find_first_not_of(' '));
      name = name.substr(0, name.find_first_of(" \""));
      names += (names.empty() ? "" : " ") + name;
    }
    return names;
  };
  for (const auto& t : thresholds) {
    SCOPED_TRACE(t.level.value());
    auto text = textLogger(t.level);
    callAll(*text.log);
    EXPECT_EQ(written(text.buffer->Text(), ": "), t.written);
    EXPECT_EQ(text.log->LogLevel(), t.level.IsSet() ? t.level : LogLevel::INFO);
    auto [json, file] = jsonLogger(dir_, t.level);
    callAll(*json);
    EXPECT_EQ(written(testsupport::ReadFile(file), R"("Message":")"), t.written);
  }
}

TEST_F(Records, EventsPassTheCoreAtInfo) {
  Event event;
  event.LogLevel = "AUDIT";
  // OFF writes the one event, while WARN and FATAL write none. So an event is filtered as INFO,
  // except that OFF does not block it.
  for (const auto& [level, count] : {std::pair{LogLevel::OFF, 1}, {LogLevel::WARN, 0}, {LogLevel::FATAL, 0}}) {
    SCOPED_TRACE(level.value());
    auto [json, file] = jsonLogger(dir_, level);
    json->LogEvent(Context{}, event);
    const std::string written = testsupport::ReadFile(file);
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), count);
  }
}

TEST_F(Records, StandardStreamsAreSampledPerLevel) {
  Config c;
  c.Name = testing::UniqueName("sampled");
  c.LogFormat = "JSON";
  c.Destination = Destination::STDOUT;
  auto log = Create(c).logger;
  ::testing::internal::CaptureStdout();
  // INFO and WARN are counted apart. The 250 INFO records yield the first 100 and the 200th; the
  // 150 WARN records yield their first 100.
  for (int i = 0; i < 250; ++i) log->Info("t", "i");
  for (int i = 0; i < 150; ++i) log->Warn("t", "w");
  // Moves the fixed clock into the next second, so the following INFO record passes again.
  effects_.Advance(std::chrono::seconds(1));
  log->Info("t", "next second");
  const std::string out = ::testing::internal::GetCapturedStdout();
  const auto count = [&](std::string_view type) {
    std::size_t n = 0;
    for (auto at = out.find(type); at != std::string::npos; at = out.find(type, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(R"("Type":"INFO")"), 100u + 1u + 1u);  // the first 100, the 200th, then a new second
  EXPECT_EQ(count(R"("Type":"WARN")"), 100u);

  auto [file_log, file] = jsonLogger(dir_, LogLevel::INFO);
  for (int i = 0; i < 250; ++i) file_log->Info("t", "i");
  const std::string written = testsupport::ReadFile(file);
  // Records to a file are not sampled: all 250 lines arrive.
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 250);
}

// A function that wraps the logger and names its own caller.
void Wrapped(Log& log, std::source_location where = std::source_location::current()) {
  // Format is given the caller's location, so the record names the line that called Wrapped.
  log.InfoWithLevel("t1", 1, Format("wrapped", where));
}

}  // namespace
}  // namespace logger

// Fixed locations for the expected records; nothing below may need real line numbers.
namespace logger {
namespace {
#line 64 "dir/file"
std::source_location DirFile64() { return std::source_location::current(); }
#line 3 "file"
std::source_location BareFile3() { return std::source_location::current(); }
#line 70 "dir/caller"
// Wrapped's default argument is evaluated here, so the record names dir/caller:70.
void CallWrapped(Log& log) { Wrapped(log); }
}  // namespace
}  // namespace logger
