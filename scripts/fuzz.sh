#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ (CMake preset "fuzz": clang with the
# address and undefined-behaviour sanitizers) and runs every target on its
# corpus, fuzz/corpus/<target>/, for SECONDS seconds each. The corpus is
# copied first, so the committed one does not grow. Prints one line per
# target and fails when any target reports a finding (a crash, a sanitizer
# report, a disagreement with its reference, a timeout or too much memory);
# the input that caused it is kept in build/fuzz/findings/<target>/.
#
# Usage: scripts/fuzz.sh SECONDS [TARGET...]
# Runs as many targets at a time as there are processors (FUZZ_JOBS to
# change that). Installs clang and libFuzzer's runtime when missing (root or
# sudo); the other packages come from scripts/setup.sh (./test.sh).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ $# -lt 1 || ! "$1" =~ ^[0-9]+$ || "$1" -lt 1 ]]; then
  echo "Usage: $0 SECONDS [TARGET...]" >&2
  exit 2
fi
SECONDS_EACH="$1"
shift

PACKAGES=(clang libclang-rt-14-dev)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing missing packages: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cd "$ROOT"
BUILD="$ROOT/build/fuzz"
CONFIGURE=()
if command -v ccache >/dev/null; then CONFIGURE+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
if [[ "${CI:-}" == "true" ]]; then CONFIGURE+=(-DTRAWLIX_WERROR=ON); fi
cmake --preset fuzz "${CONFIGURE[@]}" >/dev/null

# The targets named, else all of them; only what they need is built.
if (($#)); then
  TARGETS=("$@")
  BUILD_TARGETS=()
  for t in "${TARGETS[@]}"; do
    if [[ -f "fuzz/$t.cpp" ]]; then BUILD_TARGETS+=("fuzz_$t"); fi
  done
else
  TARGETS=()
  for f in fuzz/*.cpp; do TARGETS+=("$(basename "$f" .cpp)"); done
  BUILD_TARGETS=(fuzz_targets)
fi
if ((${#BUILD_TARGETS[@]})); then
  cmake --build "$BUILD" --target "${BUILD_TARGETS[@]}" --parallel "$(nproc)"
fi
for t in "${TARGETS[@]}"; do
  if [[ ! -x "$BUILD/fuzz/$t" || ! -d "fuzz/corpus/$t" ]]; then
    echo "No fuzz target $t with a corpus fuzz/corpus/$t" >&2
    exit 2
  fi
done

# The targets write and read files on every input: in memory where there
# is a tmpfs for it.
TMPBASE="${TMPDIR:-}"
if [[ -z "$TMPBASE" ]]; then
  TMPBASE=/tmp
  if [[ -d /dev/shm && -w /dev/shm ]]; then TMPBASE=/dev/shm; fi
fi
WORK="$(mktemp -d "$TMPBASE/trawlix-fuzz-XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
FINDINGS="$BUILD/findings"
rm -rf "$FINDINGS"
# Options of its own, whatever the caller set for the unit tests: every
# report ends the run, leaks included (targets that keep Qt's caches turn
# the per-input leak check off in their .options).
export ASAN_OPTIONS="abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen

# One target: its own copy of the corpus and its own temporary folder (the
# targets write files there), libFuzzer's output in a log.
run_target() {
  local t="$1" dir="$WORK/$1"
  mkdir -p "$dir/corpus" "$dir/tmp" "$dir/artifacts"
  cp -r "fuzz/corpus/$t/." "$dir/corpus/"
  local seeds
  seeds=$(find "$dir/corpus" -type f | wc -l)
  # Options of the target's own, as "name = value" lines under [libfuzzer]
  # in fuzz/<target>.options.
  local extra=()
  if [[ -f "fuzz/$t.options" ]]; then
    while IFS= read -r line; do extra+=("$line"); done < <(
      sed -n '/^\[libfuzzer\]/,/^\[/{s/^ *\([a-z_]*\) *= *\([^ ]*\) *$/-\1=\2/p}' "fuzz/$t.options")
  fi
  local rc=0
  (cd "$dir" && TMPDIR="$dir/tmp" XDG_RUNTIME_DIR="$dir/tmp" \
     "$BUILD/fuzz/$t" "$dir/corpus" -max_total_time="$SECONDS_EACH" -timeout=25 \
     -rss_limit_mb=2048 -artifact_prefix="$dir/artifacts/" -print_final_stats=1 "${extra[@]}") \
    >"$dir/log" 2>&1 || rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  local grown
  grown=$(find "$dir/corpus" -type f | wc -l)
  if ((rc == 0)); then
    printf '%-16s %10s runs in %ss, corpus %s -> %s inputs: no finding\n' \
      "$t" "${runs:-?}" "$SECONDS_EACH" "$seeds" "$grown"
  else
    mkdir -p "$FINDINGS/$t"
    cp "$dir/artifacts/"* "$FINDINGS/$t/" 2>/dev/null || true
    cp "$dir/log" "$FINDINGS/$t/log"
    printf '%-16s FINDING (exit %s): input and log in %s\n' "$t" "$rc" "$FINDINGS/$t"
    grep -E 'ERROR|FUZZ FINDING|runtime error|Test unit written' "$dir/log" | head -5 | sed 's/^/    /'
    return 1
  fi
}

JOBS="${FUZZ_JOBS:-$(nproc)}"
failed=0
running=0
for t in "${TARGETS[@]}"; do
  if ((running >= JOBS)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  run_target "$t" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done

if ((failed)); then
  echo "Fuzzing found faults: see $FINDINGS" >&2
  exit 1
fi
echo "Fuzzing: ${#TARGETS[@]} targets, ${SECONDS_EACH}s each, no finding."
