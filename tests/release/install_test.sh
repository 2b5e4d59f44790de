#!/bin/bash
# `cmake --install` into a temporary prefix: every file lands where it
# belongs, the installed agent and manual page work, net-snmp finds the
# module under the prefix, and the systemd unit runs the installed binary
# in the foreground as an unprivileged dynamic user allowed to bind port 161.
#   install_test.sh BUILD_DIR
# shellcheck source=tests/release/lib.sh
source "$(dirname "$0")/lib.sh"
need_tool snmptranslate snmp
build=$1
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  fail "cmake --install: $(cat "$work/install.log")"

files=(
  bin/otnsim
  share/man/man8/otnsim.8
  share/snmp/mibs/OTNSIM-MIB.txt
  share/doc/otnsim/otnsim.conf
  lib/systemd/system/otnsim.service
)
for file in "${files[@]}"; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
[ -x "$prefix/bin/otnsim" ] || fail "bin/otnsim is not executable"
cmp -s "$repo/mibs/OTNSIM-MIB.txt" "$prefix/share/snmp/mibs/OTNSIM-MIB.txt" ||
  fail "the installed module differs from mibs/OTNSIM-MIB.txt"
cmp -s "$repo/examples/otnsim.conf" "$prefix/share/doc/otnsim/otnsim.conf" ||
  fail "the installed example differs from examples/otnsim.conf"

"$prefix/bin/otnsim" --version | grep -q "^otnsim " || fail "the installed agent does not run"
if command -v man >/dev/null 2>&1; then
  MANPATH="$prefix/share/man" MANWIDTH=80 man 8 otnsim 2>"$work/man.err" | grep -q "SYNOPSIS" ||
    fail "man 8 otnsim under the prefix: $(cat "$work/man.err")"
fi

# The module resolves from the prefix's MIB directory alone.
base=""
[ "$mib_dirs" = "$repo/mibs" ] || base=":$here/smi"
name=$(snmptranslate -M "+$prefix/share/snmp/mibs$base" -m +OTNSIM-MIB -On \
  OTNSIM-MIB::otnsimPortTotal.0 2>/dev/null) || true
[ "$name" = ".1.3.6.1.4.1.7431.1.2.1.1.0" ] || fail "installed module: otnsimPortTotal.0 is '$name'"

# The unit, with the binary's place filled in.
unit="$prefix/lib/systemd/system/otnsim.service"
! grep -q "@OTNSIM" "$unit" || fail "the unit keeps a placeholder: $(grep "@OTNSIM" "$unit")"
expected=(
  "Type=exec"
  "ExecStart=$prefix/bin/otnsim --config /etc/otnsim/otnsim.conf"
  "DynamicUser=yes"
  "AmbientCapabilities=CAP_NET_BIND_SERVICE"
  "CapabilityBoundingSet=CAP_NET_BIND_SERVICE"
  "NoNewPrivileges=yes"
  "WantedBy=multi-user.target"
)
for line in "${expected[@]}"; do
  grep -qxF "$line" "$unit" || fail "the unit lacks the line: $line"
done
! grep -q "^User=\(root\|0\)$" "$unit" || fail "the unit runs as root"
# The unit keeps the agent in the foreground: no forking, no detaching.
! grep -q "^Type=\(forking\|oneshot\)" "$unit" || fail "the unit does not run the agent in the foreground"

if command -v systemd-analyze >/dev/null 2>&1; then
  # Checks every setting, that ExecStart's binary exists and that the
  # Documentation= page is found (under the prefix).
  MANPATH="$prefix/share/man" systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 ||
    fail "systemd-analyze verify: $(cat "$work/verify.log")"
  [ ! -s "$work/verify.log" ] || fail "systemd-analyze verify: $(cat "$work/verify.log")"
fi
echo "installed ${#files[@]} files under a temporary prefix"
