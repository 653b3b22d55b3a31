/*
 * Tests the process-wide registry of named loggers: what Get, GetViaName, Create and Update
 * return, and how later calls change an existing logger. The registry creates a default process
 * logger on first use, keeps the first logger per name, and answers unknown names with a discard
 * logger. Update reconfigures a logger in place and replaces a writer set by SetWriter, while
 * copies made by With keep their own level. configOf reads back the configuration a logger holds
 * after defaults were filled in.
 */
#include <gtest/gtest.h>

#include "logger/logger.h"
#include "logger/logger_impl.h"
#include "logger/process_identity.h"
#include "logger/test_support.h"
#include "logger/writer.h"
#include "support/temp_dir.h"

namespace logger {
namespace {

class Registry : public ::testing::Test {
 protected:
  // A text FILE config with a name no other test uses, writing in the test's directory.
  Config fileConfig(std::string_view prefix) {
    Config c;
    c.Name = testing::UniqueName(prefix);
    c.FileName = dir_ / (c.Name + ".log");
    c.ServiceName = "PROVKIT-PLUGIN";
    return c;
  }
  static Config configOf(const std::shared_ptr<Log>& log) {
    // Casts to the implementation type to read the configuration as stored, not as it was passed
    // to Create.
    return std::dynamic_pointer_cast<loggerImpl>(log)->config();
  }

