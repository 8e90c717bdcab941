#!/bin/sh
# The Debian package's maintainer scripts, run by dpkg in a root directory
# of the test's own as on a machine booted with systemd: installed, the
# guard enabled on three consoles (one as an older install linked it) and a
# password saved, installed again, removed, purged. On install systemd
# reloads its units, an older link becomes a current one and /etc/shells
# lists the login shell; a removal stops the guards, takes the consoles'
# enablement links and the login shell's line away and keeps the password;
# a purge leaves the root as it was before the install.
# Usage: deb_lifecycle_test.sh PACKAGE_BUILD_DIR VERSION, after
# deb_test.sh has built the package there. Needs root: dpkg runs the
# scripts chrooted into the root directory.
set -e
deb=$1/passwrd1_$2_$(dpkg --print-architecture).deb
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || fail "needs root: dpkg --root runs the maintainer scripts in a chroot"
[ -f "$deb" ] || fail "no $deb"
export LC_ALL=C

# The root: what the scripts call (sh, rm, rmdir, mkdir, mv, deb-systemd-invoke and
# the perl it runs on) with the libraries they load, copied from this
# machine; systemd's getty@.service; a systemctl that records its calls
# and /run/systemd/system, so the scripts see systemd running; an
# /etc/shells with add-shell, remove-shell and what they call; and a dpkg
# database holding the packages the package depends on.
root=$scratch/root
mkdir -p "$root/usr/bin" "$root/usr/lib" "$root/usr/lib64" "$root/usr/sbin" \
  "$root/etc/systemd/system" "$root/usr/lib/systemd/system" "$root/run/systemd/system" \
  "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/dev" "$root/tmp"
for dir in bin lib lib64 sbin; do ln -s "usr/$dir" "$root/$dir"; done
mknod -m 666 "$root/dev/null" c 1 3
{ dpkg -L perl-base init-system-helpers; printf '%s\n' /bin/sh /bin/dash /usr/bin/rm /usr/bin/rmdir /usr/bin/mkdir \
    /usr/sbin/add-shell /usr/sbin/remove-shell /usr/bin/cat /usr/bin/grep /usr/bin/realpath /usr/bin/dirname \
    /usr/bin/basename /usr/bin/chmod /usr/bin/chown /usr/bin/stat /usr/bin/mv; } \
  | while read -r file; do [ -f "$file" ] && echo "$file"; done | sort -u >"$scratch/programs"
grep -E '/s?bin/|\.so' "$scratch/programs" | while read -r file; do ldd "$file" 2>/dev/null || true; done \
  | awk '/=>/ {print $3} /^\t\// {print $1}' | sort -u >"$scratch/libraries"
while read -r file; do echo "$file"; readlink -f "$file"; done <"$scratch/libraries" \
  | cat - "$scratch/programs" | sed 's,^/,,' | sort -u \
  | tar -C / -cf - --no-recursion -T - | tar -C "$root" -xf - --keep-directory-symlink
cp /usr/lib/systemd/system/getty@.service "$root/usr/lib/systemd/system/"
printf '# /etc/shells: valid login shells\n/bin/sh\n/usr/bin/sh\n' >"$root/etc/shells"
cp "$root/etc/shells" "$scratch/shells"
printf '#!/bin/sh\necho "$*" >>/systemctl-calls\n' >"$root/usr/bin/systemctl"
chmod 755 "$root/usr/bin/systemctl"
depends=$(dpkg-deb -f "$deb" Depends Pre-Depends | sed 's/^[^:]*://' | tr ',|' '\n\n' | sed 's/(.*//; s/ //g' | sort -u)
# shellcheck disable=SC2086
dpkg-query -s $depends >"$root/var/lib/dpkg/status"
# shellcheck disable=SC2086
for package in $(dpkg-query -W -f='${binary:Package}\n' $depends); do
  : >"$root/var/lib/dpkg/info/$package.list"
done

# Every path below the root with its type, mode and link target, dpkg's
# own database left out.
listing() {
  (cd "$root" && find . -path ./var/lib/dpkg -prune -o -printf '%p %y %m %l\n' | sort)
}
# The systemctl calls since the last look, one a line.
calls() {
  cat "$root/systemctl-calls" 2>/dev/null || true
  rm -f "$root/systemctl-calls"
}
run_dpkg() {
  dpkg --root="$root" "$@" >"$scratch/dpkg" 2>&1 || { cat "$scratch/dpkg" >&2; fail "dpkg $*"; }
}
listing >"$scratch/before"

