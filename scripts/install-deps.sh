#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the tools and the benchmarks need.
# Idempotent: it asks apt-get only for what is missing and runs `apt-get update` at most once.
set -euo pipefail

packages=(
  # toolchain and test frameworks
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  # engine
  libcrypto++-dev libzzip-dev zlib1g-dev lzma-dev xdelta3
  # fixtures and tools: zip writer
  libzip-dev
  # usage report
  libcurl4-openssl-dev uuid-dev
  # application
  qt6-base-dev qt6-translations-l10n fonts-liberation2 fonts-wqy-microhei
  xvfb xauth xdotool
  # benchmarks
  libspdlog-dev unzip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
