#!/usr/bin/env bash
# Starts Zoravox on this machine: the program in this terminal, on the default data drive.
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/bin/zorprog
