#!/usr/bin/env bash
# Compares the CPU time of the traffic sampler thread with vnstatd's over the
# same time, both polling the same interface every 5 s inside a network
# namespace pair of their own (a veth pair; the peer pings across it once a
# second so the counters move). Needs root, iproute2, iputils-ping and the
# vnstat package (a benchmark tool only). Usage:
#   scripts/bench-sampler-cpu.sh [seconds]   (default 600)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
bin=build/bench/bm_sampler
[ -x "$bin" ] || { echo "build $bin first" >&2; exit 1; }
command -v vnstatd >/dev/null || { echo "vnstatd is missing (apt-get install vnstat)" >&2; exit 1; }

a=qvtb$$
b=qvtc$$
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

ip netns add "$a"
ip netns add "$b"
for ns in "$a" "$b"; do
  ip netns exec "$ns" sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
  ip -n "$ns" link set lo up
done
ip -n "$a" link add bva type veth peer name bvb netns "$b"
ip -n "$a" addr add 10.231.0.1/24 dev bva
ip -n "$b" addr add 10.231.0.2/24 dev bvb
ip -n "$a" link set bva up
ip -n "$b" link set bvb up

mkdir -p "$tmp/vnstat" "$tmp/xdg"
cat > "$tmp/vnstat.conf" <<CONF
DatabaseDir "$tmp/vnstat"
UpdateInterval 5
PollInterval 5
SaveInterval 5
AlwaysAddNewInterfaces 0
UseLogging 0
PidFile "$tmp/vnstatd.pid"
CONF
ip netns exec "$a" vnstatd --config "$tmp/vnstat.conf" --initdb >/dev/null
ip netns exec "$a" vnstat --config "$tmp/vnstat.conf" --add -i bva >/dev/null

ip netns exec "$b" ping -q -i 1 10.231.0.1 >/dev/null 2>&1 &
pids+=($!)
ip netns exec "$a" vnstatd -n --config "$tmp/vnstat.conf" >/dev/null 2>&1 &
vpid=$!
pids+=($vpid)
XDG_DATA_HOME="$tmp/xdg" ip netns exec "$a" "$bin" --sampler-seconds="$seconds" --adapter=bva > "$tmp/sampler.txt" &
spid=$!
pids+=($spid)
wait "$spid"
# vnstatd's own CPU time (utime + stime in clock ticks) over the same span.
read -r ut st < <(awk '{print $14, $15}' "/proc/$vpid/stat")
hz=$(getconf CLK_TCK)
cat "$tmp/sampler.txt"
awk -v u="$ut" -v s="$st" -v hz="$hz" -v t="$seconds" \
  'BEGIN { printf "vnstatd: CPU %.3f s in %d s\n", (u + s) / hz, t }'
