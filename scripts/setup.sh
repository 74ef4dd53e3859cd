#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12; skips what is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config git ca-certificates lld
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev libxkbcommon-dev
  qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev qt6-websockets-dev
  qt6-svg-dev libqt6svg6 qt6-image-formats-plugins
  libsqlite3-dev sqlite3 libsimdjson-dev
  libhunspell-dev hunspell-en-us hunspell-en-gb libicu-dev
  fonts-noto-color-emoji fonts-dejavu-core
  qtkeychain-qt6-dev libsecret-1-0 gnome-keyring dbus-daemon dbus-bin xvfb
  clang libclang-rt-14-dev llvm-14
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm packages of the web folders and test peers, reinstalled only when a lock file changes.
for dir in web/*/ tests/support/; do
  dir=${dir%/}
  [ -f "$dir/package-lock.json" ] || continue
  stamp="$dir/node_modules/.lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$dir/package-lock.json" "$stamp"
  fi
done
