// provkit-request: writes the HTTP request the agent would send for one task,
// ready to pipe into the plug-in.
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "task_request.h"

// Parses the options and maps the task name with ParseTask, then prints the request
// BuildTaskRequest makes; any error goes to standard error with exit code 1.
int main(int argc, char** argv) {
  sandbox::TaskRequestOptions options;
  std::string taskName;
  std::string token;
  std::string site;
  bool noProxyHeader = false;

  CLI::App app{"Writes the HTTP/1.1 request the agent sends the plug-in for one task to standard output."};
  app.add_option("task", taskName, "install | uninstall | regenerate | force-regenerate | move")->required();
  app.add_option("--request-id", options.requestID, "X-Request-Id (left out when empty)");
  app.add_option("--endpoint", options.endpoint, "Private-Endpoint (left out when empty)");
  app.add_option("--agent-service-url", options.agentServiceURL,
                 "Velvane-Platform-Agent-Service-Url, the token resource's base URL (left out when empty)");
  app.add_option("--proxy-ip", options.proxy.IP, "proxy host for the proxy header; empty means no proxy");
  app.add_option("--proxy-port", options.proxy.Port, "proxy port");
  app.add_option("--proxy-user", options.proxy.UserName, "proxy login name");
  app.add_option("--proxy-password", options.proxy.Password, "proxy password");
  app.add_option("--proxy-protocol", options.proxy.Protocol, "proxy URL scheme, e.g. http");
  app.add_flag("--no-proxy-header", noProxyHeader, "leave Velvane-Platform-Proxy-Setting out");
  // The option pointer is kept so that an explicit --token, even an empty one, can be told apart
  // from no token at all; --site below works the same way.
  auto* tokenOption = app.add_option("--token", token, "registration token in clear text; sent encrypted");
  // CLI11 reads PROVKIT_REGISTRATION_TOKEN_KEY when --key is not given, so the key need not appear
  // on the command line.
  app.add_option("--key", options.key, "the 32-character RegistrationTokenKey the token is encrypted with")
      ->envname("PROVKIT_REGISTRATION_TOKEN_KEY");
  auto* siteOption = app.add_option("--site", site, "destination site: the body is base64 of {\"dest_site_id\": SITE}");
  app.add_option("--path-prefix", options.pathPrefix, "base path of the task routes")->capture_default_str();
  // On a parse error or --help, CLI11_PARSE returns from main with CLI11's exit code before any
  // request is built.
  CLI11_PARSE(app, argc, argv);

  auto task = sandbox::ParseTask(taskName);
  if (!task) {
    std::cerr << "provkit-request: " << task.error().Message() << '\n';
    return 1;
  }
  options.task = *task;
  options.proxyHeader = noProxyHeader ? sandbox::ProxyHeader::Omit : sandbox::ProxyHeader::Send;
  if (tokenOption->count() > 0) options.token = token;
  if (siteOption->count() > 0) options.site = site;

  auto request = sandbox::BuildTaskRequest(options);
  if (!request) {
    std::cerr << "provkit-request: " << request.error().Message() << '\n';
    return 1;
  }
  std::cout << *request << std::flush;
  // The stream state is checked after the flush, so a failed write to standard output still ends
  // with exit code 1.
  return std::cout ? 0 : 1;
}
