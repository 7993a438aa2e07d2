# The checks a Windows module (.mexw32 or .mexw64) shares, sourced by
# tests/rowwise/check_mexw32.sh and tests/abi/check_mexw64.sh. Each reads the output of
# `objdump -p` on one module file; failures go through fail(), which counts them in
# $failed.
failed=0
fail() { echo "FAIL $1"; failed=$((failed + 1)); }

# Names a .def file exports: the lines after EXPORTS, comments dropped.
def_names() { sed -e 's/;.*//' "$1" | awk '/^EXPORTS/ {on = 1; next} on && NF {print $1}'; }

# pe_check_dll MODULE HEADERS FORMAT: a PE file of objdump's FORMAT (pei-i386,
# pei-x86-64) marked as a DLL.
pe_check_dll() {
  grep -q "file format $3" <<<"$2" || fail "$1: not a $3 file"
  awk '/^Characteristics/ {on = 1; next} on && /^$/ {exit} on' <<<"$2" | grep -qx $'\tDLL' || fail "$1: not a DLL"
}

# pe_exports HEADERS: the exported names, sorted, on one line.
pe_exports() {
  awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^$/ {exit} on {print $NF}' <<<"$1" |
    sort | tr '\n' ' ' | sed 's/ $//'
}

# pe_check_imports MODULE HEADERS LINK_DIR: imports from libmx.dll and libmex.dll, the
# C runtime msvcrt.dll and KERNEL32.dll only, and from the host's DLLs only functions
# listed in LINK_DIR/libmx.def and libmex.def; errors with identifiers
# (mexErrMsgIdAndTxt, never the plain mexErrMsgTxt).
pe_check_imports() {
  local module=$1 headers=$2 link=$3 imports dlls dll host allowed function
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
}
