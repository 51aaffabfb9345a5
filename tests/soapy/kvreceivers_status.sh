#!/usr/bin/env bash
# kvreceivers --status shows an SDR's counters and the rate and centre the
# device reports beside those asked: kvband told to overflow every 200,000
# samples counts some in two seconds at 1.152 MS/s; kvband keeping 1 MS/s
# says so beside the 1.152 MS/s asked.
#   kvreceivers_status.sh <kvreceivers> <folder of our SoapySDR modules>
set -euo pipefail
tool=$1
modules=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/no-soapy-root"
printf '[device 4]\nkind = soapy\nargs = driver=kvband,overflow_every=200000\n\n[device 5]\nkind = soapy\nargs = driver=kvband,keeps_rate=1000000\n\n[device 6]\nkind = soapy\nargs = driver=kvband,centre=100000000\n' \
  >"$scratch/receivers.ini"
status() {
  KVAPI_SPEAKER=off KVAPI_RECEIVERS="$scratch/receivers.ini" SOAPY_SDR_PLUGIN_PATH="$modules" \
    SOAPY_SDR_ROOT="$scratch/no-soapy-root" "$tool" --status "$1" "$2"
}
line=$(status 4 2)
echo "$line"
overflows=$(printf '%s\n' "$line" | sed -n 's/.* \([0-9][0-9]*\) overflows.*/\1/p')
if [ -z "$overflows" ] || [ "$overflows" -lt 1 ]; then
  echo "kvreceivers --status shows no overflows of a device that had them" >&2
  exit 1
fi
line=$(status 5 1)
echo "$line"
if ! grep -q 'the device reports 1000000 S/s (asked 1152000) and its centre at 100284000 Hz (asked 100284000)' <<<"$line"; then
  echo "kvreceivers --status does not show the rate the device reports beside the one asked" >&2
  exit 1
fi
line=$(status 6 1)
echo "$line"
if ! grep -q 'the station heard at 100000000 Hz at the device.s centre' <<<"$line"; then
  echo "kvreceivers --status does not say that a station on the device's centre is heard there" >&2
  exit 1
fi
