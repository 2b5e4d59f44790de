#!/bin/bash
# --uptime-offset 4294967000 (2^32 - 296): sysUpTime starts just below 2^32,
# wraps to a small value about three seconds later and counts on from there.
#   uptime_wrap_test.sh AGENT
# shellcheck source=tests/release/lib.sh
source "$(dirname "$0")/lib.sh"
need_tool snmpget snmp
agent=$1

start_test_agent "$agent" uptime --uptime-offset 4294967000
uptime() {
  snmpget "${snmp_opts[@]}" -c public -Oqvt "127.0.0.1:$agent_port" 1.3.6.1.2.1.1.3.0
}

first=$(uptime) || fail "no sysUpTime"
[ "$first" -ge 4294967000 ] || fail "first sysUpTime $first is below the offset"

# Poll for at most about 10 seconds.
wrapped=""
for _ in $(seq 1 40); do
  sleep 0.25
  now=$(uptime) || fail "no sysUpTime"
  if [ "$now" -lt "$first" ]; then
    wrapped=$now
    break
  fi
done
[ -n "$wrapped" ] || fail "sysUpTime did not wrap within 10 s (last $now)"
# 296 ticks to the wrap, read within 10 s of start-up: at most 704 past it.
[ "$wrapped" -le 704 ] || fail "sysUpTime wrapped to $wrapped"
# The clock moves in whole seconds: the offset plus a multiple of 100.
[ $(((wrapped + 296) % 100)) -eq 0 ] ||
  fail "sysUpTime $wrapped is not a whole number of seconds past the offset"
sleep 1.1
later=$(uptime) || fail "no sysUpTime"
[ "$later" -gt "$wrapped" ] || fail "sysUpTime went back from $wrapped to $later"
[ "$later" -le 2000 ] ||
  fail "sysUpTime went from $wrapped to $later after the wrap"
echo "sysUpTime $first, wrapped to $wrapped, then $later"
