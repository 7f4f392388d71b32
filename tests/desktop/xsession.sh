# A throw-away X session for whole-program tests and benchmarks: Xvfb on a free display,
# openbox, and trayer as the XEmbed notification area. Sourced, not run. The caller runs
# under a private D-Bus session bus (xs_private_bus), so Qt finds no StatusNotifierWatcher
# and docks through XEmbed, and nothing reaches the user's own bus.
#
#   xs_private_bus "$0" "$@"   # first thing: re-runs the script under dbus-run-session
#   trap xs_stop EXIT
#   xs_start || exit 1         # XS_SCREEN (1024x768x24), XS_TRAY_HEIGHT (24) and XS_NO_TRAY=1
#                              # (no notification area) set before it change the session
#   xs_spawn NAME command...   # started in the session; its pid in xs_pid
#   xs_stop_tray, xs_start_tray  # take the notification area away and bring it back
#   xs_windows_titled PID TITLE, xs_popup_window PID [SKIP]  # a program's windows and menus
#   xs_expect SECONDS MESSAGE COMMAND...  # a bounded wait on the program under test
#   xs_start_notifications SERVICE [ARGS]  # the recording notification service, with
#                              # xs_calls, xs_json_string and xs_json_number to read its record

xs_private_bus() {
  if [ -z "${QV_XS_BUS:-}" ]; then
    for tool in dbus-run-session Xvfb openbox trayer xdotool xwininfo xprop; do
      command -v "$tool" > /dev/null ||
        { echo "xsession: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
    done
    QV_XS_BUS=1 exec dbus-run-session -- bash "$@"
  fi
}

xs_pids=()
xs_dir=""

xs_log() { echo "$(date +%T.%3N) $*"; }

# Starts COMMAND in the background with its output in $xs_dir/NAME.log; pid in xs_pid.
xs_spawn() {
  local name=$1
  shift
  "$@" > "$xs_dir/$name.log" 2>&1 &
  xs_pid=$!
  xs_pids+=("$xs_pid")
}

# Waits up to SECONDS for COMMAND to succeed, trying every 20 ms.
xs_wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.02
  done
}

xs_start() {
  xs_dir=$(mktemp -d "${TMPDIR:-/tmp}/qv-xsession.XXXXXX") || return 1
  # Keep the tools' caches and settings out of the user's home.
  export HOME=$xs_dir/home XDG_CONFIG_HOME=$xs_dir/config XDG_CACHE_HOME=$xs_dir/cache \
    XDG_DATA_HOME=$xs_dir/data XDG_RUNTIME_DIR=$xs_dir/runtime
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset WAYLAND_DISPLAY
  export QT_QPA_PLATFORM=xcb

  # Xvfb picks a free display itself and writes its number to the fd.
  local fd
  exec {fd}> "$xs_dir/display"
  Xvfb -displayfd "$fd" -screen 0 "${XS_SCREEN:-1024x768x24}" -nolisten tcp -noreset > "$xs_dir/Xvfb.log" 2>&1 &
  xs_pids+=($!)
  exec {fd}>&-
  if ! xs_wait_for 5 grep -q '[0-9]' "$xs_dir/display"; then
    echo "xsession: Xvfb did not start:" >&2
    cat "$xs_dir/Xvfb.log" >&2
    return 1
  fi
  export DISPLAY=":$(tr -dc 0-9 < "$xs_dir/display")"

  xs_spawn openbox openbox --sm-disable
  xs_wait_for 5 xs_wm_running || { echo "xsession: openbox did not start" >&2; return 1; }
  [ "${XS_NO_TRAY:-}" = 1 ] || xs_start_tray
}

# The notification area alone, to take it away (xs_stop_tray) and bring it back.
xs_start_tray() {
  xs_spawn trayer trayer --edge top --align right --widthtype request --height "${XS_TRAY_HEIGHT:-24}" \
    --SetDockType true --SetPartialStrut true --transparent false
  xs_tray_pid=$xs_pid
  xs_wait_for 5 xs_tray_host > /dev/null ||
    { echo "xsession: trayer did not take the notification area" >&2; return 1; }
}

xs_stop_tray() {
  kill "$xs_tray_pid" 2> /dev/null
  wait "$xs_tray_pid" 2> /dev/null
  xs_wait_for 5 bash -c '! xdotool search --classname "^panel$" | grep -q .'
}

