#!/usr/bin/env bash
# Installs the build tree as a user would, into scratch places, and checks the desktop
# integration: executable, desktop and office modules, manual page, menu entry, hicolor
# icons, systemd user unit, and the autostart entry only on request. Each install is made twice: with
# DESTDIR under the configured prefix, and with `--prefix` into a scratch prefix, where
# every file the install writes (its manifest) must lie inside that prefix and every path
# the files name must follow it.
# Usage: install_test.sh BUILD_DIR INSTALL_PREFIX AUTOSTART_BY_DEFAULT(ON/OFF) MODULE_DIR
#        [MODULE_BUILT(ON/OFF)]
# MODULE_DIR: where the program looks for its LibreOffice module, relative to its directory;
# MODULE_BUILT: OFF for a build without the LibreOffice backend.
set -uo pipefail

build=$1
configured_prefix=$2
autostart_by_default=$3
module_dir=$4
module_built=${5:-ON}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Width and height from a PNG's IHDR chunk.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8 }'
}

# key=value of the first group of a .desktop or unit file.
value_of() {
  sed -n "s/^$2=//p" "$1" | head -1
}

# install_into LABEL DESTDIR [cmake --install arguments...]
install_into() {
  local label=$1 dest=$2
  shift 2
  if ! DESTDIR=$dest cmake --install "$build" "$@" > "$scratch/$label.log" 2>&1; then
    cat "$scratch/$label.log" >&2
    fail "cmake --install $* failed"
    return 1
  fi
}

# Every file that install wrote, from its manifest, lies below the prefix.
check_manifest() {
  local manifest=$1 prefix=$2 outside
  [ -s "$manifest" ] || { fail "no install manifest $manifest"; return; }
  outside=$(grep -v "^$prefix/" "$manifest")
  [ -z "$outside" ] || fail "installed outside the prefix $prefix: $(tr '\n' ' ' <<< "$outside")"
}

