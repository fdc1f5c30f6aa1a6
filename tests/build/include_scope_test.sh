#!/bin/sh
# Each library sees only its own headers and those of the libraries below it. The compile command
# of the library's probe target as the build runs it (without writing anything) must work with one
# of the library's own headers, and fail, for want of the file, with each header of a library above
# or beside it.
#   include_scope_test.sh <build folder> <probe target> <header above>...
set -eu
build=$1
target=$2
shift 2
command=$(ninja -C "$build" -t commands "$target" | grep 'include_scope_probe\.cpp' | tail -n 1 |
  sed -e 's/ -MD / /' -e 's/ -MT [^ ]*//' -e 's/ -MF [^ ]*//' -e 's/ -o [^ ]*/ -fsyntax-only/')
if [ -z "$command" ]; then
  echo "$target: no compile command for the probe"
  exit 1
fi
status=0
if ! out=$(cd "$build" && sh -c "$command" 2>&1); then
  echo "$target: its own header does not compile:"
  printf '%s\n' "$out" | head -n 5
  status=1
else
  echo "$target: its own header compiles"
fi
for above in "$@"; do
  if out=$(cd "$build" && sh -c "$command -DPROBE_ABOVE '-DPELVOR_PROBE_ABOVE=\"$above\"'" 2>&1); then
    echo "$target: $above, of a library above or beside it, compiles"
    status=1
  elif ! printf '%s\n' "$out" | grep -q 'No such file or directory'; then
    echo "$target: $above failed for another reason than its absence:"
    printf '%s\n' "$out" | head -n 5
    status=1
  else
    echo "$target: $above is not found"
  fi
done
exit $status
