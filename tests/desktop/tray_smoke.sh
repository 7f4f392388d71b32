#!/usr/bin/env bash
# The windowed program on a real X display with a real window manager and notification
# area. First run: the tray icon docks, a left click shows the main window, a right click
# pops up the tray menu, and its Exit ends the program with status 0. Second run: minimising
# the window hides it (withdrawn, not iconified), the tray icon restores it, and its close
# box (through the window manager) ends the program with status 0. Third run, with no
# notification area: the program says so once on stderr and shows its schedule window
# instead of running hidden; once a notification area appears its icon docks there, and its
# menu's Exit still ends it, schedule window and all.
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

# Every wait below is bounded and the first one that runs out ends the test, so a failure
# shows within seconds; a passing run takes about 15 s.

start_program() {
  xs_spawn program "$program"
  program_pid=$xs_pid
  # Sanitizer builds start slowly; 15 s is plenty for either.
  xs_wait_for 15 xs_docked_icon "$name" > /dev/null || {
    kill -0 "$program_pid" 2> /dev/null || fail "$name ended before its tray icon docked"
    fail "no tray icon of $name docked in trayer within 15 s"
  }
  icon=$(xs_docked_icon "$name")
  xs_log "tray icon docked: window $icon"
  # Start-up shows the window for a moment and hides it again.
  xs_wait_for 5 main_window_hidden || fail "the main window is still visible after start-up"
}

main_window() { xs_windows_titled "$program_pid" Quorvandelith; }
main_window_visible() { main_window | grep -q .; }
main_window_hidden() { ! main_window_visible; }

# Hidden means withdrawn: no WM_STATE, or WM_STATE Withdrawn; an iconified window keeps
# a taskbar entry.
withdrawn() {
  local state
  state=$(xprop -id "$1" WM_STATE 2> /dev/null | sed -n 's/.*window state: //p')
  [ -z "$state" ] || [ "$state" = Withdrawn ]
}

# Moves the pointer off the icon first: mousemove onto the place it already is can stall.
click_icon() {
  xdotool mousemove 0 300
  xdotool mousemove --window "$icon" 8 8
  sleep 0.2
  xdotool click "$1"
}

# A popped-up menu of the program; the docked icon is no menu.
menu_window() { xs_popup_window "$program_pid" "$icon"; }

expect_exit_zero() {
  xs_wait_for 5 bash -c "! kill -0 $program_pid 2> /dev/null" ||
    fail "the program is still running 5 s after $1"
  wait "$program_pid"
  local status=$?
  [ "$status" -eq 0 ] || fail "the program ended with status $status after $1"
  xs_log "$1: the program ended with status 0"
}

# --- first run: tray clicks and the menu's Exit ---
start_program
click_icon 1
xs_wait_for 5 main_window_visible ||
  fail "a left click on the tray icon did not show the window 'Quorvandelith'"
xs_log "left click: main window shown"

click_icon 3
xs_wait_for 5 menu_window > /dev/null || fail "a right click on the tray icon popped up no menu"
xs_log "right click: menu window $(menu_window)"
# "&Exit": its access key. The menu takes the keyboard once it is up; give it a moment.
sleep 0.3
xdotool key e
expect_exit_zero "Exit in the tray menu"

# --- second run: minimise, restore, close box ---
start_program
click_icon 1
xs_wait_for 5 main_window_visible || fail "a left click on the tray icon did not show the window"
window=$(main_window | head -1)
xdotool windowminimize "$window"
xs_wait_for 5 withdrawn "$window" || fail "minimising left the window $(xprop -id "$window" WM_STATE | sed -n 's/.*window state: //p'), not hidden"
xs_log "minimise: window withdrawn"
click_icon 1
xs_wait_for 5 main_window_visible || fail "the tray icon did not restore the minimised window"
xs_wait_for 5 bash -c "xprop -id $window WM_STATE | grep -q 'window state: Normal'" ||
  fail "the restored window is not in normal state"
xs_log "left click: window restored"
# The close box as the window manager works it: openbox's Alt+F4 sends WM_DELETE_WINDOW.
xdotool windowactivate "$window"
xs_wait_for 5 bash -c "[ \"\$(xdotool getactivewindow 2> /dev/null)\" = $window ]" ||
  fail "the window manager did not activate the restored window"
xdotool key alt+F4
expect_exit_zero "closing the main window"

# --- third run: no notification area at first ---
xs_stop_tray || fail "trayer did not go away"
xs_spawn program "$program"
program_pid=$xs_pid
told() { grep -c 'notification area' "$xs_dir/program.log"; }
xs_wait_for 15 bash -c "grep -q 'notification area' '$xs_dir/program.log'" || {
  kill -0 "$program_pid" 2> /dev/null || fail "without a notification area the program ended"
  fail "without a notification area the program said nothing about it on stderr"
}
schedule_window_visible() { xs_windows_titled "$program_pid" "Quorvandelith Schedule" | grep -q .; }
xs_wait_for 5 schedule_window_visible ||
  fail "without a notification area the window 'Quorvandelith Schedule' did not show"
sleep 1
kill -0 "$program_pid" 2> /dev/null || fail "without a notification area the program ended"
main_window_hidden || fail "without a notification area the main window stayed visible"
xs_log "no notification area: told once, schedule window shown"
xs_start_tray || fail "trayer did not come back"
xs_wait_for 10 xs_docked_icon "$name" > /dev/null ||
  fail "the icon did not dock when a notification area appeared"
icon=$(xs_docked_icon "$name")
xs_log "notification area back: icon docked"
[ "$(told)" -eq 1 ] || fail "the missing notification area was reported $(told) times, not once"
click_icon 3
xs_wait_for 5 menu_window > /dev/null || fail "a right click on the late icon popped up no menu"
sleep 0.3
xdotool key e
expect_exit_zero "Exit in the late icon's menu"

echo "desktop smoke test OK"