  testsupport::TempDir dir_;
  testing::FixedEffects effects_;  // after dir_: waits for clean-up before the directory goes
};

// A stream that remembers being closed.
class ClosingWriter final : public Writer {
 public:
  // Records go to the in-memory buffer. Close only raises the flag, so a test can see whether a
  // replaced writer was closed.
  base::Status Write(std::string_view bytes) override { return buffer.Write(bytes); }
  base::Status Close() override {
    closed = true;
    return base::Ok();
  }
  BufferWriter buffer;
  bool closed = false;
};

TEST_F(Registry, GetBeforeCreateMakesTheDefaultProcessLogger) {
  const auto log = Get();
  EXPECT_EQ(GetViaName(""), log);
  EXPECT_EQ(GetViaName(util::ProcessName()), log);
  const Config c = configOf(log);
  EXPECT_EQ(c.Name, util::ProcessName());
  // The default file is the invocation directory, the process name and ".log", cleaned:
  // "./bin/tool" gives "bin/tool.log".
  EXPECT_EQ(c.FileName, util::CleanPath(util::InvocationPath() + "/" + util::ProcessName() + ".log"));
  EXPECT_EQ(c.MaxSize, 20);
  EXPECT_EQ(c.MaxBackups, 5);
  EXPECT_EQ(c.MaxAge, 30);
  EXPECT_EQ(c.Filler, "-");
  EXPECT_EQ(c.LogFormat, "Text");
  EXPECT_EQ(c.Destination, Destination::FILE);
  EXPECT_EQ(log->LogLevel(), LogLevel::INFO);
}

TEST_F(Registry, CreateTwiceKeepsTheFirstLogger) {
  const Config c = fileConfig("twice");
  const auto first = Create(c);
  ASSERT_TRUE(first.ok());
  Config second = c;
  second.FileName = dir_ / "second.log";
  // A second Create under the same name returns the first logger with an error naming the new
  // file, and never creates that file.
  const auto again = Create(second);
  EXPECT_EQ(again.logger, first.logger);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error->Message(),
            "LoggerAlreadyInitialized for name :: " + c.Name + " and File :: " + (dir_ / "second.log"));
  again.logger->Info("t1", "kept");
  EXPECT_NE(testsupport::ReadFile(c.FileName).find("INFO   kept\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "second.log"));
}

TEST_F(Registry, UnknownNamesGetTheDiscardLogger) {
  const auto discard = GetViaName("Discard-Logger");
  EXPECT_EQ(configOf(discard).Destination, Destination::DISCARD);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(GetViaName("nobody"), discard);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "logger with Name: nobody does not exist\n");
}

TEST_F(Registry, UpdateCreatesOrReconfigures) {
  Config c = fileConfig("updated");
  // An invalid size is replaced by the default 20, as the assertion below shows.
  c.MaxSize = -1;
  const auto created = Update(c);  // not registered yet: created
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(GetViaName(c.Name), created.logger);
  EXPECT_EQ(configOf(created.logger).MaxSize, 20);

  created.logger->Debug("t1", "hidden");
  // The host lookup is swapped after creation, yet records keep "node1", so Update does not read
  // the host name again.
  lookupHostname = [](std::string_view) { return std::string("other"); };
  c.LogLevel = LogLevel::DEBUG;
  const auto updated = Update(c);
  ASSERT_TRUE(updated.ok());
  EXPECT_EQ(updated.logger, created.logger);
  created.logger->Debug("t1", "shown");
  const std::string text = testsupport::ReadFile(c.FileName);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_NE(text.find(" node1 PROVKIT-PLUGIN t1 "), std::string::npos) << text;  // host name read at creation
  EXPECT_NE(text.find("DEBUG  shown\n"), std::string::npos);
}

TEST_F(Registry, SetWriterUntilUpdate) {
  const Config c = fileConfig("redirected");
  const auto log = Create(c).logger;
  auto stream = std::make_shared<ClosingWriter>();
  log->SetWriter(stream);
  log->Info("t1", "to memory");
  // Update puts the configured file writer back and leaves the custom writer open.
  Update(c).logger->Info("t1", "to file");
  EXPECT_NE(stream->buffer.Text().find("INFO   to memory\n"), std::string::npos);
  EXPECT_FALSE(stream->closed);
  const std::string file = testsupport::ReadFile(c.FileName);
  EXPECT_EQ(file.find("to memory"), std::string::npos);
  EXPECT_NE(file.find("INFO   to file\n"), std::string::npos);
}

TEST_F(Registry, WithMakesAnIndependentCopy) {
  const Config c = fileConfig("original");
  const auto original = Create(c).logger;
  // The copy shares the writer but keeps its own level, so the Update below silences only the
  // original.
  const auto copy = original->With({});
  EXPECT_NE(copy, original);
  EXPECT_EQ(copy->GetWriter(), original->GetWriter());
  original->Info("t1", "from original");
  copy->Info("t1", "from copy");
  Config quiet = c;
  quiet.LogLevel = LogLevel::WARN;
  Update(quiet);
  original->Info("t1", "original silenced");
  copy->Info("t1", "copy still at info");
  const std::string file = testsupport::ReadFile(c.FileName);
  EXPECT_NE(file.find("from original\n"), std::string::npos);
  EXPECT_NE(file.find("from copy\n"), std::string::npos);
  EXPECT_EQ(file.find("original silenced"), std::string::npos);
  EXPECT_NE(file.find("copy still at info\n"), std::string::npos);
  EXPECT_EQ(copy->LogLevel(), LogLevel::INFO);
  EXPECT_EQ(original->LogLevel(), LogLevel::WARN);
}

TEST_F(Registry, OutputsFollowTheDestination) {
  Config odd = fileConfig("odd-destination");
  // An unknown destination value falls back to FILE.
  odd.Destination = Destination{7, R"("SEVEN")"};
  const auto log = Create(odd).logger;
  log->Info("t1", "to file");
  EXPECT_EQ(configOf(log).Destination, Destination::FILE);
  EXPECT_NE(testsupport::ReadFile(odd.FileName).find("to file"), std::string::npos);

  // The lookup returns its fallback, and the stderr record shows "-" where the host name goes.
  lookupHostname = [](std::string_view fallback) { return std::string(fallback); };
  Config err = fileConfig("to-stderr");
  err.Destination = Destination::STDERR;
  ::testing::internal::CaptureStderr();
  Create(err).logger->Info("t1", "on stderr");
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(" - PROVKIT-PLUGIN t1 "), std::string::npos);

  // MEMORY and DISCARD outputs create no file, and Sync on them reports success.
  for (const auto& destination : {Destination::MEMORY, Destination::DISCARD}) {
    Config json = fileConfig("quiet");
    json.Destination = destination;
    json.LogFormat = "JSON";
    const auto quiet = Create(json).logger;
    quiet->Info("t1", "dropped");
    EXPECT_TRUE(quiet->Sync());
    EXPECT_FALSE(std::filesystem::exists(json.FileName));
  }
}

}  // namespace
}  // namespace logger
