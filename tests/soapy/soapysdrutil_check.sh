#!/usr/bin/env bash
# Any SoapySDR program finds and probes kvband when SOAPY_SDR_PLUGIN_PATH
# names our module's folder, its quirks too; here SoapySDR's own tool, SoapySDRUtil. The root
# moves to a folder without modules, so that no installed one joins in
# (see only_our_soapy_modules.h).
#   soapysdrutil_check.sh <folder of our SoapySDR modules>
set -euo pipefail
export SOAPY_SDR_PLUGIN_PATH=$1
export SOAPY_SDR_ROOT=$1/no-system-modules
fail() { echo "$1" >&2; printf '%s\n' "$2" >&2; exit 1; }

info=$(timeout 30 SoapySDRUtil --info 2>&1)
modules=$(grep 'Module found:' <<<"$info" || true)
if [ "$(wc -l <<<"$modules")" -ne 1 ] || ! grep -q "Module found: $1/" <<<"$modules"; then
  fail "SoapySDR loads more than our module:" "$info"
fi

found=$(timeout 30 SoapySDRUtil --find=driver=kvband 2>&1)
grep -q 'driver = kvband' <<<"$found" || fail "--find does not list kvband:" "$found"
grep -q 'serial = kvband-0' <<<"$found" || fail "--find gives no serial:" "$found"

none=$(timeout 30 SoapySDRUtil --find=driver=kvband,serial=other 2>&1 || true) # it fails when it finds nothing
grep -q 'No devices found' <<<"$none" || fail "--find with another serial still finds kvband:" "$none"

probe=$(timeout 30 SoapySDRUtil --probe=driver=kvband 2>&1)
for expected in 'Channels: 1 Rx, 0 Tx' 'Stream formats: CF32, CS16' 'LNA gain range: \[0, 50, 1\] dB' \
                'Full freq range: \[0.009, 1800\] MHz' 'Sample rates: 0.24, 0.256, 0.384, 1.152, 2.304, 2.4 MSps'; do
  grep -q "$expected" <<<"$probe" || fail "--probe lacks \"$expected\":" "$probe"
done
# A fixed centre shows in its range; a correction is a tuning component of its own.
quirky=$(timeout 30 SoapySDRUtil --probe=driver=kvband,centre=100250000,ppm=50 2>&1)
for expected in 'Full freq range: 100.25 MHz' 'CORR freq range'; do
  grep -q "$expected" <<<"$quirky" || fail "--probe of a quirky kvband lacks \"$expected\":" "$quirky"
done
echo "SoapySDRUtil finds and probes kvband"
