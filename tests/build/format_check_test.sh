#!/bin/sh
# Every C++ file of the tree is as clang-format writes it, with the version scripts/bootstrap
# installs and the style file in the checkout's root. Lists the files that are not.
#   format_check_test.sh <checkout> <clang-format>
set -eu
cd "$1"
files=$(find src tests bench -name '*.cpp' -o -name '*.hpp' -o -name '*.h' | sort)
if ! out=$("$2" --style=file --dry-run --Werror $files 2>&1); then
  echo "not formatted (run $2 -i on them):"
  printf '%s\n' "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/  \1/p' | sort -u
  exit 1
fi
echo "$(printf '%s\n' $files | wc -l) files formatted"