xs_wm_running() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q 'window id'
}

# trayer's panel window, once it is up.
xs_tray_host() {
  xdotool search --classname '^panel$' 2> /dev/null | head -1 | grep .
}

# Prints the id (decimal) of the window with WM_CLASS resource name NAME docked inside
# trayer; fails while there is none. Windows the window manager manages are not inside
# trayer, so the program's own top-level windows (which also carry _XEMBED_INFO) never match.
xs_docked_icon() {
  local panel
  panel=$(xs_tray_host) || return 1
  local hex
  hex=$(xwininfo -tree -id "$panel" 2> /dev/null |
    awk -v name="(\"$1\"" 'index($0, name) { print $1; exit }')
  [ -n "$hex" ] && printf '%d\n' "$hex"
}

# The visible windows of process PID titled exactly TITLE, one id a line.
xs_windows_titled() {
  xdotool search --all --onlyvisible --pid "$1" --name "^$2\$" 2> /dev/null
}

# A popped-up menu of process PID: a visible override-redirect window other than SKIP (Qt
# gives its popups no menu window type of their own). Prints its id; fails while none.
xs_popup_window() {
  local w
  for w in $(xdotool search --all --onlyvisible --pid "$1" 2> /dev/null); do
    [ "$w" = "${2:-}" ] && continue
    if xwininfo -id "$w" 2> /dev/null | grep -q 'Override Redirect State: yes'; then
      echo "$w"
      return 0
    fi
  done
  return 1
}

xs_stop() {
  # Only children not yet waited for: a pid already reaped may belong to someone else now.
  local live pid
  live=" $(jobs -p | tr '\n' ' ') "
  local mine=()
  for pid in "${xs_pids[@]}"; do
    [[ $live == *" $pid "* ]] && mine+=("$pid")
  done
  for pid in "${mine[@]}"; do
    kill "$pid" 2> /dev/null
  done
  for pid in "${mine[@]}"; do
    # Give each a moment, then make sure.
    for _ in 1 2 3 4 5 6 7 8 9 10; do
      kill -0 "$pid" 2> /dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
  done
  xs_pids=()
  [ -n "$xs_dir" ] && rm -rf "$xs_dir"
  xs_dir=""
}

# Waits up to SECONDS for COMMAND to succeed, and stops waiting when the program under test
# ($program_pid, named $name) ends; when COMMAND does not succeed, calls the script's fail
# with MESSAGE and why.
xs_expect() {
  local seconds=$1 message=$2
  shift 2
  xs_wait_for "$seconds" xs_ended_or "$@" > /dev/null 2>&1
  "$@" > /dev/null 2>&1 && return 0
  kill -0 "$program_pid" 2> /dev/null || fail "$name ended first: $message"
  fail "$message (waited $seconds s)"
}
xs_ended_or() { ! kill -0 "$program_pid" 2> /dev/null || "$@"; }

# Starts the recording notification service SERVICE (notification_service) with ARGS, its
# record in $xs_record; fails when it has not taken its bus names within 5 s.
xs_start_notifications() {
  local service=$1
  shift
  xs_record=$xs_dir/notifications.jsonl
  xs_spawn notifications "$service" "$@" "$xs_record"
  local pid=$xs_pid
  xs_wait_for 5 grep -qx ready "$xs_dir/notifications.log" && return 0
  if kill -0 "$pid" 2> /dev/null; then
    echo "xsession: the notification service did not take its bus names within 5 s" >&2
  else
    echo "xsession: the notification service ended" >&2
  fi
  return 1
}

# The recorded calls named CALL, one JSON object a line.
xs_calls() { grep -F "\"call\":\"$1\"" "$xs_record" 2> /dev/null; }

# The value of string field KEY in the JSON object LINE, still escaped (enough to look for
# plain words in it). A quote inside a value is escaped, so "KEY":" only matches a key.
xs_json_string() {
  sed -nE "s/.*\"$2\":\"(([^\"\\\\]|\\\\.)*)\".*/\\1/p" <<< "$1"
}
xs_json_number() { sed -nE "s/.*\"$2\":([0-9]+).*/\\1/p" <<< "$1"; }
