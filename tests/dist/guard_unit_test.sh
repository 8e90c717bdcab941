#!/bin/sh
# The console guard's systemd unit as cmake --install puts it in place: its
# ExecStart names the program where that install put it, systemd-analyze
# verify finds nothing to say of it or of the getty with the guard's
# drop-in, and systemd-analyze security rates its exposure at 2.0 at most.
# Usage: guard_unit_test.sh BUILD_DIR
set -e
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*" >&2; exit 1; }
# systemd-analyze verify of unit file $1 says nothing; else fail, naming $2.
# The manual page is looked up in the system's manual, not this install's.
verify_silent() {
  if ! systemd-analyze verify --man=no "$1" >"$scratch/said" 2>&1 || [ -s "$scratch/said" ]; then
    cat "$scratch/said" >&2
    fail "systemd-analyze verify$2"
  fi
}

# Installed to a prefix of its own, so the program the unit names exists.
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
unit=$prefix/lib/systemd/system/passwrd1-guard@.service
[ -f "$unit" ] || fail "no unit installed at lib/systemd/system"
[ "$(sed -n 's/^ExecStart=//p' "$unit")" = "$prefix/bin/passwrd1" ] \
  || fail "ExecStart is not the installed program: $(grep '^ExecStart=' "$unit")"

# A template is checked through an instance of it, as enabled for tty1.
mkdir "$scratch/units"
cp "$unit" "$scratch/units/passwrd1-guard@tty1.service"
verify_silent "$scratch/units/passwrd1-guard@tty1.service"

# The getty's drop-in, on this machine's getty@.service, likewise.
drop_in=$prefix/lib/systemd/system/getty@.service.d/passwrd1-guard.conf
[ -f "$drop_in" ] || fail "no getty drop-in installed at lib/systemd/system/getty@.service.d"
cp /usr/lib/systemd/system/getty@.service "$scratch/units/getty@tty1.service"
mkdir "$scratch/units/getty@.service.d"
cp "$drop_in" "$scratch/units/getty@.service.d/"
verify_silent "$scratch/units/getty@tty1.service" " of the getty with its drop-in"

# The exposure, on systemd-analyze security's scale of 0 to 10 (its
# --threshold counts tenths); the emulated PC's systemd scenarios show the
# program still has what it needs.
if ! systemd-analyze security --offline=yes --threshold=20 --no-pager \
     "$scratch/units/passwrd1-guard@tty1.service" >"$scratch/security" 2>&1; then
  grep -v '✓' "$scratch/security" >&2
  fail "systemd-analyze security: exposure above 2.0"
fi

# Under DESTDIR, as a package is built, the unit names the final place.
DESTDIR=$scratch/root cmake --install "$build" --prefix /usr >/dev/null
[ "$(sed -n 's/^ExecStart=//p' "$scratch/root/usr/lib/systemd/system/passwrd1-guard@.service")" = /usr/bin/passwrd1 ] \
  || fail "under DESTDIR, ExecStart is not /usr/bin/passwrd1"
