#!/usr/bin/env bash
# Starts Velomin against the stand-in servers: the member site, the member list
# site and the product site answer on one 127.0.0.1 port, and so do the IIS
# edition's commands (type 127.0.0.1:PORT as a server's domain). Closing the
# client stops the stand-in.
#   KESTOVAL_STANDIN_PORT   the stand-in's port (8090)
set -euo pipefail
cd "$(dirname "$0")/.."

die() {
  echo "client-demo: $*" >&2
  exit 1
}

port=${KESTOVAL_STANDIN_PORT:-8090}
[[ $port =~ ^[0-9]+$ ]] && ((port > 0 && port < 65536)) || die "KESTOVAL_STANDIN_PORT is no port: $port"
source scripts/ports.sh
# Checked before the client starts: it would talk to whatever answers there.
port_in_use() {
  die "port $port is in use (a client demo already running?). Nothing was started.
Stop what listens there, or choose another port: KESTOVAL_STANDIN_PORT=$(next_free_port "$port") bash scripts/client-demo.sh"
}
! port_taken "$port" || port_in_use
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  die "no display: run it as  xvfb-run -a -s '-screen 0 1280x1024x24' bash scripts/client-demo.sh"
fi

bash scripts/install-deps.sh
base="http://127.0.0.1:$port"
build=build-client-demo
cmake -S . -B "$build" -G Ninja -DKESTOVAL_BUILD_TESTS=OFF -DKESTOVAL_BUILD_BENCH=OFF \
  -DKESTOVAL_MEMBER_SITE="$base" -DKESTOVAL_MEMBER_LIST_SITE="$base" -DKESTOVAL_PRODUCT_SITE="$base" >/dev/null
cmake --build "$build" --target Velomin kestoval_standin

port_file=$(mktemp)
"$build/standin/kestoval_standin" --port "$port" --port-file "$port_file" >/dev/null &
standin=$!
trap 'kill "$standin" 2>/dev/null || true; rm -f "$port_file"' EXIT
# The port may have been taken while the build ran: the stand-in then ends.
until [ -s "$port_file" ]; do
  if ! kill -0 "$standin" 2>/dev/null; then
    ! port_taken "$port" || port_in_use
    die "the stand-in did not start on port $port (its message is above)"
  fi
  sleep 0.1
done

# As root the browser engine's sandbox cannot start.
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
echo "Stand-in servers: $base (member login member / member123; IIS edition Admin / iis123)"
"$build/client/Velomin"
