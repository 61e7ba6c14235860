#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Safe to run again: packages already present are left alone.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev
  zlib1g-dev libzip-dev libtomlplusplus-dev googletest
  wine wine32:i386 xvfb xdotool x11-utils imagemagick fonts-wqy-zenhei
  fonts-wine fonts-arphic-uming
  zip unzip python3 python3-pefile python3-yaml python3-jsonschema clang libclang-rt-14-dev locales
  osslsigncode openssl curl libgnutls30:i386
  binutils-source
)
# binutils-source carries the zlib source the setup stub's inflater is built from
# (cmake/zlib_inflate.cmake).

# The installer's texts are checked in these user languages under Wine.
locales=(en_US.UTF-8 fr_FR.UTF-8 zh_CN.UTF-8)

ensure_locales() {
  local want=() l
  for l in "${locales[@]}"; do
    locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}" || want+=("$l")
  done
  [ ${#want[@]} -eq 0 ] && return 0
  for l in "${want[@]}"; do
    grep -q "^$l UTF-8" /etc/locale.gen 2>/dev/null || echo "$l UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  $SUDO locale-gen >/dev/null
}

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  ensure_locales
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
ensure_locales
