#!/bin/bash
# otnsim-load spreads its requests over a range of targets: three agents on
# 127.0.0.2 to 127.0.0.4 share one port, and each load below must raise the
# snmpInPkts of every agent it names, answered without loss. Argument errors
# end with status 2 before anything is sent. Every load is short and goes to
# loopback only; the agents send notifications to 127.0.0.1 only.
#   targets_test.sh LOAD AGENT
# shellcheck source=tests/release/lib.sh
source "$(dirname "$0")/../../tests/release/lib.sh"
need_tool snmpget snmp
load=$1
agent=$2
addresses=(127.0.0.2 127.0.0.3 127.0.0.4)

# Starts one agent per address on a port free on all of them; tries another
# port when one is taken meanwhile. Sets port.
start_agents() {
  local attempt address pid ok
  for attempt in 1 2 3 4 5; do
    port=$(free_udp_port)
    write_config "$work/agent.conf" "$(free_udp_port)"
    ok=1
    for address in "${addresses[@]}"; do
      "$agent" --config "$work/agent.conf" --address "$address" --port "$port" \
        >"$work/$address.out" 2>"$work/$address.err" &
      pid=$!
      started_pids+=("$pid")
      wait_for_start "$work/$address.out" "$pid" || { ok=0; break; }
    done
    [ "$ok" -eq 1 ] && return 0
    grep -q "cannot bind" "$work/$address.err" || fail "agent on $address: $(cat "$work/$address.err")"
    for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${started_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    started_pids=()
  done
  fail "no port found on which all agents start (attempt $attempt)"
}

in_packets() {  # ADDRESS: the agent's snmpInPkts.0
  snmpget "${snmp_opts[@]}" -c public -Oqv "$1:$port" 1.3.6.1.2.1.11.1.0 ||
    fail "snmpget of snmpInPkts from $1:$port failed"
}

start_agents
declare -A before
for address in "${addresses[@]}"; do before[$address]=$(in_packets "$address"); done

# LABEL|ADDRESSES THAT MUST GET REQUESTS|ARGUMENTS (the port as PORT)
loads=(
  "the single target of HOST:PORT|127.0.0.3|127.0.0.3:PORT 1.3.6.1.2.1.1.5.0"
  "get in turn|${addresses[*]}|--targets 127.0.0.2+3 --port PORT -w 4 1.3.6.1.2.1.1.5.0"
  "get at random, two threads|${addresses[*]}|--targets 127.0.0.2+3 --port PORT --spread uniform --seed 7 -T 2 -w 4 1.3.6.1.2.1.1.5.0"
  "bulkwalk in turn|${addresses[*]}|--targets 127.0.0.2+3 --port PORT --spread roundrobin -o bulkwalk -r 5 -w 2 1.3.6.1.2.1.1"
)
for entry in "${loads[@]}"; do
  IFS='|' read -r label targets arguments <<<"$entry"
  # shellcheck disable=SC2086 # the arguments are words
  result=$(timeout 20 "$load" -q -d 0.3 ${arguments//PORT/$port}) || fail "$label: status $?"
  echo "$label: $result"
  case "$result" in
    RESULT*" answered=0 "*) fail "$label: no answers" ;;
    RESULT*) ;;
    *) fail "$label: no RESULT line" ;;
  esac
  for field in lost malformed unmatched errors; do
    [[ " $result " == *" $field=0 "* ]] || fail "$label: $field is not 0"
  done
  [[ "$label" == bulkwalk* ]] && [[ " $result " == *" wps=0.00 "* ]] && fail "$label: no walk ended"
  for address in "${addresses[@]}"; do
    now=$(in_packets "$address")
    if [[ " $targets " == *" $address "* ]]; then
      [ "$((now - before[$address]))" -ge 10 ] ||
        fail "$label: $address got $((now - before[$address])) packets"
    else
      # Only the snmpget of the last reading.
      [ "$((now - before[$address]))" -le 1 ] ||
        fail "$label: $address, not a target, got $((now - before[$address])) packets"
    fi
    before[$address]=$now
  done
done

# Refused arguments: status 2, the usage text, and no packet to any agent.
refused=(
  "--targets 127.0.0.2+3 1.3.6.1.2.1.1.5.0"
  "--targets 127.0.0.2+3 --port PORT 127.0.0.2:PORT 1.3.6.1.2.1.1.5.0"
  "--targets 127.0.0.2:PORT+3 --port PORT 1.3.6.1.2.1.1.5.0"
  "--port PORT 127.0.0.2:PORT 1.3.6.1.2.1.1.5.0"
  "127.0.0.2:PORT+3 1.3.6.1.2.1.1.5.0"
  "--targets 127.255.255.254+3 --port PORT 1.3.6.1.2.1.1.5.0"
  "--targets 10.0.0.1+3 --port PORT 1.3.6.1.2.1.1.5.0"
  "--targets 127.0.0.2:65534+3 1.3.6.1.2.1.1.5.0"
  "--targets 127.0.0.2+16777217 --port PORT 1.3.6.1.2.1.1.5.0"
  "--targets 127.0.0.2+0 --port PORT 1.3.6.1.2.1.1.5.0"
  "--targets 127.0.0.2+3 --port PORT --spread random 1.3.6.1.2.1.1.5.0"
  "--targets 127.0.0.2+3 --port PORT"
)
for arguments in "${refused[@]}"; do
  status=0
  # shellcheck disable=SC2086
  timeout 20 "$load" -q -d 0.3 ${arguments//PORT/$port} >"$work/refused.out" 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "status $status for: ${arguments//PORT/$port}"
  grep -q "^usage: otnsim-load" "$work/refused.out" || fail "no usage text for: $arguments"
done
for address in "${addresses[@]}"; do
  now=$(in_packets "$address")
  [ "$((now - before[$address]))" -le 1 ] || fail "a refused load reached $address"
done
echo "otnsim-load spread its requests over ${#addresses[@]} agents"
