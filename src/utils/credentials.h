#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "utils/proxy_setting.h"

// The secrets that arrive with a task request, turned into plain values.
namespace utils {

// Reads the proxy from the first value of "Velvane-Platform-Proxy-Setting"
// (base64 of a JSON object). A blank or absent header (pass "") gives an empty
// setting. The header's value never appears in an error text.
base::Result<ProxySetting> ReadProxySettingsFromRequest(std::string_view headerValue);

// Drops the input that the JSON parser quotes around a syntax error and the
// number that a type error names: in a proxy header either may be the password.
base::Error WithoutQuotedInput(const base::Error& error);

// Decrypts the hexadecimal registration token with the configured 32-character
// key. Errors name the token only masked ("<redacted, N chars>"); any key that
// is not exactly 32 bytes long is refused here.
base::Result<std::string> DecryptRegistrationToken(std::string_view token, std::string_view registrationTokenKey);

// Returns a copy whose user name and password are digit-encoded for the legacy
// agent's file; the given setting keeps its clear values. None gives none.
std::optional<ProxySetting> EncryptProxyFields(const ProxySetting* setting);

// Writes each UTF-8 character as its decimal code point followed by "H"; a
// malformed byte counts as U+FFFD (65533H).
std::string encryptCredentials(std::string_view text);

// Removes double quotes and backslashes, then trims white space at both ends.
std::string SanitizeString(std::string_view text);

}  // namespace utils
