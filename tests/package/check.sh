#!/usr/bin/env bash
# Installs the default build into a temporary prefix, then builds and runs a program
# outside the project against it: through find_package and through pkg-config; then
# builds the project as a subdirectory of another.
set -euo pipefail
cd "$(dirname "$0")/../.."
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build/default --prefix "$prefix" >/dev/null
test -L "$prefix/lib/libVEKTarnel.so" && test -L "$prefix/lib/libVEKTarnel.so.0"
# The sibling library loaded by name lies beside the library.
test -f "$prefix/lib/libRL0GROUP.so"

cmake -S tests/package/consumer -B "$prefix/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$prefix/consumer" >/dev/null
"$prefix/consumer/consumer"

export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
# shellcheck disable=SC2046
g++ -o "$prefix/consumer-pc" tests/package/consumer/main.cpp $(pkg-config --cflags --libs vektarnel)
LD_LIBRARY_PATH="$prefix/lib" "$prefix/consumer-pc"
cmake -S tests/package/subdir -B "$prefix/subdir" -G Ninja -DVEK_SOURCE="$PWD" >/dev/null
cmake --build "$prefix/subdir" -j"$(nproc)" >/dev/null
"$prefix/subdir/consumer"
echo "package: find_package, pkg-config and add_subdirectory consumers passed"
