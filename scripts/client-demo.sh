#!/usr/bin/env bash
# Starts Velomin against the stand-in servers: the member site, the member list
# site and the product site answer on one 127.0.0.1 port, and so do the IIS
# edition's commands (type 127.0.0.1:PORT as a server's domain). Closing the
# client stops the stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
port=${KESTOVAL_STANDIN_PORT:-8090}
base="http://127.0.0.1:$port"
build=build-client-demo
cmake -S . -B "$build" -G Ninja -DKESTOVAL_BUILD_TESTS=OFF -DKESTOVAL_BUILD_BENCH=OFF \
  -DKESTOVAL_MEMBER_SITE="$base" -DKESTOVAL_MEMBER_LIST_SITE="$base" -DKESTOVAL_PRODUCT_SITE="$base" >/dev/null
cmake --build "$build" --target Velomin kestoval_standin

"$build/standin/kestoval_standin" --port "$port" >/dev/null &
standin=$!
trap 'kill "$standin" 2>/dev/null || true' EXIT

# As root the browser engine's sandbox cannot start.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: run it as  xvfb-run -a -s '-screen 0 1280x1024x24' bash scripts/client-demo.sh" >&2
  exit 1
fi
echo "Stand-in servers: $base (member login member / member123; IIS edition Admin / iis123)"
"$build/client/Velomin"
