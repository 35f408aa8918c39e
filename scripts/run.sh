#!/usr/bin/env bash
# Starts Zoravox in this terminal on the default data drive. The first run makes the drive: the
# ZOR folder on drive C with the help files, the main word files and a new data file. Files that
# are already there are never replaced. The voice driver (sonakern) is started in the background
# on its default socket when it is not running yet, on the line ZOR_LINE names (sim, the default,
# or sip); it stays loaded. `build/bin/sonakern --stop` stops it.
set -euo pipefail
# What is made for the user (the drive, the driver's folder) is the user's alone.
umask 077
# A printer file named relative to where you started means that folder, not the one changed to.
case "${ZOR_PRINTER-}" in
    /* | "") ;;
    */*) export ZOR_PRINTER="$PWD/$ZOR_PRINTER" ;;
esac
cd "$(dirname "$0")/.."
build="${ZOR_BUILD_DIR:-build}"

drives="${ZOR_DRIVES:-${XDG_DATA_HOME:-$HOME/.local/share}/zoravox/drives}"
drive_c="${ZOR_DRIVE_C:-$drives/C}"
"$build/bin/zor-mkdrive" "$drive_c" "$build/data" "$build/data/words" >/dev/null

# The line the user chose: ZOR_LINE=sip for the SIP account of sip.conf, else the simulated one.
line="${ZOR_LINE:-sim}"
case "$line" in
    sim|simulated) line=sim; words="the simulated line" ;;
    sip) words="the SIP line" ;;
    *) echo "ZOR_LINE must be sim or sip, not $line" >&2; exit 2 ;;
esac
# A driver already loaded on another line is stopped first, so that the chosen one comes up.
if status=$("$build/bin/sonakern" --status 2>&1) && [[ "$status" != *" on $words "* ]]; then
    echo "$status; starting $words instead" >&2
    "$build/bin/sonakern" --stop >/dev/null
fi
# A driver that is running already says so and ends well; only a real failure is shown.
if ! out=$("$build/bin/sonakern" /r /o 1 3 10 --line "$line" 2>&1); then
    echo "$out" >&2
    exit 1
fi

export ZOR="${ZOR:-C}"
exec "$build/bin/zorprog"
