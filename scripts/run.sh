#!/usr/bin/env bash
# Set up, build and run the command-line tool: scripts/run.sh [larvessa-cli arguments]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" "$here/build"
exec "$here/build/src/cli/larvessa-cli" "${@:---help}"
