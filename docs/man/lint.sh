#!/bin/sh
# Lints the man page with groff, all warnings on, and with mandoc where it is installed:
# any message fails the test. Then what a reader at 80 columns sees: no input line and
# no rendered line over 80, file names never hyphenated, the other programs' pages
# links to it. Exit 77 (skipped) where groff is not installed.
command -v groff >/dev/null 2>&1 || { echo "groff not found: the man pages are not linted"; exit 77; }
cd "$(dirname "$0")" || exit 1
status=0
fail() {
  printf '%s\n' "$*"
  status=1
}
for page in man1/*.1; do
  if [ -L "$page" ]; then
    [ "$(readlink "$page")" = quvant.1 ] || fail "$page: not a link to quvant.1"
    continue
  fi
  messages=$(groff -man -ww -z "$page" 2>&1) || status=1
  [ -z "$messages" ] || fail "$page:" "$messages"
  if command -v mandoc >/dev/null 2>&1; then
    messages=$(mandoc -T lint -W warning "$page" 2>&1) || status=1
    [ -z "$messages" ] || fail "$messages"
  fi
  long=$(awk 'length > 80 { print FILENAME ":" FNR ": " length " bytes" }' "$page")
  [ -z "$long" ] || fail "$long"
  wide=$(groff -man -Tutf8 -rLL=78n -P-cbou "$page" 2>/dev/null |
         awk 'length > 80 { print "rendered wider than 80 columns: " $0 }')
  [ -z "$wide" ] || fail "$page:" "$wide"
  # \% keeps a file name in one piece: at no line length may one end a line broken.
  for width in $(seq 60 80); do
    broken=$(groff -man -Tascii -rLL="${width}n" -P-cbou "$page" 2>/dev/null |
             awk '/[A-Za-z.]-$/ { sub(/-$/, "", $NF); word = $NF; getline; print word $1 }' |
             grep -E 'UPDATE\.DAT|corvan\.new|Pellix\.new|BRAREAS\.new|/home/')
    [ -z "$broken" ] || fail "$page at ${width} columns: a file name broken:" "$broken"
  done
done
exit $status
