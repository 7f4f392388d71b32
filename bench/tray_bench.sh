#!/usr/bin/env bash
# Whole-program tray figures, side by side in one X session (Xvfb, openbox, trayer on a
# private bus): time from exec to the tray icon docked in trayer, and resident memory
# (VmRSS) a few seconds after start-up, for the program and for the minimal Qt tray
# program built with the same flags. Each is started ROUNDS times, in turns, after one
# unmeasured warm-up start each.
# Usage: tray_bench.sh PROGRAM MINIMAL_TRAY [ROUNDS]   (env SETTLE: seconds before VmRSS, 3)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/desktop/xsession.sh
. "$here/../tests/desktop/xsession.sh"
xs_private_bus "$0" "$@"

programs=("$(realpath "$1")" "$(realpath "$2")")
rounds=${3:-5}
settle=${SETTLE:-3}

trap xs_stop EXIT
xs_start || exit 1
panel=$(xs_tray_host)
mkdir -p "$xs_dir/qvhome"
export QUORVANDELITH_HOME=$xs_dir/qvhome

now_ns() { date +%s%N; }

# One start: prints "milliseconds-to-docked VmRSS-KiB private-dirty-KiB", or fails.
measure() {
  local program=$1 name
  name=$(basename "$program")
  local start
  start=$(now_ns)
  xs_spawn "$name" "$program"
  local pid=$xs_pid
  # The same poll for both programs: the icon's window inside trayer's panel.
  local deadline=$((SECONDS + 20))
  until xwininfo -tree -id "$panel" 2> /dev/null | grep -q "(\"$name\""; do
    if [ "$SECONDS" -ge "$deadline" ] || ! kill -0 "$pid" 2> /dev/null; then
      echo "tray_bench: $name did not dock within 20 s" >&2
      cat "$xs_dir/$name.log" >&2
      kill "$pid" 2> /dev/null
      return 1
    fi
    sleep 0.002
  done
  local docked=$(($(now_ns) - start))
  sleep "$settle"
  local rss private
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status")
  # What the process holds alone: library pages count in VmRSS but are shared on a desktop.
  private=$(awk '/^Private_Dirty:/ { print $2 }' "/proc/$pid/smaps_rollup")
  kill "$pid"
  wait "$pid" 2> /dev/null
  # Let trayer drop the old socket before the next start.
  xs_wait_for 5 bash -c "! xwininfo -tree -id $panel | grep -q '(\"$name\"'"
  echo "$((docked / 1000000)) $rss $private"
}

results=$xs_dir/results
: > "$results"
for program in "${programs[@]}"; do
  measure "$program" > /dev/null || exit 1
done
for ((round = 1; round <= rounds; ++round)); do
  for program in "${programs[@]}"; do
    figures=$(measure "$program") || exit 1
    echo "$(basename "$program") $figures" >> "$results"
    read -r ms rss private <<< "$figures"
    echo "round $round $(basename "$program"): docked $ms ms, VmRSS $rss KiB, private dirty $private KiB"
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

prog=$(basename "${programs[0]}")
base=$(basename "${programs[1]}")
docked_p=$(awk -v n="$prog" '$1 == n { print $2 }' "$results" | median)
docked_b=$(awk -v n="$base" '$1 == n { print $2 }' "$results" | median)
rss_p=$(awk -v n="$prog" '$1 == n { print $3 }' "$results" | median)
rss_b=$(awk -v n="$base" '$1 == n { print $3 }' "$results" | median)
priv_p=$(awk -v n="$prog" '$1 == n { print $4 }' "$results" | median)
priv_b=$(awk -v n="$base" '$1 == n { print $4 }' "$results" | median)

echo
echo "Medians of $rounds starts each (settle ${settle} s before VmRSS):"
printf '%-16s %12s %14s %22s\n' program "docked (ms)" "VmRSS (KiB)" "private dirty (KiB)" \
  "$prog" "$docked_p" "$rss_p" "$priv_p" "$base" "$docked_b" "$rss_b" "$priv_b"
awk -v dp="$docked_p" -v db="$docked_b" -v rp="$rss_p" -v rb="$rss_b" -v pp="$priv_p" -v pb="$priv_b" 'BEGIN {
  rr = rp / rb; dr = dp / db
  printf "private dirty ratio %.2f (for information)\n", pp / pb
  printf "VmRSS ratio         %.2f (target <= 1.10): %s\n", rr, rr <= 1.10 ? "met" : "MISSED"
  printf "docked ratio        %.2f (target <= 1.20): %s\n", dr, dr <= 1.20 ? "met" : "MISSED"
}'
