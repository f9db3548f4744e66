#!/bin/sh
# The engine's memory check for minutes under valgrind: memcheck_engine runs
# churn.sb in three runs for MINUTES in all (default 5), prints the heap in
# use at 20 checkpoints (valgrind's count of the bytes in live blocks) and
# ends with valgrind's heap and leak summary. Exit code 0 when the heap did
# not grow, no file stayed open and valgrind found no error and no leak.
#   tests/memcheck/run-long.sh [MINUTES] [BUILD_DIR]      (BUILD_DIR: build/)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
minutes=${1:-5}
build=${2:-$root/build}

if ! command -v valgrind >/dev/null 2>&1; then
    echo "run-long.sh: valgrind is not installed (apt-get install valgrind)" >&2
    exit 2
fi
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" -j "${JOBS:-2}" --target memcheck_engine

seconds=$(awk "BEGIN { print $minutes * 60 }")
log=$(mktemp "${TMPDIR:-/tmp}/memcheck-valgrind.XXXXXX")
status=0
valgrind --leak-check=full --show-leak-kinds=definite,indirect,possible \
    --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=99 \
    --log-file="$log" \
    "$build/tests/memcheck/memcheck_engine" "$here/churn.sb" \
    --seconds "$seconds" --runs 3 --checkpoints 20 || status=$?

# valgrind's own summary: the last heap summary (the end of the process) on.
echo "--- valgrind ($log)"
awk '/HEAP SUMMARY/ { block = "" } { block = block $0 "\n" } END { printf "%s", block }' "$log" |
    sed -n '/HEAP SUMMARY/,$p'
case $status in
0) echo "run-long.sh: no growth, no leak, no error" ;;
99) echo "run-long.sh: valgrind found errors or leaks (see above)" ;;
*) echo "run-long.sh: the check failed (exit code $status)" ;;
esac
exit "$status"
