# The shell's one reader of modules.txt (its header says what each column means).
# Source it, then call the functions with the manifest's path:
#   manifest_rows FILE             every module's line, its six columns separated by
#                                  one space (comments and blank lines left out); a
#                                  line of another number of columns is an error
#   manifest_names FILE [FLAVOUR]  the modules' names, or those built as FLAVOUR
#   manifest_families FILE         the families (source folders), each once, in order
#   manifest_categories FILE       "category name" per module, for the package INDEX

manifest_rows() {
  awk '$1 ~ /^#/ || NF == 0 { next }
       NF != 6 { printf "%s:%d: %d columns, not 6: %s\n", FILENAME, FNR, NF, $0 > "/dev/stderr"; failed = 1; exit 1 }
       { $1 = $1; print }
       END { exit failed }' "$1"
}

manifest_names() {
  if [ $# -ge 2 ]; then
    manifest_rows "$1" | awk -v flavour="$2" '$3 ~ "(^|,)" flavour "(,|$)" {print $1}'
  else
    manifest_rows "$1" | awk '{print $1}'
  fi
}

manifest_families() { manifest_rows "$1" | awk '!seen[$2]++ {print $2}'; }

manifest_categories() { manifest_rows "$1" | awk '{print $6, $1}'; }
