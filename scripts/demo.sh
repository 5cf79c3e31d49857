#!/usr/bin/env bash
# Starts the firewall for a try-out: a private Apache on 127.0.0.1 with the
# module, a sample site, sample rules and templates (sample/). Ctrl-C stops it.
#   KESTOVAL_DEMO_PORT      port (8080)
#   KESTOVAL_DEMO_ROOT      directory of its settings, logs and site (/tmp/kestoval-demo)
#   KESTOVAL_DEMO_PASSWORD  the operator's password (a fresh one otherwise)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

die() {
  echo "demo: $*" >&2
  exit 1
}

port=${KESTOVAL_DEMO_PORT:-8080}
root=$(realpath -m "${KESTOVAL_DEMO_ROOT:-/tmp/kestoval-demo}")
[[ $port =~ ^[0-9]+$ ]] && ((port > 0 && port < 65536)) || die "KESTOVAL_DEMO_PORT is no port: $port"
# The root goes into httpd.conf and sed expressions as it stands.
[[ $root =~ ^/[A-Za-z0-9_./-]+$ ]] || die "KESTOVAL_DEMO_ROOT may hold only letters, digits and _ . / -"

source scripts/ports.sh
# Checked before anything is touched: a running server keeps its files.
if port_taken "$port"; then
  die "port $port is in use (a demo already running?). Nothing was changed.
Stop that server, or choose another port: KESTOVAL_DEMO_PORT=$(next_free_port "$port") bash scripts/demo.sh"
fi
mkdir -p "$(dirname "$root")"
# The lock is inherited by the server and held as long as it runs.
exec 9>>"$root.lock"
running_pid() {
  local pid
  pid=$(cat "$root/server/httpd.pid" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] && [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = apache2 ] && echo "$pid"
}
if ! flock -n 9 || pid=$(running_pid); then
  die "a demo is running on $root (server pid ${pid:-$(running_pid || echo '?')}). Nothing was changed.
Stop it first, or choose another root: KESTOVAL_DEMO_ROOT=/tmp/kestoval-demo2 KESTOVAL_DEMO_PORT=$port bash scripts/demo.sh"
fi
made_here() { [ -e "$root/.kestoval-demo" ] || [ -f "$root/server/httpd.conf" -a -f "$root/conf/kestoval.ini" ]; }
if [ -e "$root" ] && ! made_here && [ -n "$(ls -A "$root")" ]; then
  die "$root is not empty and was not made by this script; it is left as it is"
fi

bash scripts/install-deps.sh
# The module has its directories built in: one build per root.
build=build-demo/$(printf %s "$root" | md5sum | cut -c1-10)
cmake -S . -B "$build" -G Ninja -DKESTOVAL_BUILD_CLIENT=OFF -DKESTOVAL_BUILD_TESTS=OFF \
  -DKESTOVAL_BUILD_BENCH=OFF -DKESTOVAL_CONF_DIR="$root/conf/" -DKESTOVAL_LOG_DIR="$root/log/" >/dev/null
cmake --build "$build" --target mod_kestoval

rm -rf "$root"
mkdir -p "$root"/{conf,log,htdocs,server/run}
touch "$root/.kestoval-demo"
cp -r sample/conf/. "$root/conf/"
cp -r sample/htdocs/. "$root/htdocs/"
# The index's examples name the port the demo runs on.
sed -i "s|@PORT@|$port|g" "$root/htdocs/index.html"
# The server loads its own copy: a later build never rewrites a loaded module.
cp "$build/server/apache/mod_kestoval.so" "$root/server/"

# The ini keeps only the salted digest of the operator's password.
salt=$(sed -n 's/^#define KESTOVAL_DIGEST_SALT "\(.*\)"$/\1/p' "$build/generated/kestoval/build_settings.h")
if [ -n "${KESTOVAL_DEMO_PASSWORD:-}" ]; then
  password=$KESTOVAL_DEMO_PASSWORD
  shown="the one in KESTOVAL_DEMO_PASSWORD"
else
  password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | cut -c1-10)
  shown=$password
fi
printf 'password=%s\n' "$(printf '%s%s' "$password" "$salt" | md5sum | cut -c1-32)" >>"$root/conf/kestoval.ini"

chmod -R a+rX,go-w "$root"
user_lines=""
if [ "$(id -u)" -eq 0 ]; then
  # The configuration stays root's (readable, not writable, by the server user);
  # the log directory belongs to the server user.
  chown www-data:www-data "$root/log"
  user_lines='User www-data\nGroup www-data'
fi
sed -e "s|@ROOT@|$root|g" -e "s|@PORT@|$port|g" -e "s|@MODULES@|$(apxs -q LIBEXECDIR)|g" \
  -e "s|^@USER@\$|$user_lines|" sample/server/httpd.conf >"$root/server/httpd.conf"

env -i PATH=/usr/sbin:/usr/bin:/bin /usr/sbin/apache2 -f "$root/server/httpd.conf" -D FOREGROUND &
server=$!
trap 'kill -TERM "$server" 2>/dev/null; wait "$server"; exit 0' INT TERM
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  kill -0 "$server" 2>/dev/null || { cat "$root/server/error.log" >&2; die "the server did not start"; }
  sleep 0.1
done

cat <<MSG
Firewall running: point a browser at http://127.0.0.1:$port/
  configuration and rules: $root/conf/
  hourly firewall log:     $root/log/
  server error log:        $root/server/error.log
  operator password:       $shown
To stop it: press Ctrl-C here, or run: kill $server
Edited settings in conf/ take effect in a new server process: kill -USR1 $server
MSG
wait "$server"
