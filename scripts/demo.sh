#!/usr/bin/env bash
# Starts the firewall for a try-out: a private Apache on 127.0.0.1 with the
# module, a sample site, sample rules and templates. Ctrl-C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

bash scripts/install-deps.sh
root=${KESTOVAL_DEMO_ROOT:-/tmp/kestoval-demo}
port=${KESTOVAL_DEMO_PORT:-8080}
build=build-demo
cmake -S . -B "$build" -G Ninja -DKESTOVAL_BUILD_CLIENT=OFF -DKESTOVAL_BUILD_TESTS=OFF \
  -DKESTOVAL_BUILD_BENCH=OFF -DKESTOVAL_CONF_DIR="$root/conf/" -DKESTOVAL_LOG_DIR="$root/log/" >/dev/null
cmake --build "$build" --target mod_kestoval

rm -rf "$root"
mkdir -p "$root"/{conf,log,htdocs,server/run}
cp -r sample/conf/. "$root/conf/"
cp -r sample/htdocs/. "$root/htdocs/"

# A fresh operator password for each try-out; the ini keeps only its salted digest.
salt=$(sed -n 's/^#define KESTOVAL_DIGEST_SALT "\(.*\)"$/\1/p' "$build/generated/kestoval/build_settings.h")
password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | cut -c1-10)
printf 'password=%s\n' "$(printf '%s%s' "$password" "$salt" | md5sum | cut -c1-32)" >> "$root/conf/kestoval.ini"

chmod -R a+rX,go-w "$root"
modules=/usr/lib/apache2/modules
user_lines=""
if [ "$(id -u)" -eq 0 ]; then
  # The configuration stays root's (readable, not writable, by the server user);
  # the log directory belongs to the server user.
  chown www-data:www-data "$root/log"
  user_lines=$'User www-data\nGroup www-data'
fi
cat > "$root/server/httpd.conf" <<CONF
ServerRoot "$root/server"
PidFile $root/server/httpd.pid
DefaultRuntimeDir $root/server/run
ErrorLog $root/server/error.log
LogLevel warn
Listen 127.0.0.1:$port
ServerName 127.0.0.1
LoadModule mpm_event_module $modules/mod_mpm_event.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule mime_module $modules/mod_mime.so
LoadModule dir_module $modules/mod_dir.so
LoadModule cgi_module $modules/mod_cgi.so
LoadModule kestoval_module $top/$build/server/apache/mod_kestoval.so
$user_lines
TypesConfig /etc/mime.types
DocumentRoot "$root/htdocs"
<Directory "$root/htdocs">
  Require all granted
  Options +ExecCGI
  AddHandler cgi-script .cgi
</Directory>
DirectoryIndex index.html
SetInputFilter i-qiv-resource-1
SetOutputFilter o-qiv-resource-1
CONF

cat <<MSG
Firewall running: point a browser at http://127.0.0.1:$port/
  configuration and rules: $root/conf/
  hourly firewall log:     $root/log/
  server error log:        $root/server/error.log
  operator password:       $password
Press Ctrl-C to stop.
MSG
exec env -i PATH=/usr/sbin:/usr/bin:/bin /usr/sbin/apache2 -f "$root/server/httpd.conf" -D FOREGROUND