# desktop-file-validate without a word: errors, warnings and hints alike.
validate_entry() {
  local out
  out=$(desktop-file-validate "$1" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
}

# Starts the desktop program (offscreen, a private batch directory) and looks for its module
# among what it maps once it holds its directory.
desktop_starts() {
  local program=$1 module=$2 home pid i maps=""
  home=$(mktemp -d)
  QT_QPA_PLATFORM=offscreen QUORVANDELITH_HOME=$home "$program" > "$home/log" 2>&1 &
  pid=$!
  for i in $(seq 100); do
    if [ "$(cat "$home/.quorvandelith.lock" 2> /dev/null)" = "$pid" ]; then
      maps=$(cat /proc/"$pid"/maps 2> /dev/null)
      break
    fi
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.2
  done
  kill -TERM "$pid" 2> /dev/null
  wait "$pid" 2> /dev/null
  grep -qF "$module" <<< "$maps" ||
    fail "the installed desktop program does not run from $module: $(cat "$home/log")"
  rm -rf "$home"
}

# check_layout ROOT PREFIX: the default install of PREFIX, found below ROOT (the DESTDIR,
# empty for none).
check_layout() {
  local root=$1 prefix=$2
  local p=$root$prefix

  if [ -x "$p/bin/quorvandelith" ]; then
    # The installed copy must run on its own, not through paths into the build tree.
    version=$("$p/bin/quorvandelith" --version 2>&1) ||
      fail "the installed program does not run: $version"
  else
    fail "no executable at $prefix/bin/quorvandelith"
  fi

  # Started beside every command line, found where the office module is.
  [ -x "$p/bin/$module_dir/quorvandelith-watch" ] ||
    fail "no watcher of command lines at $prefix/bin/$module_dir/quorvandelith-watch"

  # The desktop program is a module of its own, so that the console modes never map the
  # widget libraries; the installed copy must find it and run from it.
  [ -f "$p/bin/$module_dir/quorvandelith-desktop.so" ] ||
    fail "no desktop module at $prefix/bin/$module_dir/quorvandelith-desktop.so"
  desktop_starts "$p/bin/quorvandelith" "$(realpath -m "$p/bin/$module_dir/quorvandelith-desktop.so")"

  # Loaded at the first office batch from beside the program's directory.
  if [ "$module_built" = ON ]; then
    [ -f "$p/bin/$module_dir/quorvandelith-libreoffice.so" ] ||
      fail "no LibreOffice module at $prefix/bin/$module_dir/quorvandelith-libreoffice.so"
  fi

  # Whole into a variable, never piped into grep -q: pipefail would count a broken pipe.
  local manual
  manual=$(zcat "$p/share/man/man1/quorvandelith.1.gz" 2> /dev/null)
  grep -q '^\.TH QUORVANDELITH ' <<< "$manual" ||
    fail "no manual page at $prefix/share/man/man1/quorvandelith.1.gz"
  [ -f "$p/share/doc/quorvandelith/copyright" ] || fail "no $prefix/share/doc/quorvandelith/copyright"

  local entry=$p/share/applications/quorvandelith.desktop
  if [ -f "$entry" ]; then
    # By its name, as desktop entries name programs: the menu finds it on PATH.
    [ "$(value_of "$entry" Exec)" = quorvandelith ] ||
      fail "menu entry runs '$(value_of "$entry" Exec)', not quorvandelith"
    local try
    try=$(value_of "$entry" TryExec)
    [ -z "$try" ] || [ "$try" = quorvandelith ] || fail "menu entry's TryExec is '$try'"
    [ "$(value_of "$entry" Icon)" = quorvandelith ] || fail "menu entry does not name the icon"
    [ "$(value_of "$entry" Type)" = Application ] || fail "menu entry is not an Application"
    validate_entry "$entry"
  else
    fail "no menu entry at $prefix/share/applications/quorvandelith.desktop"
  fi

  for size in 16 22 24 32 48 64 128 256; do
    local icon=$p/share/icons/hicolor/${size}x${size}/apps/quorvandelith.png
    if [ -f "$icon" ]; then
      local got
      got=$(png_size "$icon")
      [ "$got" = "${size}x${size}" ] || fail "hicolor ${size}x${size} icon is $got"
    else
      fail "no hicolor ${size}x${size} icon"
    fi
  done
  grep -q '<svg' "$p/share/icons/hicolor/scalable/apps/quorvandelith.svg" 2> /dev/null ||
    fail "no scalable icon"

  local unit=$p/lib/systemd/user/quorvandelith.service
  if [ -f "$unit" ]; then
    # The installed path: a user service has no PATH of the user's.
    [ "$(value_of "$unit" ExecStart)" = "$prefix/bin/quorvandelith --headless" ] ||
      fail "unit starts '$(value_of "$unit" ExecStart)', not $prefix/bin/quorvandelith --headless"
    [ "$(value_of "$unit" Restart)" = on-failure ] || fail "unit does not restart on failure"
    [ "$(value_of "$unit" WantedBy)" = default.target ] || fail "unit cannot be enabled"
  else
    fail "no systemd user unit at $prefix/lib/systemd/user/quorvandelith.service"
  fi

  # Nothing starts with the session unless asked for.
  if [ -n "$(find "${root:-$p}" -path '*autostart*' -name '*.desktop')" ]; then
    [ "$autostart_by_default" = ON ] || fail "the default install put an autostart entry in place"
  else
    [ "$autostart_by_default" != ON ] || fail "QV_INSTALL_AUTOSTART=ON installed no autostart entry"
  fi
}

# check_autostart ROOT PREFIX: the autostart component alone, below ROOT (as check_layout).
check_autostart() {
  local root=$1 prefix=$2
  local tree=${root:-$prefix}
  local entry=$root$prefix/etc/xdg/autostart/quorvandelith.desktop
  if [ -f "$entry" ]; then
    # Only for users with a batch file; the program decides at login.
    [ "$(value_of "$entry" Exec)" = "quorvandelith --autostart" ] ||
      fail "autostart entry runs '$(value_of "$entry" Exec)'"
    validate_entry "$entry"
    local count
    count=$(find "$tree" -type f | wc -l)
    # The component is the entry alone, so that asking for it installs nothing else.
    [ "$count" -eq 1 ] || fail "the autostart component installed $count files, not only the entry"
  else
    fail "--component autostart installed no $prefix/etc/xdg/autostart/quorvandelith.desktop" \
      "(found: $(find "$tree" -type f | tr '\n' ' '))"
  fi
}

# --- the configured prefix, below DESTDIR ---
root=$scratch/default
install_into default "$root" && check_layout "$root" "$configured_prefix"
root=$scratch/autostart
install_into autostart "$root" --component autostart &&
  check_autostart "$root" "$configured_prefix"

# --- another prefix, given at install time, no DESTDIR ---
prefix=$scratch/prefix
install_into prefix "" --prefix "$prefix" && {
  check_layout "" "$prefix"
  check_manifest "$build/install_manifest.txt" "$prefix"
}
prefix=$scratch/autostart-prefix
install_into autostart-prefix "" --prefix "$prefix" --component autostart && {
  check_autostart "" "$prefix"
  check_manifest "$build/install_manifest_autostart.txt" "$prefix"
}

if [ "$failures" -ne 0 ]; then
  echo "$failures install check(s) failed" >&2
  exit 1
fi
echo "install layout OK"
