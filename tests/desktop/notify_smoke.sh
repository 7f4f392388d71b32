#!/usr/bin/env bash
# A failing batch in the windowed program reaches the user as a desktop notification, and
# clicking the notification opens the schedule window. The desktop is SERVICE
# (notification_service): a notification-area watcher with a host, so that the program's
# tray icon goes to D-Bus as on KDE and similar desktops, and a notification service that
# records every call. The tray icon shows the main window, Tools > Run Batch scans at once
# instead of the first timed scan a minute later, the first batch (a program that does not
# exist, due every day) fails, and the notification must name the batch, say it failed and
# carry the failure text. The second batch (a command that writes to stderr and exits 3, due
# every day) starts in that scan; its watcher tells the program of its end, and its
# notification, a second one, must name it and say "exit status 3" with no further scan (the
# next timed one is a minute away). A click on the notification must show "Quorvandelith
# Schedule". SIGTERM then ends the program with status 0.
# Usage: notify_smoke.sh PROGRAM SERVICE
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
    for log in program.log notifications.log notifications.jsonl qvhome/Quorvandeli.Log; do
      [ -f "$xs_dir/$log" ] || continue
      echo "--- $log ---" >&2
      cat "$xs_dir/$log" >&2
    done
  fi
  exit 1
}

trap xs_stop EXIT
trap 'fail "interrupted"' INT TERM
xs_start || fail "no X session"
home=$xs_dir/qvhome
mkdir -p "$home"
export QUORVANDELITH_HOME=$home
# Qt's own themes take the D-Bus tray when a watcher is there; a theme plugin of the user's
# might not.
unset QT_QPA_PLATFORMTHEME
# Every weekday, from midnight: due whenever the test runs.
{
  printf '[Batch 1]\r\nType=DOS\r\nExecuteMacro=no-such-program-qv\r\nStartTime=00:00\r\n'
  for day in 1 2 3 4 5 6 7; do printf 'ExecuteDay %d=%d\r\n' "$day" "$day"; done
  printf '[Batch 2]\r\nType=DOS\r\nExecuteMacro=sh -c "echo oops >&2; exit 3"\r\nStartTime=00:00\r\n'
  for day in 1 2 3 4 5 6 7; do printf 'ExecuteDay %d=%d\r\n' "$day" "$day"; done
} > "$home/Quorvandelith.ini"
failure="File not found: no-such-program-qv"

# Every wait below is bounded and the first one that runs out ends the test; a passing
# run takes about 10 s.

xs_start_notifications "$service" || fail "no notification service"

xs_spawn program "$program"
program_pid=$xs_pid
running() { kill -0 "$program_pid" 2> /dev/null; }

# Sanitizer builds start slowly; 15 s is plenty for either.
xs_expect 15 "no tray icon of $name registered with the notification-area watcher" \
  xs_calls RegisterStatusNotifierItem
item=$(xs_json_string "$(xs_calls RegisterStatusNotifierItem | head -1)" sender)
xs_log "tray icon registered on the bus as $item"

main_window() { xs_windows_titled "$program_pid" Quorvandelith; }
main_window_visible() { main_window | grep -q .; }
main_window_hidden() { ! main_window_visible; }
# Start-up shows the window for a moment and hides it again.
xs_expect 5 "the main window is still visible after start-up" main_window_hidden

# What a host does on a left click.
dbus-send --session --type=method_call --dest="$item" /StatusNotifierItem \
  org.kde.StatusNotifierItem.Activate int32:0 int32:0 ||
  fail "the tray icon's Activate could not be called"
xs_expect 5 "activating the tray icon did not show the window 'Quorvandelith'" main_window_visible
window=$(main_window | head -1)
xs_log "tray icon activated: main window $window shown"

# A popped-up menu of the program.
menu_window() { xs_popup_window "$program_pid"; }

active() { [ "$(xdotool getactivewindow 2> /dev/null)" = "$window" ]; }
menu_closed() { ! menu_window > /dev/null; }
# Tools > Run Batch in the main window: one scan now.
run_batch() {
  xdotool windowactivate "$window"
  xs_expect 5 "the window manager did not activate the main window" active
  # "Tools" is the menu bar's first entry, at the window's top left corner.
  xdotool mousemove --window "$window" 15 10
  sleep 0.2
  xdotool click 1
  xs_expect 5 "a click on Tools popped up no menu" menu_window
  # ScriptEditor, then Run Batch. The menu takes the keyboard once it is up.
  sleep 0.3
  xdotool key Down Down Return
  xs_expect 5 "the Tools menu did not close after Run Batch" menu_closed
}
run_batch
xs_expect 10 "Tools > Run Batch ran no batch: the run log holds no failure of Batch 1" \
  grep -qF "no-such-program-qv=$failure" "$home/Quorvandeli.Log"
xs_log "Run Batch: the batch failed and the run log says so"

# Batch 2 ended moments after the scan; nothing scans again within the minute.
two_notifications() { [ "$(xs_calls Notify | wc -l)" -ge 2 ]; }
xs_expect 10 "the failed batches raised no two notifications without a second scan" \
  two_notifications
notify=$(xs_calls Notify | head -1)
summary=$(xs_json_string "$notify" summary)
body=$(xs_json_string "$notify" body)
[[ $summary == *"Batch 1"* && $summary == *failed* ]] ||
  fail "the notification's title '$summary' does not name 'Batch 1' and say 'failed'"
[[ $body == *"$failure"* ]] || fail "the notification's text '$body' does not hold '$failure'"
# Notification services run a click only as the "default" action; without it a click on a
# real desktop just closes the notification.
grep -qF '"actions":["default"' <<< "$notify" ||
  fail "the notification offers no default action, so a click would not reach the program: $notify"
xs_log "notification: '$summary' / '$body'"
notify=$(xs_calls Notify | sed -n 2p)
summary=$(xs_json_string "$notify" summary)
body=$(xs_json_string "$notify" body)
[[ $summary == *"Batch 2"* && $summary == *failed* ]] ||
  fail "the second notification's title '$summary' does not name 'Batch 2' and say 'failed'"
[[ $body == *"exit status 3"* ]] ||
  fail "the second notification's text '$body' does not say 'exit status 3'"
xs_log "notification without a second scan: '$summary' / '$body'"

schedule_window() { xs_windows_titled "$program_pid" "Quorvandelith Schedule"; }
schedule_window_visible() { schedule_window | grep -q .; }
schedule_window_visible && fail "the schedule window was open before the notification was clicked"
clicked=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.Notifications \
  /org/freedesktop/Notifications local.test.NotificationControl.ClickLast) ||
  fail "the notification service could not be told to click"
[ "$(awk '{ print $2 }' <<< "$clicked")" = "$(xs_json_number "$notify" id)" ] ||
  fail "the click went to notification '$clicked', not the one recorded"
xs_expect 5 "clicking the notification did not show the window 'Quorvandelith Schedule'" \
  schedule_window_visible
xs_log "notification clicked: schedule window shown"

# Told once: a scan after the end says nothing of it again.
run_batch
sleep 2
[ "$(xs_calls Notify | wc -l)" -eq 2 ] ||
  fail "two failed batches raised $(xs_calls Notify | wc -l) notifications"

kill -TERM "$program_pid"
stopped() { ! running; }
xs_wait_for 5 stopped ||
  fail "the program is still running 5 s after SIGTERM"
wait "$program_pid"
status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status after SIGTERM"
xs_log "SIGTERM: the program ended with status 0"

echo "desktop notification smoke test OK"
