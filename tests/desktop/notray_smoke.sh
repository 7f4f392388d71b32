#!/usr/bin/env bash
# The windowed program on a desktop without a notification area (a stock GNOME session):
# no tray host on X and no notification-area watcher on the bus, but a notification service
# (SERVICE, notification_service --no-watcher) that records every call.
# - At start the program says so on stderr and shows "Quorvandelith Schedule" instead of
#   running hidden; closing that window leaves the program running.
# - A second start exits 0 by itself, without a message box, and the running program shows
#   its schedule window again; `--headless` beside it still exits 3.
# - The window's Main Window button (Alt+M) shows the main window, whose Tools > Run Batch
#   runs the one batch (a program that does not exist, due every day): the failure makes one
#   Notify with the program's name and icon, naming the batch and carrying the failure text,
#   with a "default" action; the service's click on it shows the schedule window.
# - The window's Exit button (Alt+E) ends the program with status 0.
# Usage: notray_smoke.sh PROGRAM SERVICE
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xsession.sh
. "$here/xsession.sh"
xs_private_bus "$0" "$@"

program=$(realpath "$1")
service=$(realpath "$2")
name=$(basename "$program")
command -v dbus-send > /dev/null || { echo "FAIL: dbus-send is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

fail() {
  echo "FAIL: $*" >&2
  if [ -n "$xs_dir" ]; then
    local log
    for log in program.log second.log headless.log notifications.log notifications.jsonl \
      qvhome/Quorvandeli.Log; do
      [ -f "$xs_dir/$log" ] || continue
      echo "--- $log ---" >&2
      cat "$xs_dir/$log" >&2
    done
  fi
  exit 1
}

trap xs_stop EXIT
trap 'fail "interrupted"' INT TERM
XS_NO_TRAY=1 xs_start || fail "no X session"
home=$xs_dir/qvhome
mkdir -p "$home"
export QUORVANDELITH_HOME=$home
unset QT_QPA_PLATFORMTHEME
# Icon themes of the test's own, without the program's icon whether or not the machine has the
# package installed: the notification must then carry the picture itself.
mkdir -p "$xs_dir/data-home" "$xs_dir/data-dirs"
export XDG_DATA_HOME=$xs_dir/data-home XDG_DATA_DIRS=$xs_dir/data-dirs
# Every weekday, from midnight: due whenever the test runs.
{
  printf '[Batch 1]\r\nType=DOS\r\nExecuteMacro=no-such-program-qv\r\nStartTime=00:00\r\n'
  for day in 1 2 3 4 5 6 7; do printf 'ExecuteDay %d=%d\r\n' "$day" "$day"; done
} > "$home/Quorvandelith.ini"
failure="File not found: no-such-program-qv"

xs_start_notifications "$service" --no-watcher || fail "no notification service"

xs_spawn program "$program"
program_pid=$xs_pid
running() { kill -0 "$program_pid" 2> /dev/null; }

schedule_window() { xs_windows_titled "$program_pid" "Quorvandelith Schedule"; }
schedule_window_visible() { schedule_window | grep -q .; }
schedule_window_hidden() { ! schedule_window_visible; }
main_window() { xs_windows_titled "$program_pid" Quorvandelith; }
main_window_visible() { main_window | grep -q .; }
# Makes WINDOW the active one, as a click on it would.
activate() {
  xdotool windowactivate "$1"
  xs_expect 5 "the window manager did not activate window $1" \
    bash -c "[ \"\$(xdotool getactivewindow 2> /dev/null)\" = $1 ]"
}

# --- start: the schedule window instead of an icon ---
# Sanitizer builds start slowly; 15 s is plenty for either.
xs_expect 15 "without a notification area the window 'Quorvandelith Schedule' did not show" \
  schedule_window_visible
grep -q 'no notification area' "$xs_dir/program.log" ||
  fail "the program did not say on stderr that there is no notification area"
window=$(schedule_window | head -1)
xs_log "no notification area: schedule window $window shown"

activate "$window"
xdotool key alt+F4
xs_expect 5 "closing the schedule window did not close it" schedule_window_hidden
sleep 1
running || fail "closing the schedule window ended the program"
xs_log "schedule window closed: the program runs on"

# --- a second start hands over ---
# It ends by itself: a message box would wait for a click that never comes. (How soon it
# ends is bench/handover_bench.sh's to measure.)
"$program" > "$xs_dir/second.log" 2>&1 &
second_pid=$!
xs_wait_for 10 bash -c "! kill -0 $second_pid 2> /dev/null" || {
  kill "$second_pid"
  fail "the second start did not end by itself within 10 s"
}
wait "$second_pid"
status=$?
[ "$status" -eq 0 ] || fail "the second start ended with status $status, not 0"
xs_expect 5 "the second start did not bring up the window 'Quorvandelith Schedule'" \
  schedule_window_visible
xs_log "second start: exit 0, schedule window shown"

"$program" --headless > "$xs_dir/headless.log" 2>&1
status=$?
[ "$status" -eq 3 ] || fail "--headless beside the running program ended with status $status, not 3"
grep -q 'already runs for' "$xs_dir/headless.log" || fail "--headless did not say why it ended"
xs_log "--headless beside it: exit 3"

# --- the main window from the schedule window, and a failing batch ---
window=$(schedule_window | head -1)
activate "$window"
xdotool key alt+m
xs_expect 5 "Main Window in the schedule window did not show the window 'Quorvandelith'" \
  main_window_visible
main=$(main_window | head -1)
activate "$main"
# "Tools" is the menu bar's first entry, at the window's top left corner.
xdotool mousemove --window "$main" 15 10
sleep 0.2
xdotool click 1
xs_expect 5 "a click on Tools popped up no menu" xs_popup_window "$program_pid"
# ScriptEditor, then Run Batch. The menu takes the keyboard once it is up.
sleep 0.3
xdotool key Down Down Return
xs_expect 10 "Tools > Run Batch ran no batch: the run log holds no failure of Batch 1" \
  grep -qF "no-such-program-qv=$failure" "$home/Quorvandeli.Log"
xs_log "Run Batch: the batch failed and the run log says so"

xs_expect 10 "the failed batch raised no notification" xs_calls Notify
notify=$(xs_calls Notify | head -1)
app=$(xs_json_string "$notify" app)
icon=$(xs_json_string "$notify" icon)
summary=$(xs_json_string "$notify" summary)
body=$(xs_json_string "$notify" body)
[ "$app" = Quorvandelith ] || fail "the notification's application is '$app', not Quorvandelith"
[ "$icon" = quorvandelith ] || fail "the notification's icon is '$icon', not quorvandelith"
# The test's icon themes lack it: the picture itself goes along.
grep -qF '"image-data":{"alpha":true,"bits":8,"bytes":9216,"channels":4,"height":48,"rowstride":192,"width":48}' <<< "$notify" ||
  fail "the notification carries no 48-pixel picture of the icon: $notify"
[ "$summary" = "Batch 1 failed" ] || fail "the notification's title is '$summary', not 'Batch 1 failed'"
[[ $body == *"$failure"* ]] || fail "the notification's text '$body' does not hold '$failure'"
grep -qF '"actions":["default"' <<< "$notify" ||
  fail "the notification offers no default action, so a click would not reach the program: $notify"
xs_log "notification: '$summary' / '$body'"

window=$(schedule_window | head -1)
activate "$window"
xdotool key alt+F4
xs_expect 5 "the schedule window did not close before the click" schedule_window_hidden
clicked=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.Notifications \
  /org/freedesktop/Notifications local.test.NotificationControl.ClickLast) ||
  fail "the notification service could not be told to click"
[ "$(awk '{ print $2 }' <<< "$clicked")" = "$(xs_json_number "$notify" id)" ] ||
  fail "the click went to notification '$clicked', not the one recorded"
xs_expect 5 "clicking the notification did not show the window 'Quorvandelith Schedule'" \
  schedule_window_visible
xs_log "notification clicked: schedule window shown"
[ "$(xs_calls Notify | wc -l)" -eq 1 ] ||
  fail "one failed batch raised $(xs_calls Notify | wc -l) notifications"

# --- Exit in the schedule window ---
window=$(schedule_window | head -1)
activate "$window"
xdotool key alt+e
xs_wait_for 10 bash -c "! kill -0 $program_pid 2> /dev/null" ||
  fail "the program is still running 10 s after Exit in the schedule window"
wait "$program_pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status after Exit"
xs_log "Exit in the schedule window: the program ended with status 0"

echo "desktop smoke test without a notification area OK"
