#!/bin/bash
# scripts/fleet: one agent process plays 20 elements on 127.0.0.1 to
# 127.0.0.20, each answering on its own address as itself, Ctrl-C (SIGINT) to
# the fleet stops that process, and configurations that would send
# notifications beyond loopback (or put the elements on ports) are refused
# before anything starts.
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
  "community trap public from 127.0.0.1
elementAddressing port"
)
for text in "${refused[@]}"; do
  printf '%s\n' "$text" >"$work/refused.conf"
  status=0
  "$fleet" --agent "$agent" --config "$work/refused.conf" --port "$(free_udp_port)" \
    --log-dir "$work/refused" 2 >"$work/refused.out" 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "fleet accepted (status $status) the configuration:
$text"
  [ ! -e "$work/refused/agent.out" ] || fail "fleet started an agent for:
$text"
done

# The fleet proper, on a port that is free on every address; each element
# names itself in sysName.
port=$(free_udp_port)
write_config "$work/fleet.conf" "$(free_udp_port)"
echo 'sysName "fleet element %n at %a"' >>"$work/fleet.conf"
# With job control on, the fleet does not inherit the ignored SIGINT of a
# background job, as it does not when run from a terminal.
set -m
"$fleet" --agent "$agent" --config "$work/fleet.conf" --port "$port" \
  --log-dir "$work/logs" "$count" >"$work/fleet.out" 2>"$work/fleet.err" &
fleet_pid=$!
set +m
started_pids+=("$fleet_pid")
for _ in $(seq 1 300); do
  grep -q "elements running" "$work/fleet.out" && break
  kill -0 "$fleet_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q "^fleet: $count elements running in pid [0-9]*, logs in $work/logs;" "$work/fleet.out" ||
  fail "the fleet did not start: $(cat "$work/fleet.out" "$work/fleet.err")"
grep -qx "fleet: elements 1 to $count on 127.0.0.1 to 127.0.0.$count, port $port" \
  "$work/fleet.out" || fail "the fleet does not name its range: $(cat "$work/fleet.out")"
mapfile -t agent_pids < <(awk '$3 == "elements" && $4 == "running" { print $7 }' \
  "$work/fleet.out" | tr -d ,)
started_pids+=("${agent_pids[@]}")
[ "${#agent_pids[@]}" -eq 1 ] || fail "the fleet reports ${#agent_pids[@]} agent processes"
agent_pid=${agent_pids[0]}
# One process plays them all: it is the fleet's child, started with
# --elements.
[ "$(ps -o ppid= -p "$agent_pid" | tr -d ' ')" = "$fleet_pid" ] ||
  fail "pid $agent_pid is not the fleet's agent"
tr '\0' ' ' <"/proc/$agent_pid/cmdline" | grep -q -- "--elements $count --address 127.0.0.1 " ||
  fail "the agent runs as: $(tr '\0' ' ' <"/proc/$agent_pid/cmdline")"

# Each element answers on its own address, and only there.
for k in $(seq 1 "$count"); do
  timeout 20 snmpwalk "${snmp_opts[@]}" -c public -On -Ox "127.0.0.$k:$port" 1.3.6.1.2.1.1 \
    >"$work/walk-$k" 2>&1 || fail "element $k: $(cat "$work/walk-$k")"
  hex=$(printf 'fleet element %s at 127.0.0.%s' "$k" "$k" | od -An -tx1 | tr -s ' \n' ' ' |
    tr a-f A-F | sed 's/^ //; s/ $//')
  tr '\n' ' ' <"$work/walk-$k" | tr -s ' ' | grep -qF ".1.3.6.1.2.1.1.5.0 = Hex-STRING: $hex " ||
    fail "element $k: not its sysName in the walk: $(cat "$work/walk-$k")"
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
for _ in $(seq 1 50); do kill -0 "$agent_pid" 2>/dev/null || break; sleep 0.1; done
! kill -0 "$agent_pid" 2>/dev/null || fail "agent pid $agent_pid still runs after the fleet stopped"
# All stopped: nothing is left for the cleanup to signal.
started_pids=()
echo "fleet of $count elements in one process answered and stopped"
