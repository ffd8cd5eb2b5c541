#!/bin/sh
# Builds pemtar and runs every test: once in the normal build, once with
# AddressSanitizer and UndefinedBehaviorSanitizer (any report fails the run),
# then the tests that drive the threaded digest passes with ThreadSanitizer,
# then runs each libFuzzer target for a short while from its seeds and the
# inputs that once broke it (any crash fails the run). The tests of a build
# run side by side.
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh -DPEMTAR_WERROR=ON

# The sanitized and fuzzing builds go on in the background, one after the
# other, while the tests of the builds before them run (the end-to-end cases
# run one at a time and leave most processors to the compiler). Each build
# leaves a mark in $stages when it is done; their output is shown once they
# all are, or when one fails. A run that stops early waits for them first.
stages=$(mktemp -d)
(
    trap 'touch "$stages/end"' EXIT
    cmake -S . -B build-asan -DPEMTAR_SANITIZE=ON -DPEMTAR_BENCH=OFF -DPEMTAR_WERROR=ON \
        -DCMAKE_BUILD_TYPE=Debug >/dev/null
    cmake --build build-asan -j"$(nproc)"
    touch "$stages/asan"
    cmake -S . -B build-tsan -DPEMTAR_TSAN=ON -DPEMTAR_BENCH=OFF -DPEMTAR_WERROR=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build build-tsan -j"$(nproc)" --target pemtar unit_tests
    touch "$stages/tsan"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DPEMTAR_FUZZ=ON -DPEMTAR_WERROR=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    # The targets, as tests/fuzz/CMakeLists.txt lists them.
    # shellcheck disable=SC2046
    cmake --build build-fuzz -j"$(nproc)" --target $(cat build-fuzz/fuzz_targets.txt)
    touch "$stages/fuzz"
) >"$stages/log" 2>&1 &
builds=$!
trap 'wait "$builds" || true; rm -rf "$stages"' EXIT

# Waits for the background build `$1`; fails with the builds' output when
# they ended without it.
wait_for_build()
{
    while [ ! -e "$stages/$1" ]; do
        if [ -e "$stages/end" ] && [ ! -e "$stages/$1" ]; then
            cat "$stages/log"
            echo "The $1 build failed." >&2
            exit 1
        fi
        sleep 1
    done
}

ctest --test-dir build -j"$(nproc)" --output-on-failure

wait_for_build asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-asan -j"$(nproc)" --output-on-failure

# ThreadSanitizer: the work that runs beside the copies in threads of its
# own (the digests of the streamed CWE output, the removal of an old
# output, the threads' start), in the unit tests and
# in the runs of the end-to-end groups that take it (the SPKG and FOTO links,
# the replacements, the component and full-FOTA builds, --cat), which the
# ordinary build's cases make with the ThreadSanitizer build's binary.
wait_for_build tsan
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -j"$(nproc)" --output-on-failure \
    --no-tests=error -R '^(CweOutput|FileOps|RunStartThread)[.]'
PEMTAR_E2E_BIN="$(pwd)/build-tsan/pemtar" TSAN_OPTIONS=halt_on_error=1 \
    ctest --test-dir build -j"$(nproc)" --output-on-failure --no-tests=error \
    -R '^e2e[.](Link|FotaLink|ReplaceSpkg|ReplaceLk|ComponentBuild|FullFota|Concat|ConcatSingle)$'

# Fuzzing: every target at once, FUZZ_SECONDS each (20 by default). New
# corpus entries and the scratch files go to a temporary directory; a
# crashing input is kept as build-fuzz/artifacts/<target>-crash-* and printed
# in base64 (add it to tests/fuzz/regressions/<target>/ once fixed).
fuzz_seconds=${FUZZ_SECONDS:-20}
wait_for_build fuzz
cat "$stages/log"
fuzz_targets=$(cat build-fuzz/fuzz_targets.txt)
root=$(pwd)
# In memory where the machine has /dev/shm: the targets write their scratch
# files under TMPDIR.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    fuzz_work=$(mktemp -d -p /dev/shm)
else
    fuzz_work=$(mktemp -d)
fi
trap 'rm -rf "$fuzz_work" "$stages"' EXIT
mkdir -p build-fuzz/artifacts
for t in $fuzz_targets; do
    rm -f build-fuzz/artifacts/"$t"-*
    mkdir -p "$fuzz_work/$t/corpus" "$fuzz_work/$t/tmp"
    cp tests/fuzz/corpus/"$t"/* "$fuzz_work/$t/corpus/"
    find tests/fuzz/regressions/"$t" -type f ! -name '.*' -exec cp {} "$fuzz_work/$t/corpus/" \;
    (
        cd "$fuzz_work/$t"
        TMPDIR="$fuzz_work/$t/tmp" UBSAN_OPTIONS=print_stacktrace=1 \
            "$root/build-fuzz/tests/fuzz/$t" -max_total_time="$fuzz_seconds" -timeout=10 \
            -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$root/build-fuzz/artifacts/$t-" corpus >log 2>&1 && rc=0 || rc=$?
        echo "$rc" >status
    ) &
done
wait
fuzz_failed=0
for t in $fuzz_targets; do
    status=$(cat "$fuzz_work/$t/status")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz_work/$t/log")
    if [ "$status" -eq 0 ]; then
        echo "$t: no crash in ${runs:-?} runs (${fuzz_seconds}s)"
        continue
    fi
    fuzz_failed=1
    echo "$t: FAILED (exit status $status); its log:"
    tail -n 60 "$fuzz_work/$t/log"
    for a in build-fuzz/artifacts/"$t"-*; do
        [ -f "$a" ] || continue
        echo "$a (base64):"
        base64 "$a" | head -n 40
    done
done
exit "$fuzz_failed"
