#!/bin/sh
# cmake --install into a DESTDIR puts exactly the program, its manual page
# and the shipped files in place, --strip strips the program, and the
# uninstall target removes everything it put there.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR VERSION
set -e
build=$1 source=$2 version=$3
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "$*" >&2; exit 1; }

# Everything an install may leave, below the prefix. A file shipped with
# its own install rule belongs here too.
cat >"$scratch/expected" <<'LIST'
./bin/passwrd1
./bin/passwrd1-login
./lib/systemd/system/getty@.service.d/passwrd1-guard.conf
./lib/systemd/system/passwrd1-guard@.service
./share/doc/passwrd1/changelog.gz
./share/doc/passwrd1/copyright
./share/lintian/overrides/passwrd1
./share/man/man1/passwrd1-login.1.gz
./share/man/man1/passwrd1.1.gz
LIST

root=$scratch/stripped
DESTDIR=$root cmake --install "$build" --strip >/dev/null
for program in passwrd1 passwrd1-login; do
  readelf -S "$root$prefix/bin/$program" | grep -q '\.symtab' && fail "--strip left the symbol table in $program"
done

root=$scratch/root
DESTDIR=$root cmake --install "$build" >/dev/null
(cd "$root$prefix" && find . ! -type d | LC_ALL=C sort) >"$scratch/installed"
diff -u "$scratch/expected" "$scratch/installed" >&2 || fail "the install put other files in place"
[ -z "$(find "$root" ! -path "$root$prefix/*" ! -type d)" ] || fail "files outside the prefix"

installed=$root$prefix
for program in passwrd1 passwrd1-login; do
  [ "$(stat -c %a "$installed/bin/$program")" = 755 ] || fail "$program is not mode 755"
done
for file in share/doc/passwrd1/changelog.gz share/doc/passwrd1/copyright share/man/man1/passwrd1.1.gz \
            share/man/man1/passwrd1-login.1.gz; do
  [ "$(stat -c %a "$installed/$file")" = 644 ] || fail "$file is not mode 644"
done
for page in passwrd1.1 passwrd1-login.1; do
  gzip -dc "$installed/share/man/man1/$page.gz" | cmp -s - "$source/man/$page" || fail "the manual page $page is not the source's"
done
gzip -dc "$installed/share/doc/passwrd1/changelog.gz" | head -1 | grep -q "^passwrd1 ($version) " \
  || fail "the changelog's latest entry is not version $version"
# The copyright file carries the licence word for word.
grep -q '^Copyright: 2026 the passwrd1 authors$' "$installed/share/doc/passwrd1/copyright" || fail "copyright holder"
grep -q '^Copyright (c) 2026 the passwrd1 authors$' "$source/LICENSE" || fail "LICENSE's copyright line"
sed -n '/^ Permission/,$p' "$installed/share/doc/passwrd1/copyright" | sed 's/^ //; s/^\.$//' >"$scratch/licence"
sed -n '/^Permission/,$p' "$source/LICENSE" | cmp -s - "$scratch/licence" || fail "the copyright file's licence text is not LICENSE's"

DESTDIR=$root cmake --build "$build" --target uninstall >/dev/null
left=$(find "$root" ! -type d)
[ -z "$left" ] || fail "left after uninstall: $left"
[ ! -e "$installed/share/doc/passwrd1" ] || fail "the documentation directory is left after uninstall"
[ -d "$installed/bin" ] || fail "uninstall removed bin/ itself"
