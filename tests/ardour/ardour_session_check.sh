#!/usr/bin/env bash
# The plug-in in a headless Ardour 7 session, end to end: a session with one stereo track is made on the
# Dummy backend, the plug-in is inserted by its ID and given the settings, the session is saved, then loaded
# again in a second process, where the values and the latency must come back unchanged and the master bus
# is exported. The export must equal `vostral render --no-align` of the same input with the same settings,
# once the latency Ardour compensated is taken off the render's start, within float rounding.
#
# Usage: ardour_session_check.sh PLUGIN-TYPE PLUGIN-ID [NAME=VALUE...]
#   LV2 urn:zurano:vostral:stereo     the LV2 plug-in from BUILD/lv2-bundles
#   VST3 Vostral                      the VST3 plug-in BUILD/vst3/vostral.vst3 (or VST3_BUNDLE), checked
#                                     with Ardour's VST3 scanner first
# The settings are parameter names as the plug-in names them and plain numbers (switches 0 or 1); without
# them a set that moves most modules away from their defaults is used.
# Environment: BUILD (default: the build folder of this tree), SECONDS_OF_AUDIO (default 3), KEEP=1 keeps
# the scratch folder and prints its name.
# Exits 0 when everything matched, 1 on a difference, 77 when Debian's ardour package is not installed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${BUILD:-$here/../../build}" && pwd) || exit 1

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# Ardour's export is freewheeling, so the plug-in renders as it would offline and leaves the monitor
# reverb out: REVERB on here shows that, as `vostral render` (offline by default) leaves it out too.
DEFAULT_SETTINGS=("DRIVE=20" "EQ HIGH=3" "PEAK REDUCTION=4" "OPTO MODE=1" "DE-ESS AMOUNT=5"
                  "GATE THRESHOLD=-50" "OUTPUT=-2" "REVERB=1")
LEAD_IN_SECONDS=0.25  # silence before the material, so the region's first frames carry nothing to shape
LIMIT_DB=-100
ARDOUR_LIBS=/usr/lib/ardour7
VST3_SCANNER=$ARDOUR_LIBS/ardour-vst3-scanner

