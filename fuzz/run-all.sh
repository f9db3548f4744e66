#!/bin/sh
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) into
# build-fuzz/ and runs every target, one after the other, for a given time.
#
#   fuzz/run-all.sh SECONDS [--merge] [TARGET...]
#
# Each target starts from its seed corpus (fuzz/corpus/<target>/) in a work
# folder of its own and runs as an unprivileged user there, since fuzzed
# programs may name any file. A crash or hang is copied to
# fuzz/crashes/<target>/. With --merge the inputs that add coverage are merged
# into fuzz/corpus/<target>/ (keep that small: merge after short runs only).
# The summary gives executions per second and libFuzzer's coverage figure.
# Installs clang and libclang-rt-14-dev (libFuzzer) when they are missing.
# FUZZ_SKIP_BUILD=1 runs the targets as last built; FUZZ_SEED=N gives every
# target the same random seed (CI uses it so that a run can be repeated).
# Exits with 1 when any target had a finding.
set -eu
cd "$(dirname "$0")/.."
ROOT=$(pwd)

. ./scripts/install-packages.sh

# The targets' table (fuzz/targets.list) without its comments.
TABLE=$(grep -v '^#' fuzz/targets.list | grep -v '^ *$')
ALL_TARGETS=$(echo "$TABLE" | awk '{ print $1 }' | tr '\n' ' ')

usage() {
    echo "usage: $0 SECONDS [--merge] [TARGET...]" >&2
    echo "targets: $ALL_TARGETS" >&2
    exit 2
}

[ $# -ge 1 ] || usage
SECONDS_EACH=$1
shift
case "$SECONDS_EACH" in '' | *[!0-9]*) usage ;; esac
MERGE=0
if [ "${1:-}" = "--merge" ]; then
    MERGE=1
    shift
fi
TARGETS=${*:-$ALL_TARGETS}
for t in $TARGETS; do
    case " $ALL_TARGETS " in *" $t "*) ;; *) usage ;; esac
done

# Per target: largest input and dictionary, from the table.
max_len() {
    echo "$TABLE" | awk -v t="$1" '$1 == t { print $3 }'
}
dict_of() {
    echo "$TABLE" | awk -v t="$1" -v d="$ROOT/fuzz/dict/" '$1 == t && $4 != "-" { print d $4 }'
}

build() {
    install_packages clang libclang-rt-14-dev
    cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF \
        -DQV_WERROR=OFF >/dev/null
    set --
    for t in $TARGETS; do
        set -- "$@" "fuzz_$t"
    done
    cmake --build build-fuzz -j "${JOBS:-2}" --target "$@"
}

# Runs a command as nobody when we are root (fuzzed programs write files).
as_fuzzer() {
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
    else
        "$@"
    fi
}

WORK=$(mktemp -d /tmp/qvfuzz-run.XXXXXX)
chmod 755 "$WORK"
trap 'rm -rf "$WORK"' EXIT INT TERM
SUMMARY="$WORK/summary"
# The first line of a finding's report in a fuzzer's log.
FINDING='ERROR: \|runtime error\|invariant broken\|assertion channel'


# Merges the inputs of a run that add coverage into the seed corpus: the merge
# runs unprivileged on a copy, then the new files are copied in.
merge_corpus() {
    t=$1
    bin=$2
    dir=$3
    mkdir -p "$dir/merged"
    cp "$ROOT/fuzz/corpus/$t/"* "$dir/merged/" 2>/dev/null || true
    [ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$dir/merged"
    if ! (cd "$dir" && as_fuzzer env TMPDIR="$dir/tmp" "$bin" -merge=1 \
        -max_len="$(max_len "$t")" "$dir/merged" "$dir/corpus" >"$dir/merge.log" 2>&1); then
        echo "   merge failed, nothing merged (see the log in a kept work folder)"
        return 0
    fi
    added=0
    for f in "$dir/merged/"*; do
        [ -e "$ROOT/fuzz/corpus/$t/$(basename "$f")" ] && continue
        cp "$f" "$ROOT/fuzz/corpus/$t/"
        added=$((added + 1))
    done
    echo "   merged $added new input(s) into fuzz/corpus/$t/"
}

run_target() {
    t=$1
    dir="$WORK/$t"
    mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/tmp"
    # Binary and dictionary are copied into the work folder, which the
    # unprivileged user can reach wherever the checkout lies.
    bin="$dir/fuzz_$t"
    cp "$ROOT/build-fuzz/fuzz/fuzz_$t" "$bin"
    dict=$(dict_of "$t")
    if [ -n "$dict" ]; then
        cp "$dict" "$dir/dict"
        dict="$dir/dict"
    fi
    cp "$ROOT/fuzz/corpus/$t/"* "$dir/corpus/" 2>/dev/null || true
    [ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$dir"
    echo "== $t: $SECONDS_EACH s"
    (cd "$dir" && as_fuzzer env TMPDIR="$dir/tmp" ASAN_OPTIONS=detect_leaks=1 \
        UBSAN_OPTIONS=print_stacktrace=1 "$bin" "$dir/corpus" -max_total_time="$SECONDS_EACH" \
        -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$t")" -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/" ${dict:+-dict="$dict"} ${FUZZ_SEED:+-seed="$FUZZ_SEED"} \
        >"$dir/log" 2>&1) || true
    # A finding can make libFuzzer print its statistics twice: the last count.
    execs=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -n 1)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$dir/log" | tail -1 | cut -d' ' -f2)
    found=0
    for a in "$dir/artifacts/"*; do
        [ -f "$a" ] || continue
        found=$((found + 1))
        mkdir -p "$ROOT/fuzz/crashes/$t"
        cp "$a" "$ROOT/fuzz/crashes/$t/"
        # The report only, not the fuzzer's progress lines before it.
        sed -n "/$FINDING/,\$p" "$dir/log" | head -n 200 \
            >"$ROOT/fuzz/crashes/$t/$(basename "$a").log"
    done
    if [ -z "$runs" ] && [ "$found" -eq 0 ]; then
        # No final statistics and no finding: the fuzzer did not run.
        found=1
        echo "   fuzz_$t did not run:"
        tail -n 5 "$dir/log"
    fi
    if [ "$found" -gt 0 ]; then
        FINDINGS=$((FINDINGS + found))
        echo "   $found finding(s) saved in fuzz/crashes/$t/"
        grep -m1 "$FINDING" "$dir/log" || true
    fi
    if [ "$MERGE" -eq 1 ]; then
        merge_corpus "$t" "$bin" "$dir"
    fi
    printf "$ROW" "$t" "${runs:-?}" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found" >>"$SUMMARY"
}

FINDINGS=0
ROW='%-16s %12s %10s %8s %8s %6s\n' # a line of the summary
[ "${FUZZ_SKIP_BUILD:-0}" = 1 ] || build
for t in $TARGETS; do
    run_target "$t"
done
echo
printf "$ROW" target executions execs/s cov ft found
cat "$SUMMARY"
[ "$FINDINGS" -eq 0 ]
