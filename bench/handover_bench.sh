#!/usr/bin/env bash
# The second start's hand-over, whole-program, in one X session (Xvfb, openbox, trayer on a
# private bus): with the program running, each of ROUNDS second starts is timed from exec to
# its exit (status 0) and to the running program's schedule window shown; the window is
# closed again between rounds. Target: the second start ends within a second (1000 ms).
# Usage: handover_bench.sh PROGRAM   (env ROUNDS: 10)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/desktop/xsession.sh
. "$here/../tests/desktop/xsession.sh"
xs_private_bus "$0" "$@"

[ $# -eq 1 ] || { echo "usage: handover_bench.sh PROGRAM" >&2; exit 2; }
program=$(realpath "$1")
name=$(basename "$program")
rounds=${ROUNDS:-10}

trap xs_stop EXIT
xs_start || exit 1
mkdir -p "$xs_dir/qvhome"
export QUORVANDELITH_HOME=$xs_dir/qvhome

now_ns() { date +%s%N; }
schedule_window() { xs_windows_titled "$running_pid" "Quorvandelith Schedule" | head -1; }

xs_spawn "$name" "$program"
running_pid=$xs_pid
xs_wait_for 20 xs_docked_icon "$name" > /dev/null ||
  { echo "handover_bench: $name did not dock within 20 s" >&2; exit 1; }

results=$xs_dir/results
: > "$results"
# One unmeasured warm-up round first.
for ((round = 0; round <= rounds; ++round)); do
  start=$(now_ns)
  "$program" > "$xs_dir/second.log" 2>&1
  status=$?
  ended=$(($(now_ns) - start))
  [ "$status" -eq 0 ] || { echo "handover_bench: the second start ended with $status" >&2; exit 1; }
  until [ -n "$(schedule_window)" ]; do
    [ $(($(now_ns) - start)) -lt 10000000000 ] ||
      { echo "handover_bench: no schedule window within 10 s" >&2; exit 1; }
    sleep 0.002
  done
  shown=$(($(now_ns) - start))
  window=$(schedule_window)
  xdotool windowactivate --sync "$window" key alt+F4
  xs_wait_for 5 bash -c "[ -z \"\$(xdotool search --onlyvisible --pid $running_pid --name '^Quorvandelith Schedule\$')\" ]"
  [ "$round" -eq 0 ] && continue
  echo "$((ended / 1000000)) $((shown / 1000000))" >> "$results"
  echo "round $round: the second start ended after $((ended / 1000000)) ms, the schedule" \
    "window showed after $((shown / 1000000)) ms"
done

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ended=$(awk '{ print $1 }' "$results" | median)
shown=$(awk '{ print $2 }' "$results" | median)
worst=$(awk '{ print $1 }' "$results" | sort -n | tail -1)
echo
echo "Medians of $rounds second starts: ended after $ended ms (slowest $worst ms)," \
  "schedule window shown after $shown ms"
awk -v e="$worst" 'BEGIN { printf "  slowest end %d ms (target < 1000 ms): %s\n", e, e < 1000 ? "met" : "MISSED" }'
