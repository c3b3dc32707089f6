#!/bin/sh
# One Wine server for a whole test run of the Windows build, started before
# the first test that runs an executable and stopped after the last:
#
#   wine_server.sh start   stops a server still running for $WINEPREFIX,
#                          starts a persistent one, and sets the prefix up
#   wine_server.sh stop    stops it
#
# Debian's server exits as soon as its last client does, so that many Wine
# processes started in parallel, one while another one's server shuts down,
# can lose their connection to it. A persistent server for the run avoids
# that. Neither the server nor the processes that wineboot leaves running
# may keep the test's output open, or the test would not end: they get
# /dev/null. Exits 1 when the server or the prefix cannot be set up.
set -u
case "${1:-}" in
  start)
    if [ -n "${WINEPREFIX:-}" ]; then
      mkdir -p "$WINEPREFIX" || exit 1
    fi
    wineserver -k </dev/null >/dev/null 2>&1
    wineserver -w </dev/null >/dev/null 2>&1
    wineserver -p </dev/null >/dev/null 2>&1 || { echo "wineserver -p failed"; exit 1; }
    wineboot --init </dev/null >/dev/null 2>&1 || { echo "wineboot --init failed"; exit 1; }
    echo "Wine server running for ${WINEPREFIX:-$HOME/.wine}"
    ;;
  stop)
    wineserver -k </dev/null >/dev/null 2>&1
    wineserver -w </dev/null >/dev/null 2>&1
    echo "Wine server stopped"
    ;;
  *)
    echo "usage: wine_server.sh start|stop" >&2
    exit 2
    ;;
esac
exit 0
