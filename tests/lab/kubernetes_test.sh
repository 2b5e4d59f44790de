#!/bin/bash
# The Kubernetes manifests without a cluster: `kubectl kustomize` renders
# the base and every overlay of deploy/kubernetes offline; every object is
# validated against the Kubernetes schemas (kubernetes-models), its field
# names with tsc against kubernetes-types, its pod template against the
# restricted pod security profile, and the lab's shape (pods x elements,
# sizing, numbering, Service, ConfigMap, image); every deliberately broken
# overlay under kubernetes/broken is rejected for the reason it names; and
# the last pod of each overlay is run as that pod would run it (its
# ConfigMap, its arguments, its host name) in private namespaces, where its
# first and last elements answer with their network-wide numbers.
# The npm packages are installed by this test, from the npm registry, at
# the versions of kubernetes/package-lock.json.
#   kubernetes_test.sh AGENT OUT
# shellcheck source=tests/lab/lib.sh
source "$(dirname "$0")/lib.sh"
agent=$(realpath "$1")
out=$2
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(project_version)
kube="$repo/deploy/kubernetes"
tests="$here/kubernetes"
node_dir="$out/node"
rendered="$out/rendered"

if [ "${3:-}" != --inside ]; then
  # kubectl renders offline with its built-in kustomize, which must be 4.x
  # or later: Debian's kubernetes-client (1.20) has 2.0.3, which knows
  # neither `labels` nor `patches`.
  command -v kubectl >/dev/null ||
    skip "kubectl not found (one with kustomize 4.x or later renders the manifests offline)"
  kubectl version --client 2>/dev/null | grep -q '^Kustomize Version: v[4-9]' ||
    skip "kubectl's kustomize is older than 4.x: $(kubectl version --client 2>&1 | head -1)"
  { command -v node && command -v npm; } >/dev/null ||
    skip "node and npm not found (the Debian packages nodejs and npm)"
  mkdir -p "$rendered" "$node_dir"
  for dir in base overlays/small overlays/large; do
    name=$(basename "$dir")
    kubectl kustomize "$kube/$dir" >"$rendered/$name.yaml" 2>"$rendered/$name.err" ||
      fail "kubectl kustomize $dir: $(cat "$rendered/$name.err")"
  done

  # The validation's packages, installed again only when the lock changes.
  cp "$tests/package.json" "$tests/package-lock.json" "$tests/validate.mjs" \
    "$tests/pod_files.mjs" "$node_dir/"
  if ! cmp -s "$tests/package-lock.json" "$node_dir/installed-lock.json"; then
    rm -rf "$node_dir/node_modules"
    (cd "$node_dir" && npm ci --ignore-scripts --no-audit --no-fund >npm.out 2>&1) ||
      skip "npm ci could not install the validation's packages: $(tail -3 "$node_dir/npm.out")"
    cp "$tests/package-lock.json" "$node_dir/installed-lock.json"
  fi

  # One run validates the base, the overlays and the broken cases, each of
  # which must render and then be rejected for the reason it names.
  set -- --lab 1 100 --version "$version" "$rendered/base.yaml" \
    --lab 1 100 --version "$version" "$rendered/small.yaml" \
    --lab 20 5000 --version "$version" "$rendered/large.yaml"
  cases=()
  for dir in "$tests"/broken/*/; do
    name=$(basename "$dir")
    grep -q '^# expect: ' "$dir/kustomization.yaml" || fail "broken/$name names no expected fault"
    kubectl kustomize "$dir" >"$rendered/broken-$name.yaml" 2>"$rendered/broken-$name.err" ||
      fail "broken/$name does not render: $(cat "$rendered/broken-$name.err")"
    shape=$(sed -n 's/^# lab: //p' "$dir/kustomization.yaml")
    # shellcheck disable=SC2086
    set -- "$@" ${shape:+--lab $shape} "$rendered/broken-$name.yaml"
    cases+=("$name")
  done
  [ "${#cases[@]}" -ge 5 ] || fail "only ${#cases[@]} broken cases"
  status=0
  node "$node_dir/validate.mjs" "$@" >"$rendered/validation.out" 2>&1 || status=$?
  [ "$status" -le 1 ] || fail "the validation did not run: $(cat "$rendered/validation.out")"
  for name in base small large; do
    grep -qx "$rendered/$name.yaml: valid (4 objects)" "$rendered/validation.out" ||
      fail "$name is not valid: $(grep -F "$rendered/$name.yaml" "$rendered/validation.out")"
  done
  for name in "${cases[@]}"; do
    file="$rendered/broken-$name.yaml"
    expect=$(sed -n 's/^# expect: //p' "$tests/broken/$name/kustomization.yaml")
    grep -qx "$file: [0-9]* faults\? (4 objects)" "$rendered/validation.out" ||
      fail "broken/$name was accepted: $(grep -F "$file" "$rendered/validation.out")"
    grep -F "$file: " "$rendered/validation.out" | grep -qF -- "$expect" ||
      fail "broken/$name was rejected, but not for '$expect': $(grep -F "$file" "$rendered/validation.out")"
  done
  echo "base and overlays valid; ${#cases[@]} broken overlays rejected, each for its reason"

  for overlay in small large; do
    (cd "$node_dir" && node pod_files.mjs "$rendered/$overlay.yaml" "$out/pod-$overlay") ||
      fail "no pod in the $overlay overlay"
  done
  command -v snmpget >/dev/null || fail "snmpget not found (install the Debian package snmp)"
fi
enter_private_namespaces --uts "$agent" "$out" --inside

# Inside: the last pod of each overlay, as its pod would run it.
work=$(mktemp -d "${TMPDIR:-/tmp}/otnsim-kube.XXXXXX")
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
use_own_snmp_config "$work"
for overlay in small large; do
  pod="$out/pod-$overlay"
  replicas=$(cat "$pod/replicas")
  mapfile -t argv <"$pod/args"
  elements=$(sed -n 's/^--elements=//p' "$pod/args")
  port=$(awk '$1 == "port" { print $2 }' "$pod/otnsim.conf")
  if [ "$(ulimit -Hn)" != unlimited ] && [ "$(ulimit -Hn)" -lt $((elements + 16)) ]; then
    echo "the $overlay pod not run: $elements sockets need more open files than $(ulimit -Hn)"
    continue
  fi
  last=$((replicas - 1))
  hostname "otnsim-$last"
  "$agent" --config "$pod/otnsim.conf" "${argv[@]}" >"$work/$overlay.out" 2>"$work/$overlay.err" &
  pid=$!
  wait_for_line "$work/$overlay.out" "snmp init end" "$pid" ||
    fail "the $overlay pod did not start: $(cat "$work/$overlay.err")"
  first=$((last * elements + 1))
  final=$((replicas * elements))
  got=$(snmpget "${snmp_opts[@]}" -c public -Oqv "127.0.0.1:$port" 1.3.6.1.2.1.1.5.0 2>"$work/snmp.err" || true)
  [ "$got" = "\"otnsim-$first\"" ] || fail "$overlay: otnsim-$last's first element is $got, not otnsim-$first"
  got=$(snmpget "${snmp_opts[@]}" -c public -Oqv "127.0.0.1:$((port + elements - 1))" \
    1.3.6.1.2.1.1.5.0 2>"$work/snmp.err" || true)
  [ "$got" = "\"otnsim-$final\"" ] || fail "$overlay: otnsim-$last's last element is $got, not otnsim-$final"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  echo "$overlay: pod otnsim-$last plays elements $first to $final"
done
