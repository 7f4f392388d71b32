#!/usr/bin/env bash
# Installs the build tree into a scratch DESTDIR and checks the desktop integration:
# executable, menu entry, hicolor icons, systemd user unit, and the autostart entry only
# on request.
# Usage: install_test.sh BUILD_DIR INSTALL_PREFIX AUTOSTART_BY_DEFAULT(ON/OFF) MODULE_DIR
#        [MODULE_BUILT(ON/OFF)]
# MODULE_DIR: where the program looks for its LibreOffice module, relative to its directory;
# MODULE_BUILT: OFF for a build without the LibreOffice backend.
set -uo pipefail

build=$1
prefix=$2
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

install_into() {
  local dest=$1
  shift
  if ! DESTDIR=$dest cmake --install "$build" "$@" > "$scratch/install.log" 2>&1; then
    cat "$scratch/install.log" >&2
    fail "cmake --install $* failed"
    return 1
  fi
}

# --- the default install ---
root=$scratch/default
install_into "$root" || exit 1
p=$root$prefix

if [ -x "$p/bin/quorvandelith" ]; then
  # The installed copy must run on its own, not through paths into the build tree.
  version=$("$p/bin/quorvandelith" --version 2>&1) ||
    fail "the installed program does not run: $version"
else
  fail "no executable at $prefix/bin/quorvandelith"
fi

# Loaded at the first office batch from beside the program's directory.
if [ "$module_built" = ON ]; then
  [ -f "$p/bin/$module_dir/quorvandelith-libreoffice.so" ] ||
    fail "no LibreOffice module at $prefix/bin/$module_dir/quorvandelith-libreoffice.so"
fi

entry=$p/share/applications/quorvandelith.desktop
if [ -f "$entry" ]; then
  exec_line=$(value_of "$entry" Exec)
  [ "$exec_line" = "$prefix/bin/quorvandelith" ] ||
    fail "menu entry runs '$exec_line', not the installed $prefix/bin/quorvandelith"
  [ -x "$root$exec_line" ] || fail "menu entry's Exec '$exec_line' is not installed"
  [ "$(value_of "$entry" Icon)" = quorvandelith ] || fail "menu entry does not name the icon"
  [ "$(value_of "$entry" Type)" = Application ] || fail "menu entry is not an Application"
  if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
  fi
else
  fail "no menu entry at $prefix/share/applications/quorvandelith.desktop"
fi

for size in 16 22 24 32 48 64 128 256; do
  icon=$p/share/icons/hicolor/${size}x${size}/apps/quorvandelith.png
  if [ -f "$icon" ]; then
    got=$(png_size "$icon")
    [ "$got" = "${size}x${size}" ] || fail "hicolor ${size}x${size} icon is $got"
  else
    fail "no hicolor ${size}x${size} icon"
  fi
done
svg=$p/share/icons/hicolor/scalable/apps/quorvandelith.svg
grep -q '<svg' "$svg" 2> /dev/null || fail "no scalable icon"

unit=$p/lib/systemd/user/quorvandelith.service
if [ -f "$unit" ]; then
  [ "$(value_of "$unit" ExecStart)" = "$prefix/bin/quorvandelith --headless" ] ||
    fail "unit starts '$(value_of "$unit" ExecStart)'"
  [ "$(value_of "$unit" Restart)" = on-failure ] || fail "unit does not restart on failure"
  [ "$(value_of "$unit" WantedBy)" = default.target ] || fail "unit cannot be enabled"
else
  fail "no systemd user unit at $prefix/lib/systemd/user/quorvandelith.service"
fi

# Nothing starts with the session unless asked for.
if find "$root" -path '*autostart*' -name '*.desktop' | grep -q .; then
  [ "$autostart_by_default" = ON ] || fail "the default install put an autostart entry in place"
else
  [ "$autostart_by_default" != ON ] || fail "QV_INSTALL_AUTOSTART=ON installed no autostart entry"
fi

# --- the autostart entry on request ---
root=$scratch/autostart
install_into "$root" --component autostart || exit 1
autostart=$(find "$root" -path '*/xdg/autostart/quorvandelith.desktop')
case $prefix in
  /usr | /usr/local) [ "$autostart" = "$root/etc/xdg/autostart/quorvandelith.desktop" ] ||
    fail "autostart entry at '${autostart#"$root"}', where sessions do not look (/etc/xdg/autostart)" ;;
esac
if [ -n "$autostart" ]; then
  [ "$(value_of "$autostart" Exec)" = "$prefix/bin/quorvandelith" ] ||
    fail "autostart entry runs '$(value_of "$autostart" Exec)'"
  count=$(find "$root" -type f | wc -l)
  # The component is the entry alone, so that asking for it installs nothing else.
  [ "$count" -eq 1 ] || fail "the autostart component installed $count files, not only the entry"
else
  fail "--component autostart installed no xdg/autostart/quorvandelith.desktop"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures install check(s) failed" >&2
  exit 1
fi
echo "install layout OK"
