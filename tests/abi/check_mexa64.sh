#!/usr/bin/env bash
# Checks the binary interface of every .mexa64 module:
#  - the dynamic symbol table defines exactly mexFunction and mexVersion, both bound to
#    the symbol version MEX (entry-only modules: mexFunction alone);
#  - the NEEDED entries are the host's libmx, libmex, libmat, the C library and
#    libgcc_s (the process's unwinder) only: the C++ runtime is linked in, since MATLAB
#    loads its own, often older, libstdc++ first;
#  - every symbol it imports (objdump -T) is unversioned (the host's) or has a glibc
#    version no newer than GLIBC_2.17: no libstdc++ (GLIBCXX, CXXABI) or libgcc (GCC)
#    version, so that it loads on every Linux that MATLAB runs on;
#    (VERSIONS=no leaves this out: the 32-bit Linux build's modules only stand in for
#    the Windows modules' code in the tests, and no MATLAB loads them);
#  - its errors carry identifiers: it calls mexErrMsgIdAndTxt, never the plain mexErrMsgTxt;
#  - it links no OpenMP runtime: no libgomp/libiomp/libomp, no GOMP_, omp_ or __kmpc_
#    import (two runtimes in one host process crash it; the toolbox's threads are the
#    C++ standard library's);
#  - it reads sparse arrays through the pointer-wide calls (mxGetIr_730, mxGetJc_730,
#    mxGetNzmax_730), never the unsuffixed ones, which give 32-bit indices that a 64-bit
#    host does not store;
#  - every symbol it imports without a version is one that the host's libraries
#    (HOST_LIBS: the libmx, libmex and libmat it links) define, or the unwinder's
#    (_Unwind_*, the process's libgcc_s), or one of the runtimes' optional hooks that
#    the loader leaves null: the C start-up's (__gmon_start__) and those of the
#    C++ runtime linked in (GCC's transactional-memory calls _ITM_*, their
#    transaction-safe clones _ZGTt*, and __cxa_pure_virtual): no hook left
#    undefined for the host to fill, which
#    macOS's -undefined error would refuse, and no link-time import of anything else
#    of the host (utIsInterruptPending is looked up at run time).
# Usage: check_mexa64.sh READELF OBJDUMP DIR "mod1;mod2;..." "entryonly1;..." [VERSIONS] "lib1;lib2;..."
set -u
readelf=$1 objdump=$2 dir=$3
IFS=';' read -r -a modules <<<"$4"
IFS=';' read -r -a entry_only <<<"${5:-}"
versions=${6:-yes}
IFS=';' read -r -a host_libs <<<"${7:-}"
# What the host's libraries define, one name a line.
host_defined=$(for lib in "${host_libs[@]}"; do
                 "$readelf" --dyn-syms -W "$lib" | awk 'NR > 3 && $7 != "UND" && $8 != "" {sub(/@.*/, "", $8); print $8}'
               done | sort -u)
[ -n "$host_defined" ] || { echo "FAIL: no symbols read from the host's libraries '${7:-}'"; exit 1; }
runtime_hooks='^(_Unwind_[A-Za-z_]+|__gmon_start__|_ITM_[A-Za-z0-9_]+|_ZGTt[A-Za-z0-9_]+|__cxa_pure_virtual)$'
runtime='^(libmx\.so|libmex\.so|libmat\.so|libm\.so\.6|libc\.so\.6|libgcc_s\.so\.1|ld-linux-x86-64\.so\.2|ld-linux\.so\.2)$'
failed=0 checked=0

