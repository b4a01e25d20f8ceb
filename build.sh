#!/usr/bin/env bash
# One script for the whole project.
#   ./build.sh             install missing Debian packages, build, run the example host
#   ./build.sh test [P]    build and run the test suite (P: default, asan or tsan)
#   ./build.sh bench       build and run the benchmarks (Release)
#   ./build.sh fuzz [S]    build the libFuzzer targets with clang and run each for S seconds
#   ./build.sh lint        clang-format and clang-tidy over the sources
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(build-essential cmake ninja-build pkg-config python3 clang libclang-rt-14-dev
          libssl-dev liblz4-dev lz4 libicu-dev icu-devtools libsqlite3-dev
          libgtest-dev libgmock-dev googletest libbenchmark-dev locales)
# Peers the benchmarks compare against; never linked into the library or the tests.
BENCH_PACKAGES=(qt6-base-dev libabsl-dev libspdlog-dev rapidjson-dev nlohmann-json3-dev
                libcurl4-openssl-dev)

install_deps() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    echo "installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
  ensure_locales
}

# The glibc locales the tests use (the C runtime locale tests compare with Python's
# localeconv under them). Generated only when missing.
TEST_LOCALES=(en_US de_DE fr_FR ja_JP ru_RU)
ensure_locales() {
  local missing=() have
  have=$(locale -a 2>/dev/null | tr '[:upper:]' '[:lower:]')
  for l in "${TEST_LOCALES[@]}"; do
    grep -qx "$(echo "$l.utf8" | tr '[:upper:]' '[:lower:]')" <<<"$have" || missing+=("$l")
  done
  ((${#missing[@]})) || return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "generating locales: ${missing[*]}"
  for l in "${missing[@]}"; do
    if [ -f /etc/locale.gen ] && command -v locale-gen >/dev/null; then
      grep -qx "$l.UTF-8 UTF-8" /etc/locale.gen ||
        echo "$l.UTF-8 UTF-8" | $sudo tee -a /etc/locale.gen >/dev/null
    else
      $sudo localedef -i "$l" -c -f UTF-8 "$l.UTF-8"
    fi
  done
  if [ -f /etc/locale.gen ] && command -v locale-gen >/dev/null; then
    $sudo locale-gen >/dev/null
  fi
}

configure_build() {
  local preset=$1
  local werror=()
  # CI treats warnings as errors (the gcc builds; the fuzz build uses clang).
  [ "${CI:-}" = "true" ] && [ "$preset" != "fuzz" ] && werror=(-DVEK_WERROR=ON)
  cmake --preset "$preset" "${werror[@]}" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
}

cmd=${1:-all}
case "$cmd" in
  all)
    install_deps
    configure_build default
    ./build/default/examples/vekhost
    ;;
  test)
    preset=${2:-default}
    install_deps
    configure_build "$preset"
    ctest --preset "$preset" -j"$(nproc)"
    ;;
  bench)
    install_deps "${BENCH_PACKAGES[@]}"
    configure_build bench
    while read -r t; do
      [ -n "$t" ] && ./build/bench/bench/"$t" --benchmark_min_time=0.05
    done < build/bench/bench_targets.txt
    ;;
  fuzz)
    seconds=${2:-60}
    install_deps
    configure_build fuzz
    while read -r t; do
      [ -z "$t" ] && continue
      mkdir -p "fuzz/corpus-$t"
      seeds=()
      [ -d "fuzz/seeds/$t" ] && seeds=("fuzz/seeds/$t")
      ./build/fuzz/fuzz/"$t" -max_total_time="$seconds" -print_final_stats=1 \
        "fuzz/corpus-$t" "${seeds[@]}"
    done < build/fuzz/fuzz_targets.txt
    ;;
  lint)
    install_deps clang-format clang-tidy
    cmake --preset default >/dev/null
    git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
    git ls-files '*.cpp' | grep -E '^(platform|text|objectmodel|collections|threads|trace|system|net|util)/' |
      xargs -P"$(nproc)" -n4 clang-tidy -p build/default --quiet
    ;;
  *)
    echo "usage: $0 [all|test [default|asan|tsan]|bench|fuzz [seconds]|lint]" >&2
    exit 2
    ;;
esac
