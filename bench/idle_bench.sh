#!/usr/bin/env bash
# Idle cost of the docked tray program beside the minimal Qt tray program, in one private X
# session: context switches (every thread) and CPU time over IDLE seconds (default 30)
# once the icon has docked. The program's only wake-up of its own is the scan tick every
# 65,535 ms, so over less than that both should stay near zero.
# Usage: idle_bench.sh PROGRAM MINIMAL_TRAY [IDLE]
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../tests/desktop/xsession.sh
. "$here/../tests/desktop/xsession.sh"
xs_private_bus "$0" "$@"

programs=("$(realpath "$1")" "$(realpath "$2")")
idle=${3:-30}

trap xs_stop EXIT
xs_start || exit 1
mkdir -p "$xs_dir/qvhome"
export QUORVANDELITH_HOME=$xs_dir/qvhome

switches() {
  cat /proc/"$1"/task/*/status 2> /dev/null |
    awk '/ctxt_switches:/ { s += $2 } END { print s + 0 }'
}
# utime + stime in clock ticks.
cputicks() { awk '{ print $14 + $15 }' /proc/"$1"/stat; }

printf '%-16s %10s %18s %14s\n' program "idle (s)" "context switches" "CPU (ms)"
for program in "${programs[@]}"; do
  name=$(basename "$program")
  xs_spawn "$name" "$program"
  pid=$xs_pid
  xs_wait_for 20 xs_docked_icon "$name" > /dev/null ||
    { echo "idle_bench: $name did not dock" >&2; cat "$xs_dir/$name.log" >&2; exit 1; }
  sleep 2
  s0=$(switches "$pid")
  c0=$(cputicks "$pid")
  sleep "$idle"
  s1=$(switches "$pid")
  c1=$(cputicks "$pid")
  hz=$(getconf CLK_TCK)
  printf '%-16s %10s %18s %14s\n' "$name" "$idle" "$((s1 - s0))" "$(((c1 - c0) * 1000 / hz))"
  kill "$pid"
  wait "$pid" 2> /dev/null
done
