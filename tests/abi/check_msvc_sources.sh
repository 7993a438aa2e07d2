#!/usr/bin/env bash
# Checks that Microsoft's C++ compiler would meet no GNU-only construct in the module
# sources: every .cpp and .h of the host layer, the shared helpers and the subsystems is preprocessed as that
# compiler sees it (no __GNUC__, __clang__ or other GCC predefines; _MSC_VER, _WIN32 and
# the target's macro defined; every system header an empty stand-in), once for 64-bit
# and once for 32-bit Windows, and what the preprocessor leaves must hold none of the
# GNU extensions listed below. A construct inside `#if defined(__GNUC__)` or a macro
# that depends on it is skipped there, as it is by that compiler.
# Usage: check_msvc_sources.sh CXX SOURCE_DIR
set -u
cxx=$1 source=$2
# host layer, the shared helpers, the link shims and the modules' families, from modules.txt.
source "$source/scripts/manifest.sh"
mapfile -t folders < <(printf "%s\n" mexlayer common link; manifest_families "$source/modules.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

files=()
for folder in "${folders[@]}"; do
  for file in "$source/$folder"/*.cpp "$source/$folder"/*.h; do
    [ -f "$file" ] && files+=("$file")
  done
done

# An empty file for every header named in <...>: the sources' own code is what counts.
mkdir -p "$work/system"
grep -ho '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]*>' "${files[@]}" |
  sed 's/.*<\(.*\)>.*/\1/' | sort -u | while read -r header; do
    mkdir -p "$work/system/$(dirname "$header")"
    : > "$work/system/$header"
  done

includes=()
for folder in "${folders[@]}"; do includes+=(-I "$source/$folder"); done

# GNU extensions that Microsoft's compiler rejects or silently ignores: attributes and
# builtins, inline assembly, typeof, vector types, 128-bit integers, GNU keywords with
# double underscores on both sides, statement expressions, case ranges, the conditional
# with its middle left out, designated initializers (C++20, accepted by GCC in C++17),
# GNU or Clang pragmas and attribute namespaces.
forbidden='__attribute__|__builtin_|\b(__)?asm(__)?\b|\b(__)?typeof(__)?\b|vector_size|__int128|\b__[a-z][a-z0-9_]*__\b|__PRETTY_FUNCTION__|__label__|\(\s*\{[^}]*;|\bcase\b[^:]*\.\.\.|\?\s*:|[{,]\s*\.[A-Za-z_][A-Za-z0-9_]*\s*=[^=]|^\s*#\s*pragma\s+(GCC|clang)\b|\[\[\s*(gnu|clang)::'

failed=0 checked=0
for target in "-D_WIN64 -D_M_X64 -D_M_AMD64" "-D_M_IX86"; do
  for file in "${files[@]}"; do
    name=${file#"$source"/}
    out=$work/preprocessed.ii
    # shellcheck disable=SC2086
    if ! "$cxx" -E -undef -nostdinc -U_GNU_SOURCE -x c++ -std=c++17 -D_MSC_VER=1930 -D_MSVC_LANG=201703L \
         -D_WIN32 $target -isystem "$work/system" "${includes[@]}" "$file" -o "$out" 2> "$work/errors"; then
      echo "FAIL $name ($target): does not preprocess"; sed 's/^/  /' "$work/errors"
      failed=$((failed + 1)); continue
    fi
    # Report each hit at its own file and line, following the line markers (Perl regular
    # expressions).
    hits=$(FORBIDDEN=$forbidden perl -ne '
      if (/^# (\d+) "([^"]*)"/) { $line = $1 - 1; $where = $2; next }
      $line++;
      print "  $where:$line: $_" if /$ENV{FORBIDDEN}/' "$out")
    if [ -n "$hits" ]; then
      echo "FAIL $name ($target): GNU-only constructs outside a guard"; echo "$hits"
      failed=$((failed + 1))
    fi
    checked=$((checked + 1))
  done
done

echo "checked ${#files[@]} sources for 64-bit and 32-bit Windows, $failed failures"
[ "$checked" -gt 0 ] && [ "$failed" -eq 0 ]
