#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds the patcher, creates the demo game (version
# 0.01.0000) and starts the patcher in the demo game's folder, so that the folder it offers is
# the demo game. Usage reports go to a local receiver that prints each report it gets (the
# report host is the build setting TESSEL_REPORT_HOST, default 127.0.0.1:8087).
# Usage: bash scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="$root/build"

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target tessel demogame reportreceiver

# A fresh demo game each run (a patched one is no longer at the version the patch starts from).
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
"$build/tools/demogame/demogame" "$demo/game" "$demo/payload" "$demo/expected" >"$demo/demogame.log"
echo "run.sh: demo game at version 0.01.0000 in $demo/game"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
run.sh: no display (DISPLAY is not set), and the patcher is a desktop program.
Run this script from a desktop session (or over ssh -X), or on a virtual X display:
    xvfb-run -n 99 -s "-screen 0 1024x768x24 -ac" bash scripts/run.sh
Nobody sees a virtual display: drive the patcher from another terminal with xdotool (installed
above). Its window opens at the screen's top-left corner:
    DISPLAY=:99 xdotool mousemove 126 204 click 1    presses start;
    DISPLAY=:99 xdotool key Return                   closes the message box once the update ends;
    DISPLAY=:99 xdotool mousemove 311 204 click 1    presses the update dialog's confirm button,
                                                     which ends the patcher.
MSG
  exit 1
fi

# The local report receiver, when reports go to this machine.
report_host=$(sed -n 's/^TESSEL_REPORT_HOST:[A-Z]*=//p' "$build/CMakeCache.txt")
report_host=${report_host:-127.0.0.1:8087}
host=${report_host%:*}
port=${report_host##*:}
[ "$host" = "$report_host" ] && port=80
[ "$host" = "localhost" ] && host=127.0.0.1
receiver_pid=""
stop_receiver() {
  if [ -n "$receiver_pid" ]; then
    kill "$receiver_pid" 2>/dev/null || true
    wait "$receiver_pid" 2>/dev/null || true
  fi
}
trap stop_receiver EXIT
case "$host" in
  127.*)
    "$build/tools/reportreceiver/reportreceiver" "$host:$port" &
    receiver_pid=$!
    sleep 0.3
    if ! kill -0 "$receiver_pid" 2>/dev/null; then
      echo "run.sh: the report receiver could not start on $host:$port; reports go to whatever listens there" >&2
      receiver_pid=""
    fi
    ;;
  *)
    echo "run.sh: reports go to $report_host (not this machine), so no local receiver is started"
    ;;
esac

echo "run.sh: starting the patcher in $demo/game"
(cd "$demo/game" && "$build/app/tessel")

# What the update left: the game folder against the expected new version.
if diff -rq --exclude=Launch.log "$demo/expected" "$demo/game" >/dev/null 2>&1; then
  echo "run.sh: the demo game is now at version 0.01.0001 (identical to the expected files)"
else
  echo "run.sh: the demo game differs from version 0.01.0001 (the update was not run or did not finish)"
fi
