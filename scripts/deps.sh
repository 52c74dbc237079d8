#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs that are not installed
# yet. "run" installs what building and running needs; "test" adds what the
# tests and benchmarks use. Uses sudo when not run as root.
set -euo pipefail

build_pkgs=(g++ make cmake pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev libsqlite3-dev
            libcanberra-dev libxcb1-dev)
run_pkgs=(qt6-qpa-plugins qt6-wayland qt6-translations-l10n libcanberra0 iputils-ping libcap2-bin fonts-dejavu-core)
test_pkgs=(libbenchmark-dev xvfb trayer xdotool imagemagick x11-utils iproute2 nftables
           procps util-linux python3 desktop-file-utils appstream dpkg-dev file lintian dbus-daemon
           at-spi2-core sway grim qt6-l10n-tools)

wanted=("${build_pkgs[@]}" "${run_pkgs[@]}")
if [ "${1:-run}" = test ]; then
  wanted+=("${test_pkgs[@]}")
fi

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
