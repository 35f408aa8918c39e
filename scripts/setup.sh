#!/usr/bin/env bash
# Installs every Debian package Zoravox needs to build, run and test. Idempotent and quiet when
# everything is already there. Run as root, or as a user who may use sudo. `setup.sh deb` adds what
# trying the Debian package needs.
set -euo pipefail

packages=(
    build-essential cmake pkg-config git
    libncurses-dev ncurses-term
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    libespeak-ng-dev espeak-ng-data
    libsoxr-dev
    libre-dev librem-dev
    baresip sip-tester kamailio iproute2 liblinphone-dev
    libvterm-dev tmux
    libcups2-dev cups-daemon
    wamerican wbritish
    libsphinxbase-dev pocketsphinx-en-us
    locales
    man-db dpkg-dev
)
# Trying the Debian package (make deb-check) needs its checker too.
if [ "${1:-}" = deb ]; then
    packages+=(lintian desktop-file-utils)
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    sudo=()
    if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The program needs a UTF-8 locale to draw the PC's box characters.
if ! locale -a 2>/dev/null | grep -qiE '^(C\.utf-?8|en_US\.utf-?8)$'; then
    echo "setup: no UTF-8 locale found; the program will ask for one" >&2
fi