for module in "${modules[@]}"; do
  file=$dir/$module.mexa64
  expected="mexFunction@@MEX mexVersion@@MEX"
  for e in "${entry_only[@]}"; do [ "$e" = "$module" ] && expected="mexFunction@@MEX"; done
  if [ ! -f "$file" ]; then echo "FAIL $module: $file missing"; failed=$((failed + 1)); continue; fi

  # Defined dynamic symbols (section index not UND), less the version definition itself.
  exported=$("$readelf" --dyn-syms -W "$file" | awk 'NR > 3 && $7 != "UND" && $8 != "" {print $8}' |
             grep -v '^MEX$' | sort | tr '\n' ' ' | sed 's/ $//')
  if [ "$exported" != "$expected" ]; then
    echo "FAIL $module: exports '$exported', expected '$expected'"; failed=$((failed + 1))
  fi
  undefined=$("$readelf" --dyn-syms -W "$file" | awk 'NR > 3 && $7 == "UND" {sub(/@.*/, "", $8); print $8}')
  grep -qx 'mexErrMsgIdAndTxt' <<<"$undefined" || { echo "FAIL $module: does not call mexErrMsgIdAndTxt"; failed=$((failed + 1)); }
  if grep -qx 'mexErrMsgTxt' <<<"$undefined"; then
    echo "FAIL $module: calls mexErrMsgTxt, whose errors have no identifier"; failed=$((failed + 1))
  fi
  openmp=$(grep -E '^(GOMP_|omp_|__kmpc_)' <<<"$undefined" | tr '\n' ' ')
  if [ -n "$openmp" ]; then echo "FAIL $module: imports an OpenMP runtime's symbols: $openmp"; failed=$((failed + 1)); fi
  for narrow in mxGetIr mxGetJc mxGetNzmax; do
    if grep -qx "$narrow" <<<"$undefined"; then
      echo "FAIL $module: imports $narrow, not ${narrow}_730"; failed=$((failed + 1))
    fi
  done
  # Imports without a version: "BINDING name" of every undefined dynamic symbol
  # whose name carries no @VERSION.
  while read -r binding symbol; do
    [ -z "$symbol" ] && continue
    grep -qx -- "$symbol" <<<"$host_defined" && continue
    [[ "$symbol" =~ $runtime_hooks ]] && continue
    echo "FAIL $module: imports $symbol ($binding), which the host's libraries do not define"
    failed=$((failed + 1))
  done < <("$readelf" --dyn-syms -W "$file" | awk 'NR > 3 && $7 == "UND" && $8 != "" && $8 !~ /@/ {print $5, $8}')
  needed=$("$readelf" -d -W "$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  for lib in libmx.so libmex.so libmat.so; do
    grep -qx "$lib" <<<"$needed" || { echo "FAIL $module: does not need $lib"; failed=$((failed + 1)); }
  done
  while read -r lib; do
    [ -z "$lib" ] && continue
    if [[ "$lib" =~ ^lib(g|i)?omp ]]; then echo "FAIL $module: needs the OpenMP runtime $lib"; failed=$((failed + 1)); continue; fi
    [[ "$lib" =~ $runtime ]] || { echo "FAIL $module: unexpected NEEDED $lib"; failed=$((failed + 1)); }
  done <<<"$needed"
  # "VERSION symbol" of every imported symbol that has a version.
  while read -r version symbol; do
    [ -z "$version" ] || [ "$versions" = no ] && continue
    if [[ "$version" =~ ^GLIBC_([0-9]+)\.([0-9]+)(\.[0-9]+)?$ ]]; then
      major=${BASH_REMATCH[1]} minor=${BASH_REMATCH[2]}
      if [ "$major" -gt 2 ] || { [ "$major" -eq 2 ] && [ "$minor" -gt 17 ]; }; then
        echo "FAIL $module: imports $symbol@$version, newer than GLIBC_2.17"; failed=$((failed + 1))
      fi
    else
      echo "FAIL $module: imports $symbol@$version, not from glibc"; failed=$((failed + 1))
    fi
  done < <("$objdump" -T "$file" | awk '$0 ~ /\*UND\*/ && match($0, /\(([^)]+)\) +[^ ]+$/) {
             split(substr($0, RSTART + 1), part, ")"); print part[1], $NF}')
  checked=$((checked + 1))
done

echo "checked $checked module files, $failed failures"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
