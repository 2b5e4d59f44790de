# shellcheck shell=bash disable=SC2034
# Helpers of the release tests. Sourced by bash, not run.
#
# Every agent a test starts listens on 127.0.0.x and sends its notifications
# to 127.0.0.1; start_agent records its PID, and the EXIT trap stops exactly
# the processes the test started, by PID.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/otnsim-release.XXXXXX")
started_pids=()

cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${started_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# need_tool NAME PACKAGE: fails the test when a tool it relies on is missing.
need_tool() {
  command -v "$1" >/dev/null 2>&1 || fail "$1 not found (install the Debian package $2)"
}

# Directories that give net-snmp (-M +DIRS) and libsmi (SMIPATH) this
# project's module, plus the SMIv2 base modules when the machine has none:
# Debian ships net-snmp and libsmi without the IETF modules, so the tests
# bring minimal stand-ins (tests/release/smi).
mib_dirs="$repo/mibs"
if ! ls /usr/share/snmp/mibs/SNMPv2-SMI* /usr/share/snmp/mibs/ietf/SNMPv2-SMI* \
    /usr/share/snmp/mibs/iana/SNMPv2-SMI* >/dev/null 2>&1; then
  mib_dirs="$mib_dirs:$here/smi"
fi
export SMIPATH=":$mib_dirs"

# net-snmp's clients see the test's setup, not the caller's: what a developer's
# own environment names (modules, MIB directories and files, the OID prefix,
# configuration and persistent files) is dropped, and the configuration path
# is the test's own, whose one line loads no module a command does not ask for.
unset MIBS MIBDIRS MIBFILES PREFIX SNMP_PERSISTENT_FILE
mkdir -p "$work/snmp"
echo "mibs :" >"$work/snmp/snmp.conf"
export SNMPCONFPATH="$work/snmp" SNMP_PERSISTENT_DIR="$work/snmp"

# module_objects: "OID SHAPE NAME" of every accessible scalar and column of
# OTNSIM-MIB, as libsmi reads it (SHAPE is scalar or column).
module_objects() {
  local module="$repo/mibs/OTNSIM-MIB.txt"
  smidump -f tree "$module" 2>/dev/null |
    sed -n 's/.*+-- --- [A-Za-z0-9]* *\([A-Za-z0-9]*\)(.*/\1/p' >"$work/not_accessible"
  smidump -f identifiers "$module" 2>/dev/null |
    awk -v hidden="$work/not_accessible" '
      BEGIN { while ((getline name < hidden) > 0) skip[name] = 1 }
      $1 == "OTNSIM-MIB" && ($3 == "scalar" || $3 == "column") && !($2 in skip) {
        print $4, $3, $2
      }' | sort
}

# A UDP port from 20000 to 59999 that no socket on this machine holds now.
free_udp_port() {
  local used port
  # /proc/net/udp lists local ports in hexadecimal.
  used=$(cat /proc/net/udp /proc/net/udp6 2>/dev/null |
    awk 'NR > 1 { split($2, a, ":"); print a[2] }' | sort -u)
  for _ in $(seq 1 100); do
    port=$(shuf -i 20000-59999 -n 1)
    if ! grep -qx "$(printf '%04X' "$port")" <<<"$used"; then
      echo "$port"
      return 0
    fi
  done
  fail "no free UDP port found"
}

# write_config FILE TRAP_PORT: read community "public" and write community
# "private", each admitting 127.0.0.1 only, and one trap row to 127.0.0.1.
write_config() {
  cat >"$1" <<EOF
community read  public  from 127.0.0.1
community write private from 127.0.0.1
community trap  public  from 127.0.0.1
trapPort $2
EOF
}

# wait_for_start LOG PID: waits (at most 10 s) until the agent that writes
# LOG has printed "snmp init end". Fails when it exits first.
wait_for_start() {
  for _ in $(seq 1 100); do
    grep -q "snmp init end" "$1" 2>/dev/null && return 0
    kill -0 "$2" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# start_test_agent AGENT NAME [ARGS...]: start_agent on 127.0.0.1 and a free
# port with write_config's rows, trying new ports if one is taken meanwhile.
# Sets agent_port and agent_pid.
start_test_agent() {
  local agent=$1 name=$2 trap_port
  shift 2
  for _ in 1 2 3 4 5; do
    agent_port=$(free_udp_port)
    trap_port=$(free_udp_port)
    write_config "$work/$name.conf" "$trap_port"
    "$agent" --config "$work/$name.conf" --address 127.0.0.1 --port "$agent_port" "$@" \
      >"$work/$name.out" 2>"$work/$name.err" &
    agent_pid=$!
    started_pids+=("$agent_pid")
    wait_for_start "$work/$name.out" "$agent_pid" && return 0
    grep -q "cannot bind" "$work/$name.err" || break
  done
  fail "agent $name did not start: $(cat "$work/$name.err")"
}

# Bounded net-snmp options: one second per try, one retry.
snmp_opts=(-v2c -t 1 -r 1)