run_dpkg --install "$deb"
[ -x "$root/usr/bin/passwrd1" ] || fail "no program after install"
[ -f "$root/usr/lib/systemd/system/passwrd1-guard@.service" ] || fail "no unit after install"
[ "$(calls)" = "--system daemon-reload" ] || fail "install: systemd not reloaded once, or more called"
[ -z "$(find "$root/etc" ! -type d ! -path "$root/etc/shells")" ] \
  || fail "the install enabled something: $(find "$root/etc" ! -type d ! -path "$root/etc/shells")"
grep -qx /usr/bin/passwrd1-login "$root/etc/shells" || fail "the install did not list the login shell in /etc/shells"

[ -f "$root/usr/lib/systemd/system/getty@.service.d/passwrd1-guard.conf" ] || fail "no getty drop-in after install"

# The administrator's part: the guard on tty1 and tty9, a password saved in
# its directory, and another unit that tty1's getty wants. tty5's guard was
# enabled by an older install, as a requirement of its getty: installed
# again, the package makes it what systemctl enable makes now.
wants=$root/etc/systemd/system/getty@tty1.service.wants
systemctl --root="$root" enable passwrd1-guard@tty1.service passwrd1-guard@tty9.service >/dev/null 2>&1
for tty in tty1 tty9; do
  [ -L "$root/etc/systemd/system/getty@$tty.service.wants/passwrd1-guard@$tty.service" ] \
    || fail "systemctl enable made no link for $tty"
done
ln -s /usr/lib/systemd/system/other.service "$wants/other.service"
mkdir -m 700 "$root/var/lib/passwrd1"
printf 'secret\r\n' >"$root/var/lib/passwrd1/QOB.DAT"
old_link=$root/etc/systemd/system/getty@tty5.service.requires/passwrd1-guard@tty5.service
mkdir "${old_link%/*}"
ln -s /usr/lib/systemd/system/passwrd1-guard@.service "$old_link"
run_dpkg --install "$deb"
[ "$(calls)" = "--system daemon-reload" ] || fail "reinstall: systemd not reloaded once, or more called"
[ ! -e "${old_link%/*}" ] || fail "reinstall left tty5's requirement link"
[ "$(readlink "$root/etc/systemd/system/getty@tty5.service.wants/passwrd1-guard@tty5.service")" \
  = /usr/lib/systemd/system/passwrd1-guard@.service ] || fail "reinstall made tty5's guard no wanted link"

run_dpkg --remove passwrd1
[ ! -e "$root/usr/bin/passwrd1" ] || fail "the program is left after remove"
[ "$(calls | tr '\n' ' ')" = "stop passwrd1-guard@*.service --system daemon-reload " ] \
  || fail "remove: the guards not stopped before systemd was reloaded"
left=$(find "$root/etc/systemd" -name 'passwrd1-guard@*')
[ -z "$left" ] || fail "enablement links left after remove: $left"
for tty in tty5 tty9; do
  [ ! -e "$root/etc/systemd/system/getty@$tty.service.wants" ] || fail "$tty's emptied wants directory is left"
done
[ -L "$wants/other.service" ] || fail "remove took away another unit's link"
[ ! -e "$root/usr/lib/systemd/system/getty@.service.d" ] || fail "the getty drop-in is left after remove"
[ "$(cat "$root/var/lib/passwrd1/QOB.DAT")" = "$(printf 'secret\r')" ] || fail "remove did not keep the password"
cmp -s "$scratch/shells" "$root/etc/shells" || fail "remove left /etc/shells changed: $(cat "$root/etc/shells")"

run_dpkg --purge passwrd1
[ -z "$(calls)" ] || fail "purge called systemctl"
[ ! -e "$root/var/lib/passwrd1" ] || fail "/var/lib/passwrd1 is left after purge"
if ls "$root/var/lib/dpkg/info" | grep -q '^passwrd1\.'; then fail "dpkg still holds the package's files"; fi
rm -r "$wants"
listing >"$scratch/after"
diff -u "$scratch/before" "$scratch/after" >&2 || fail "the purge left the root changed"
