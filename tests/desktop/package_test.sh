#!/usr/bin/env bash
# Builds the Debian package as scripts/package.sh does (an optimised build of its own: the
# test build's sanitizers belong in no package) and checks it as apt would get it: its
# name, control fields and contents, lintian without errors, and the program of the
# unpacked package running --version, --check and an office batch, which loads its module.
# Usage: package_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail

src=$1
build=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/qv-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

deb=$("$src/scripts/package.sh" "$build") || exit 1
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
[ "$deb" = "$build/quorvandelith_${version}_${arch}.deb" ] ||
  { echo "FAIL: made '$deb', not $build/quorvandelith_${version}_${arch}.deb" >&2; exit 1; }

# --- control fields ---
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quorvandelith ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is '$(field Architecture)'"
[ "$(field Section)" = utils ] || fail "Section is '$(field Section)'"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
  fail "Maintainer '$(field Maintainer)' is no name <address>"
[ "$(field Description | wc -l)" -ge 3 ] || fail "the description has no long part"
# From the binaries: Qt for the program (D-Bus for the notifications), the UNO runtime for its
# office module; Qt's SVG plugin for the tray icon and its SQLite driver for the run history.
# Package names of a relation field, one a line, alternatives included.
names() { field "$1" | tr ',|' '\n\n' | sed 's/^ *//; s/[ (].*//'; }
depends=$(names Depends)
for p in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 libqt6svg6 \
  libqt6sql6-sqlite libuno-cppu3 libuno-sal3; do
  grep -qxF "$p" <<< "$depends" || fail "Depends lacks $p: $(field Depends)"
done
recommends=$(names Recommends)
for p in libreoffice-writer libreoffice-calc libreoffice-base libreoffice-sdbc-firebird; do
  grep -qxF "$p" <<< "$recommends" || fail "Recommends lacks $p: $(field Recommends)"
done
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles 2> /dev/null)
[ "$conffiles" = /etc/xdg/autostart/quorvandelith.desktop ] ||
  fail "conffiles are '$conffiles', not the autostart entry"

# --- contents ---
dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's|^\./|/|' | grep -v '/$' | sort > "$scratch/files"
expected=(
  /usr/bin/quorvandelith
  /usr/share/applications/quorvandelith.desktop
  /usr/share/icons/hicolor/scalable/apps/quorvandelith.svg
  /usr/share/man/man1/quorvandelith.1.gz
  /usr/lib/systemd/user/quorvandelith.service
  /etc/xdg/autostart/quorvandelith.desktop
  /usr/share/doc/quorvandelith/copyright
  /usr/share/doc/quorvandelith/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/quorvandelith.png")
done
for f in "${expected[@]}"; do
  grep -qx "$f" "$scratch/files" || fail "the package lacks $f"
done
grep -q '/quorvandelith-libreoffice\.so$' "$scratch/files" || fail "the package lacks the office module"
grep -q '/quorvandelith/quorvandelith-desktop\.so$' "$scratch/files" || fail "the package lacks the desktop module"
grep -q '/quorvandelith/quorvandelith-watch$' "$scratch/files" || fail "the package lacks the watcher of command lines"
# Only /usr, and /etc for the autostart entry; nothing of a source install's prefix.
stray=$(grep -Ev '^/usr/|^/etc/xdg/autostart/' "$scratch/files"; grep -E '^/usr/(local|etc)/' "$scratch/files")
[ -z "$stray" ] || fail "files out of place: $(tr '\n' ' ' <<< "$stray")"

# --- lintian ---
if ! lintian --fail-on error --info --display-level '>=warning' "$deb" > "$scratch/lintian" 2>&1; then
  cat "$scratch/lintian" >&2
  fail "lintian reports errors"
fi
grep -v '^running with root' "$scratch/lintian"

# --- the unpacked program ---
root=$scratch/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/quorvandelith
out=$("$program" --version 2>&1)
[ "$out" = "Quorvandelith $version" ] || fail "--version printed '$out'"
# Whole, not piped into grep -q: pipefail would count the program's broken pipe.
out=$("$program" --help)
grep -q '^Usage: quorvandelith ' <<< "$out" || fail "--help has no usage line"

home=$scratch/home
mkdir -p "$home"
printf '[Batch 1]\r\nType=MSWordVBA\r\nPathAndDB=%s/missing.odt\r\nExecuteMacro=Main\r\nStartTime=00:00\r\nExecuteDay 1=1\r\nExecuteDay 2=2\r\nExecuteDay 3=3\r\nExecuteDay 4=4\r\nExecuteDay 5=5\r\nExecuteDay 6=6\r\nExecuteDay 7=7\r\n' \
  "$home" > "$home/Quorvandelith.ini"
printf '[Batch 1]\r\nType=DOS\r\nExecuteMacro=true\r\nStartTime=00:00\r\nExecuteDay 1=1\r\n' > "$scratch/good.ini"
out=$("$program" --check "$scratch/good.ini")
status=$?
[ "$status" -eq 0 ] && [ "$out" = "No syntax errors!" ] || fail "--check gave $status: '$out'"
printf '[Batch 1]\r\nType=Command\r\n' > "$scratch/bad.ini"
"$program" --check "$scratch/bad.ini" > /dev/null
[ $? -eq 1 ] || fail "--check of a bad file did not exit 1"

# An office batch loads the module from where the package put it. With a LibreOffice
# directory that holds nothing the module fails at once, in its own words, instead of
# starting an office; a module not found fails with "Cannot load".
QUORVANDELITH_HOME=$home UNO_PATH=$scratch/no-office timeout 60 "$program" --scan \
  > "$scratch/scan.out" 2> "$scratch/scan.err"
log=$(cat "$home/Quorvandeli.Log" 2> /dev/null)
if ! grep -q '^Main=' <<< "$log" || grep -q 'Cannot load' <<< "$log"; then
  fail "the unpacked program did not load its office module: run log '$log', stderr '$(cat "$scratch/scan.err")'"
fi

# --- desktop files and the unit as installed ---
for entry in usr/share/applications/quorvandelith.desktop etc/xdg/autostart/quorvandelith.desktop; do
  out=$(desktop-file-validate "$root/$entry" 2>&1) && [ -z "$out" ] ||
    fail "desktop-file-validate on /$entry: $out"
done
# The menu entry starts the program; the autostart entry only for a user with a batch file.
[ "$(sed -n 's/^Exec=//p' "$root/usr/share/applications/quorvandelith.desktop")" = quorvandelith ] ||
  fail "the menu entry does not start plain quorvandelith"
[ "$(sed -n 's/^Exec=//p' "$root/etc/xdg/autostart/quorvandelith.desktop")" = "quorvandelith --autostart" ] ||
  fail "the autostart entry does not start quorvandelith --autostart"
exec_start=$(sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/user/quorvandelith.service")
[ "$exec_start" = "/usr/bin/quorvandelith --headless" ] || fail "the unit starts '$exec_start'"

# The manual page is --help's text: every option and heading of the one is in the other.
manual=$(zcat "$root/usr/share/man/man1/quorvandelith.1.gz" | sed 's/\\-/-/g; s/\\f[A-Z(][A-Z]\?//g')
for word in --headless --scan --check --json --version QUORVANDELITH_HOME XDG_CACHE_HOME \
            XDG_STATE_HOME QUORVANDELITH_MACRO_TIMEOUT UNO_PATH Quorvandeli.Log profile-N \
            'Exit status' 'ExecuteDay 1=2'; do
  grep -qF -- "$word" <<< "$manual" || fail "the manual page lacks '$word'"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures package check(s) failed" >&2
  exit 1
fi
echo "package $deb OK"
