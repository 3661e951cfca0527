#!/usr/bin/env bash
# Installs the Debian packages the build needs, or, when not root, prints the
# exact apt-get line and stops. The other scripts run it with bash; pass extra
# package names (for example the fuzzing toolchain) as arguments.
set -euo pipefail

koralind_packages=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev libbenchmark-dev
                   libtomlplusplus-dev nlohmann-json3-dev libcli11-dev libinih-dev libncurses-dev tmux "$@")

missing=()
for package in "${koralind_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "These Debian packages are missing. Install them as root, then run this again:" >&2
    echo "  apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
fi
