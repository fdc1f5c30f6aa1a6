#!/bin/sh
# Each library sees only its own headers and those of the libraries below it. For each probe, the
# compile command of the library's probe target as the build runs it (without writing anything)
# must work with one of the library's own headers, and fail, for want of the file, with each header
# of a library above or beside it. The probes run side by side, `jobs` at a time; they are given
# from the bottom library up.
#   include_scope_test.sh <build folder> <jobs> <probe target>:<header above>,<header above>...
set -eu
if [ "$1" = --one ]; then
  build=$2
  target=${3%%:*}
  aboves=${3#*:}
  command=$(ninja -C "$build" -t commands "$target" | grep 'include_scope_probe\.cpp' | tail -n 1 |
    sed -e 's/^ccache //' -e 's/ -MD / /' -e 's/ -MT [^ ]*//' -e 's/ -MF [^ ]*//' -e 's/ -o [^ ]*/ -fsyntax-only/')
  if [ -z "$command" ]; then
    echo "$target: no compile command for the probe"
    exit 1
  fi
  status=0
  report=
  if ! out=$(cd "$build" && sh -c "$command" 2>&1); then
    report="$target: its own header does not compile:
$(printf '%s\n' "$out" | head -n 5)"
    status=1
  fi
  for above in $(printf '%s\n' "$aboves" | tr ',' ' '); do
    if out=$(cd "$build" && sh -c "$command -DPROBE_ABOVE '-DPELVOR_PROBE_ABOVE=\"$above\"'" 2>&1); then
      line="$target: $above, of a library above or beside it, compiles"
      status=1
    elif ! printf '%s\n' "$out" | grep -q 'No such file or directory'; then
      line="$target: $above failed for another reason than its absence:
$(printf '%s\n' "$out" | head -n 5)"
      status=1
    else
      line="$target: $above is not found"
    fi
    report="${report:+$report
}$line"
  done
  [ $status -eq 0 ] && report="$target: its own header compiles
$report"
  # One write per probe, so that the probes' reports do not interleave.
  printf '%s\n' "$report"
  exit $status
fi
build=$1
jobs=$2
shift 2
# The libraries higher up include the most, and take longest: they start first.
reversed=
for probe in "$@"; do reversed="$probe
$reversed"; done
printf '%s' "$reversed" | xargs -P "$jobs" -n 1 sh "$0" --one "$build" || exit 1
