#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need; skips the
# ones already there. Uses sudo when not run as root.
set -euo pipefail

packages=(
  build-essential cmake ninja-build clang clang-format pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev libqt6sql6-sqlite
  libbenchmark-dev nlohmann-json3-dev faketime
  libreoffice-dev libreoffice-core-nogui libreoffice-calc-nogui libreoffice-writer-nogui
  libreoffice-base-nogui libreoffice-sdbc-firebird
  xvfb xauth trayer openbox xdotool x11-utils dbus dbus-x11 desktop-file-utils
  libclang-rt-14-dev unzip strace libsqlite3-dev systemd
  help2man dpkg-dev file lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# node and npm for the CronJob schema check (tests/app/cronjob-schema); a node and npm of
# another source (a newer one) are taken as they are.
command -v npm > /dev/null || missing+=(nodejs npm)
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
