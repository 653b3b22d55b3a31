#pragma once

#include "webclient/client_config.h"

namespace utils {

// The task's proxy as the agent sends it with a request; empty IP means none.
using ProxySetting = webclient::ProxySetting;

}  // namespace utils
