# shellcheck shell=bash disable=SC2034
# Helpers of the lab tests (the image, the compose lab, the Kubernetes
# manifests, element numbering across processes). Sourced by bash, not run.
#
# A test that starts agents or containers runs that part inside private
# namespaces of its own (enter_private_namespaces): nothing it sends can
# leave this machine, and its containers live in a containers storage of
# the test's own (packaging/containers-env.sh). A test that cannot run here
# says why and exits with 77, which CTest reports as skipped.

set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# require COMMAND PACKAGE...: fails, naming the Debian package, when COMMAND
# is not on PATH or a PACKAGE is not installed (scripts/test installs them).
require() {
  local command=$1 package
  shift
  command -v "$command" >/dev/null ||
    fail "$command not found: install the Debian package $1 (scripts/test installs it)"
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      fail "the Debian package $package is not installed (scripts/test installs it)"
  done
}

skip() {
  echo "SKIPPED: $*"
  exit 77
}

# The project's version, as CMakeLists.txt names it.
project_version() {
  sed -n 's/^project(otnsim VERSION \([0-9.]*\) .*/\1/p' "$repo/CMakeLists.txt"
}

# enter_private_namespaces [--uts] ARGS...: runs this test script again with
# ARGS inside a new network namespace (only loopback, up), with --uts also in
# a UTS namespace of its own (a host name that can be set). Returns when
# already inside. Skips the test when no namespace can be made here.
enter_private_namespaces() {
  if [ -n "${OTNSIM_LAB_INSIDE:-}" ]; then
    ip link set lo up
    return 0
  fi
  local flags=(-n)
  while [ $# -gt 0 ]; do
    case "$1" in
      --uts) flags+=(-u); shift ;;
      *) break ;;
    esac
  done
  [ "$(id -u)" = 0 ] || flags+=(-r)
  local why
  if ! why=$(unshare "${flags[@]}" true 2>&1); then
    skip "no private namespaces here (unshare ${flags[*]}: $why)"
  fi
  OTNSIM_LAB_INSIDE=1 exec unshare "${flags[@]}" bash "$0" "$@"
}

# net-snmp's clients see the test's setup, not the caller's.
use_own_snmp_config() {
  unset MIBS MIBDIRS MIBFILES PREFIX SNMP_PERSISTENT_FILE
  mkdir -p "$1/snmp/cert_indexes"
  echo "mibs :" >"$1/snmp/snmp.conf"
  export SNMPCONFPATH="$1/snmp" SNMP_PERSISTENT_DIR="$1/snmp"
}

# Bounded net-snmp options: one second per try, one retry.
snmp_opts=(-v2c -t 1 -r 1)

# wait_for_line FILE TEXT PID: waits (at most 20 s) until FILE holds TEXT;
# fails when process PID (if given) ends first.
wait_for_line() {
  for _ in $(seq 1 200); do
    grep -q -- "$2" "$1" 2>/dev/null && return 0
    [ -z "${3:-}" ] || kill -0 "$3" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# podman_runs IMAGE: whether podman can start a container of IMAGE here
# (--version, on the host network of the calling namespace). On false,
# podman_fault holds the last lines of what podman said.
podman_runs() {
  local out
  if out=$(timeout 120 podman run --rm --network host "$1" --version 2>&1) &&
    grep -q "^otnsim " <<<"$out"; then
    return 0
  fi
  podman_fault=$(tail -n 3 <<<"$out" | tr '\n' ' ')
  return 1
}
