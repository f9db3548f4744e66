#!/bin/sh
# Installs what the tool set needs from Debian (skipping what is present),
# builds it, then runs the main job ("run") or every test ("test").
#   ./build.sh run     install, build, start the main job: Korvo connected to
#                      a simulated module whose files are in samples/ (without
#                      a display, the simulated module as a console)
#   ./build.sh test    install, build, run all tests, then again in a
#                      sanitizer build (AddressSanitizer + UBSan), then run
#                      every fuzz target briefly (clang, libFuzzer)
set -eu
cd "$(dirname "$0")"

PACKAGES="g++ cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
qt6-base-dev qt6-serialport-dev libgl-dev xvfb lua5.4"

. ./scripts/install-packages.sh

# Configures build/ and builds the targets given (none: everything).
build() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    if [ "$#" -gt 0 ]; then
        cmake --build build -j "${JOBS:-2}" --target "$@"
    else
        cmake --build build -j "${JOBS:-2}"
    fi
}

# The same tests again in a sanitizer build, which stops at the first report
# (the benchmarks are built, but not sanitized, by the first build).
build_sanitized() {
    cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON \
        -DQV_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1"
    cmake --build build-sanitize -j "${JOBS:-2}"
}

run_tests() {
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$1" --output-on-failure -j "${JOBS:-2}" --timeout 300
}

case "${1:-}" in
run)
    # Only the programs it starts are built; the tests are built by "test".
    install_packages $PACKAGES
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
        build vmodule
        echo "No display found: starting the simulated module as a console instead of Korvo."
        echo "vmodule: a simulated module; its files are in samples/."
        echo "Type AT I 0 or RUN \"hello\"; Ctrl+D ends it."
        exec ./build/simulators/vmodule/vmodule --dir samples
    fi
    # Korvo connected to a simulated module on a pseudo-terminal whose files
    # are in samples/. Korvo works in build/korvo-run (its automation list and
    # logs land there), with copies of the samples for its BASIC tab and for
    # Tarvik + Load + Run, and the compiler copy that the cross-compile looks
    # for, named after the module's type and language hash.
    build korvo tarvik vmodule
    mkdir -p build/korvo-run
    cp samples/*.sb build/korvo-run/
    ./build/cross-compiler/tarvik /copy /f build/korvo-run >/dev/null
    announce=build/korvo-run/vmodule.pty
    rm -f "$announce"
    ./build/simulators/vmodule/vmodule --pty --dir samples >"$announce" &
    vmodule_pid=$!
    trap 'kill "$vmodule_pid" 2>/dev/null || true' EXIT INT TERM
    tries=0
    while [ ! -s "$announce" ] && [ "$tries" -lt 100 ]; do
        sleep 0.1
        tries=$((tries + 1))
    done
    pty=$(head -n 1 "$announce")
    if [ -z "$pty" ]; then
        echo "vmodule did not start" >&2
        exit 1
    fi
    echo "vmodule on $pty; starting Korvo (closing it ends vmodule too)."
    (cd build/korvo-run && ../terminal/korvo ACCEPT "COM=$pty")
    ;;
test)
    install_packages $PACKAGES
    build
    run_tests build
    build_sanitized
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 run_tests build-sanitize
    # A short fixed-seed run of every fuzz target; a finding fails the test run.
    FUZZ_SEED=1 fuzz/run-all.sh "${FUZZ_SECONDS:-10}"
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
