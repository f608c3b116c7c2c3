#!/usr/bin/env bash
# Installs everything the build and the tests need on Debian 12 (run as root).
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
packages=(
  build-essential cmake pkg-config clang clang-format-14 libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev glib-networking libssl-dev
  libbrotli-dev nlohmann-json3-dev libarchive-dev zlib1g-dev
  libayatana-appindicator3-1 libayatana-appindicator3-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth dbus dbus-x11 at-spi2-core webkit2gtk-driver
  python3 python3-pytest python3-gi gir1.2-atspi-2.0
  imagemagick x11-apps x11-utils xdotool
  tar gzip libarchive-tools openssl curl
  libsodium-dev minisign desktop-file-utils python3-dbusmock
)
missing=()
command -v npm >/dev/null || missing+=(nodejs npm)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page's build tools need Node.js 20.19 or later; Debian 12's own is older.
# The npm registry carries Node.js itself as the package "node".
node_is_recent() {
  command -v node >/dev/null &&
    node -e 'const [a, b] = process.versions.node.split(".").map(Number);
             process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'
}
if ! node_is_recent; then
  npm install -g --no-audit --no-fund node@20.20.2
  hash -r
fi
