#!/bin/bash
# The compose lab: examples/lab/compose.yaml, run with podman-compose inside
# a private network namespace, answers as element 1 on 127.0.0.1:20001 (the
# first service) and as element 200 on 127.0.0.1:20200 (the second), sends
# its 200 coldStarts to the trap destination on the host side of podman's
# network, and goes down leaving no container, network or interface behind.
# Skipped, saying why, where podman cannot run containers.
#   compose_test.sh OUT    (OUT: scripts/image's directory for this build)
# shellcheck source=tests/lab/lib.sh
source "$(dirname "$0")/lib.sh"
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(project_version)
archive="$out/otnsim-$version.tar"
lab="$repo/examples/lab"

if [ "${2:-}" != --inside ]; then
  require buildah buildah
  require podman podman
  "$repo/scripts/image" --out "$out" >"$out.compose" || fail "scripts/image failed"
  # podman runs the containers with runc on netavark's bridge, whose firewall
  # rules netavark writes with iptables.
  require runc runc
  require podman-compose podman-compose
  require iptables iptables netavark
  require snmptrapd snmptrapd
  require snmpget snmp
fi
enter_private_namespaces "$out" --inside

work=$(mktemp -d "${TMPDIR:-/tmp}/otnsim-compose.XXXXXX")
up=""
receiver=""
compose() {
  (cd "$lab" && timeout 300 podman-compose -p otnsim-lab-test -f compose.yaml "$@")
}
cleanup() {
  [ -z "$up" ] || compose down >/dev/null 2>&1 || true
  if [ -n "$receiver" ]; then
    kill "$receiver" 2>/dev/null || true
    wait "$receiver" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
use_own_snmp_config "$work"
# shellcheck source=packaging/containers-env.sh
. "$repo/packaging/containers-env.sh"
containers_env "$work/containers"
podman load -q -i "$archive" >/dev/null || fail "podman load $archive failed"
podman_runs "localhost/otnsim:$version" || skip "podman cannot run containers here: $podman_fault"
grep -q "image: localhost/otnsim:$version$" "$lab/compose.yaml" ||
  fail "compose.yaml does not run localhost/otnsim:$version"

# The trap destination of lab.conf: port 10162 of the host, here this
# namespace, on every address (podman's bridge address comes with the lab).
cat >"$work/snmptrapd.conf" <<'CONF'
authCommunity log public
CONF
snmptrapd -f -C -c "$work/snmptrapd.conf" -On -Lf "$work/traps" -p "$work/snmptrapd.pid" \
  udp:10162 >"$work/snmptrapd.out" 2>&1 &
receiver=$!
for _ in $(seq 1 100); do
  grep -q ':279A ' /proc/net/udp && break # 10162 in hexadecimal
  kill -0 "$receiver" 2>/dev/null || fail "snmptrapd did not start: $(cat "$work/snmptrapd.out")"
  sleep 0.1
done

podman network ls --format '{{.Name}}' | sort >"$work/networks.before"
ip -o link show | awk -F': ' '{ print $2 }' | sort >"$work/links.before"
up=1
compose up -d >"$work/up.out" 2>&1 || fail "podman-compose up failed: $(tail -5 "$work/up.out")"
[ "$(podman ps -q | wc -l)" -eq 2 ] ||
  fail "not two containers up: $(podman ps -a); podman-compose said: $(tail -5 "$work/up.out")"

# get_name PORT: sysName.0 of the element published on 127.0.0.1:PORT,
# trying for a while: the elements serve once the containers have started.
get_name() {
  local answer=""
  for _ in $(seq 1 20); do
    answer=$(snmpget "${snmp_opts[@]}" -c public -Oqv "127.0.0.1:$1" 1.3.6.1.2.1.1.5.0 2>&1) &&
      break
    sleep 0.5
  done
  printf '%s' "$answer"
}
[ "$(get_name 20001)" = '"otnsim-1"' ] || fail "port 20001: $(get_name 20001)"
[ "$(get_name 20200)" = '"otnsim-200"' ] || fail "port 20200: $(get_name 20200)"
[ "$(get_name 20101)" = '"otnsim-101"' ] || fail "port 20101: $(get_name 20101)"
status=0
snmpget "${snmp_opts[@]}" -c public 127.0.0.1:20201 1.3.6.1.2.1.1.5.0 >/dev/null 2>&1 || status=$?
[ "$status" -ne 0 ] || fail "something answers on port 20201"

# Every element's coldStart (1.3.6.1.6.3.1.1.5.1) reached the host.
colds=0
for _ in $(seq 1 100); do
  colds=$(grep -c '\.1\.3\.6\.1\.6\.3\.1\.1\.5\.1$' "$work/traps" 2>/dev/null || true)
  [ "$colds" -lt 200 ] || break
  sleep 0.2
done
[ "$colds" -eq 200 ] || fail "$colds coldStarts reached the trap destination, not 200"

compose down >"$work/down.out" 2>&1 || fail "podman-compose down failed: $(tail -5 "$work/down.out")"
up=""
[ -z "$(podman ps -aq)" ] || fail "containers left after down: $(podman ps -a)"
podman network ls --format '{{.Name}}' | sort >"$work/networks.after"
diff -u "$work/networks.before" "$work/networks.after" >&2 || fail "networks differ after down"
ip -o link show | awk -F': ' '{ print $2 }' | sort >"$work/links.after"
diff -u "$work/links.before" "$work/links.after" >&2 || fail "interfaces left after down"
echo "compose lab: elements 1, 101 and 200 answered, 200 coldStarts arrived, nothing left after down"
