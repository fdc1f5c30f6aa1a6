#!/bin/sh
# Each library sees only its own headers and those of the libraries below it. For each probe
# target, the probe's compile command as the build runs it (without writing anything) must work
# with one of the library's own headers and fail, for want of the file, with a header above it.
#   include_scope_test.sh <build folder> <probe target>...
set -eu
build=$1
shift
status=0
for target in "$@"; do
  command=$(ninja -C "$build" -t commands "$target" | grep 'include_scope_probe\.cpp' | tail -n 1 |
    sed -e 's/ -MD / /' -e 's/ -MT [^ ]*//' -e 's/ -MF [^ ]*//' -e 's/ -o [^ ]*/ -fsyntax-only/')
  if [ -z "$command" ]; then
    echo "$target: no compile command for the probe"
    exit 1
  fi
  if ! out=$(cd "$build" && sh -c "$command" 2>&1); then
    echo "$target: its own header does not compile:"
    printf '%s\n' "$out" | head -n 5
    status=1
  elif out=$(cd "$build" && sh -c "$command -DPROBE_ABOVE" 2>&1); then
    echo "$target: a header of a library above or beside it compiles"
    status=1
  elif ! printf '%s\n' "$out" | grep -q 'No such file or directory'; then
    echo "$target: the header above or beside failed for another reason:"
    printf '%s\n' "$out" | head -n 5
    status=1
  else
    echo "$target: its own header compiles, the one above is not found"
  fi
done
exit $status
