#!/usr/bin/env bash
# Installs the module into a staging root (DESTDIR) and checks the tree: the
# module where httpd loads modules from, the a2enmod pair, the sample settings
# that never overwrite an operator's, the log directory; then enables the
# module with a2enmod and lets httpd check a configuration that includes the
# staged files; last, the Debian package of the same tree.
set -euo pipefail
build=$1 source=$2 moddir=$3 apconf=$4 confdir=${5%/} logdir=${6%/}

t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
stage=$t/stage
fail() { echo "FAIL: $*" >&2; exit 1; }
install_staged() { DESTDIR=$stage cmake --install "$build" --component module >"$t/install.out"; }

install_staged
[ -f "$stage$moddir/mod_kestoval.so" ] || fail "no module in $moddir"
load=$stage$apconf/mods-available/kestoval.load
conf=$stage$apconf/mods-available/kestoval.conf
[ "$(cat "$load")" = "LoadModule kestoval_module $moddir/mod_kestoval.so" ] || fail "kestoval.load: $(cat "$load")"
grep -q '^#   SetInputFilter i-qiv-resource-1$' "$conf" || fail "kestoval.conf lacks the commented input filter"
grep -q '^#   SetOutputFilter o-qiv-resource-1$' "$conf" || fail "kestoval.conf lacks the commented output filter"
for f in "$source"/sample/conf/*; do
  cmp -s "$f" "$stage$confdir/$(basename "$f")" || fail "sample $(basename "$f") not installed"
done
[ -d "$stage$logdir" ] || fail "no log directory"

# A second install keeps what the operator changed and restores what is missing.
echo "password=0123456789abcdef0123456789abcdef" >"$stage$confdir/kestoval.ini"
echo "SetInputFilter i-qiv-resource-1" >>"$conf"
rm "$stage$confdir/postkeyc.txt"
cp "$conf" "$t/conf.before"
install_staged
[ "$(cat "$stage$confdir/kestoval.ini")" = "password=0123456789abcdef0123456789abcdef" ] || fail "kestoval.ini overwritten"
cmp -s "$conf" "$t/conf.before" || fail "kestoval.conf overwritten"
[ -f "$stage$confdir/postkeyc.txt" ] || fail "missing sample file not restored"

# a2enmod on the staged configuration directory (its state stays in $t too).
mkdir -p "$stage$apconf/mods-enabled"
APACHE_CONFDIR=$stage$apconf APACHE_ENVVARS=/etc/apache2/envvars APACHE_STATE_DIRECTORY=$t/state \
  a2enmod kestoval >"$t/a2enmod.out" || { cat "$t/a2enmod.out"; fail "a2enmod"; }
[ "$(readlink -f "$stage$apconf/mods-enabled/kestoval.load")" = "$(readlink -f "$load")" ] || fail "a2enmod made no .load link"
[ -L "$stage$apconf/mods-enabled/kestoval.conf" ] || fail "a2enmod made no .conf link"

# The .load names the module by its installed path; in the staging root that
# path lies below $stage, so httpd reads a copy that points there.
mkdir -p "$t/enabled" "$t/server/run"
for f in "$stage$apconf"/mods-enabled/*.load; do
  sed "s#$moddir/#$stage$moddir/#" "$f" >"$t/enabled/$(basename "$f")"
done
cat >"$t/httpd.conf" <<CONF
ServerRoot "$t/server"
PidFile $t/server/httpd.pid
DefaultRuntimeDir $t/server/run
ErrorLog $t/server/error.log
Listen 127.0.0.1:8080
ServerName 127.0.0.1
LoadModule mpm_event_module $moddir/mod_mpm_event.so
LoadModule authz_core_module $moddir/mod_authz_core.so
IncludeOptional $t/enabled/*.load
IncludeOptional $stage$apconf/mods-enabled/*.conf
CONF
env -i PATH=/usr/sbin:/usr/bin:/bin apache2 -t -f "$t/httpd.conf" >"$t/configtest.out" 2>&1 ||
  { cat "$t/configtest.out"; fail "apache2 -t"; }
grep -q "Syntax OK" "$t/configtest.out" || fail "apache2 -t: $(cat "$t/configtest.out")"
env -i PATH=/usr/sbin:/usr/bin:/bin apache2 -M -f "$t/httpd.conf" 2>&1 | grep -q kestoval_module ||
  fail "kestoval_module not loaded"

# The Debian package holds the same tree, with the settings as conffiles.
(cd "$build" && cpack -G DEB -B "$t/pkg" >"$t/cpack.out" 2>&1) || { cat "$t/cpack.out"; fail "cpack"; }
deb=$(ls "$t"/pkg/*.deb)
dpkg-deb -c "$deb" >"$t/contents"
for path in ".$moddir/mod_kestoval.so" ".$apconf/mods-available/kestoval.load" \
            ".$apconf/mods-available/kestoval.conf" ".$confdir/kestoval.ini" ".$logdir/"; do
  grep -q " $path\$" "$t/contents" || fail "package lacks $path"
done
dpkg-deb -e "$deb" "$t/control"
grep -qx "$confdir/kestoval.ini" "$t/control/conffiles" || fail "kestoval.ini is no conffile"
[ -x "$t/control/postinst" ] && [ -x "$t/control/postrm" ] || fail "no postinst or postrm"
echo "staged install OK"
