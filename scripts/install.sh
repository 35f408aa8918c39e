#!/usr/bin/env bash
# Installs Zoravox from the delivery diskettes of the build into the user's drive C, as a person
# installs it: the Program diskette in drive A, SETUPZOR answered y for the fixed disk, and the
# Data and SONX diskettes put into drive A when SETUPZOR asks for them. The diskettes are put in
# here, as soon as SETUPZOR's prompt names them; pressing Enter at the prompt goes on. The data
# file and the kept conversations of an earlier installation stay as they are.
# Afterwards the system starts from its batch file:  build/bin/zor-command 'C:\ZOR.BAT'
set -euo pipefail
cd "$(dirname "$0")/.."
build="${ZOR_BUILD_DIR:-build}"
export ZOR_DRIVES="${ZOR_DRIVES:-${XDG_DATA_HOME:-$HOME/.local/share}/zoravox/drives}"
drive_c="${ZOR_DRIVE_C:-$ZOR_DRIVES/C}"
mkdir -p "$drive_c"
scripts/make-diskettes.sh "$build" >/dev/null

# An AT with one diskette drive and a fixed disk: every diskette goes into drive A.
export ZOR_MACHINE=AT ZOR_DISKETTE_DRIVES=1 ZOR_FIXED_DISKS=1
scripts/diskette.sh insert A PROGRAM >/dev/null

# The installer's screen is kept in a log, in which the diskette prompts are watched for.
log="$(mktemp)"
trap 'kill "$watcher" 2>/dev/null || true; rm -f "$log"; scripts/diskette.sh eject A >/dev/null' EXIT
(
    asked=""
    while sleep 0.2; do
        for kind in DATA SONX; do
            case "$kind" in DATA) text="Zoravox (ZOR) Data" ;; SONX) text="Sonaris (SONX)" ;; esac
            if [[ "$asked" != *"$kind"* ]] && grep -qF "$text" "$log"; then
                scripts/diskette.sh insert A "$kind" >/dev/null
                asked="$asked $kind"
            fi
        done
    done
) &
watcher=$!
status=0
script -qfec "$build/bin/setupzor" "$log" || status=$?
if [ "$status" -eq 0 ]; then
    echo "Zoravox is installed in $drive_c. Start it with:  $build/bin/zor-command 'C:\\ZOR.BAT'"
fi
exit "$status"
