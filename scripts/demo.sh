#!/usr/bin/env bash
# Sets up the machine, builds, and runs the plug-in's main job.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh" "$root/build"
"$root/build/src/provkit-plugin" Version
echo
