#!/bin/sh
# Checks that an archive or library holds both engine builds side by side:
# every build-dependent module exists once per build, and no global symbol is
# defined twice (as a C-style name shared by two builds would be).
set -eu
lib=$1
demangled=$(nm -C --defined-only "$lib")
for build in CprBuild Q8Build; do
  for fn in "ErrorInfo<zr::hte::$build>::Set" "ErrorInfo<zr::hte::$build>::word_" \
            "Rsc_DeleteResMgr<zr::hte::$build>" "Rsc_CreateIndexResParser<zr::hte::$build>" \
            "Rsc_DeleteIndexResParser<zr::hte::$build>" "ExtraOutputTables<zr::hte::$build>::tables_" \
            "Cgr_CreateClrMgr<zr::hte::$build>" "Rsc_CreateRateResParser<zr::hte::$build>" \
            "Rsc_CreateSmlResParser<zr::hte::$build>" "Rsc_CreateDthResParser<zr::hte::$build>" \
            "Rsc_CreateLutResParser<zr::hte::$build>" "Rsc_CreateDthResMgr<zr::hte::$build>" \
            "Rsc_CreateCfgResParser<zr::hte::$build>" "Dst_GetUseHeadNum<zr::hte::$build>"; do
    if ! printf '%s\n' "$demangled" | grep -qF "$fn"; then
      echo "missing in $lib: $fn"
      exit 1
    fi
  done
done
dups=$(nm -g --defined-only "$lib" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' | sort | uniq -d)
if [ -n "$dups" ]; then
  echo "defined more than once in $lib:"
  printf '%s\n' "$dups" | c++filt
  exit 1
fi
echo "both engine builds present in $lib, no symbol defined twice"
