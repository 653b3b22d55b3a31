#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/metadata.h"
#include "base/error.h"
#include "protocol/stream.h"

namespace app {

// What one invocation came to: the status the process exits with, and an
// error that start-up logs (it does not change the status).
struct Outcome {
  int ExitStatus = 0;
  std::optional<base::Error> Error;
};

// The work behind the command line.
struct Actions {
  std::function<Outcome()> Run;      // the application's action: answer one request
  std::function<Outcome()> Version;  // the "Version" command
};

// Runs the command-line application over the process arguments (element 0 is
// the program path). A first argument naming a command ("Version", "help",
// "h") runs it; the help and version flags print to `out`; a flag the
// application does not define prints the usage error and the help to `out`
// and returns that error; anything else runs the application's action, which
// takes its paths from ServiceInit rather than from the parsed arguments.
Outcome RunCommandLine(const std::vector<std::string>& args, const Metadata& metadata, protocol::Writer& out,
                       const Actions& actions);

}  // namespace app
