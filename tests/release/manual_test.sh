#!/bin/bash
# The manual page otnsim(8) against the agent: it renders without warnings,
# names the agent's version, lists exactly the options of --help, documents
# directives the agent accepts, console messages the agent prints, and the
# exit status of bad settings.
#   manual_test.sh AGENT VERSION PRINT_DIRECTIVES
# (PRINT_DIRECTIVES prints the directives the configuration parser takes.)
# shellcheck source=tests/release/lib.sh
source "$(dirname "$0")/lib.sh"
need_tool groff groff-base
need_tool snmpget snmp
agent=$1
version=$2
print_directives=$3
page="$repo/docs/otnsim.8"

warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1) || fail "groff failed: $warnings"
[ -z "$warnings" ] || fail "groff warns:
$warnings"

grep -q "^\.TH OTNSIM 8 [0-9-]* \"otnsim $version\"" "$page" || fail ".TH does not name otnsim $version"
[ "$("$agent" --version)" = "otnsim $version" ] || fail "--version prints $("$agent" --version)"

# section NAME: the roff lines of one .SH section.
section() {
  awk -v want=".SH $1" '/^\.SH / { inside = ($0 == want) } inside' "$page"
}
# The first word of every .TP tag line, with roff's \- turned into -.
tags() {
  awk 'previous == ".TP" { print } { previous = $0 }' | sed 's/\\-/-/g'
}

# Options: the tags of OPTIONS and the options --help names are one set.
section OPTIONS | tags | grep -o -- '--[a-z0-9-]*' | sort -u >"$work/manual_options"
"$agent" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u >"$work/help_options"
diff -u "$work/help_options" "$work/manual_options" >"$work/options.diff" ||
  fail "--help (-) and the manual's OPTIONS (+) differ:
$(cat "$work/options.diff")"
while read -r option; do
  section SYNOPSIS | sed 's/\\-/-/g' | grep -q -- "$option" || fail "SYNOPSIS lacks $option"
done <"$work/manual_options"

# Directives: every one the manual documents starts the agent, in one file
# with a sample line for each.
# A tag names its directive as `.BI NAME " ARG"`, or as \fBNAME\fR at its
# start or after a comma.
section "CONFIGURATION FILE" | tags >"$work/directive_tags"
{
  sed -n 's/^\.BI \([A-Za-z0-9]*\) .*/\1/p' "$work/directive_tags"
  grep -o '\(^\|, \)\\fB[A-Za-z0-9]*\\fR' "$work/directive_tags" | sed 's/^, //; s/\\f[BR]//g'
} | sort -u >"$work/directives"
[ -s "$work/directives" ] || fail "no directives found in CONFIGURATION FILE"
# A directive's tag is the first line after .TP: one written without its
# .TP runs into the entry before it and is missing here.
"$print_directives" | sort -u >"$work/parser_directives"
diff -u "$work/parser_directives" "$work/directives" >"$work/directives.diff" ||
  fail "the parser's directives (-) and the manual's CONFIGURATION FILE tags (+) differ:
