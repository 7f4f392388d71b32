#!/usr/bin/env bash
# The windowed program on a real X display with a real notification area: the tray icon
# docks, a left click shows the main window, a right click pops up the tray menu, and its
# Exit ends the program with status 0.
# Usage: tray_smoke.sh PROGRAM
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xsession.sh
. "$here/xsession.sh"
xs_private_bus "$0" "$@"

program=$(realpath "$1")
name=$(basename "$program")

fail() {
  echo "FAIL: $*" >&2
  if [ -n "$xs_dir" ] && [ -f "$xs_dir/program.log" ]; then
    echo "--- program output ---" >&2
    cat "$xs_dir/program.log" >&2
  fi
  exit 1
}

trap xs_stop EXIT
trap 'fail "interrupted"' INT TERM
xs_start || fail "no X session"

mkdir -p "$xs_dir/qvhome"
export QUORVANDELITH_HOME=$xs_dir/qvhome
xs_spawn program "$program"
program_pid=$xs_pid

# Sanitizer builds start slowly; 20 s is plenty for either.
xs_wait_for 20 xs_docked_icon "$name" > /dev/null ||
  fail "no tray icon of $name docked in trayer within 20 s"
icon=$(xs_docked_icon "$name")
xs_log "tray icon docked: window $icon"

main_window_visible() {
  xdotool search --all --onlyvisible --pid "$program_pid" --name '^Quorvandelith$' 2> /dev/null | grep -q .
}
# Start-up shows the window for a moment and hides it again.
xs_wait_for 5 bash -c "! xdotool search --all --onlyvisible --pid $program_pid --name '^Quorvandelith\$' | grep -q ." ||
  fail "the main window is still visible after start-up"

# Move the pointer off the icon first: mousemove onto the place it already is can stall.
click_icon() {
  xdotool mousemove 0 300
  xdotool mousemove --window "$icon" 8 8
  sleep 0.2
  xdotool click "$1"
}

click_icon 1
xs_wait_for 10 main_window_visible || fail "a left click on the tray icon did not show the window 'Quorvandelith'"
xs_log "left click: main window shown"

# A popped-up menu: a visible override-redirect window of the program other than the icon
# (Qt gives its popups no menu window type of their own).
menu_window() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$program_pid" 2> /dev/null); do
    [ "$w" = "$icon" ] && continue
    if xwininfo -id "$w" 2> /dev/null | grep -q 'Override Redirect State: yes'; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

click_icon 3
xs_wait_for 10 menu_window > /dev/null || fail "a right click on the tray icon popped up no menu"
xs_log "right click: menu window $(menu_window)"

# "&Exit": its access key. The menu holds the keyboard while it is open.
xdotool key e
xs_wait_for 10 bash -c "! kill -0 $program_pid 2> /dev/null" ||
  fail "the program is still running 10 s after Exit was chosen"
wait "$program_pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status after Exit"
xs_log "Exit: the program ended with status 0"
echo "desktop smoke test OK"
