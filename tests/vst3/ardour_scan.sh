#!/usr/bin/env bash
# Ardour's own VST3 scanner on a copy of the bundle where one user installs it (~/.vst3 of a scratch
# home): it must load the module from there, find the one class with its stereo buses and write it to
# its cache. Exits 77 (skipped) where Ardour 7 is not installed.
# Usage: ardour_scan.sh BUILD_FOLDER
set -uo pipefail
build=$(cd "$1" && pwd)
scanner=/usr/lib/ardour7/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "SKIP: Ardour 7's VST3 scanner is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$work/home/.vst3" && cp -r "$build/vst3/vostral.vst3" "$work/home/.vst3/"
bundle="$work/home/.vst3/vostral.vst3"
# The scanner is built against Ardour's private libraries, which sit beside it.
HOME="$work/home" XDG_CACHE_HOME="$work/home/.cache" LD_LIBRARY_PATH=/usr/lib/ardour7 \
  timeout 60 "$scanner" -f -v "$bundle" >"$work/scan.log" 2>&1 || fail "the scanner failed: $(tail -n 5 "$work/scan.log")"
grep -q "Found Plugin: Vostral" "$work/scan.log" || fail "the scanner found no plug-in: $(tail -n 5 "$work/scan.log")"
! grep -qi "error" "$work/scan.log" || fail "the scanner reported: $(grep -i error "$work/scan.log" | head -n 3)"

cache=$(find "$work/home" -name '*.v3i' | head -n 1)
[ -n "$cache" ] || fail "the scanner wrote no cache"
cid=$(grep -o '"CID": "[0-9A-F]*"' "$bundle/Contents/Resources/moduleinfo.json" | grep -o '[0-9A-F]\{32\}')
for attribute in "uid=\"$cid\"" 'name="Vostral"' 'vendor="Zurano"' 'category="Fx|Dynamics|EQ"' \
                 'n_inputs="2"' 'n_outputs="2"' 'n_midi_inputs="0"' "module=\"$bundle/Contents/x86_64-linux/vostral.so\""; do
  grep -qF "$attribute" "$cache" || fail "the cache lacks $attribute: $(cat "$cache")"
done
echo "Ardour's scanner found Vostral ($cid) in a copy of the bundle, stereo in and out"
