#!/bin/sh
# `make run` builds the program and what it loads at run time, and nothing of the tests,
# benchmarks or fuzzers: checked on the build's own list of commands for the target it builds.
#   make_run_test.sh <checkout> <build folder>
set -eu
checkout=$1
build=$2
target=$(cd "$checkout" && make -n run BUILD="$build" | sed -n 's/.*--target \([^ ]*\).*/\1/p' | head -n 1)
if [ -z "$target" ]; then
  echo "make run names no build target"
  exit 1
fi
commands=$(ninja -C "$build" -t commands "$target")
for needed in src/main.cpp page_table bin/libonnxruntime.so.1; do
  if ! printf '%s\n' "$commands" | grep -q "$needed"; then
    echo "make run does not build $needed"
    exit 1
  fi
done
extra=$(printf '%s\n' "$commands" |
  grep -e "$checkout/tests/" -e "$checkout/bench/" -e gtest -e libbenchmark -E -e '/[a-z]+-fuzz(/|-prefix)' || true)
if [ -n "$extra" ]; then
  echo "make run also builds:"
  printf '%s\n' "$extra" | cut -c 1-200
  exit 1
fi
echo "make run builds $(printf '%s\n' "$commands" | wc -l) commands, all of the program"
