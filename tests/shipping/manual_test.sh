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

# A hyphen that ends a line after no letter or digit is a break groff took
# where the page allowed one by mistake (\% inside a word marks a place to
# hyphenate), leaving a quote or a bracket with a hyphen of its own; looked
# for at every width a reader might have, through man and groff alike, with
# bold and underlining (a character, a backspace) taken out first.
width=30
while [ $width -le 200 ]; do
  { LC_ALL=C.UTF-8 MANWIDTH=$width man -E UTF-8 -l "$page" 2>/dev/null
    groff -man -Tutf8 -rLL=${width}n "$page" 2>/dev/null; } \
    | LC_ALL=C.UTF-8 sed 's/.\x08//g' \
    | LC_ALL=C.UTF-8 grep -P '(^|[^\p{L}\p{N}])\x{2010}$' >"$scratch/dangling" || true
  if [ -s "$scratch/dangling" ]; then
    echo "a dangling hyphen at width $width:" >&2
    cat "$scratch/dangling" >&2
    status=1
  fi
  width=$((width + 1))
done

# man -k and apropos read the NAME line, which names the page's program.
name=$(basename "$page" .1)
lexgrog "$page" | grep -q ": \"$name - " || { echo "no whatis entry: $(lexgrog "$page")" >&2; status=1; }

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES SIGNALS SECURITY EXAMPLES "SEE ALSO"; do
  grep -qxE "\.SH (\"$section\"|$section)" "$page" || { echo "no section $section" >&2; status=1; }
done
exit $status
