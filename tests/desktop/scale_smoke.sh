#!/usr/bin/env bash
# The windowed program on a 1280 × 800 screen with a 28-pixel panel (trayer, its space
# reserved), at QT_SCALE_FACTOR 1, 1.5 and 2, over a batch file whose batches have long
# command lines and a long failure in the run history. At each scale:
# - the tray icon is drawn whole at the size the panel gives it: the clock face's blue ring
#   fills most of the icon's height and is round (not cut), and the failure's red mark sits
#   in its lower right;
# - the schedule window (brought up by a second start), the main window (a left click on the
#   icon), the About box (About > About) and the Script Editor (Tools > ScriptEditor) each
#   lie, frame and all, inside the screen's free area (_NET_WORKAREA);
# - the tray menu's Exit ends the program with status 0.
# Then once more at scale 2 without any panel: the schedule window that shows in place of the
# icon lies, frame and all, inside the whole screen.
# Each window's size is printed, client and frame, in screen pixels.
# Usage: scale_smoke.sh PROGRAM WINDOW_PIXELS
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=xsession.sh
. "$here/xsession.sh"
xs_private_bus "$0" "$@"

program=$(realpath "$1")
pixels=$(realpath "$2")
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
XS_SCREEN=1280x800x24 XS_TRAY_HEIGHT=28 xs_start || fail "no X session"
home=$xs_dir/qvhome
mkdir -p "$home"
export QUORVANDELITH_HOME=$home
unset QT_QPA_PLATFORMTHEME

# Three batches due every day; the first one's program does not exist, under a long path.
long=/opt/company-reports/nightly-backups-of-every-department/and-their-archives-for-the-auditors
{
  printf '[Batch 1]\r\nType=DOS\r\nExecuteMacro=%s/backup-everything-now.sh --full --verbose\r\n' "$long"
  printf 'StartTime=00:00\r\n'
  for day in 1 2 3 4 5 6 7; do printf 'ExecuteDay %d=%d\r\n' "$day" "$day"; done
  printf '[Batch 2]\r\nType=DOS\r\nExecuteMacro=true\r\nStartTime=23:59\r\n'
  for day in 2 3 4 5 6; do printf 'ExecuteDay %d=%d\r\n' "$((day - 1))" "$day"; done
  printf '[Batch 3]\r\nType=DOS\r\nExecuteMacro=true\r\nStartTime=23:59\r\nExecuteDay 1=2\r\n'
  printf 'ExecuteDay 2=4\r\nExecuteDay 3=6\r\n'
} > "$home/Quorvandelith.ini"
# One scan now puts the failure into the run history.
"$program" --scan > "$xs_dir/scan.log" 2>&1
grep -q 'File not found' "$xs_dir/scan.log" || fail "the first batch did not fail: $(cat "$xs_dir/scan.log")"

read -r area_x area_y area_w area_h < <(xprop -root _NET_WORKAREA | sed -E 's/.*= //; s/,//g' |
  awk '{ print $1, $2, $3, $4 }')
[ "$area_y" -ge 28 ] || fail "the panel's space is not reserved: _NET_WORKAREA $area_x $area_y $area_w $area_h"
xs_log "free area: ${area_w}x${area_h}+${area_x}+${area_y}"

running() { kill -0 "$program_pid" 2> /dev/null; }
titled() { xs_windows_titled "$program_pid" "$1" | head -1; }
shown() { titled "$1" | grep -q .; }
# The editor names the batch file it edits in its title.
editor="Script Editor - .*"
closed() { ! shown "$editor" && ! shown About; }
undocked() { ! xs_docked_icon "$name" > /dev/null; }
activate() {
  xdotool windowactivate "$1"
  xs_expect 5 "the window manager did not activate window $1" \
    bash -c "[ \"\$(xdotool getactivewindow 2> /dev/null)\" = $1 ]"
}

