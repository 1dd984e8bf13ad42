#!/usr/bin/env bash
# Runs one Windows program under Wine in the caller's prefix, as ctest runs the test programs:
# an exit code lost in glibc's exit is not taken for the program's (see wine_session_run).
source "$(dirname "$0")/wine-session.sh"
wine_session_run "$@"