[ $# -ge 2 ] || { sed -n 's/^# Usage: /usage: /p' "$0"; exit 2; }
type=$1 id=$2
shift 2
settings=("$@")
[ ${#settings[@]} -gt 0 ] || settings=("${DEFAULT_SETTINGS[@]}")
for setting in "${settings[@]}"; do
  [[ $setting =~ ^[^=]+=-?[0-9.]+$ ]] || fail "a setting is NAME=NUMBER, not '$setting'"
done
seconds=${SECONDS_OF_AUDIO:-3}

for tool in ardour7-lua sox python3; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (Debian's ardour and sox packages)"
done
[ -x "$build/vostral" ] || fail "$build/vostral is not built"

work=$(mktemp -d)
if [ "${KEEP:-0}" = 1 ]; then
  echo "scratch folder: $work"
else
  trap 'rm -rf "$work"' EXIT
fi

# A configuration and cache of this run's own: the export preset is found there, and nothing the user's
# Ardour has scanned or saved takes part.
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_CONFIG_HOME/ardour7/export" "$XDG_CACHE_HOME"
cp "$here/export/float-wav.format" "$here/export/float-wav.preset" "$XDG_CONFIG_HOME/ardour7/export/"

case $type in
  LV2)
    export LV2_PATH="$build/lv2-bundles"
    ;;
  VST3)
    bundle=$(cd "${VST3_BUNDLE:-$build/vst3/vostral.vst3}" && pwd) || fail "no VST3 bundle at ${VST3_BUNDLE:-$build/vst3/vostral.vst3}"
    [ -x "$VST3_SCANNER" ] || fail "$VST3_SCANNER is missing"
    mkdir -p "$work/vst3" && ln -s "$bundle" "$work/vst3/"
    export VST3_PATH="$work/vst3"
    # ardour7-lua does not scan: it reads the scanner's cache, kept under the path it finds the bundle by.
    LD_LIBRARY_PATH="$ARDOUR_LIBS" "$VST3_SCANNER" "$VST3_PATH/$(basename "$bundle")" >"$work/vst3-scan.log" 2>&1 ||
      fail "Ardour's VST3 scanner refused $bundle: $(tail -n 5 "$work/vst3-scan.log")"
    echo "VST3 scanner: accepted $bundle ($(sed -n 's/.*Found Plugin: //p' "$work/vst3-scan.log" | paste -sd ' '))"
    ;;
  *) fail "PLUGIN-TYPE is LV2 or VST3, not '$type'" ;;
esac

# One step of the session script; its "KEY value" lines are kept in STEP.out, everything else in STEP.log.
# Fails with the step's own reason, or the end of its log.
run_step() {
  local step=$1
  shift
  timeout 300 ardour7-lua "$here/session.lua" "$step" "$@" "${settings[@]}" >"$work/$step.log" 2>&1
  local status=$?
  grep -E '^[A-Z_]+ ' "$work/$step.log" >"$work/$step.out"
  if grep -q '^FAIL ' "$work/$step.out"; then
    echo "the $step step failed: $(sed -n 's/^FAIL //p' "$work/$step.out")"
    return 1
  fi
  [ $status -eq 0 ] || { echo "the $step step ended with status $status: $(tail -n 5 "$work/$step.log")"; return 1; }
}
value_of() { sed -n "s/^$2 //p" "$work/$1.out" | head -n 1; }
frames_of() { soxi -V1 -s "$1"; }

"$build/vostral" demo --seconds "$seconds" --out "$work/demo" >"$work/demo.log" 2>&1 ||
  fail "vostral demo failed: $(tail -n 3 "$work/demo.log")"

# Ardour 7 imports files only through its editor, so the track gets its audio by recording: the Dummy
# backend's silence is recorded onto it for long enough, and the recorded files (one mono file per
# channel) are then replaced by the material at the region's exact length.
# A recording on a loaded machine now and then comes back as two regions; one more take settles it.
record_seconds=$(awk -v s="$seconds" -v l="$LEAD_IN_SECONDS" 'BEGIN { print s + l + 0.5 }')
if ! why=$(run_step record "$work/session" "$record_seconds" "$type" "$id"); then
  [[ $why == *"regions, not one"* ]] || fail "$why"
  echo "$why; recording again"
  rm -rf "$work/session"
  why=$(run_step record "$work/session" "$record_seconds" "$type" "$id") || fail "$why"
fi
length=$(value_of record REGION_LENGTH)
[ "$(value_of record REGION_START)" = 0 ] || fail "the recorded region does not start at the session's start"
sox -V1 "$work/demo/input.wav" -e floating-point -b 32 "$work/input.wav" pad "$LEAD_IN_SECONDS" "$seconds" trim 0 "${length}s"
[ "$(frames_of "$work/input.wav")" = "$length" ] || fail "the material does not fill the recorded region"
channel=1
while read -r source; do
  sox -V1 "$work/input.wav" -e floating-point -b 32 "$source" remix "$channel"
  channel=$((channel + 1))
done < <(sed -n 's/^SOURCE //p' "$work/record.out")
[ "$channel" = 3 ] || fail "the recorded region has $((channel - 1)) sources, not two"

why=$(run_step export "$work/session" "$work/export.wav" "$type" "$id") || fail "$why"

echo "plug-in: $(value_of record PLUGIN) ($type)"
params_of() { sed -n 's/^PARAM //p' "$work/$1.out" | paste -sd ' '; }
echo "values set: $(params_of record)"
echo "values after reload: $(params_of export)"
cmp -s <(grep '^PARAM ' "$work/record.out") <(grep '^PARAM ' "$work/export.out") ||
  fail "the values after reload differ from those saved"
for setting in "${settings[@]}"; do
  name=${setting%%=*} wanted=${setting#*=}
  got=$(awk -v key="PARAM $name=" 'index($0, key) == 1 { print substr($0, length(key) + 1) }' "$work/record.out")
  awk -v a="$got" -v b="$wanted" 'BEGIN { d = a - b; exit !(d * d < 1e-10) }' ||
    fail "$name reads $got in Ardour, not $wanted"
done

latency=$(value_of record LATENCY)
echo "latency: plug-in $latency frames, track $(value_of record ROUTE_LATENCY) frames; after reload" \
  "$(value_of export LATENCY) and $(value_of export ROUTE_LATENCY)"
[ "$(value_of export LATENCY)" = "$latency" ] || fail "the latency after reload differs"

# Ardour runs the plug-in a whole period at a time from its activation, and starts an export's material
# the latency ahead of a period boundary, so that the compensated export begins on one: the material
# enters the plug-in (period - latency) frames into a period. The strip updates its controls on a grid
# of frames that follows its stream, so the render is given as many silent frames first, and the export
# is compared from that many frames plus the latency into the render.
period=$(value_of export PERIOD)
lead=$(((period - latency % period) % period))
echo "Ardour: period $period frames, so the material enters the plug-in $lead frames into a period"
sox -V1 "$work/input.wav" "$work/render-input.wav" pad "${lead}s" 0

set_args=()
for setting in "${settings[@]}"; do set_args+=(--set "$setting"); done
"$build/vostral" render "$work/render-input.wav" "$work/render.wav" --no-align "${set_args[@]}" >"$work/render.log" 2>&1 ||
  fail "vostral render failed: $(tail -n 3 "$work/render.log")"
render_latency=$(($(frames_of "$work/render.wav") - $(frames_of "$work/render-input.wav")))
echo "vostral render --no-align: $render_latency frames longer than its input"
[ "$render_latency" = "$latency" ] || fail "Ardour reads a latency of $latency frames, vostral render $render_latency"
[ "$(frames_of "$work/export.wav")" = "$length" ] ||
  fail "the export has $(frames_of "$work/export.wav") frames, the session range $length"

python3 "$here/compare_wav.py" "$work/export.wav" "$work/render.wav" "$((lead + latency))" "$LIMIT_DB" ||
  fail "Ardour's export differs from vostral render"
echo "PASS"
