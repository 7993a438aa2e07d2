#!/usr/bin/env bash
# Checks the 64-bit Windows modules (.mexw64):
#  - each is a 64-bit PE DLL whose export table is mexFunction and mexVersion, or
#    mexFunction alone for the modules that export their entry only;
#  - it imports from libmx.dll and libmex.dll, the C runtime msvcrt.dll and
#    KERNEL32.dll only (the C++ runtime, libgcc and winpthreads are linked in), and
#    from the host's DLLs only functions listed in link/libmx.def and link/libmex.def;
#  - its errors carry identifiers: it imports mexErrMsgIdAndTxt, not mexErrMsgTxt;
#  - its code has no aligned vector move (movaps, movapd, movdqa and their VEX and
#    EVEX forms), and some modules have AVX2 or AVX-512 code: on 64-bit Windows GCC spills 32- and 64-byte vectors to stack slots
#    aligned to 16 bytes only (GCC bug 54412), where an aligned move faults.
# Usage: check_mexw64.sh OBJDUMP DIR FRAME_DIR "mod1;mod2;..." "entry-only1;..."
set -u
objdump=$1 dir=$2 frame=$3
IFS=';' read -r -a modules <<<"$4"
IFS=';' read -r -a entry_only <<<"$5"
source "$(dirname "$0")/peModule.sh"
checked=0 wide=0

for module in "${modules[@]}"; do
  file=$dir/$module.mexw64
  if [ ! -f "$file" ]; then fail "$module: $file missing"; continue; fi
  # The headers, import and export tables (the unwind table and relocations after
  # them are left out: they are most of the output).
  headers=$("$objdump" -p "$file" | awk '/^The Function Table|^PE File Base Relocations/ {exit} {print}')

  pe_check_dll "$module" "$headers" pei-x86-64

  expected="mexFunction mexVersion"
  for name in "${entry_only[@]}"; do [ "$name" = "$module" ] && expected="mexFunction"; done
  exports=$(pe_exports "$headers")
  [ "$exports" = "$expected" ] || fail "$module: exports '$exports', expected '$expected'"
  pe_check_imports "$module" "$headers" "$frame"

  # One pass over the disassembly: the aligned moves by name, then "wide" if any
  # instruction uses a ymm or zmm register.
  moves=$("$objdump" -d --no-show-raw-insn "$file" | awk '
    NF >= 2 && $1 ~ /^[0-9a-f]+:$/ {
      if ($2 ~ /^v?(movaps|movapd|movdqa|movdqa32|movdqa64)$/) count[$2]++
      if (!wide && $0 ~ /%[yz]mm/) wide = 1
    }
    END { for (name in count) printf " %s x%d", name, count[name]; if (wide) print " wide" }')
  aligned=${moves% wide}
  [ -z "${aligned// /}" ] || fail "$module: aligned vector moves:$aligned"
  [[ "$moves" == *" wide" ]] && wide=$((wide + 1))
  checked=$((checked + 1))
done
# The check of the moves means something only where there is AVX code to check.
[ "$wide" -gt 0 ] || fail "no module has AVX2 or AVX-512 code"

echo "checked $checked module files ($wide with AVX2 or AVX-512 code), $failed failures"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
