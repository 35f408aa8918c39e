#!/usr/bin/env bash
# Tries the Debian package on this machine as a new user would: checks it with lintian, installs it
# with apt-get, runs zorprog from the PATH on an empty home in a real terminal until the main menu,
# reads its manual page, starts the voice driver through its socket as the user unit does, and
# removes the package again, checking that nothing of it is left outside the user's data.
# Needs root (or sudo) for the installation.
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(realpath "$1")
scripts/setup.sh deb
sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi

step() { printf 'check-deb: %s\n' "$*"; }
fail() { printf 'check-deb: FAILED: %s\n' "$*" >&2; exit 1; }

step "lintian"
if lintian --fail-on error "$deb"; then :; else fail "lintian reports errors"; fi

step "installing $(basename "$deb")"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get install -y -qq "$deb" >/dev/null
files=$(dpkg -L zoravox)
command -v zorprog >/dev/null || fail "zorprog is not on the PATH"

work=$(mktemp -d)
session="zoravox-check-$$"
cleanup() {
    tmux kill-session -t "$session" 2>/dev/null || true
    pkill -u "$(id -u)" -f "^/usr/bin/sonakern" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"

# The screen's text, waited for as a person would read it.
wait_for() {
    for _ in $(seq 100); do
        if tmux capture-pane -p -t "$session" | grep -q "$1"; then return 0; fi
        sleep 0.1
    done
    tmux capture-pane -p -t "$session" >&2
    fail "the screen never showed: $1"
}

# Runs a command in a terminal of 80 x 25 and goes through the title screen and the questions of a
# drive without users to the main menu, then leaves with F3 and y.
start() {
    tmux kill-session -t "$session" 2>/dev/null || true
    tmux new-session -d -s "$session" -x 80 -y 25 \
        "env HOME='$HOME' XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR' LANG=C.UTF-8 TERM=xterm $*; sleep 30"
    wait_for "Press Enter"
    tmux send-keys -t "$session" Enter
    wait_for "CHANGE THE USER NAME LIST"
    tmux send-keys -t "$session" F3
    wait_for "CHANGE OWNER INFORMATION"
    tmux send-keys -t "$session" F3
    wait_for "MAIN MENU"
}
leave() {
    tmux send-keys -t "$session" F3
    wait_for "Type y or n."
    tmux send-keys -t "$session" y
    sleep 0.5
}

step "zorprog from the PATH on an empty home"
start zorprog
leave
cmp "$HOME/.local/share/zoravox/drives/C/ZOR/ZOR.DAT" /usr/share/zoravox/ZOR.DAT ||
    fail "the new data drive does not hold the shipped data file"
pkill -u "$(id -u)" -f "^/usr/bin/sonakern" 2>/dev/null || true

step "man zorprog"
MANWIDTH=80 man zorprog | grep -q "hold a telephone conversation" || fail "man zorprog"

step "the user units"
systemd-analyze verify --user /usr/lib/systemd/user/sonakern.socket \
    /usr/lib/systemd/user/sonakern.service 2>&1 | grep -v "^$" || true
if systemctl --user show-environment >/dev/null 2>&1; then
    systemctl --user daemon-reload
    systemctl --user start sonakern.socket
    zorphone --help >/dev/null
    systemctl --user stop sonakern.socket sonakern.service
else
    step "no systemd user manager here: starting the driver from its socket as systemd would"
    socket="$XDG_RUNTIME_DIR/zoravox-$(id -u)/sonakern.sock"
    mkdir -m 700 -p "$(dirname "$socket")"
    systemd-socket-activate -l "$socket" /usr/bin/sonakern /r /o 1 3 10 --foreground \
        >"$work/activate.log" 2>&1 &
    activator=$!
    for _ in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
    start ZOR=C /usr/lib/zoravox/zorprog
    pgrep -u "$(id -u)" -f "^/usr/bin/sonakern" >/dev/null || fail "the socket did not start the driver"
    leave
    kill "$activator" 2>/dev/null || true
fi

step "removing the package stops the driver that zorprog started"
/usr/bin/sonakern /r /o 1 3 10 >/dev/null
pgrep -u "$(id -u)" -f "^/usr/bin/sonakern" >/dev/null || fail "the driver did not start"
"${sudo[@]}" apt-get purge -y -qq zoravox >/dev/null
for _ in $(seq 50); do pgrep -u "$(id -u)" -f "^/usr/bin/sonakern" >/dev/null || break; sleep 0.1; done
pgrep -u "$(id -u)" -f "^/usr/bin/sonakern" >/dev/null && fail "the driver runs on from the removed package"
left=()
while read -r f; do
    [ -e "$f" ] && [ ! -d "$f" ] && left+=("$f")
done <<<"$files"
((${#left[@]} == 0)) || fail "left behind: ${left[*]}"
[ -d /usr/share/zoravox ] && fail "left behind: /usr/share/zoravox"
[ -d /usr/lib/zoravox ] && fail "left behind: /usr/lib/zoravox"
step "all good"
