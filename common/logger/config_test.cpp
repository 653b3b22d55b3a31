/*
 * Tests parsing and writing of log levels and destinations, Config's stored defaults, its derived
 * file name and JSON keys, and lexical path cleaning. Table cases run under SCOPED_TRACE so a
 * failure names its raw input.
 */
#include "logger/config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "logger/level.h"
#include "logger/process_identity.h"

namespace logger {
namespace {

TEST(LogLevel, ReadsJSONValuesAndFallsBackToInfo) {
  struct Case {
    const char* raw;
    LogLevel want;
  };
  // Names match without regard to case and whitespace outside the quotes is allowed, but
  // whitespace inside the quotes, unknown names, numbers and null all fall back to INFO.
  const Case cases[] = {
      {R"("debug")", LogLevel::DEBUG}, {R"("Warn")", LogLevel::WARN},   {R"( "TRACE" )", LogLevel::TRACE},
      {R"("off")", LogLevel::OFF},     {R"("fatal")", LogLevel::FATAL}, {R"("error")", LogLevel::ERROR},
      {R"("verbose")", LogLevel::INFO}, {R"(" debug")", LogLevel::INFO}, {"3", LogLevel::INFO},
      {"null", LogLevel::INFO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(LogLevel::FromJSONText(c.raw), c.want);
    // Both FromJSONText and the nlohmann conversion must give the same level for the same text.
    EXPECT_EQ(nlohmann::json::parse(c.raw).get<LogLevel>(), c.want);
  }
  // Writing a level gives its upper-case name as a JSON string.
  EXPECT_EQ(nlohmann::json(LogLevel::WARN).dump(), R"("WARN")");
}

TEST(LogLevel, OrdersNamesAndTheUnsetLevel) {
  EXPECT_EQ(LogLevel::INFO.order(), 40);
  // name() is padded with spaces to six characters, while value() is the quoted JSON text.
  EXPECT_EQ(LogLevel::INFO.name(), "INFO  ");
  EXPECT_EQ(LogLevel::INFO.value(), R"("INFO")");
  EXPECT_EQ(LogLevel::FATAL.name(), "FATAL ");
  EXPECT_FALSE(LogLevel().IsSet());
  EXPECT_NE(LogLevel(), LogLevel::OFF);  // same order, different name
  EXPECT_EQ(Config{}.logLevel(), LogLevel::INFO);
}

TEST(Destination, ReadsJSONValuesAndFallsBackToFile) {
  struct Case {
    const char* raw;
    Destination want;
  };
  // "memory" falls back to FILE, so the MEMORY destination cannot be read from JSON; a number also
  // falls back to FILE.
  const Case cases[] = {
      {R"("stdout")", Destination::STDOUT}, {R"("Stderr")", Destination::STDERR},
      {R"("discard")", Destination::DISCARD}, {R"("file")", Destination::FILE},
      {R"("memory")", Destination::FILE},    {R"("nowhere")", Destination::FILE},
      {"2", Destination::FILE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(nlohmann::json::parse(c.raw).get<Destination>(), c.want);
  }
  EXPECT_NE(Destination::MEMORY, Destination::STDOUT);
  EXPECT_EQ(nlohmann::json(Destination::STDERR).dump(), R"("STDERR")");
}

TEST(Config, AccessorsStoreDefaults) {
  Config c;
  c.MaxSize = -1;
  // A destination with order 7 lies outside the known ones, so destination() must replace it with
  // FILE.
  c.Destination = Destination{7, R"("SEVEN")"};
  EXPECT_EQ(c.maxSize(), 20);
  EXPECT_EQ(c.maxBackups(), 5);
  EXPECT_EQ(c.maxAge(), 30);
  EXPECT_EQ(c.filler(), "-");
  EXPECT_EQ(c.destination(), Destination::FILE);
  EXPECT_EQ(c.name(), util::ProcessName());
  EXPECT_EQ(c.serviceName(), util::ProcessName());
  c.setLogFormat();
  // Each accessor must also have stored its default, not only returned it.
  EXPECT_EQ(c.MaxSize, 20);
  EXPECT_EQ(c.MaxBackups, 5);
  EXPECT_EQ(c.MaxAge, 30);
  EXPECT_EQ(c.Filler, "-");
  EXPECT_EQ(c.Destination, Destination::FILE);
  EXPECT_EQ(c.LogFormat, "Text");
  EXPECT_FALSE(c.LogLevel.IsSet());  // logLevel reads INFO without storing it
  // A negative call depth reads as 0.
  c.RelativeCallDepth = -2;
  EXPECT_EQ(c.calldepth(), 0);
}

TEST(Config, FileNameFollowsTheProcessAndLoggerNames) {
  const std::string dir = util::InvocationPath();
  const std::string process = util::ProcessName();
  Config plain;
  EXPECT_EQ(plain.fileName(), util::CleanPath(dir + "/" + process + ".log"));
  Config named;
  named.Name = "my service";
  // Spaces are removed from Name before it joins the process name with "-".
  EXPECT_EQ(named.fileName(), util::CleanPath(dir + "/" + process + "-myservice.log"));
  EXPECT_EQ(named.FileName, named.fileName());
  Config given;
  given.FileName = "/var/log/x.log";
  // A given file name is returned exactly, without CleanPath.
  EXPECT_EQ(given.fileName(), "/var/log/x.log");
}

TEST(Config, ReadsAndWritesItsJSONKeys) {
  const auto j = nlohmann::json::parse(R"({"name":"n","filename":"f.log","maxsize":3,"maxage":4,"maxbackups":2,
      "servicename":"S","serviceversion":"1","serviceowner":"o","commitid":"c","buildnumber":"b",
      "buildversion":"v","environment":"e","filler":"?","logLevel":"DEBUG","destination":"STDERR",
      "format":"JSON","RelativeCallDepth":1})");
  const auto c = j.get<Config>();
  EXPECT_EQ(c.Name, "n");
  EXPECT_EQ(c.FileName, "f.log");
  EXPECT_EQ(c.MaxSize, 3);
  EXPECT_EQ(c.MaxAge, 4);
  EXPECT_EQ(c.MaxBackups, 2);
  EXPECT_EQ(c.ServiceName, "S");
  EXPECT_EQ(c.CommitSHA, "c");
  EXPECT_EQ(c.CurrentEnvironment, "e");
  EXPECT_EQ(c.Filler, "?");
  EXPECT_EQ(c.LogLevel, LogLevel::DEBUG);
  EXPECT_EQ(c.Destination, Destination::STDERR);
  EXPECT_EQ(c.LogFormat, "JSON");
  EXPECT_EQ(c.RelativeCallDepth, 1);
  // The input holds every key and to_json writes every member, so the dump equals the input;
  // nlohmann object comparison ignores key order.
  EXPECT_EQ(nlohmann::json(c), j);
}

TEST(CleanPath, CleansLexically) {
  // An empty path becomes ".", trailing slashes go, ".." above the root stays at "/", and a
  // leading ".." of a relative path is kept.
  const std::pair<const char*, const char*> cases[] = {
      {"", "."}, {"./agent.log", "agent.log"}, {"/opt//x/./agent.log", "/opt/x/agent.log"},
      {"a/b/../c/", "a/c"}, {"/..", "/"}, {"../a", "../a"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(util::CleanPath(in), want) << in;
}

}  // namespace
}  // namespace logger
