#!/usr/bin/env bash
# Set up, build and run Velmora.
#   scripts/run.sh [larvessa arguments]        the window program (files or folders to add,
#                                               --data-dir DIR, --sink DESC)
#   scripts/run.sh cli [larvessa-cli arguments] the command-line tool
# Builds only what it runs (the tests build in scripts/test.sh).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = cli ]; then
    shift
    VELMORA_TARGETS="larvessa-cli larvessa_cli_play velmora_decoder_gst velmora_tessaly \
velmora_brannock velmora_corvenna velmora_transcode_plugin" "$here/scripts/setup.sh" "$here/build"
    exec "$here/build/src/cli/larvessa-cli" "${@:---help}"
fi
VELMORA_TARGETS="larvessa velmora_skins velmora_decoder_gst velmora_tessaly velmora_brannock \
velmora_corvenna velmora_transcode_plugin" "$here/scripts/setup.sh" "$here/build"
exec "$here/build/src/app/larvessa" "$@"
