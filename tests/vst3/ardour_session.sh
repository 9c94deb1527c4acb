#!/usr/bin/env bash
# Ardour 7, headless (ardour7-lua on its dummy backend), loads an installed copy of the bundle as a VST3
# plug-in on a stereo track, runs it, saves the session with the plug-in's state, and restores it on
# reopening, with the latency the host compensates. Exits 77 (skipped) where Ardour 7 is not installed.
# Usage: ardour_session.sh BUILD_FOLDER
set -uo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
scanner=/usr/lib/ardour7/ardour-vst3-scanner
for tool in ardour7-lua "$scanner"; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool (Ardour 7) is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Ardour finds VST3 bundles in ~/.vst3 and lists those its scanner has cached.
export HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" XDG_CONFIG_HOME="$work/home/.config"
mkdir -p "$HOME/.vst3" && cp -r "$build/vst3/vostral.vst3" "$HOME/.vst3/"
# Ardour takes a cache entry only when it is newer than the module, to the second.
find "$HOME/.vst3" -exec touch -d '-1 minute' {} +
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 "$scanner" -f "$HOME/.vst3/vostral.vst3" >"$work/scan.log" 2>&1 ||
  fail "the scanner failed: $(tail -n 3 "$work/scan.log")"

run() {  # mode
  timeout 120 stdbuf -oL ardour7-lua "$here/ardour_session.lua" "$1" "$work/session" >"$work/$1.log" 2>&1 ||
    fail "ardour7-lua $1 failed: $(grep -v 'MIDI buffer' "$work/$1.log" | tail -n 5)"
  grep '^vostral ' "$work/$1.log" || fail "ardour7-lua $1 printed no report: $(tail -n 5 "$work/$1.log")"
}
expected="vostral plugin=Vostral latency=281 drive=30 gate=1"
created=$(run create)
[ "$created" = "$expected" ] || fail "in the new session: $created"
grep -q "<chunk>" "$work/session/vst3.ardour" || fail "the session holds no plug-in state"
reloaded=$(run reload)
[ "$reloaded" = "$expected" ] || fail "in the reopened session: $reloaded"
echo "Ardour ran, saved and restored the plug-in: $reloaded"
