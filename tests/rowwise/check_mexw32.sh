#!/usr/bin/env bash
# Checks the 32-bit Windows modules (.mexw32), which this machine cannot run:
#  - each is a 32-bit PE DLL whose export table names _mexFunction and nothing else;
#  - it imports from libmx.dll and libmex.dll, the C runtime msvcrt.dll and
#    KERNEL32.dll only, and from the host's DLLs only functions listed in the
#    project's link/libmx.def and link/libmex.def, by their plain names;
#  - its errors carry identifiers: it imports mexErrMsgIdAndTxt from libmex.dll and
#    not the plain mexErrMsgTxt;
#  - the module's own code (the entry and the row kernels) does its floating-point
#    arithmetic in SSE2, as on Linux: no x87 arithmetic, and SSE2 double multiplies
#    present. x87 loads and stores remain where the 32-bit calling convention returns
#    a double in an x87 register, which does not round it.
# Usage: check_mexw32.sh OBJDUMP DIR LINK_DIR "mod1;mod2;..."
set -u
objdump=$1 dir=$2 link=$3
IFS=';' read -r -a modules <<<"$4"
source "$(dirname "$0")/../abi/peModule.sh"
checked=0

for module in "${modules[@]}"; do
  file=$dir/$module.mexw32
  if [ ! -f "$file" ]; then fail "$module: $file missing"; continue; fi
  headers=$("$objdump" -p "$file")

  pe_check_dll "$module" "$headers" pei-i386
  exports=$(pe_exports "$headers")
  [ "$exports" = "_mexFunction" ] || fail "$module: exports '$exports', expected '_mexFunction'"
  pe_check_imports "$module" "$headers" "$link"

  # Instructions of the module's own functions, by symbol name.
  own=$("$objdump" -d --no-show-raw-insn "$file" |
        awk '/^[0-9a-f]+ <.*>:$/ {own = ($2 ~ /mexFunction|wxyz|class_handler|rowwise/); next} own && NF >= 2 {print $2}')
  if [ -z "$own" ]; then
    fail "$module: no code of the module's own functions found (symbols stripped?)"
  else
    x87=$(grep -E '^fi?(add|sub|subr|mul|div|divr|sqrt|prem|prem1|scale|rndint|sin|cos|ptan|patan|yl2x)p?[slt]?$' <<<"$own" |
          sort -u | tr '\n' ' ')
    [ -z "$x87" ] || fail "$module: x87 arithmetic in its own code: $x87"
    grep -qE '^mul[sp]d$' <<<"$own" || fail "$module: no SSE2 double multiply in its own code"
  fi
  checked=$((checked + 1))
done

echo "checked $checked module files, $failed failures"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
