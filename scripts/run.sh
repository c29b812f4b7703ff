#!/usr/bin/env bash
# Set up, build and run the command-line tool: scripts/run.sh [larvessa-cli arguments]
# Builds only the tool and the decoder plug-in it plays through (the tests build in
# scripts/test.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
VELMORA_TARGETS="larvessa-cli larvessa_cli_play velmora_decoder_gst" "$here/scripts/setup.sh" "$here/build"
exec "$here/build/src/cli/larvessa-cli" "${@:---help}"
