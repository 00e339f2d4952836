#!/usr/bin/env bash
# Sets up, builds and starts the client against the stand-in service in an isolated demo profile.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh

# A local stand-in of the chat service in demo mode, and the client in its own profile
# (build/demo-profile) pointed at it. Log in with demo / demo123.
exec bash tools/standin/demo-profile.sh -- "$@"
