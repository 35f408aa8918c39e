#!/usr/bin/env bash
# scripts/make-diskettes.sh [BUILD [OUT]]: lays out the delivery diskettes as folders under OUT
# (default BUILD/diskettes) from the build:
#   PROGRAM  ZORPROG.EXE and SETUPZOR.EXE
#   DATA     \ZOR: the main word files, a new ZOR.DAT, ZOR.HLP, ZOR.THP; ZORTEL.TXT, ZORTEL.BAT
#   SONX     \SONAK: the driver SONAKERN.COM, its base and further modules, SONAFONE.EXE
#   SYSTEM   a formatted 1.2 MB system diskette (COMMAND.COM) for the 1.2 MB installation
# The programs are the built ones, stripped. Diskettes are made afresh each time.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-${ZOR_BUILD_DIR:-build}}"
out="${2:-$build/diskettes}"
bin="$build/bin"
for program in zorprog setupzor sonakern zorphone zor-command zor-mkmodules zor-mkdrive; do
    [ -x "$bin/$program" ] || { echo "make-diskettes: $bin/$program is not built" >&2; exit 1; }
done

rm -rf "$out"
mkdir -p "$out/PROGRAM" "$out/DATA/ZOR" "$out/SONX/SONAK" "$out/SYSTEM"
umask 022

strip -o "$out/PROGRAM/ZORPROG.EXE" "$bin/zorprog"
strip -o "$out/PROGRAM/SETUPZOR.EXE" "$bin/setupzor"

# A new data file, made the way the program makes one; the word and help files as built.
fresh="$(mktemp -d)"
trap 'rm -rf "$fresh"' EXIT
"$bin/zor-mkdrive" "$fresh" "$build/data" "$build/data/words" >/dev/null
for f in "$fresh"/ZOR/S??.WRD "$fresh/ZOR/ZOR.DAT" "$fresh/ZOR/ZOR.HLP" "$fresh/ZOR/ZOR.THP"; do
    cp "$f" "$out/DATA/ZOR/"
done
cp data/ZORTEL.TXT "$out/DATA/ZORTEL.TXT"
printf 'echo off\r\ncls\r\ntype ZORTEL.TXT\r\necho on\r\n' >"$out/DATA/ZORTEL.BAT"

strip -o "$out/SONX/SONAK/SONAKERN.COM" "$bin/sonakern"
strip -o "$out/SONX/SONAK/SONAFONE.EXE" "$bin/zorphone"
"$bin/zor-mkmodules" "$out/SONX/SONAK"

strip -o "$out/SYSTEM/COMMAND.COM" "$bin/zor-command"

chmod -R go-w "$out"
echo "Delivery diskettes in $out: PROGRAM, DATA, SONX (and SYSTEM, a blank 1.2 MB system diskette)."
