#!/usr/bin/env bash
# Installs the module into a staging root (DESTDIR) and checks the tree: the
# module where httpd loads modules from, the a2enmod pair, the sample settings
# that never overwrite an operator's, kestoval.ini readable by nobody but root
# and the server's group, the log directory; then enables the module with
# a2enmod and lets httpd check a configuration that includes the staged files;
# then the Debian package of the same tree. As root, last, a real install and
# the package's, each into a root of its own that is thrown away.
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
modes() { stat -c '%a %U:%G' "$1"; }

# An operator's kestoval.ini before and after an install ($install, a command):
# each case is "MODE OWNER:GROUP:MODE OWNER:GROUP". Its text always stays.
operator_cases() {
  local what=$1 ini=$2 install=$3 case before after
  shift 3
  echo "password=0123456789abcdef0123456789abcdef" >"$ini"
  for case in "$@"; do
    before=${case%:*:*} after=${case#*:*:}
    chmod "${before% *}" "$ini"
    chgrp "${before#*:}" "$ini"
    $install
    [ "$(modes "$ini")" = "$after" ] || fail "after $what: kestoval.ini $before became $(modes "$ini")"
  done
  grep -qx 'password=0123456789abcdef0123456789abcdef' "$ini" || fail "$what replaced the operator's kestoval.ini"
}

# Run again by this script in a mount namespace of its own: a real install
# into overlays of this machine's directories, thrown away with the namespace.
if [ "${1:-}" = --in-overlay ]; then
  shift
  t=$1 build=$2 confdir=$3 logdir=$4 user=$5 group=$6
  shift 6
  for top in $(printf '%s\n' "$confdir" "$logdir" "$@" | cut -d/ -f2 | sort -u); do
    mkdir -p "$t/ov/$top/up" "$t/ov/$top/work"
    mount -t overlay overlay -o "lowerdir=/$top,upperdir=$t/ov/$top/up,workdir=$t/ov/$top/work" "/$top"
  done
  install_real() { cmake --install "$build" --component module >"$t/real-install.out"; }
  ini=$confdir/kestoval.ini
  rm -f "$ini"
  install_real
  [ "$(modes "$ini")" = "640 root:$group" ] || fail "after a real install: kestoval.ini $(modes "$ini")"
  [ "$(stat -c %U "$logdir")" = "$user" ] || fail "after a real install: log directory $(modes "$logdir")"
  operator_cases "a real install" "$ini" install_real \
    "644 root:root:640 root:$group" "440 root:$group:440 root:$group" "640 root:adm:640 root:adm"
  exit 0
fi

build=$1 source=$2 moddir=$3 apconf=$4 confdir=${5%/} logdir=${6%/} user=$7 group=$8
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
stage=$t/stage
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
# Ownership is the postinst's or a real install's; the modes are the tree's.
[ "$(modes "$stage$confdir/kestoval.ini")" = "640 $(id -un):$(id -gn)" ] ||
  fail "kestoval.ini: $(modes "$stage$confdir/kestoval.ini")"
[ "$(stat -c %a "$stage$confdir/postkeyc.txt")" = 644 ] || fail "postkeyc.txt: $(modes "$stage$confdir/postkeyc.txt")"

# A second install keeps what the operator changed and restores what is missing;
# a kestoval.ini that others may read is closed to them, stricter modes stay.
echo "password=0123456789abcdef0123456789abcdef" >"$stage$confdir/kestoval.ini"
chmod 644 "$stage$confdir/kestoval.ini"
echo "SetInputFilter i-qiv-resource-1" >>"$conf"
rm "$stage$confdir/postkeyc.txt"
cp "$conf" "$t/conf.before"
install_staged
[ "$(cat "$stage$confdir/kestoval.ini")" = "password=0123456789abcdef0123456789abcdef" ] || fail "kestoval.ini overwritten"
cmp -s "$conf" "$t/conf.before" || fail "kestoval.conf overwritten"
[ -f "$stage$confdir/postkeyc.txt" ] || fail "missing sample file not restored"
for before_after in 644:640 666:640 4755:640 660:640 600:600 440:440 400:400; do
  chmod "${before_after%:*}" "$stage$confdir/kestoval.ini"
  install_staged
  [ "$(stat -c %a "$stage$confdir/kestoval.ini")" = "${before_after#*:}" ] ||
    fail "kestoval.ini ${before_after%:*} became $(stat -c %a "$stage$confdir/kestoval.ini")"
done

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

# The Debian package holds the tree of a fresh install and nothing else (no
# empty directory of cmake's default prefix), all root's, with the settings as
# conffiles; kestoval.ini is closed to others from the moment it is unpacked.
(cd "$build" && cpack -G DEB -B "$t/pkg" >"$t/cpack.out" 2>&1) || { cat "$t/cpack.out"; fail "cpack"; }
deb=$(ls "$t"/pkg/*.deb)
fresh=$t/fresh
DESTDIR=$fresh cmake --install "$build" --component module >/dev/null
(cd "$fresh" && find . -mindepth 1 \( -type d -printf '%p/\n' -o -printf '%p\n' \) | sort) >"$t/tree"
dpkg-deb -c "$deb" >"$t/contents"
awk '{print $6}' "$t/contents" | sort >"$t/listed"
diff -u "$t/tree" "$t/listed" >&2 || fail "the package's files differ from a fresh install's"
awk '$2 != "root/root" {print}' "$t/contents" | grep . >&2 && fail "files in the package not root's"
grep -q "^-rw-r----- root/root .* \.$confdir/kestoval.ini\$" "$t/contents" ||
  fail "kestoval.ini in the package: $(grep kestoval.ini "$t/contents")"
grep -q "^-rw-r--r-- root/root .* \.$confdir/postkeyc.txt\$" "$t/contents" || fail "postkeyc.txt not 644 in the package"
grep -q "^-rw-r--r-- root/root .* \.$moddir/mod_kestoval.so\$" "$t/contents" || fail "module not 644 in the package"
dpkg-deb -I "$deb" >"$t/info"
[ "$(dpkg-deb -f "$deb" Package)" = libapache2-mod-kestoval ] || fail "package name"
dpkg-deb -f "$deb" Depends | grep -q "apache2-bin (>= 2.4)" || fail "no dependency on apache2-bin"
for script in postinst postrm; do
  grep -Eq "^ +[0-9]+ bytes, +[0-9]+ lines +\* +$script " "$t/info" || fail "$script missing or not executable"
done
dpkg-deb -e "$deb" "$t/control"
{ echo "$apconf/mods-available/kestoval.conf"; echo "$apconf/mods-available/kestoval.load"
  for f in "$source"/sample/conf/*; do echo "$confdir/$(basename "$f")"; done; } | sort >"$t/conffiles.want"
sort "$t/control/conffiles" | diff -u "$t/conffiles.want" - >&2 || fail "conffiles"

# The rest needs root: a real install gives kestoval.ini to the server's group.
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: ownership after a real install and after the package's postinst (needs root)"
  echo "staged install OK"
  exit 0
fi
getent group "$group" >/dev/null || fail "no group $group on this machine"

# What dpkg makes of the package, in a root of the test's own; the maintainer
# scripts run outside it with DPKG_ROOT set. dpkg keeps an operator's changed
# conffile; the postinst closes it to others and keeps stricter modes.
root=$t/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/log"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/statoverride"
dpkg_install() {
  dpkg --root="$root" --force-script-chrootless --force-depends --force-confold -i "$deb" >"$t/dpkg.out" 2>&1 ||
    { cat "$t/dpkg.out"; fail "dpkg -i"; }
}
ini=$root$confdir/kestoval.ini
dpkg_install
[ "$(modes "$ini")" = "640 root:$group" ] || fail "after the package: kestoval.ini $(modes "$ini")"
[ "$(stat -c %U "$root$logdir")" = "$user" ] || fail "after the package: log directory $(modes "$root$logdir")"
[ "$(modes "$root$confdir/postkeyc.txt")" = "644 root:root" ] || fail "after the package: postkeyc.txt"
operator_cases "the package" "$ini" dpkg_install "644 root:root:640 root:$group" "440 root:$group:440 root:$group" \
  "640 root:adm:640 root:adm" "600 root:root:600 root:$group"

# A real install by root (see --in-overlay above).
mkdir -p "$t/probe/low" "$t/probe/up" "$t/probe/work"
if ! unshare --mount --propagation private mount -t overlay overlay \
       -o "lowerdir=$t/probe/low,upperdir=$t/probe/up,workdir=$t/probe/work" "$t/probe/low" 2>/dev/null; then
  echo "SKIP: a real install (no overlay in a mount namespace here)"
  echo "staged install OK"
  exit 0
fi
unshare --mount --propagation private bash "$0" --in-overlay "$t" "$build" "$confdir" "$logdir" "$user" "$group" \
  "$moddir" "$apconf" || fail "a real install"
echo "staged install OK"
