#!/usr/bin/env bash
# Measures the main word list on English text that was not used to order it: the novels of Jane
# Austen (public domain) from Debian's r-cran-janeaustenr package, fetched with apt-get download
# into a temporary folder (nothing is installed). Emma and Mansfield Park were used while the
# word list recipe was made; the four other novels are the held-out text.
#   scripts/word-quality.sh [BUILD_DIRECTORY]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build}"
tool="$build/bin/zor-wordquality"
words="$build/data/words"
[ -x "$tool" ] && [ -r "$words/S01.WRD" ] || { echo "word-quality: build first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -qq r-cran-janeaustenr 2>/dev/null)
dpkg-deb -x "$work"/r-cran-janeaustenr_*.deb "$work/pkg"
mkdir -p "$work/text"
node "$here/quality-text.js" "$(find "$work/pkg" -name Rdata.rdb)" "$work/text" >/dev/null

echo "== held out: Pride and Prejudice, Persuasion, Northanger Abbey, Sense and Sensibility"
"$tool" "$words" "$work/text/pride-and-prejudice.txt" "$work/text/persuasion.txt" \
    "$work/text/northanger-abbey.txt" "$work/text/sense-and-sensibility.txt"
echo "== used while making the recipe: Emma, Mansfield Park"
"$tool" "$words" "$work/text/emma.txt" "$work/text/mansfield-park.txt"
