#!/bin/sh
# The kernels of the plain vector level hold only instructions that every x86-64 processor has:
# each object is disassembled and its instructions assembled again for baseline x86-64, which the
# assembler refuses for any instruction of a later extension (SSE3 on, POPCNT, BMI, AVX, ...).
#   plain_kernels_test.sh <objdump> <as> <object>...
set -eu
objdump=$1
as=$2
shift 2
for tool in "$objdump" "$as"; do
  command -v "$tool" >/dev/null || { echo "$tool: not found (binutils)"; exit 1; }
done
[ $# -gt 0 ] || { echo "no plain kernel objects given"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for object in "$@"; do
  name=$(basename "$object")
  # One instruction a line, as the assembler reads it: jumps and calls name their target as
  # <symbol+offset>, which becomes "."; the size and segment prefixes the disassembler spells out
  # as words (in thread-local calls and nop padding) go, as they are no extension's. Nops of any
  # length are every x86-64 processor's. The compiler writes `rep bsf` for the trailing zeros of
  # a word it knows is not zero, which processors without BMI run as bsf and the disassembler
  # shows as tzcnt: it goes back as written.
  "$objdump" -d -w --no-show-raw-insn --no-addresses "$object" |
    awk -F '\t' 'NF > 1 && $2 != "" {
      line = $2
      sub(/[ \t]*#.*$/, "", line)
      while (line ~ /^(data16|data32|addr32|rex(\.[WRXB]+)?|[c-gs]s) /) sub(/^[^ ]+ +/, "", line)
      if (line ~ /^nop[a-z]*( |$)/ || line ~ /^xchg +%ax,%ax$/) next
      sub(/^tzcnt /, "rep bsf ", line)
      gsub(/<[^>]*>/, ".", line)
      print line
    }' >"$work/$name.s"
  count=$(wc -l <"$work/$name.s")
  if [ "$count" -eq 0 ]; then
    echo "$name: no instructions"
    status=1
    continue
  fi
  if "$as" --64 -march=generic64 -o /dev/null "$work/$name.s" 2>"$work/$name.err"; then
    echo "$name: $count instructions, all of baseline x86-64"
    continue
  fi
  status=1
  if grep -q 'is not supported on' "$work/$name.err"; then
    echo "$name: instructions beyond baseline x86-64:"
    grep 'is not supported on' "$work/$name.err" | sed -n "s/.*Error: \`\([^']*\)'.*/\1/p" | sort | uniq -c
  fi
  # Anything else the assembler could not read is not a pass either.
  if grep -v 'is not supported on' "$work/$name.err" | grep -q 'Error'; then
    echo "$name: the assembler could not read back:"
    grep -v 'is not supported on' "$work/$name.err" | grep 'Error' | head -n 10 |
      while IFS=: read -r file line rest; do
        printf '  %s: %s\n' "$(sed -n "${line}p" "$work/$name.s")" "$rest"
      done
  fi
done
exit $status
