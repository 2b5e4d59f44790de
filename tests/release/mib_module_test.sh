#!/bin/bash
# The MIB module: smilint finds nothing at level 4, net-snmp resolves it, and
# it describes exactly the private objects of the agent's registry, with the
# same syntax, access and shape (scalar or column).
#   mib_module_test.sh REGISTRY_DUMP
# shellcheck source=tests/release/lib.sh
source "$(dirname "$0")/lib.sh"
need_tool smilint smitools
need_tool smidump smitools
need_tool snmptranslate snmp
dump_tool=$1
module="$repo/mibs/OTNSIM-MIB.txt"
translate=(snmptranslate -M "+$mib_dirs" -m +OTNSIM-MIB)

# smilint reports problems as output; its exit status stays 0.
lint=$(smilint -l 4 -s "$module" 2>&1) || fail "smilint failed: $lint"
[ -z "$lint" ] || fail "smilint -l 4 reports:
$lint"

# net-snmp parses the module without complaint and resolves names both ways.
"${translate[@]}" -On OTNSIM-MIB::otnsimPortProfileSelect.0 >"$work/name.out" 2>"$work/name.err" ||
  fail "snmptranslate: $(cat "$work/name.err")"
! grep -i "OTNSIM-MIB" "$work/name.err" || fail "net-snmp reports problems in the module"
[ "$(cat "$work/name.out")" = ".1.3.6.1.4.1.6352.1.2.3.1.1.2.0" ] ||
  fail "otnsimPortProfileSelect.0 translates to $(cat "$work/name.out")"
name=$("${translate[@]}" .1.3.6.1.4.1.7431.1.2.4.4.1.112.97.17 2>/dev/null)
[ "$name" = "OTNSIM-MIB::otnsimOtsHistValue112.97.17" ] ||
  fail "an OTS history instance translates to '$name'"

# The registry: "OID TAG ACCESS SHAPE" per private object.
"$dump_tool" >"$work/registry" || fail "$dump_tool failed"

module_objects >"$work/module_objects"
[ -s "$work/module_objects" ] || fail "smidump found no objects in the module"

# describe OID...: "NAME SYNTAX MAX-ACCESS" for each OID, as net-snmp reads
# the module.
describe() {
  "${translate[@]}" -Td "$@" 2>/dev/null | awk '
    /^[A-Za-z0-9-]+::/ { if (name != "") print name, syntax, access; name = $0; syntax = "-"; access = "-" }
    /^  SYNTAX\t/ { sub(/^  SYNTAX\t/, ""); sub(/ *[({].*$/, ""); sub(/ +$/, ""); gsub(/ /, "_"); syntax = $0 }
    /^  MAX-ACCESS\t/ { access = $2 }
    END { if (name != "") print name, syntax, access }'
}
mapfile -t oids < <(awk '{ print "." $1 }' "$work/registry")
describe "${oids[@]}" >"$work/translated"
[ "$(wc -l <"$work/translated")" -eq "${#oids[@]}" ] ||
  fail "snmptranslate -Td gave $(wc -l <"$work/translated") descriptions for ${#oids[@]} OIDs"

# The SMI syntaxes that each BER tag may be described with.
syntax_fits() {
  case "$1:$2" in
    0x02:INTEGER | 0x02:Integer32) ;;
    0x04:OCTET_STRING | 0x04:DisplayString) ;;
    0x06:OBJECT_IDENTIFIER) ;;
    0x40:IpAddress) ;;
    0x41:Counter32) ;;
    0x42:Gauge32 | 0x42:Unsigned32) ;;
    0x43:TimeTicks) ;;
    *) return 1 ;;
  esac
}

problems=()
while read -r oid tag access shape <&3 && read -r name syntax module_access <&4; do
  case "$name" in
    OTNSIM-MIB::*.*) problems+=("$oid: no object of the module, nearest is $name") ;;
    OTNSIM-MIB::*) ;;
    *) problems+=("$oid: resolves to $name, outside the module") ;;
  esac
  syntax_fits "$tag" "$syntax" || problems+=("$oid ($name): tag $tag, module says $syntax")
  [ "$access" = "$module_access" ] ||
    problems+=("$oid ($name): registry $access, module $module_access")
  grep -qx "$oid $shape ${name#OTNSIM-MIB::}" "$work/module_objects" ||
    problems+=("$oid ($name): registered as a $shape, not so in the module")
done 3<"$work/registry" 4<"$work/translated"

# And the other way: every accessible object of the module is registered.
while read -r oid shape name; do
  grep -q "^$oid " "$work/registry" || problems+=("$name ($oid): in the module, not registered")
done <"$work/module_objects"

if [ "${#problems[@]}" -gt 0 ]; then
  printf '  %s\n' "${problems[@]}" >&2
  fail "${#problems[@]} differences between the module and the registry"
fi
echo "module and registry agree on $(wc -l <"$work/registry") private objects"
