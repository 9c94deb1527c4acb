#!/usr/bin/env bash
# The bundle's description validates against LV2's own vocabularies (the ontology bundles lv2-dev
# installs), and lilv (as hosts use it) lists both plug-ins with their ports, latency port and the
# thirteen factory presets.
# Usage: check_bundle.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)  # lilv wants an absolute LV2_PATH
bundle="$build/vostral.lv2"
fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in sord_validate lv2info; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/deps installs sordi and lilv-utils)"
done

# Only the LV2 vocabulary bundles (the ontologies): other vendors' plug-ins installed on the machine are
# not ours to judge, and their data has errors of its own. A vocabulary bundle's manifest says what it is:
# an owl:Ontology, or an lv2:Specification (the class LV2 gives its own vocabularies).
schemas=()
for dir in /usr/lib/lv2 /usr/share/lv2 /usr/local/lib/lv2; do
  [ -d "$dir" ] || continue
  for ontology in "$dir"/*.lv2; do
    grep -qE 'owl:Ontology|lv2:Specification' "$ontology/manifest.ttl" 2>/dev/null || continue
    while IFS= read -r f; do schemas+=("$f"); done < <(find "$ontology" -name '*.ttl' | sort)
  done
done
[ ${#schemas[@]} -gt 0 ] || fail "no LV2 schemas found (lv2-dev installs them under /usr/lib/lv2)"

report=$(sord_validate "${schemas[@]}" "$bundle"/*.ttl 2>&1) || true
echo "$report" | tail -n 1
echo "$report" | grep -q '^Found 0 errors' || { echo "$report" >&2; fail "sord_validate reports errors"; }

presets=("Init" "Lead Vocal - Warm" "Lead Vocal - Bright" "Backing Vocals" "Rap Vocal" "Podcast Voice"
         "Acoustic Guitar" "Electric Guitar" "Bass DI" "Keys - Piano" "Drum Group" "INPUT - RECORD"
         "TRACK - MONITOR")

check_plugin() {
  local uri="$1" last_port="$2" audio="$3"
  local info
  info=$(LV2_PATH="$build/lv2-bundles" lv2info "$uri" 2>"$build/lv2info.err") || fail "lv2info does not know $uri"
  [ ! -s "$build/lv2info.err" ] || fail "lilv complained: $(head -n 3 "$build/lv2info.err")"
  grep -q "Has latency:.*reported by port 50" <<<"$info" || fail "$uri: no latency port"
  grep -q "Port $last_port:" <<<"$info" || fail "$uri: port $last_port missing"
  ! grep -q "Port $((last_port + 1)):" <<<"$info" || fail "$uri: more ports than expected"
  for symbol in de_ess_amount delay_time input_meter mono_source latency free_wheeling enabled control heartbeat preset $audio; do
    grep -q "Symbol: *$symbol\$" <<<"$info" || fail "$uri: no port $symbol"
  done
  for designation in latency freeWheeling enabled; do
    grep -q "Designation: *http://lv2plug.in/ns/lv2core#$designation\$" <<<"$info" || fail "$uri: no $designation port"
  done
  for preset in "${presets[@]}"; do
    grep -qx "[[:space:]]*$preset" <<<"$info" || fail "$uri: preset \"$preset\" not listed"
  done
  grep -q "Author: *Zurano$" <<<"$info" || fail "$uri: no maintainer"
  grep -A10 "Port 50:" <<<"$info" | grep -q "lv2core#reportsLatency" || fail "$uri: latency port lacks reportsLatency"
  grep -A14 "Symbol: *eq_mid_freq$" <<<"$info" | grep -q "port-props#logarithmic" || fail "$uri: EQ MID FREQ is not logarithmic"
  grep -A12 "Port 17:" <<<"$info" | grep -q '1.0 = "Limit"' || fail "$uri: OPTO MODE has no scale points"
  grep -A12 "Port 40:" <<<"$info" | grep -q '3.0 = "1/8D"' || fail "$uri: DELAY TIME has no note divisions"
  grep -A12 "Port 2:" <<<"$info" | grep -q '4.0 = "320 Hz"' || fail "$uri: LOW CUT has no labelled steps"
  grep -q "Group: *urn:zurano:vostral:group:eq$" <<<"$info" || fail "$uri: no port groups"
  grep -q "urn:zurano:vostral:ui" <<<"$info" || fail "$uri: no editor listed"
  grep -q "Class: *http://lv2plug.in/ns/extensions/ui#X11UI" <<<"$info" || fail "$uri: the editor is not an X11 UI"
  echo "$uri: $((last_port + 1)) ports, latency port 50, ${#presets[@]} presets, X11 editor"
}

# What lv2info does not print, read from the triples: each port's unit and toggle, and the licence.
triples=$(sordi "file://$bundle/vostral.ttl" 2>/dev/null)
port_has() {  # SYMBOL PREDICATE OBJECT: some port with that symbol carries the statement
  local nodes
  nodes=$(grep -F "<http://lv2plug.in/ns/lv2core#symbol> \"$1\"" <<<"$triples" | cut -d' ' -f1)
  for node in $nodes; do grep -qF "$node <$2> <$3>" <<<"$triples" && return 0; done
  return 1
}
units=http://lv2plug.in/ns/extensions/units#
for entry in level:db gate_release:ms de_ess_freq:hz eq_mid_freq:hz opto_mix:pc reverb_decay:s input_meter:db; do
  port_has "${entry%%:*}" "${units}unit" "${units}${entry#*:}" || fail "port ${entry%%:*} has no unit ${entry#*:}"
done
for symbol in preamp gate monitor bypass mono_source; do
  port_has "$symbol" http://lv2plug.in/ns/lv2core#portProperty http://lv2plug.in/ns/lv2core#toggled ||
    fail "switch $symbol is not toggled"
done
grep -qF "<http://usefulinc.com/ns/doap#license> <file://$bundle/LICENSE>" <<<"$triples" || fail "no licence"
[ -s "$bundle/LICENSE" ] || fail "the licence named is not in the bundle"
echo "units, switches and licence described"

check_plugin urn:zurano:vostral:stereo 59 "in_l in_r out_l out_r"
check_plugin urn:zurano:vostral:mono 57 "in out"
