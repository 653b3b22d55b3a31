#pragma once

#include <string>
#include <string_view>

// Who this process is: the names a logger derives its defaults from.
namespace logger::util {

// Returns the last element of the program path (argument 0), computed once.
const std::string& ProcessName();

// Returns the directory part of argument 0 as passed, cleaned but not made
// absolute ("." for a program started by its bare name), computed once.
const std::string& InvocationPath();

// Returns the machine's host name, remembered after the first successful read;
// when it cannot be read, returns `fallback` and tries again on the next call.
std::string Hostname(std::string_view fallback);

// Cleans a path lexically: no repeated separators, "." or inner ".." elements,
// no trailing separator; an empty result is ".".
std::string CleanPath(std::string_view path);

}  // namespace logger::util
