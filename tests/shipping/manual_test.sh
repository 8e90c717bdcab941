#!/bin/sh
# A manual page renders with no warning, through groff and through man as
# lintian runs it, gives a whatis entry, and has every section a reader of
# a page looks for. Usage: manual_test.sh PAGE
set -e
page=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

groff -man -ww -z "$page" 2>"$scratch/groff" || status=1
LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
  man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null 2>"$scratch/man" || status=1
for log in groff man; do
  if [ -s "$scratch/$log" ]; then
    echo "$log warns:" >&2
    cat "$scratch/$log" >&2
    status=1
  fi
done

# man -k and apropos read the NAME line, which names the page's program.
name=$(basename "$page" .1)
lexgrog "$page" | grep -q ": \"$name - " || { echo "no whatis entry: $(lexgrog "$page")" >&2; status=1; }

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES SIGNALS SECURITY EXAMPLES "SEE ALSO"; do
  grep -qxE "\.SH (\"$section\"|$section)" "$page" || { echo "no section $section" >&2; status=1; }
done
exit $status
