#!/bin/bash
# The container image: scripts/image builds it twice with the same image ID,
# into an archive that carries the tags VERSION and latest, and the image,
# started by podman inside a private network namespace, answers a walk of its
# element from net-snmp's clients as an unprivileged user, and stops on
# SIGTERM; `scripts/image --run ARGS` runs it in the foreground, answering
# on the host's network, until SIGTERM, and leaves no container behind.
# Skipped, saying why, where podman cannot run containers.
#   image_test.sh OUT      (OUT: scripts/image's directory for this build)
# shellcheck source=tests/lab/lib.sh
source "$(dirname "$0")/lib.sh"
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(project_version)
archive="$out/otnsim-$version.tar"

if [ "${2:-}" != --inside ]; then
  # Outside the namespace: the build, which may install packages.
  require buildah buildah
  require skopeo skopeo
  "$repo/scripts/image" --out "$out" >"$out.first" || fail "scripts/image failed"
  "$repo/scripts/image" --out "$out" >"$out.second" || fail "scripts/image failed the second time"
  first=$(sed -n 's/^image ID: *//p' "$out.first")
  second=$(sed -n 's/^image ID: *//p' "$out.second")
  [ -n "$first" ] || fail "scripts/image printed no image ID: $(cat "$out.first")"
  [ "$first" = "$second" ] || fail "two builds gave two image IDs: $first and $second"
  [ -f "$archive" ] || fail "no archive $archive"
  echo "two builds, one image ID: $first"
  # The image holds the agent and its configuration, and nothing else.
  tar -xOf "$archive" manifest.json >"$out.manifest"
  layer=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[0]["Layers"][0])' \
    "$out.manifest")
  tar -xOf "$archive" "$layer" >"$out.layer"
  tags=$(python3 -c 'import json,sys; print(" ".join(sorted(json.load(open(sys.argv[1]))[0]["RepoTags"])))' \
    "$out.manifest")
  [ "$tags" = "localhost/otnsim:$version localhost/otnsim:latest" ] || fail "the archive's tags: $tags"
  files=$(tar -tf "$out.layer" | grep -v '/$' | sort | tr '\n' ' ')
  [ "$files" = "etc/otnsim/otnsim.conf usr/bin/otnsim " ] || fail "the layer holds: $files"
  # podman runs the containers with runc (packaging/containers-env.sh).
  require podman podman
  require runc runc
  require snmpwalk snmp
fi
enter_private_namespaces "$out" --inside

work=$(mktemp -d "${TMPDIR:-/tmp}/otnsim-image.XXXXXX")
container=""
runner=""
cleanup() {
  [ -z "$container" ] || podman rm -f -t 0 "$container" >/dev/null 2>&1 || true
  if [ -n "$runner" ]; then
    kill "$runner" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
use_own_snmp_config "$work"
# shellcheck source=packaging/containers-env.sh
. "$repo/packaging/containers-env.sh"
containers_env "$work/containers"
image="localhost/otnsim:$version"
podman load -q -i "$archive" >/dev/null || fail "podman load $archive failed"
podman_runs "$image" || skip "podman cannot run containers here: $podman_fault"
podman image exists localhost/otnsim:latest || fail "podman load gave no localhost/otnsim:latest"

# The example configuration, on port 1161 of this namespace's loopback (its
# notifications go to 127.0.0.1, here too).
podman run -d --name otnsim-image-test --network host --read-only --cap-drop ALL \
  --security-opt no-new-privileges "$image" --address 127.0.0.1 --port 1161 \
  >"$work/id" 2>"$work/run.err" || fail "podman run failed: $(cat "$work/run.err")"
container=otnsim-image-test
for _ in $(seq 1 200); do
  podman logs "$container" 2>/dev/null | grep -q "snmp init end" && break
  sleep 0.1
done
podman logs "$container" 2>&1 | grep -q "snmp init end" ||
  fail "the container did not start: $(podman logs "$container" 2>&1 | tail -5)"

pid=$(podman inspect --format '{{.State.Pid}}' "$container")
uid=$(awk '$1 == "Uid:" { print $2 }' "/proc/$pid/status")
[ "$uid" = 65532 ] || fail "the agent runs as user $uid"

timeout 60 snmpwalk "${snmp_opts[@]}" -c marlin -On 127.0.0.1:1161 .1.3.6.1 >"$work/walk" 2>&1 ||
  fail "the walk failed: $(tail -3 "$work/walk")"
grep -q '^\.1\.3\.6\.1\.2\.1\.1\.5\.0 = ' "$work/walk" || fail "no sysName in the walk"
bindings=$(grep -c ' = ' "$work/walk")
[ "$bindings" -gt 100 ] || fail "the walk gave $bindings bindings"

podman stop -t 30 "$container" >/dev/null 2>"$work/stop.err" || fail "podman stop: $(cat "$work/stop.err")"
status=$(podman inspect --format '{{.State.ExitCode}}' "$container")
[ "$status" = 143 ] || fail "the container ended with status $status after SIGTERM (137: it needed SIGKILL)"
! grep -q "SIGKILL" "$work/stop.err" || fail "podman stop resorted to SIGKILL"
podman rm "$container" >/dev/null
container=""
echo "the image answered a walk of $bindings bindings as user 65532 and stopped on SIGTERM"

# scripts/image --run: the same image, in the foreground, from the script's
# own containers setup (the environment of this test's setup left behind).
unset CONTAINERS_CONF CONTAINERS_STORAGE_CONF CONTAINERS_REGISTRIES_CONF
"$repo/scripts/image" --out "$out" --run --address 127.0.0.1 --port 1162 \
  >"$work/run.out" 2>"$work/run.err" &
runner=$!
wait_for_line "$work/run.out" "snmp init end" "$runner" ||
  fail "scripts/image --run did not start the agent: $(tail -5 "$work/run.err")"
got=$(snmpget "${snmp_opts[@]}" -c marlin -Oqv 127.0.0.1:1162 1.3.6.1.2.1.1.5.0 2>&1) ||
  fail "the agent of scripts/image --run does not answer: $got"
kill -TERM "$runner"
status=0
timeout 60 tail --pid="$runner" -f /dev/null || fail "SIGTERM did not end scripts/image --run"
wait "$runner" || status=$?
runner=""
[ "$status" = 143 ] || fail "scripts/image --run ended with status $status after SIGTERM"
containers_env "$out/containers"
[ -z "$(podman ps -aq)" ] || fail "scripts/image --run left a container: $(podman ps -a)"
echo "scripts/image --run answered on the host's network and stopped on SIGTERM"
