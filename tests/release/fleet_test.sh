#!/bin/bash
# scripts/fleet: 20 agents on 127.0.0.1 to 127.0.0.20 answer side by side,
# Ctrl-C (SIGINT) to the fleet stops every one of them, and configurations that would
# send notifications beyond loopback are refused before any agent starts.
#   fleet_test.sh AGENT
# shellcheck source=tests/release/lib.sh
source "$(dirname "$0")/lib.sh"
need_tool snmpwalk snmp
agent=$1
fleet="$repo/scripts/fleet"
count=20

# Refused configurations: nothing starts, the exit status is 2.
refused=(
  "sysName x"
  "community read public from 127.0.0.1
community trap public"
  "community trap public from 127.0.0.1,10.1.2.3"
  "COMMUNITY TRAP public FROM 192.168.1.255"
)
for text in "${refused[@]}"; do
  printf '%s\n' "$text" >"$work/refused.conf"
  status=0
  "$fleet" --agent "$agent" --config "$work/refused.conf" --port "$(free_udp_port)" \
    --log-dir "$work/refused" 2 >"$work/refused.out" 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "fleet accepted (status $status) the configuration:
$text"
  [ ! -e "$work/refused/agent-1.out" ] || fail "fleet started an agent for:
$text"
done

# The fleet proper, on a port that is free on every loopback address.
port=$(free_udp_port)
write_config "$work/fleet.conf" "$(free_udp_port)"
# With job control on, the fleet does not inherit the ignored SIGINT of a
# background job, as it does not when run from a terminal.
set -m
"$fleet" --agent "$agent" --config "$work/fleet.conf" --port "$port" \
  --log-dir "$work/logs" "$count" >"$work/fleet.out" 2>"$work/fleet.err" &
fleet_pid=$!
set +m
started_pids+=("$fleet_pid")
for _ in $(seq 1 300); do
  grep -q "agents running" "$work/fleet.out" && break
  kill -0 "$fleet_pid" 2>/dev/null || break
  sleep 0.1
done
mapfile -t agent_pids < <(awk '$1 == "agent" { print $5 }' "$work/fleet.out")
started_pids+=("${agent_pids[@]}")
grep -q "$count agents running" "$work/fleet.out" ||
  fail "the fleet did not start: $(cat "$work/fleet.err")"
[ "${#agent_pids[@]}" -eq "$count" ] || fail "the fleet reports ${#agent_pids[@]} agents"

# Each agent answers on its own address, and only there.
for k in $(seq 1 "$count"); do
  timeout 20 snmpwalk "${snmp_opts[@]}" -c public -On "127.0.0.$k:$port" 1.3.6.1.2.1.1 \
    >"$work/walk-$k" 2>&1 || fail "agent $k: $(cat "$work/walk-$k")"
  grep -q "^.1.3.6.1.2.1.1.5.0 = " "$work/walk-$k" || fail "agent $k: no sysName in the walk"
done
status=0
snmpget "${snmp_opts[@]}" -c public "127.0.0.$((count + 1)):$port" 1.3.6.1.2.1.1.5.0 \
  >/dev/null 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "something answers on 127.0.0.$((count + 1))"

kill -INT "$fleet_pid"
status=0
timeout 10 tail --pid="$fleet_pid" -f /dev/null || fail "the fleet did not stop on SIGINT"
wait "$fleet_pid" || status=$?
[ "$status" -eq 130 ] || fail "the fleet ended with status $status after SIGINT"
for pid in "${agent_pids[@]}"; do
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  ! kill -0 "$pid" 2>/dev/null || fail "agent pid $pid still runs after the fleet stopped"
done
# All stopped: nothing is left for the cleanup to signal.
started_pids=()
echo "fleet of $count agents answered and stopped"
