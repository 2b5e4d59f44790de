#!/bin/bash
# A walk of the private subtrees of a running agent with profile 2 active:
# every binding resolves to an object of the module at a proper instance
# (.0 for a scalar, an index for a column), with a value of the module's
# syntax, and every object the module describes as accessible is served.
#   mib_walk_test.sh AGENT
# shellcheck source=tests/release/lib.sh
source "$(dirname "$0")/lib.sh"
need_tool snmpwalk snmp
need_tool smidump smitools
agent=$1
module="$repo/mibs/OTNSIM-MIB.txt"

start_test_agent "$agent" walk
target="127.0.0.1:$agent_port"

snmpset "${snmp_opts[@]}" -c private "$target" 1.3.6.1.4.1.6352.1.2.3.1.1.2.0 s 12 \
  >"$work/set.out" 2>&1 || fail "selecting profile 2: $(cat "$work/set.out")"

for subtree in 1.3.6.1.4.1.7431.1 1.3.6.1.4.1.6352.1.2; do
  timeout 120 snmpwalk "${snmp_opts[@]}" -c public -m +OTNSIM-MIB -M "+$mib_dirs" \
    "$target" "$subtree" >>"$work/walk" 2>>"$work/walk.err" ||
    fail "snmpwalk $subtree: $(grep -v '^Cannot find module\|^Did not find' "$work/walk.err")"
done
! grep -i "OTNSIM-MIB" "$work/walk.err" || fail "net-snmp reports problems in the module"

module_objects | awk '{ print $3, $2 }' >"$work/module_objects"
[ -s "$work/module_objects" ] || fail "smidump found no objects in the module"

# Each line of the walk is "OTNSIM-MIB::NAME.INSTANCE = TYPE: VALUE"; net-snmp
# writes "Wrong Type" where TYPE is not the syntax of the module.
awk -v objects="$work/module_objects" '
  BEGIN { while ((getline line < objects) > 0) { split(line, f, " "); shape[f[1]] = f[2] } }
  {
    bindings++
    full = $1
    if (full !~ /^OTNSIM-MIB::/) { print "not named by the module: " $0; bad++; next }
    sub(/^OTNSIM-MIB::/, "", full)
    dot = index(full, ".")
    name = dot ? substr(full, 1, dot - 1) : full
    instance = dot ? substr(full, dot + 1) : ""
    if (!(name in shape)) { print "not an object of the module: " $0; bad++; next }
    if (shape[name] == "scalar" && instance != "0") { print "scalar instance not .0: " $0; bad++ }
    if (shape[name] == "column" && (instance == "" || instance == "0")) {
      print "column without a row index: " $0; bad++
    }
    if ($0 ~ /Wrong Type/) { print "value of another syntax: " $0; bad++ }
    seen[name] = 1
  }
  END {
    for (name in shape) if (!(name in seen)) missing = missing " " name
    print bindings " bindings, " bad + 0 " bad" > "/dev/stderr"
    if (missing != "") print "served by no binding:" missing
    exit (bad > 0 || bindings == 0)
  }' "$work/walk" >"$work/problems" 2>"$work/summary" || true
if [ -s "$work/problems" ]; then
  head -40 "$work/problems" >&2
  fail "the walk does not match the module ($(cat "$work/summary"))"
fi
echo "walk: $(cat "$work/summary")"
