// provkit-sandbox: the plug-in's peers on a loopback port, for demos and tests.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "format/format.h"
#include "sandbox_server.h"
#include "stop_signals.h"

namespace {

// Raw command-line values; MakeSettings checks them. A port of 0 asks the server to pick a free
// port, and firstRegID is the first id the register page hands out.
struct Options {
  int port = 0;
  std::string portFile;
  std::vector<std::string> tokens;
  std::string tokensFile;
  std::uint64_t firstRegID = 1000;
  std::string webpostPrefix;
  std::vector<std::string> failures;
  std::vector<std::string> delays;
  std::vector<std::string> garbage;
  std::string logFile;
};

// Stops at the first spec that fails. Trailing slashes leave the prefix, so "/legacy/" becomes
// "/legacy" and "/" becomes empty. The --token specs are added before the tokens file.
base::Result<sandbox::SandboxSettings> MakeSettings(const Options& options) {
  sandbox::SandboxSettings settings;
  settings.firstRegID = options.firstRegID;
  settings.webpostPrefix = options.webpostPrefix;
  while (settings.webpostPrefix.ends_with('/')) settings.webpostPrefix.pop_back();
  if (!settings.webpostPrefix.empty() && !settings.webpostPrefix.starts_with('/')) {
    return base::Error("--webpost-prefix must start with \"/\"");
  }
  for (const auto& spec : options.tokens) {
    if (auto status = settings.tokens.AddSpec(spec); !status) return status.error();
  }
  if (!options.tokensFile.empty()) {
    if (auto status = settings.tokens.AddFile(options.tokensFile); !status) return status.error();
  }
  for (const auto& spec : options.failures) {
    if (auto status = settings.faults.AddFailure(spec); !status) return status.error();
  }
  for (const auto& spec : options.delays) {
    if (auto status = settings.faults.AddDelay(spec); !status) return status.error();
  }
  for (const auto& spec : options.garbage) {
    if (auto status = settings.faults.AddGarbage(spec); !status) return status.error();
  }
  return settings;
}

// Writes the port under a temporary name first: a script polling for the
// file never reads it half written.
base::Status WritePortFile(const std::string& path, int port) {
  // The inner block closes the stream before the rename, so the whole port line is on disk when
  // the file appears under its real name.
  const std::string partial = path + ".partial";
  {
    std::ofstream out(partial, std::ios::trunc);
    out << port << '\n';
    if (!out.flush()) return format::Errorf("cannot write %s", partial);
  }
  std::error_code error;
  // The rename replaces any existing file at path, so a polling reader sees either no file or the
  // complete one.
  std::filesystem::rename(partial, path, error);
  if (error) return format::Errorf("cannot write %s: %s", path, error.message());
  return base::Ok();
}

// Prints the error with the program's prefix and returns the exit code that main passes on.
int Fail(const base::Error& error) {
  std::cerr << "provkit-sandbox: " << error.Message() << '\n';
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  sandbox::BlockStopSignals();
  // A reader of the request log that goes away must not kill the server.
  signal(SIGPIPE, SIG_IGN);

  Options options;
  CLI::App app{"Serves the plug-in's peers on 127.0.0.1: the token resource and the legacy web-post pages."};
  // CLI11 rejects a port outside 0 to 65535 before MakeSettings runs.
  app.add_option("--port", options.port, "port to listen on; 0 picks a free one")->check(CLI::Range(0, 65535));
  app.add_option("--port-file", options.portFile, "also write the chosen port to this file");
  app.add_option("--token", options.tokens, "a known token: TOKEN=PARTNER:SITE (repeatable)");
  app.add_option("--tokens-file", options.tokensFile,
                 "JSON file {\"TOKEN\": {\"PartnerID\":..,\"ClientID\":..,\"SiteID\":..,\"EndpointID\":..}}");
  app.add_option("--first-regid", options.firstRegID, "first registration id the register page hands out")
      ->capture_default_str();
  app.add_option("--webpost-prefix", options.webpostPrefix, "also serve the legacy pages under this base path");
  app.add_option("--fail", options.failures, "PAGE=STATUS: PAGE answers STATUS (tokens, register, uninstall)");
  app.add_option("--delay", options.delays, "PAGE=MS: PAGE waits MS milliseconds before answering");
  app.add_option("--garbage", options.garbage, "PAGE: PAGE answers a body no client can parse");
  app.add_option("--log", options.logFile, "append the request log to this file instead of standard output");
  CLI11_PARSE(app, argc, argv);

  auto settings = MakeSettings(options);
  if (!settings) return Fail(settings.error());

  // logFile is declared before log, so the stream outlives the RequestLog that holds a reference
  // to it.
  std::ofstream logFile;
  if (!options.logFile.empty()) {
    logFile.open(options.logFile, std::ios::app);
    if (!logFile) return Fail(format::Errorf("cannot open %s", options.logFile));
  }
  // Without --log, the request lines share standard output with the "listening" line.
  sandbox::RequestLog log(options.logFile.empty() ? std::cout : logFile);
  sandbox::SandboxServer server(std::move(*settings), log);

  // Binding before anything is printed turns port 0 into the real port, which the port file and
  // the listening line both report.
  auto port = server.Bind(options.port);
  if (!port) return Fail(port.error());
  // The file comes first: whoever reads the line may rely on the file.
  if (!options.portFile.empty()) {
    if (auto status = WritePortFile(options.portFile, *port); !status) return Fail(status.error());
  }
  // std::endl flushes, so a script reading standard output sees the line as soon as the port is
  // bound.
  std::cout << "listening 127.0.0.1:" << *port << std::endl;

  auto served = sandbox::ServeUntilStopSignal([&] { return server.Run(); }, [&] { server.Stop(); });
  if (!served) return Fail(served.error());
  return 0;
}
