#!/usr/bin/env bash
# Whole-program tray figures, side by side in one X session (Xvfb, openbox, trayer on a
# private bus): time from exec to the tray icon docked in trayer, and resident memory
# (VmRSS, and the private dirty part of it) a few seconds after start-up, for the program
# and for yardsticks built with the same flags: first the minimal Qt tray program (the
# targets are set against it), then any others (for information). Each is started ROUNDS
# times, in turns, after one unmeasured warm-up start each.
# Idle cost: context switches (wake-ups) of all its threads and CPU time over IDLE seconds
# after that; a program that only waits for its timer and the X server shows next to none.
# Usage: tray_bench.sh PROGRAM MINIMAL_TRAY [OTHER_YARDSTICK...]
#        (env ROUNDS: 5; SETTLE: seconds before VmRSS, 3; IDLE: seconds of idle watching, 3)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/desktop/xsession.sh
. "$here/../tests/desktop/xsession.sh"
xs_private_bus "$0" "$@"

[ $# -ge 2 ] || { echo "usage: tray_bench.sh PROGRAM MINIMAL_TRAY [OTHER_YARDSTICK...]" >&2; exit 2; }
programs=()
for program in "$@"; do
  programs+=("$(realpath "$program")")
done
rounds=${ROUNDS:-5}
settle=${SETTLE:-3}
idle=${IDLE:-3}

trap xs_stop EXIT
xs_start || exit 1
panel=$(xs_tray_host)
mkdir -p "$xs_dir/qvhome"
export QUORVANDELITH_HOME=$xs_dir/qvhome

now_ns() { date +%s%N; }

# Context switches of every thread, and user+system CPU ticks, of PID.
wakeups() { cat /proc/"$1"/task/*/status 2> /dev/null | awk '/ctxt_switches:/ { n += $2 } END { print n }'; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

# One start: prints "ms-to-docked VmRSS-KiB private-dirty-KiB idle-wakeups idle-cpu-ms".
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
      wait "$pid" 2> /dev/null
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
  local w0 c0
  w0=$(wakeups "$pid")
  c0=$(cpu_ticks "$pid")
  sleep "$idle"
  local woken=$(($(wakeups "$pid") - w0))
  local cpu_ms=$((($(cpu_ticks "$pid") - c0) * 1000 / $(getconf CLK_TCK)))
  kill "$pid"
  wait "$pid" 2> /dev/null
  # Let trayer drop the old socket before the next start.
  xs_wait_for 5 bash -c "! xwininfo -tree -id $panel | grep -q '(\"$name\"'"
  echo "$((docked / 1000000)) $rss $private $woken $cpu_ms"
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
    read -r ms rss private woken cpu_ms <<< "$figures"
    echo "round $round $(basename "$program"): docked $ms ms, VmRSS $rss KiB," \
      "private dirty $private KiB, idle ${idle} s: $woken wake-ups, $cpu_ms ms CPU"
  done
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Column C of the results for program NAME, median over the rounds.
figure() { awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$results" | median; }

echo
echo "Medians of $rounds starts each (VmRSS ${settle} s after docking, then ${idle} s idle):"
printf '%-20s %12s %12s %20s %14s\n' program "docked (ms)" "VmRSS (KiB)" "private dirty (KiB)" \
  "idle wake-ups"
for program in "${programs[@]}"; do
  n=$(basename "$program")
  printf '%-20s %12s %12s %20s %14s\n' "$n" "$(figure "$n" 2)" "$(figure "$n" 3)" \
    "$(figure "$n" 4)" "$(figure "$n" 5)"
done

prog=$(basename "${programs[0]}")
for ((i = 1; i < ${#programs[@]}; ++i)); do
  base=$(basename "${programs[i]}")
  echo
  echo "$prog against $base:"
  awk -v dp="$(figure "$prog" 2)" -v db="$(figure "$base" 2)" -v rp="$(figure "$prog" 3)" \
    -v rb="$(figure "$base" 3)" -v pp="$(figure "$prog" 4)" -v pb="$(figure "$base" 4)" \
    -v targets="$([ "$i" -eq 1 ] && echo 1 || echo 0)" 'BEGIN {
    verdict(rp / rb, 1.10, "VmRSS ratio        ")
    verdict(dp / db, 1.20, "docked ratio       ")
    printf "  private dirty ratio %.2f\n", pp / pb
  }
  function verdict(r, limit, label) {
    if (targets)
      printf "  %s %.2f (target <= %.2f): %s\n", label, r, limit, r <= limit ? "met" : "MISSED"
    else
      printf "  %s %.2f\n", label, r
  }'
done
