#!/bin/bash
# Element numbering across processes, and the agent as a container's first
# process, without a container: in private network and UTS namespaces,
# an agent whose host name is otnsim-3 numbers its elements 31 to 40 with
# `elementBase hostname-ordinal` (and --element-base hostname-ordinal), a
# host name without an ordinal ends it at start-up, and as process 1 of a
# PID namespace SIGTERM ends it with status 143.
#   element_base_test.sh AGENT
# shellcheck source=tests/lab/lib.sh
source "$(dirname "$0")/lib.sh"
agent=$(realpath "$1")
command -v snmpget >/dev/null || fail "snmpget not found (install the Debian package snmp)"
enter_private_namespaces --uts "$@"

work=$(mktemp -d "${TMPDIR:-/tmp}/otnsim-lab.XXXXXX")
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
use_own_snmp_config "$work"

# Notifications go to 127.0.0.1 of this namespace only.
cat >"$work/lab.conf" <<'CONF'
community read public from 127.0.0.1
community trap public from 127.0.0.1
elements 10
elementAddressing port
port 20001
trapPort 20162
sysName "ne-%n"
CONF

# start NAME ARGS...: starts the agent, waits for "snmp init end".
start() {
  local name=$1
  shift
  "$agent" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  agent_pid=$!
  pids+=("$agent_pid")
  wait_for_line "$work/$name.out" "snmp init end" "$agent_pid" ||
    fail "agent $name did not start: $(cat "$work/$name.err")"
}

sys_name() {
  snmpget "${snmp_opts[@]}" -c public -Oqv "127.0.0.1:$1" 1.3.6.1.2.1.1.5.0
}

stop() {
  kill "$agent_pid"
  wait "$agent_pid" 2>/dev/null || true
}

hostname otnsim-3
start option --config "$work/lab.conf" --element-base hostname-ordinal
[ "$(sys_name 20001)" = '"ne-31"' ] || fail "element 1 of otnsim-3 is $(sys_name 20001)"
[ "$(sys_name 20010)" = '"ne-40"' ] || fail "element 10 of otnsim-3 is $(sys_name 20010)"
stop

# The directive, and an explicit base on the command line over it.
echo "elementBase hostname-ordinal" >>"$work/lab.conf"
start directive --config "$work/lab.conf"
[ "$(sys_name 20010)" = '"ne-40"' ] || fail "elementBase hostname-ordinal: $(sys_name 20010)"
stop
start override --config "$work/lab.conf" --element-base 1000
[ "$(sys_name 20001)" = '"ne-1001"' ] || fail "--element-base 1000: $(sys_name 20001)"
stop

# Fault ranges name the network's numbers: on otnsim-3, element 35 is the
# fifth, and the only one muted; a range that only other processes play
# (element 5) is accepted and mutes nothing here.
printf 'fault 35 mute\nfault 5 mute\n' >>"$work/lab.conf"
start faults --config "$work/lab.conf"
[ "$(sys_name 20004)" = '"ne-34"' ] || fail "element 34 with faults elsewhere: $(sys_name 20004)"
status=0
snmpget "${snmp_opts[@]}" -c public 127.0.0.1:20005 1.3.6.1.2.1.1.5.0 >/dev/null 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "element 35 answered despite 'fault 35 mute'"
stop
sed -i '/^fault /d' "$work/lab.conf"

# No ordinal: a start-up error naming the host, exit status 255.
hostname otnsim
status=0
"$agent" --config "$work/lab.conf" >"$work/none.out" 2>"$work/none.err" || status=$?
[ "$status" -eq 255 ] || fail "a host name without an ordinal: exit status $status"
grep -q "host name 'otnsim' does not end in a number" "$work/none.err" ||
  fail "a host name without an ordinal: $(cat "$work/none.err")"
[ ! -s "$work/none.out" ] || fail "a host name without an ordinal printed: $(cat "$work/none.out")"

# Process 1 of a PID namespace: SIGTERM ends it (status 128 + 15).
hostname otnsim-0
unshare --pid --fork --kill-child "$agent" --config "$work/lab.conf" \
  >"$work/init.out" 2>"$work/init.err" &
holder=$!
pids+=("$holder")
wait_for_line "$work/init.out" "snmp init end" "$holder" ||
  fail "agent as process 1 did not start: $(cat "$work/init.err")"
[ "$(sys_name 20001)" = '"ne-1"' ] || fail "otnsim-0's element 1 is $(sys_name 20001)"
init_pid=$(cat "/proc/$holder/task/$holder/children")
kill -TERM "$init_pid"
status=0
timeout 20 tail --pid="$holder" -f /dev/null || fail "SIGTERM did not end the agent as process 1"
wait "$holder" || status=$?
[ "$status" -eq 143 ] || fail "the agent as process 1 ended with status $status after SIGTERM"
pids=()
echo "element numbers follow the host name's ordinal; process 1 stops on SIGTERM"
