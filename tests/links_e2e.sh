#!/bin/sh
# The real quvant, without screens, in folders where other users have planted symbolic
# links, left temporary files or marked the folder append-only: nothing it writes may
# land anywhere but in its own new file. Usage: links_e2e.sh QUVANT DEMO_DIR.
# Needs root, to make files of two other users (uids without names are enough); exit 77
# (skipped) otherwise.
quvant=$1
demo=$2
case $quvant in /*) ;; *) quvant=$PWD/$quvant ;; esac
case $demo in /*) ;; *) demo=$PWD/$demo ;; esac
user=65534     # the one whose folder it is, or who runs the program
intruder=65533 # the one who planted the links
[ "$(id -u)" = 0 ] || { echo "not root: no other users to own the links"; exit 77; }
command -v setpriv >/dev/null 2>&1 || { echo "setpriv not found"; exit 77; }
as() { who=$1; shift; setpriv --reuid="$who" --regid="$who" --clear-groups "$@"; }
as "$user" test -x "$quvant" || { echo "$quvant cannot be run by uid $user"; exit 77; }

umask 022
top=$(mktemp -d) || exit 1
trap 'chattr -a "$top/marked" 2>/dev/null; rm -rf "$top"' EXIT
chmod 755 "$top"
status=0
fail() { echo "FAIL: $*"; status=1; }

# Every entry below $1 with its type, owner, mode and link text, then every file's sum.
state() {
  (cd "$1" && find . -printf '%p %y %U %m %l\n' | LC_ALL=C sort &&
    find . -type f -exec cksum {} + | LC_ALL=C sort)
}

# A fresh folder $1 holding the demo files, owned by uid $2.
folder() {
  mkdir -p "$1" && cp "$demo/UPDATE.DAT" "$demo/THORNLAY.CFG" "$1/" && chown -R "$2:$2" "$1"
}

# Runs quvant as uid $1 in folder $2 on FILE $3, keeping its status and its streams.
run() {
  runner=$1 where=$2 file=$3
  if [ "$runner" = 0 ]; then
    (cd "$where" && "$quvant" . "$file") </dev/null >"$top/out" 2>"$top/err"
  else
    as "$runner" sh -c 'cd "$1" && exec "$2" . "$3"' sh "$where" "$quvant" "$file" \
      </dev/null >"$top/out" 2>"$top/err"
  fi
  rc=$?
}

# Expects the last run to have failed with $2 on stderr, for the case named $1, and the
# folders after it ($3...) as they were (their states saved in $top/before.N).
refused() {
  case_name=$1 message=$2
  shift 2
  [ "$rc" = 1 ] || fail "$case_name: exit status $rc, not 1"
  grep -qF -- "$message" "$top/err" || fail "$case_name: stderr lacks '$message': $(cat "$top/err")"
  n=0
  for place in "$@"; do
    n=$((n + 1))
    state "$place" | cmp -s - "$top/before.$n" || fail "$case_name: $place changed"
  done
}
remember() {
  n=0
  for place in "$@"; do
    n=$((n + 1))
    state "$place" >"$top/before.$n"
  done
}

not_owned="a link owned by another user; not followed"
nowhere="a link that leads nowhere; not followed"

# A folder only root may enter, holding a file only root may read.
mkdir -m 700 "$top/rootonly"
printf 'root only\n' >"$top/rootonly/secret"
chmod 600 "$top/rootonly/secret"

# Root in a user's folder whose corvan.new is the user's link to root's file.
folder "$top/theirs" "$user"
ln -s "$top/rootonly/secret" "$top/theirs/corvan.new"
chown -h "$user:$user" "$top/theirs/corvan.new"
remember "$top/theirs" "$top/rootonly"
run 0 "$top/theirs" THORNLAY.CFG
refused "root, the user's corvan.new link" "$not_owned" "$top/theirs" "$top/rootonly"
# One line that names the file as given, for a script's log.
[ "$(cat "$top/err")" = "quvant: ./corvan.new: $not_owned" ] ||
  fail "the refusal is not one line naming ./corvan.new: $(cat "$top/err")"

# The same with a dangling link: no file appears in root's folder.
rm "$top/theirs/corvan.new"
ln -s "$top/rootonly/made.new" "$top/theirs/corvan.new"
chown -h "$user:$user" "$top/theirs/corvan.new"
remember "$top/theirs" "$top/rootonly"
run 0 "$top/theirs" THORNLAY.CFG
refused "root, the user's dangling corvan.new" "$not_owned" "$top/theirs" "$top/rootonly"

# A user's own dangling link creates nothing where it points either.
mkdir "$top/open" && chown "$user:$user" "$top/open"
rm "$top/theirs/corvan.new"
as "$user" ln -s "$top/open/made.new" "$top/theirs/corvan.new"
remember "$top/theirs" "$top/open"
run "$user" "$top/theirs" THORNLAY.CFG
refused "the user's own dangling corvan.new" "$nowhere" "$top/theirs" "$top/open"

# Root reading the file to update, or the map, through the user's link to root's file,
# or through the user's link to a folder: what root may read must not reach the new
# file the user can read.
rm "$top/theirs/corvan.new"
printf 'old\n' >"$top/theirs/corvan.new" && chown "$user:$user" "$top/theirs/corvan.new"
cp "$demo/UPDATE.DAT" "$top/rootonly/UPDATE.DAT"
mv "$top/theirs/THORNLAY.CFG" "$top/theirs/REAL.CFG"
as "$user" ln -s "$top/rootonly/secret" "$top/theirs/THORNLAY.CFG"
remember "$top/theirs" "$top/rootonly"
run 0 "$top/theirs" THORNLAY.CFG
refused "root, the user's link as the file to update" "$not_owned" "$top/theirs" "$top/rootonly"
[ "$(cat "$top/err")" = "quvant: ./THORNLAY.CFG: $not_owned" ] ||
  fail "the refusal does not name ./THORNLAY.CFG: $(cat "$top/err")"
rm "$top/theirs/THORNLAY.CFG"
mv "$top/theirs/REAL.CFG" "$top/theirs/THORNLAY.CFG"
mv "$top/theirs/UPDATE.DAT" "$top/theirs/REAL.DAT"
as "$user" ln -s "$top/rootonly/UPDATE.DAT" "$top/theirs/UPDATE.DAT"
remember "$top/theirs" "$top/rootonly"
run 0 "$top/theirs" THORNLAY.CFG
refused "root, the user's link as the map" "$not_owned" "$top/theirs" "$top/rootonly"
rm "$top/theirs/UPDATE.DAT"
mv "$top/theirs/REAL.DAT" "$top/theirs/UPDATE.DAT"
folder "$top/root" 0
as "$user" ln -s "$top/root" "$top/theirs/via"
remember "$top/theirs" "$top/root"
(cd "$top/root" && "$quvant" "$top/theirs/via" THORNLAY.CFG) </dev/null >"$top/out" 2>"$top/err"
rc=$?
refused "root, the user's link to a folder on the way" "$not_owned" "$top/theirs" "$top/root"

# A link planted in a sticky folder everyone may write makes no user overwrite a file
# of theirs elsewhere.
mkdir -m 1777 "$top/shared"
folder "$top/home" "$user"
folder "$top/shared/fido" "$user"
chmod 1777 "$top/shared/fido"
as "$intruder" ln -s "$top/home/THORNLAY.CFG" "$top/shared/fido/corvan.new"
remember "$top/shared" "$top/home"
run "$user" "$top/shared/fido" THORNLAY.CFG
refused "a user, the intruder's link in a sticky folder" "$not_owned" "$top/shared" "$top/home"

# Root's own link to a file is followed as before: the file is replaced, the link kept.
folder "$top/mine" 0
mkdir "$top/mine/real" && printf 'old\n' >"$top/mine/real/corvan.new"
ln -s real/corvan.new "$top/mine/corvan.new"
folder "$top/plain" 0
run 0 "$top/plain" THORNLAY.CFG
run 0 "$top/mine" THORNLAY.CFG
[ "$rc" = 0 ] || fail "root's own link: exit status $rc: $(cat "$top/err")"
[ -L "$top/mine/corvan.new" ] || fail "root's own link: the link was replaced"
cmp -s "$top/mine/real/corvan.new" "$top/plain/corvan.new" ||
  fail "root's own link: the linked file is not the new file"

# A loop is reported as one.
rm "$top/mine/corvan.new"
ln -s corvan.new "$top/mine/corvan.new"
remember "$top/mine"
run 0 "$top/mine" THORNLAY.CFG
refused "a link loop" "Too many levels of symbolic links" "$top/mine"

# The leftover of another user's dead run stays; root's own goes.
mkdir -m 1777 "$top/sticky"
folder "$top/sticky/fido" 0
chmod 1777 "$top/sticky/fido"
printf 'dead run\n' >"$top/sticky/fido/.conference-update-0a1b2c3d.tmp"
chown "$user:$user" "$top/sticky/fido/.conference-update-0a1b2c3d.tmp"
printf 'dead run\n' >"$top/sticky/fido/.conference-update-4e5f6a7b.tmp"
run 0 "$top/sticky/fido" THORNLAY.CFG
[ "$rc" = 0 ] || fail "leftovers: exit status $rc: $(cat "$top/err")"
[ -f "$top/sticky/fido/.conference-update-0a1b2c3d.tmp" ] || fail "leftovers: the user's was removed"
[ -e "$top/sticky/fido/.conference-update-4e5f6a7b.tmp" ] && fail "leftovers: root's stayed"

# A configuration closed to others gives a new file closed to them too, for root and
# for a user alike; one that replaces a file keeps that file's mode.
for runner in 0 "$user"; do
  folder "$top/modes$runner" "$runner"
  chmod 600 "$top/modes$runner/THORNLAY.CFG"
  run "$runner" "$top/modes$runner" THORNLAY.CFG
  mode=$(stat -c %a "$top/modes$runner/corvan.new" 2>/dev/null)
  [ "$rc" = 0 ] && [ "$mode" = 600 ] || fail "uid $runner: status $rc, new file mode $mode, not 600"
  chmod 640 "$top/modes$runner/corvan.new"
  run "$runner" "$top/modes$runner" THORNLAY.CFG
  mode=$(stat -c %a "$top/modes$runner/corvan.new" 2>/dev/null)
  [ "$rc" = 0 ] && [ "$mode" = 640 ] || fail "uid $runner: status $rc, replaced file mode $mode, not 640"
done

# An append-only folder lets no temporary file be renamed or removed: refused before
# one is made, run after run.
folder "$top/marked" 0
if chattr +a "$top/marked" 2>/dev/null; then
  remember "$top/marked"
  for attempt in 1 2; do
    run 0 "$top/marked" THORNLAY.CFG
    refused "an append-only folder, run $attempt" "Permission denied" "$top/marked"
  done
  chattr -a "$top/marked"
else
  echo "note: chattr +a fails under $top: the append-only folder is not tried"
fi

exit $status
