#!/bin/sh
# tools/package gives the same bytes twice: the package built from two
# clones of the last commit, in directories of different names and depths
# (one in its default build directory, one in a build directory outside
# the clone), at different times, under different umasks (022 and 002: a
# group-writable one, as a user's own group has it), with SOURCE_DATE_EPOCH
# left to it.
# Usage: deb_reproducible_test.sh SOURCE_DIR VERSION
set -e
source=$1 version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*" >&2; exit 1; }
unset SOURCE_DATE_EPOCH
deb=passwrd1_${version}_$(dpkg --print-architecture).deb

first=$scratch/a
second=$scratch/second/clone-of-passwrd1
(umask 022 && git clone -q "$source" "$first")
(umask 002 && git clone -q "$source" "$second")
# Side by side, two jobs each; the second starts a second later, so a time
# stamp taken from the clock differs.
(umask 022 && PASSWRD1_JOBS=2 exec "$first/tools/package") >"$scratch/first.log" 2>&1 &
builder=$!
sleep 1
(umask 002 && PASSWRD1_JOBS=2 exec "$second/tools/package" "$scratch/package-build") >"$scratch/second.log" 2>&1 \
  || { cat "$scratch/second.log" >&2; fail "second build"; }
wait $builder || { cat "$scratch/first.log" >&2; fail "first build"; }

a=$first/build/package/$deb b=$scratch/package-build/$deb
if ! cmp "$a" "$b" >&2; then
  command -v diffoscope >/dev/null && diffoscope "$a" "$b" >&2
  fail "the two packages differ"
fi
sha256sum "$a" | cut -d' ' -f1
