#!/bin/sh
# The Debian package as tools/package builds it: its name, exactly the
# files an install puts in place, the shared libraries in its Depends, and
# not one error or warning from lintian.
# Usage: deb_test.sh SOURCE_DIR PACKAGE_BUILD_DIR VERSION
set -e
source=$1 dir=$2 version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*" >&2; exit 1; }

PASSWRD1_JOBS=2 "$source/tools/package" "$dir" >/dev/null
deb=$dir/passwrd1_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb; made: $(ls "$dir"/*.deb 2>/dev/null)"

cat >"$scratch/expected" <<'LIST'
./usr/bin/passwrd1
./usr/bin/passwrd1-login
./usr/lib/systemd/system/getty@.service.d/passwrd1-guard.conf
./usr/lib/systemd/system/passwrd1-guard@.service
./usr/share/doc/passwrd1/changelog.gz
./usr/share/doc/passwrd1/copyright
./usr/share/lintian/overrides/passwrd1
./usr/share/man/man1/passwrd1-login.1.gz
./usr/share/man/man1/passwrd1.1.gz
LIST
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | LC_ALL=C sort >"$scratch/packaged"
diff -u "$scratch/expected" "$scratch/packaged" >&2 || fail "the package holds other files"
dpkg-deb -c "$deb" | awk '$2 != "root/root" {print; bad=1} END {exit bad}' >&2 || fail "files not owned by root"

# Linked against the system's libraries, so their fixes reach the program.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsodium23 libtinfo6 zlib1g; do
  echo "$depends" | grep -q "\b$library\b" || fail "Depends lacks $library: $depends"
done
# The C++ runtime is linked in, for the start: no dependency on it, and
# Built-Using names the source package of its static archives as dpkg
# gives it (its source version, not its binary packages').
for library in libstdc++6 libgcc-s1; do
  if echo "$depends" | grep -q "\b$library\b"; then fail "Depends has $library, linked in: $depends"; fi
done
built_using=$(for archive in libstdc++.a libgcc.a libgcc_eh.a; do
  owner=$(dpkg-query -S "$(realpath "$(${CXX:-c++} -print-file-name=$archive)")" | cut -d: -f1)
  dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$owner"
done | LC_ALL=C sort -u | paste -sd, - | sed 's/,/, /g')
case $built_using in *"(= "?*")"*) ;; *) fail "no source package found for the C++ runtime: $built_using" ;; esac
[ "$(dpkg-deb -f "$deb" Built-Using)" = "$built_using" ] || fail "Built-Using: $(dpkg-deb -f "$deb" Built-Using), not $built_using"
dpkg-deb -x "$deb" "$scratch/root"
[ "$("$scratch/root/usr/bin/passwrd1" --version)" = "passwrd1 $version" ] || fail "the packaged program does not start"

# The sound library is loaded at run time, so no tool finds it for Depends;
# the console font is a data file the program reads when it finds one.
[ "$(dpkg-deb -f "$deb" Recommends)" = "ncurses-term, libasound2, console-data" ] || fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"

# lintian warns on its own stderr that it runs as root; only its tags count.
if ! lintian --fail-on error,warning "$deb" >"$scratch/lintian" 2>"$scratch/lintian-stderr" \
   || grep -q '^[EW]: ' "$scratch/lintian"; then
  cat "$scratch/lintian" "$scratch/lintian-stderr" >&2
  fail "lintian"
fi
