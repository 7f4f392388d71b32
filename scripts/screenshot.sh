#!/usr/bin/env bash
# Paints the schedule window of an example directory into docs/schedule-window.png, under a
# throw-away X server (Xvfb), with the build of scripts/test.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$root/build-test" --target schedule_screenshot
# A short, fixed path reads better in the picture.
example=/tmp/quorvandelith-example
trap 'rm -rf "$example"' EXIT
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
  "$root/build-test/tests/ui/schedule_screenshot" "$example" \
  "$root/docs/schedule-window.png"
echo "wrote docs/schedule-window.png"
