#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (apt-get; asks nothing).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  apache2 apache2-dev libapr1-dev libaprutil1-dev wrk
  libgtest-dev libgmock-dev libbenchmark-dev libcurl4-openssl-dev libssl-dev
  qt6-base-dev qt6-webengine-dev libqt6webenginecore6-bin qt6-webengine-dev-tools qt6-translations-l10n
  xvfb xauth fonts-wqy-microhei python3
  libsecret-1-dev gnome-keyring dbus-daemon
  clang libclang-rt-14-dev libhyperscan-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
