#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run its demo.
set -euo pipefail
packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
    libcurl4-openssl-dev libssl-dev libzip-dev zip unzip
    googletest libgtest-dev libgmock-dev
    tinyproxy squid python3 python3-aiosmtpd curl openssl
    binutils-mingw-w64-x86-64
    xvfb xauth imagemagick xdotool fonts-dejavu-core
    dpkg-dev systemd lintian
    clang libclang-rt-14-dev
)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
