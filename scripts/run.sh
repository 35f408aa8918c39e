#!/usr/bin/env bash
# Starts Zoravox in this terminal on the default data drive. The first run makes the drive: the
# ZOR folder on drive C with the help files, the main word files and a new data file. Files that
# are already there are never replaced.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZOR_BUILD_DIR:-build}"

drives="${ZOR_DRIVES:-${XDG_DATA_HOME:-$HOME/.local/share}/zoravox/drives}"
drive_c="${ZOR_DRIVE_C:-$drives/C}"
"$build/bin/zor-mkdrive" "$drive_c" "$build/data" "$build/data/words" >/dev/null

export ZOR="${ZOR:-C}"
exec "$build/bin/zorprog"
