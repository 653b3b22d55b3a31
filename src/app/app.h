#pragma once

namespace app {

// Runs the plug-in process from start to exit and returns its exit status:
// 1 when start-up fails or a legacy installer is running, 0 otherwise.
int Main(int argc, char** argv);

}  // namespace app
