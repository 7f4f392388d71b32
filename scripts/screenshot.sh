#!/usr/bin/env bash
# Paints the README's pictures into docs/ under a throw-away X server (Xvfb), with the build
# of scripts/test.sh: the schedule window of an example directory (schedule-window.png), the
# same without a notification area (schedule-window-no-tray.png) and the tray icon's states
# at the panel sizes (tray-icon.png), and the batch form at scale 1 and 2 (batch-form.png,
# batch-form-2x.png).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cmake --build "$root/build-test" --target schedule_screenshot form_screenshot
# A short, fixed path reads better in the picture.
example=/tmp/quorvandelith-example
trap 'rm -rf "$example"' EXIT
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" \
  "$root/build-test/tests/ui/schedule_screenshot" "$example" "$root/docs"
for scale in 1 2; do
  suffix=$([ "$scale" = 1 ] && echo "" || echo "-${scale}x")
  QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale xvfb-run -a -s "-screen 0 1280x800x24" \
    "$root/build-test/tests/ui/form_screenshot" "$example" "$root/docs/batch-form$suffix.png"
done
echo "wrote docs/schedule-window.png, docs/schedule-window-no-tray.png, docs/tray-icon.png,"
echo "docs/batch-form.png, docs/batch-form-2x.png"
