#!/usr/bin/env bash
# Installs every Debian package the project builds, tests or runs with.
# Idempotent and quiet when everything is present; run as root or with sudo.
set -euo pipefail

packages=(
    g++ cmake ninja-build ccache pkg-config make
    clang libclang-rt-14-dev
    mold
    qtbase5-dev libqt5svg5-dev
    libqwt-qt5-dev
    libftdi1-dev
    libcxx-serial-dev
    libfftw3-dev
    libgsl-dev
    googletest libgtest-dev libgmock-dev
    libbenchmark-dev
    python3 python3-neo python3-stfio
    xvfb xauth
    # cpack's Debian package finds its dependencies with these
    dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = "installed" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null 2>&1; then
    sudo=(sudo)
else
    echo "install-deps: missing packages (${missing[*]}) and neither root nor sudo" >&2
    exit 1
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
