#!/usr/bin/env bash
# The receiver library exports exactly the entry table, and its sound
# output and each private object of its kinds folder exactly its one entry
# point.
#   check_exports.sh <folder with KVAPI32.DLL> <program printing the entries' names>
set -euo pipefail
folder=$1
names=$2
actual=$(nm -D --defined-only "$folder/KVAPI32.DLL" | awk '{print $3}' | sort)
if ! diff <("$names" | sort) <(printf '%s\n' "$actual"); then
  echo "KVAPI32.DLL exports differ from the 55 entries (< missing, > extra)" >&2
  exit 1
fi
status=0
for object in "$folder"/sound.so "$folder"/kinds/*.so; do
  [ -e "$object" ] || continue
  exports=$(nm -D --defined-only "$object" | awk '{print $3}')
  if [ "$(printf '%s\n' "$exports" | wc -l)" -ne 1 ] || ! printf '%s\n' "$exports" | grep -qE '^kv_[a-z]+_table$'; then
    echo "$object exports more than its entry point:" $exports >&2
    status=1
  fi
done
echo "KVAPI32.DLL: $(printf '%s\n' "$actual" | wc -l) entries; sound.so and the kinds checked"
exit $status