$(cat "$work/directives.diff")"
port=$(free_udp_port)
trap_port=$(free_udp_port)
sample() {
  case "$1" in
    address) echo "address 127.0.0.1" ;;
    port) echo "port $port" ;;
    trapPort) echo "trapPort $trap_port" ;;
    community)
      echo "community read public from 127.0.0.1"
      echo "community trap public from 127.0.0.1"
      echo "COMMUNITY Write private VIEW 0xFFFFFFFF From 127.0.0.1,127.0.0.2"
      ;;
    rocommunity) echo "rocommunity ro2 view 65280 from 127.0.0.1" ;;
    rwcommunity) echo "rwcommunity rw2 from none" ;;
    notificationCommunity) echo "notificationCommunity \"trap \\\"one\\\"\"" ;;
    trapcommunity) echo "trapcommunity marlin" ;;
    sysDescr) printf '%s\n' 'sysDescr "sim\x20desc"  # a comment' ;;
    sysContact) echo "sysContact lab" ;;
    sysLocation) echo "sysLocation \"rack 3\"" ;;
    ripAuthenticationKey) echo "ripAuthenticationKey secret" ;;
    uptimeOffset) echo "uptimeOffset 100" ;;
    sysName) echo "sysName \"ne %n on %a:%p\"" ;;
    elements) echo "elements 1" ;;
    elementAddressing) echo "elementAddressing port" ;;
    elementBase) echo "elementBase 100" ;;
    elementProfile) echo "elementProfile 1" ;;
    threads) echo "threads 2" ;;
    uptimeStagger) echo "uptimeStagger 10" ;;
    standardViews) echo "standardViews if,lldp" ;;
    trafficLoad) echo "trafficLoad 45" ;;
    link) echo "link 101:37 101:38 loss 3.5" ;;  # elementBase 100
    topology) echo "topology chain" ;;
    notificationLimit) echo "notificationLimit 50 200" ;;
    processNotificationLimit) echo "processNotificationLimit 500" ;;
    memoryLimit) echo "memoryLimit 64M" ;;
    stormLimit) echo "stormLimit 50000" ;;
    timeRate) echo "timeRate 0.5" ;;
    scenario)
      echo "at 1h notify all warmStart" >"$work/day.scn"
      echo "scenario $work/day.scn"
      ;;
    scenarioSeed) echo "scenarioSeed 3" ;;
    scenarioStart) echo "scenarioStart held" ;;
    fault) echo "fault all delay 5 2" ;;
    faultSeed) echo "faultSeed 7" ;;
    clock) echo "clock 1 rate 2.5" ;;
    compliance) echo "compliance standard" ;;
    v1Exceptions) echo "v1Exceptions designed" ;;
    bulkOverflow) echo "bulkOverflow TRIM" ;;
    control) echo "control 127.0.0.1:$(free_udp_port)" ;;
    controlToken) echo "controlToken a-token-of-the-test" ;;
    recorder) echo "recorder 1M" ;;
    spread) echo "spread senders" ;;
    *) return 1 ;;
  esac
}
# Loopback rows first, whatever the manual lists, so that nothing can be
# sent beyond this machine.
write_config "$work/all.conf" "$trap_port"
echo "address 127.0.0.1" >>"$work/all.conf"
while read -r directive; do
  sample "$directive" >>"$work/all.conf" || fail "no sample line for the directive $directive"
done <"$work/directives"
"$agent" --config "$work/all.conf" >"$work/all.out" 2>"$work/all.err" &
pid=$!
started_pids+=("$pid")
wait_for_start "$work/all.out" "$pid" ||
  fail "the documented directives do not start the agent: $(cat "$work/all.err")"
# The settings take effect as documented, and the key is never served.
values=$(snmpget "${snmp_opts[@]}" -c public -Oqv "127.0.0.1:$port" 1.3.6.1.2.1.1.6.0 \
  1.3.6.1.2.1.1.4.0 1.3.6.1.2.1.23.3.1.4.192.1.1.1) || fail "no answer from the agent"
[ "$values" = $'"rack 3"\n"lab"\n""' ] || fail "sysLocation, sysContact, rip2IfConfAuthKey read:
$values"

# Console messages: each one documented is printed by the agent as written.
section "CONSOLE MESSAGES" | tags | sed -n 's/^\.B "\(.*\)"$/\1/p' | sed 's/\\ / /g' \
  >"$work/messages"
[ "$(wc -l <"$work/messages")" -ge 6 ] || fail "CONSOLE MESSAGES lists $(wc -l <"$work/messages")"
while IFS= read -r message; do
  grep -aqF "$message" "$agent" || fail "the agent has no message \"$message\""
done <"$work/messages"
grep -q "^snmp init end$" "$work/all.out" || fail "\"snmp init end\" is not a line of its own"

# Bad settings end the agent with status 255 and a message naming the fault.
# Each case also names loopback rows and a free port, so that an agent that
# wrongly starts sends nothing beyond this machine.
write_config "$work/safe.conf" "$trap_port"
safe=(--config "$work/safe.conf" --address 127.0.0.1 --port "$(free_udp_port)")
cp "$work/safe.conf" "$work/bad.conf"
printf 'frobnicate 1\n' >>"$work/bad.conf"
bad_cases=(
  "--port 0|--port"
  "--bogus|--bogus"
  "--uptime-offset 4294967296|--uptime-offset"
  "--compliance full|--compliance"
  "--bulk-overflow=cut|--bulk-overflow"
  "--config $work/bad.conf|bad.conf:5:"
  "--config $work/missing.conf|missing.conf"
)
for case in "${bad_cases[@]}"; do
  args=${case%|*}
  expected=${case#*|}
  status=0
  # shellcheck disable=SC2086
  timeout 10 "$agent" "${safe[@]}" $args >"$work/bad.out" 2>"$work/bad.err" || status=$?
  [ "$status" -eq 255 ] || fail "otnsim $args: exit status $status"
  grep -qF -- "$expected" "$work/bad.err" || fail "otnsim $args: stderr says $(cat "$work/bad.err")"
done
echo "manual agrees with the agent: $(wc -l <"$work/manual_options") options," \
  "$(wc -l <"$work/directives") directives, $(wc -l <"$work/messages") messages"
