#!/bin/sh
# Runs one test with LD_DEBUG=files and checks, from the loader's own lines, that the
# component library is opened (and its initialisers called) exactly once, between the
# test's "@@ before the first query" and "@@ after the first query" markers.
# usage: check_lazy_load.sh <test binary> <gtest filter> <library file name>
set -u
bin=$1
filter=$2
lib=$3
out=$(LD_DEBUG=files "$bin" --gtest_filter="$filter" 2>&1)
rc=$?
if [ $rc -ne 0 ]; then
  printf '%s\n' "$out"
  echo "the test failed ($rc)"
  exit 1
fi
printf '%s\n' "$out" | awk -v lib="/$lib" '
  /@@ before the first query/ { phase = 1; marks++ }
  /@@ after the first query/ { phase = 2; marks++ }
  /@@ end/ { phase = 3; marks++ }
  index($0, "file=") && index($0, lib " ") && /dynamically loaded/ { opened[phase + 0]++ }
  index($0, "calling init: ") && index($0, lib) { inits[phase + 0]++ }
  END {
    bad = 0
    if (marks != 3) { print "markers seen: " marks " of 3"; bad = 1 }
    for (p = 0; p <= 3; p++) {
      want = (p == 1) ? 1 : 0
      if (opened[p] + 0 != want) { print "phase " p ": opened " opened[p] + 0 " times, want " want; bad = 1 }
      if (inits[p] + 0 != want) { print "phase " p ": initialised " inits[p] + 0 " times, want " want; bad = 1 }
    }
    if (!bad) print "loaded once, at the first query"
    exit bad
  }'
