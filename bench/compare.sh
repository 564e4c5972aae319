#!/bin/sh
# The pass against a plain line copy of the same files, in one hyperfine run for each
# kind of input: for each rule the floor (line_copy), the floor with fsync, the pass
# alone (rewrite_bench), the batch run of the rule's program and cp. Prints the median
# of each, their ratios to the floor (the batch run's to the floor with fsync), and the
# peak memory of the batch run and the preview on 1M lines and on one line of 50 MB.
# Usage: bench/compare.sh [BUILD_DIR] [RUNS] [KINDS]
# Without BUILD_DIR (or with "") it times the Release build the package is made from
# (the gcc-release preset), building it first. KINDS is "varied regular" unless given
# (see make_inputs.py). The RUNS of each command are made in five rounds, one after the
# other, so that a machine whose speed drifts during the run moves the floor and the
# commands timed against it alike: each ratio is the median of the rounds' ratios.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
runs=${2:-10}
kinds=${3:-varied regular}
if [ -n "${1:-}" ]; then
  build=$(cd "$1" && pwd)
else
  build=$here/../build-gcc-release
  (cd "$here/.." && cmake --preset gcc-release -DUPDATER_TESTS_REQUIRED=OFF >/dev/null &&
    cmake --build --preset gcc-release --target rewrite_bench line_copy quvant quvar brimo >/dev/null)
fi
bin=$build/bin
for program in rewrite_bench line_copy quvant quvar brimo; do
  [ -x "$bin/$program" ] || { echo "compare.sh: build $bin/$program first" >&2; exit 1; }
done
if ! command -v hyperfine >/dev/null 2>&1; then
  echo "compare.sh: needs hyperfine (on Debian and Ubuntu: sudo apt-get install hyperfine)" >&2
  exit 1
fi

rounds=5
per_round=$(((runs + rounds - 1) / rounds))
[ "$per_round" -ge 2 ] || per_round=2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for kind in $kinds; do
  mkdir "$work/$kind"
  python3 "$here/make_inputs.py" "$work/$kind" 1000000 "$kind"
  for rule in link number area; do
    mkdir "$work/$kind/$rule"
    mv "$work/$kind/$rule.cfg" "$work/$kind/$rule/$rule.cfg"
  done
done

program_of() {
  case $1 in link) echo quvant ;; number) echo quvar ;; area) echo brimo ;; esac
}

for kind in $kinds; do
  set --
  for rule in link number area; do
    in=$rule/$rule.cfg
    # Each command writes a file of its own, so that no run truncates what a run of
    # another command left (on disk after an fsync, or still in the page cache).
    set -- "$@" -n "$kind $rule floor" "$bin/line_copy $in floor.out" \
      -n "$kind $rule floor+fsync" "$bin/line_copy $in floor-fsync.out --fsync" \
      -n "$kind $rule pass" "$bin/rewrite_bench $rule UPDATE.DAT $in pass.out" \
      -n "$kind $rule batch" "$bin/$(program_of "$rule") $rule $rule.cfg" \
      -n "$kind $rule cp" "cp $in cp.out"
  done
  # The batch runs read UPDATE.DAT from the current directory.
  for round in 1 2 3 4 5; do
    (cd "$work/$kind" && hyperfine -N --style basic --warmup 2 --runs "$per_round" \
      --export-json "$work/$kind.$round.json" "$@" >/dev/null)
  done
done

# One line of 50 MB, a conference line the map lists, beside the map of the first kind.
first=$work/$(echo "$kinds" | awk '{print $1}')
mkdir "$first/long"
python3 - "$first/long/long.cfg" <<'PY'
import sys
with open(sys.argv[1], "wb") as out:
    out.write(b"CONF=1,0 " + b"x" * 50_000_000 + b"\r\n")
PY

python3 - "$work" "$bin" "$kinds" "$rounds" <<'PY'
import json, statistics, sys
work, bin, kinds, rounds = sys.argv[1], sys.argv[2], sys.argv[3].split(), int(sys.argv[4])
programs = {"link": "quvant", "number": "quvar", "area": "brimo"}
whats = ("floor", "floor+fsync", "pass", "batch", "cp")

print(f"{'input':8} {'rule':7} {'floor':>7} {'+fsync':>7} {'pass':>7} {'batch':>7} {'cp':>7}"
      f" {'pass/floor':>11} {'batch/floor+fsync':>18} {'cp/floor':>9}")
for kind in kinds:
    results = [{r["command"]: r for r in json.load(open(f"{work}/{kind}.{n}.json"))["results"]}
               for n in range(1, rounds + 1)]
    for rule in programs:
        names = {what: f"{kind} {rule} {what}" for what in whats}
        every = {what: [t for r in results for t in r[names[what]]["times"]] for what in whats}
        m = {what: statistics.median(every[what]) for what in whats}

        def ratio(what, floor):
            return statistics.median(r[names[what]]["median"] / r[names[floor]]["median"]
                                     for r in results)
        print(f"{kind:8} {rule:7} {m['floor']:7.4f} {m['floor+fsync']:7.4f} {m['pass']:7.4f}"
              f" {m['batch']:7.4f} {m['cp']:7.4f} {ratio('pass', 'floor'):11.2f}"
              f" {ratio('batch', 'floor+fsync'):18.2f} {ratio('cp', 'floor'):9.2f}")
print("(seconds, median of every run; each ratio the median of the rounds' ratios of medians;")
print(" the floor copies line by line, see bench/line_copy.cpp)")
PY

# GNU time reads the peak from a process far smaller than the programs.
if [ ! -x /usr/bin/time ]; then
  echo "no peak memory: needs GNU time as /usr/bin/time (apt-get install time)"
  exit 0
fi
peak() {
  (cd "$first" && /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null) &&
    awk '{printf "%10.1f", $1 / 1024}' "$work/peak"
}
printf '\n%-26s %10s %10s\n' "peak memory (MB)" "batch run" preview
for rule in link number area; do
  program=$bin/$(program_of "$rule")
  printf '%-26s %s %s\n' "${first##*/} $rule, 1M lines" "$(peak "$program" $rule $rule.cfg)" \
    "$(peak "$program" -n $rule $rule.cfg)"
done
printf '%-26s %s %s\n' "one line of 50 MB (link)" "$(peak "$bin/quvant" long long.cfg)" \
  "$(peak "$bin/quvant" -n long long.cfg)"
