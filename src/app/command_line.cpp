#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include "format/format.h"
#include "handler/notification.h"

namespace app {
namespace {

// Returns the help of the command the topics name, or of the whole application.
std::string helpFor(const CLI::App& application, const std::vector<std::string>& topics) {
  if (!topics.empty()) {
    for (const CLI::App* command : application.get_subcommands({})) {
      if (command->check_name(topics.front())) return command->help(application.get_name());
    }
  }
  // The application's own help: help() would show the help of the "help" command itself.
  return application.get_formatter()->make_help(&application, application.get_name(), CLI::AppFormatMode::Normal);
}

}  // namespace

Outcome RunCommandLine(const std::vector<std::string>& args, const Metadata& metadata, protocol::Writer& out,
                       const Actions& actions) {
  const StringFileInfo& info = metadata.StringFileInfo;
  CLI::App application(info.Description, info.Filename);
  application.set_version_flag("-v,--version", format::Sprintf("%s version %s", info.Filename, info.ProductVersion),
                               "print the version");
  application.footer(format::Sprintf("Compiled: %s\nCopyright: %s", handler::UTCText(metadata.CompiledOn),
                                     info.Copyright));
  // Flags count only before the first path: whatever follows is a path, even "-x" or "Version".
  application.positionals_at_end(true);
  // One command at most, so that "help Version" asks for help instead of running Version.
  application.require_subcommand(0, 1);
  std::vector<std::string> paths;
  application.add_option("paths", paths, "configuration file path, then log file path");

  CLI::App* version = application.add_subcommand("Version", "Binary Version Information")->group(info.ProductName);
  version->allow_extras();
  CLI::App* help = application.add_subcommand("help", "Shows a list of commands or help for one command")->alias("h");
  std::vector<std::string> topics;
  help->add_option("command", topics, "the command to show help for");

  std::vector<std::string> rest(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
  std::reverse(rest.begin(), rest.end());  // CLI11 takes the arguments last-first
  try {
    application.parse(rest);
  } catch (const CLI::CallForHelp&) {
    (void)out.Write(application.help());
    return {};
  } catch (const CLI::CallForVersion& e) {
    (void)out.Write(std::string(e.what()) + "\n");
    return {};
  } catch (const CLI::ParseError& e) {
    (void)out.Write(format::Sprintf("Incorrect Usage: %s\n\n%s", e.what(), application.help()));
    return {0, base::Error(e.what())};
  }
  if (version->parsed()) return actions.Version();
  if (help->parsed()) {
    (void)out.Write(helpFor(application, topics));
    return {};
  }
  return actions.Run();
}

}  // namespace app
