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

# Another install (or an automatic update) may hold the package manager's locks: wait for them
# for a few minutes at most instead of failing at once. apt-get waits for dpkg's locks itself
# when given the time; `apt-get update` does not wait for the package lists' lock, so it is
# tried again while that lock is what stops it.
lock_wait=300
apt_update() {
  local err status deadline=$((SECONDS + lock_wait))
  err=$(mktemp)
  while true; do
    status=0
    $sudo env LC_ALL=C apt-get -o DPkg::Lock::Timeout="$lock_wait" update 2>"$err" || status=$?
    if ((status == 0)) || ! grep -q 'Could not get lock' "$err" || ((SECONDS >= deadline)); then
      cat "$err" >&2
      rm -f "$err"
      return "$status"
    fi
    echo "install-deps.sh: waiting for the package lists' lock..." >&2
    sleep 5
  done
}
apt_update
$sudo apt-get -o DPkg::Lock::Timeout="$lock_wait" install -y --no-install-recommends "${missing[@]}"
