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
failed=0 checked=0
fail() { echo "FAIL $1"; failed=$((failed + 1)); }

# Names a .def file exports: the lines after EXPORTS, comments dropped.
def_names() { sed -e 's/;.*//' "$1" | awk '/^EXPORTS/ {on = 1; next} on && NF {print $1}'; }

for module in "${modules[@]}"; do
  file=$dir/$module.mexw32
  if [ ! -f "$file" ]; then fail "$module: $file missing"; continue; fi
  headers=$("$objdump" -p "$file")

  grep -q 'file format pei-i386' <<<"$headers" || fail "$module: not a 32-bit PE file"
  awk '/^Characteristics/ {on = 1; next} on && /^$/ {exit} on' <<<"$headers" | grep -qx $'\tDLL' ||
    fail "$module: not a DLL"

  exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^$/ {exit} on {print $NF}' <<<"$headers" |
            tr '\n' ' ' | sed 's/ $//')
  [ "$exports" = "_mexFunction" ] || fail "$module: exports '$exports', expected '_mexFunction'"

  # "DLL function" pairs from the import tables.
  imports=$(awk '/DLL Name:/ {dll = $3; next} dll && /^\t[0-9a-f]+\t/ {print dll, $3} /^$/ {dll = ""}' <<<"$headers")
  dlls=$(awk '{print $1}' <<<"$imports" | sort -u)
  grep -qx 'libmx.dll' <<<"$dlls" || fail "$module: imports nothing from libmx.dll"
  grep -qx 'libmex.dll mexErrMsgIdAndTxt' <<<"$imports" || fail "$module: does not import mexErrMsgIdAndTxt from libmex.dll"
  ! grep -q ' mexErrMsgTxt$' <<<"$imports" || fail "$module: imports mexErrMsgTxt, whose errors have no identifier"
  while read -r dll; do
    [ -z "$dll" ] && continue
    case "${dll,,}" in
      libmx.dll | libmex.dll | msvcrt.dll | kernel32.dll) ;;
      *) fail "$module: imports from $dll" ;;
    esac
  done <<<"$dlls"
  for host in libmx libmex; do
    allowed=$(def_names "$link/$host.def")
    while read -r function; do
      [ -z "$function" ] && continue
      grep -qx "$function" <<<"$allowed" || fail "$module: imports $function from $host.dll, not in $host.def"
    done < <(awk -v dll="$host.dll" '$1 == dll {print $2}' <<<"$imports")
  done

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
