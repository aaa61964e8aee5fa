#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (into build-fuzz/) and runs
# each one on a scratch copy of its seed corpus, with the HTTP dictionary.
#
#   tools/fuzz.sh --runs 20000      a bounded number of runs per target (CI)
#   tools/fuzz.sh --seconds 3600    a time per target
#
# More options:
#   --target NAME     only this target (may be given more than once)
#   --merge           fold the inputs that reached new code into fuzz/corpus/
#   --findings DIR    where the inputs of findings go (build-fuzz/findings)
#   --werror          a compiler warning fails the build
#
# Each target runs in one process on one core. A crash, a sanitizer report,
# a failed property, a timeout or running out of memory is a finding: its
# input and the run's log stay in DIR/<time>/<target>/, the path is printed
# and the exit status is 1. Needs the Debian packages clang and
# libclang-rt-14-dev.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    sed -n '2,19p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}

all_targets=(responsehead_fuzz chunked_fuzz address_fuzz cookies_fuzz resume_fuzz)
# Long enough for a line one past the 16,384-byte limit, with room around it.
declare -A max_len=([responsehead_fuzz]=70000 [chunked_fuzz]=20000
    [address_fuzz]=4096 [cookies_fuzz]=4096 [resume_fuzz]=4096)

runs=""
seconds=""
merge=0
werror=OFF
findings_root=build-fuzz/findings
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    --runs) runs="${2:?}"; shift 2 ;;
    --seconds) seconds="${2:?}"; shift 2 ;;
    --target) targets+=("${2:?}"); shift 2 ;;
    --merge) merge=1; shift ;;
    --werror) werror=ON; shift ;;
    --findings) findings_root="${2:?}"; shift 2 ;;
    *) usage ;;
    esac
done
# Exactly one of --runs and --seconds.
if [ -n "$runs" ] && [ -n "$seconds" ] || [ -z "$runs$seconds" ]; then usage; fi
[[ "${runs}${seconds}" =~ ^[0-9]+$ ]] || usage
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
    [ -n "${max_len[$target]:-}" ] || { echo "no such target: $target" >&2; exit 2; }
done

if ! command -v clang++ >/dev/null; then
    echo "clang++ is missing: install the Debian packages clang libclang-rt-14-dev" >&2
    exit 2
fi
build_log=$(mktemp)
trap 'rm -f "$build_log"' EXIT
# The compiler is fixed at the first configure; the warning setting follows
# each call.
compiler=()
[ -f build-fuzz/CMakeCache.txt ] || compiler=(-DCMAKE_CXX_COMPILER=clang++)
cmake -S fuzz -B build-fuzz "${compiler[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUARROW_WERROR="$werror" >"$build_log" 2>&1 || { cat "$build_log" >&2; exit 2; }
cmake --build build-fuzz -j2 --target "${targets[@]}" >"$build_log" 2>&1 ||
    { cat "$build_log" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quarrow-fuzz.XXXXXX")
trap 'rm -f "$build_log"; rm -rf "$scratch"' EXIT
findings="$findings_root/$(date +%Y%m%d-%H%M%S)"

if [ -n "$runs" ]; then
    limit=(-runs="$runs")
    # However fast a target is, a bounded run has no business going on longer.
    wall=600
else
    limit=(-max_total_time="$seconds")
    wall=$((seconds + 600))
fi

found=0
for target in "${targets[@]}"; do
    work="$scratch/$target"
    mkdir -p "$work/corpus" "$findings/$target"
    cp fuzz/corpus/"$target"/* "$work/corpus/"
    started=$(date +%s)
    status=0
    timeout --kill-after=30 "$wall" "build-fuzz/$target" "${limit[@]}" \
        -dict=fuzz/http.dict -max_len="${max_len[$target]}" -rss_limit_mb=2048 -timeout=60 \
        -print_final_stats=1 -artifact_prefix="$findings/$target/" \
        "$work/corpus" >"$work/log" 2>&1 || status=$?
    elapsed=$(($(date +%s) - started))
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
    [ -n "$executions" ] ||
        executions=$(grep -o '^#[0-9]*' "$work/log" | tail -n 1 | tr -d '#')
    inputs=$(find "$findings/$target" -type f \( -name 'crash-*' -o -name 'leak-*' -o \
        -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
    if [ "$status" -ne 0 ] || [ "$inputs" -gt 0 ]; then
        found=1
        cp "$work/log" "$findings/$target/log"
        printf '%-18s %10s runs %6s s  FOUND (exit %s): %s\n' "$target" "${executions:-?}" \
            "$elapsed" "$status" "$findings/$target"
        grep -m 3 -E 'property failed|ERROR:|runtime error' "$work/log" | sed 's/^/    /' || true
    else
        rmdir "$findings/$target"
        printf '%-18s %10s runs %6s s  nothing found\n' "$target" "$executions" "$elapsed"
        if [ "$merge" -eq 1 ]; then
            "build-fuzz/$target" -merge=1 -max_len="${max_len[$target]}" \
                "fuzz/corpus/$target" "$work/corpus" >"$work/merge.log" 2>&1
            echo "    merged into fuzz/corpus/$target:" \
                "$(grep -o 'MERGE-OUTER: [0-9]* new files' "$work/merge.log" | grep -o '[0-9]*' ||
                    echo '?') new files"
        fi
    fi
done
rmdir "$findings" "$findings_root" 2>/dev/null || true
exit "$found"
