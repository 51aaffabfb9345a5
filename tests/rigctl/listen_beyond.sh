#!/usr/bin/env bash
# Where a device's rigctl server can be reached from, as kvreceivers --status
# and the library's line on standard error say it: in a network namespace of
# its own, whose loopback also carries 10.77.0.1 and fd00::77, addresses
# that are not loopback's. Hamlib's rigctl asks at 127.0.0.1 and at
# 10.77.0.1; a wildcard, [::] among them, answers at both, a loopback
# address at 127.0.0.1 alone.
#   listen_beyond.sh <kvreceivers>
set -euo pipefail
tool=$1
if [ -z "${KV_IN_OWN_NETWORK:-}" ]; then
  # Root has the network's rights already; another user takes them in a user
  # namespace of its own, which a chrooted process may not make.
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(-r)
  exec unshare "${as_root[@]}" -n env KV_IN_OWN_NETWORK=1 "$0" "$@"
fi
ip link set lo up
ip addr add 10.77.0.1/32 dev lo
ip -6 addr add fd00::77/128 dev lo nodad
scratch=$(mktemp -d)
server=
stop() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=
  fi
}
trap 'stop; rm -rf "$scratch"' EXIT
failed=0
fail() {
  echo "$address: $1" >&2
  failed=1
}
answers() { # host: whether rigctl at host:4532 reads a frequency
  rigctl -m 2 -r "$1:4532" f 2>/dev/null | grep -qx '[0-9][0-9]*'
}

# address, whether it is reachable beyond this machine, whether rigctl at
# 127.0.0.1 and at 10.77.0.1 is answered
while read -r address beyond local elsewhere; do
  printf '[device 0]\nkind = sim\ndsp = no\nrigctl = %s\n' "$address" >"$scratch/receivers.ini"
  KVAPI_SPEAKER=off KVAPI_RECEIVERS="$scratch/receivers.ini" "$tool" --status 0 60 \
    >"$scratch/out" 2>"$scratch/err" &
  server=$!
  for _ in $(seq 100); do
    grep -q 'rigctl server at' "$scratch/out" && break
    sleep 0.1
  done
  if [ "$beyond" = yes ]; then
    shown="device 0: rigctl server at $address, reachable beyond this machine"
    grep -qF "rigctl server at $address: listens beyond this machine" "$scratch/err" ||
      fail "no line on standard error says it listens beyond this machine"
  else
    shown="device 0: rigctl server at $address, on this machine alone"
    if grep -q 'beyond this machine' "$scratch/err"; then fail "said to listen beyond this machine"; fi
  fi
  grep -qxF "$shown" "$scratch/out" || fail "kvreceivers --status shows '$(head -1 "$scratch/out")'"
  for host in 127.0.0.1 10.77.0.1; do
    expected=$local
    [ "$host" = 127.0.0.1 ] || expected=$elsewhere
    if answers "$host"; then reached=yes; else reached=no; fi
    [ "$reached" = "$expected" ] || fail "rigctl at $host answered: $reached"
  done
  stop
done <<'ROWS'
127.0.0.1:4532 no yes no
127.0.0.2:4532 no no no
[::1]:4532 no no no
[::ffff:127.0.0.1]:4532 no yes no
0.0.0.0:4532 yes yes yes
[::]:4532 yes yes yes
[::ffff:0.0.0.0]:4532 yes yes yes
10.77.0.1:4532 yes no yes
[fd00::77]:4532 yes no no
ROWS
exit "$failed"