# Checks that the window titled TITLE lies, frame and all, in the free area; prints its sizes.
check_inside() {
  local title=$1 w x y width height left right top bottom
  w=$(titled "$title")
  read -r x y width height < <(xwininfo -id "$w" | awk '
    /Absolute upper-left X/ { x = $4 } /Absolute upper-left Y/ { y = $4 }
    /Width:/ { w = $2 } /Height:/ { h = $2 } END { print x, y, w, h }')
  read -r left right top bottom < <(xprop -id "$w" _NET_FRAME_EXTENTS | sed -E 's/.*= //; s/,//g')
  local fx=$((x - left)) fy=$((y - top)) fw=$((width + left + right)) fh=$((height + top + bottom))
  echo "scale $scale: '$title' ${width}x${height}, with its frame ${fw}x${fh}+${fx}+${fy}"
  [ "$fx" -ge "$area_x" ] && [ "$fy" -ge "$area_y" ] &&
    [ $((fx + fw)) -le $((area_x + area_w)) ] && [ $((fy + fh)) -le $((area_y + area_h)) ] ||
    fail "at scale $scale '$title' (${fw}x${fh}+${fx}+${fy} with its frame) is not inside the free area ${area_w}x${area_h}+${area_x}+${area_y}"
}

# Opens the main window's menu bar at Tools and presses KEYS.
menu_keys() {
  local main
  main=$(titled Quorvandelith)
  activate "$main"
  xdotool mousemove --window "$main" 15 10
  sleep 0.2
  xdotool click 1
  xs_expect 5 "a click on Tools popped up no menu" xs_popup_window "$program_pid" "$icon"
  sleep 0.3
  xdotool key "$@"
}

for scale in 1 1.5 2; do
  QT_SCALE_FACTOR=$scale xs_spawn program "$program"
  program_pid=$xs_pid
  xs_wait_for 15 xs_docked_icon "$name" > /dev/null || {
    running || fail "$name ended before its tray icon docked"
    fail "no tray icon of $name docked in trayer within 15 s"
  }
  icon=$(xs_docked_icon "$name")

  # The icon as the panel shows it; the first scan may still be painting it.
  picture() {
    local out
    out=$("$pixels" "$icon") || return 1
    read -r _ iw ih < <(grep '^size' <<< "$out")
    read -r _ bx by bw bh < <(grep '^blue' <<< "$out")
    read -r _ rx ry rw rh < <(grep '^red' <<< "$out")
    [ "$bx" != none ] && [ "$rx" != none ]
  }
  xs_wait_for 5 picture || fail "at scale $scale the tray icon shows no picture with a red mark: $("$pixels" "$icon" | tr '\n' ' ')"
  side=$((iw < ih ? iw : ih))
  [ $((bh * 10)) -ge $((side * 6)) ] && [ "$((bw - bh))" -le 2 ] && [ "$((bh - bw))" -le 2 ] ||
    fail "at scale $scale the icon's ring is ${bw}x${bh} in a ${iw}x${ih} icon: not drawn whole at the panel's size"
  [ "$rx" -ge $((bx + bw / 3)) ] && [ "$ry" -ge $((by + bh / 3)) ] ||
    fail "at scale $scale the mark (${rw}x${rh}+${rx}+${ry}) is not in the lower right of the picture (${bw}x${bh}+${bx}+${by})"
  echo "scale $scale: tray icon ${iw}x${ih}, picture ${bw}x${bh}, mark ${rw}x${rh}+${rx}+${ry}"

  QT_SCALE_FACTOR=$scale "$program" || fail "at scale $scale the second start did not end with status 0"
  xs_expect 5 "at scale $scale the second start did not show the schedule window" \
    shown "Quorvandelith Schedule"
  check_inside "Quorvandelith Schedule"

  xdotool mousemove --window "$icon" 8 8
  sleep 0.2
  xdotool click 1
  xs_expect 5 "at scale $scale a left click on the icon did not show the main window" shown Quorvandelith
  check_inside Quorvandelith

  menu_keys Right Return
  xs_expect 5 "at scale $scale About > About showed no About box" shown About
  check_inside About

  menu_keys Down Return
  xs_expect 5 "at scale $scale Tools > ScriptEditor showed no Script Editor" shown "$editor"
  check_inside "$editor"
  # Closed first, so that Exit ends the program at once.
  activate "$(titled "$editor")"
  xdotool key alt+F4
  activate "$(titled About)"
  xdotool key alt+F4
  xs_expect 5 "at scale $scale the Script Editor and About box did not close" closed

  xdotool mousemove --window "$icon" 8 8
  sleep 0.2
  xdotool click 3
  xs_expect 5 "at scale $scale a right click on the icon popped up no menu" \
    xs_popup_window "$program_pid" "$icon"
  sleep 0.3
  xdotool key e
  xs_wait_for 10 bash -c "! kill -0 $program_pid 2> /dev/null" ||
    fail "at scale $scale the program is still running 10 s after Exit"
  wait "$program_pid"
  status=$?
  [ "$status" -eq 0 ] || fail "at scale $scale the program ended with status $status after Exit"
  # Let trayer drop the old icon before the next start.
  xs_wait_for 5 undocked
done

# Without a panel (no notification area, as stock GNOME) at scale 2: the schedule window
# shows by itself, with the note that there is no notification area, and its frame stays
# inside the whole screen; SIGTERM (a logout) ends the program with status 0.
xs_stop_tray
read_area() {
  read -r area_x area_y area_w area_h < <(xprop -root _NET_WORKAREA | sed -E 's/.*= //; s/,//g' |
    awk '{ print $1, $2, $3, $4 }')
}
whole_screen() { read_area && [ "$area_y" -eq 0 ] && [ "$area_h" -eq 800 ]; }
xs_wait_for 5 whole_screen || fail "the panel's space is still reserved after trayer ended"
read_area
xs_log "free area without a panel: ${area_w}x${area_h}+${area_x}+${area_y}"
scale=2
QT_SCALE_FACTOR=$scale xs_spawn program "$program"
program_pid=$xs_pid
xs_expect 15 "without a panel the schedule window did not show by itself" \
  shown "Quorvandelith Schedule"
# Let the window manager's frame settle before it is measured.
sleep 1
check_inside "Quorvandelith Schedule"
kill -TERM "$program_pid"
xs_wait_for 10 bash -c "! kill -0 $program_pid 2> /dev/null" ||
  fail "without a panel the program is still running 10 s after SIGTERM"
wait "$program_pid"
status=$?
[ "$status" -eq 0 ] || fail "without a panel the program ended with status $status after SIGTERM"

echo "desktop scale test OK"
