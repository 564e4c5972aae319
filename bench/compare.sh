#!/bin/sh
# The pass (rewrite_bench) against cp on the same files, in one hyperfine run: 1M
# lines, half of them conference lines, a 32767-record map, for each rule. Prints the
# median of each command and the ratio pass / cp per rule.
# Usage: bench/compare.sh [BUILD_DIR] [RUNS]
# Without BUILD_DIR it times the Release build the package is made from (the
# gcc-release preset), building it first.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
runs=${2:-10}
if [ -n "${1:-}" ]; then
  build=$1
else
  build=$here/../build-gcc-release
  (cd "$here/.." && cmake --preset gcc-release -DUPDATER_TESTS_REQUIRED=OFF >/dev/null &&
    cmake --build --preset gcc-release --target rewrite_bench >/dev/null)
fi
bench=$build/bin/rewrite_bench
[ -x "$bench" ] || { echo "compare.sh: build $bench first" >&2; exit 1; }
command -v hyperfine >/dev/null 2>&1 ||
  { echo "compare.sh: needs hyperfine (Debian: sudo apt-get install hyperfine)" >&2; exit 1; }
command -v python3 >/dev/null 2>&1 ||
  { echo "compare.sh: needs python3 (Debian: sudo apt-get install python3)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_inputs.py" "$work" 1000000

set --
for rule in link number area; do
  set -- "$@" -n "pass $rule" "$bench $rule $work/UPDATE.DAT $work/$rule.cfg $work/$rule.new" \
              -n "cp $rule" "cp $work/$rule.cfg $work/$rule.copy"
done
hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json "$work/times.json" "$@" >&2

python3 - "$work/times.json" <<'PY'
import json, sys
medians = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"{'rule':8} {'pass (s)':>9} {'cp (s)':>9} {'pass/cp':>8}")
for rule in ("link", "number", "area"):
    p, c = medians[f"pass {rule}"], medians[f"cp {rule}"]
    print(f"{rule:8} {p:9.4f} {c:9.4f} {p / c:8.2f}")
PY
