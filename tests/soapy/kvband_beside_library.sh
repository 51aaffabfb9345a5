#!/usr/bin/env bash
# From the build tree the kind soapy loads kvband from soapy-modules/ beside
# the library: with no SOAPY_SDR_PLUGIN_PATH, and SOAPY_SDR_ROOT at a folder
# without modules, driver=kvband opens; a driver without a module does not,
# kvreceivers --probe exits 1, and the reason names SOAPY_SDR_PLUGIN_PATH.
#   kvband_beside_library.sh <kvreceivers>
# The library is the one beside the tool, named in LD_LIBRARY_PATH too for a
# sanitizer build, whose dlopen does not search the tool's RUNPATH.
set -euo pipefail
tool=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/no-soapy-root"
failures=0
# args, exit status of --probe, a part of stderr (empty: nothing on stderr)
while IFS='|' read -r args status said; do
  printf '[device 4]\nkind = soapy\nargs = %s\n' "$args" >"$scratch/receivers.ini"
  actual=0
  env -u SOAPY_SDR_PLUGIN_PATH LD_LIBRARY_PATH="$(dirname "$tool")" KVAPI_SPEAKER=off KVAPI_RECEIVERS="$scratch/receivers.ini" \
    SOAPY_SDR_ROOT="$scratch/no-soapy-root" "$tool" --probe >"$scratch/out" 2>"$scratch/err" || actual=$?
  word=opens
  [ "$status" -eq 0 ] || word='does not open'
  if [ "$actual" != "$status" ] || ! grep -qE "^4 .*  $word\$" "$scratch/out" \
    || { [ -z "$said" ] && [ -s "$scratch/err" ]; } || { [ -n "$said" ] && ! grep -qF "$said" "$scratch/err"; }; then
    echo "FAIL: args=$args: exit status $actual (wanted $status)" >&2
    cat "$scratch/out" "$scratch/err" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
driver=kvband|0|
driver=kvband,pace=fast|0|
driver=nosuchsdr|1|SOAPY_SDR_PLUGIN_PATH names further folders
CASES
[ "$failures" -eq 0 ]
