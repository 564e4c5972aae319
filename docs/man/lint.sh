#!/bin/sh
# Lints every man page here with groff, all warnings on: any message fails the test.
# Exit 77 (skipped) where groff is not installed.
command -v groff >/dev/null 2>&1 || { echo "groff not found: the man pages are not linted"; exit 77; }
cd "$(dirname "$0")" || exit 1
status=0
for page in man1/*.1; do
  messages=$(groff -man -ww -z "$page" 2>&1) || status=1
  if [ -n "$messages" ]; then
    printf '%s:\n%s\n' "$page" "$messages"
    status=1
  fi
done
exit $status
