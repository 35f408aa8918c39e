#!/usr/bin/env bash
# Changes the diskette in a diskette drive: the drive's folder is a link to the folder of the
# diskette inserted in it, and a drive without its link is not ready.
#   scripts/diskette.sh insert A DIR    DIR: a folder, or PROGRAM, DATA, SONX, SYSTEM for the
#                                       delivery diskettes of the build
#   scripts/diskette.sh eject A
#   scripts/diskette.sh show A
# The drive's folder is ZOR_DRIVE_A if set, else A inside ZOR_DRIVES (default
# ${XDG_DATA_HOME:-$HOME/.local/share}/zoravox/drives), as the programs find it.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
usage() { echo "usage: $0 insert DRIVE DIR | eject DRIVE | show DRIVE" >&2; exit 2; }
[ $# -ge 2 ] || usage
action="$1"
drive="$(printf '%s' "${2%:}" | tr 'a-p' 'A-P')"
case "$drive" in [A-P]) ;; *) echo "diskette: no drive $2" >&2; exit 2 ;; esac
var="ZOR_DRIVE_$drive"
drives="${ZOR_DRIVES:-${XDG_DATA_HOME:-$HOME/.local/share}/zoravox/drives}"
slot="${!var:-$drives/$drive}"
if [ -e "$slot" ] && [ ! -L "$slot" ]; then
    echo "diskette: $slot is a folder of its own, not a diskette drive" >&2
    exit 1
fi
case "$action" in
insert)
    [ $# -eq 3 ] || usage
    folder="$3"
    case "$folder" in
        PROGRAM|DATA|SONX|SYSTEM) folder="$here/${ZOR_BUILD_DIR:-build}/diskettes/$folder" ;;
    esac
    [ -d "$folder" ] || { echo "diskette: $folder is not a folder" >&2; exit 1; }
    mkdir -p "$(dirname "$slot")"
    ln -sfn "$(cd "$folder" && pwd)" "$slot.inserting.$$"
    mv -Tf "$slot.inserting.$$" "$slot"
    echo "Drive $drive: $(readlink "$slot")"
    ;;
eject)
    rm -f "$slot"
    echo "Drive $drive: no diskette"
    ;;
show)
    if [ -L "$slot" ] && [ -d "$slot" ]; then echo "Drive $drive: $(readlink "$slot")"; else echo "Drive $drive: no diskette"; fi
    ;;
*) usage ;;
esac
