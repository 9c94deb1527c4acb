#!/usr/bin/env bash
# The editor in a window of a minimal LV2 UI host (tests/lv2/lv2_ui_host.cpp, which offers ui:touch)
# under Xvfb, driven by xdotool: the window looks like `vostral panel` at the same settings, a drag of
# 90 units up on DRIVE writes 30 inside one touch, a wheel notch moves OUTPUT 1/150 of its travel, a
# click on PHASE flips it, and port events from the host move the knobs.
# Usage: editor_touch.sh BUILD_FOLDER
set -uo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/xvfb_session.sh"
ui="$build/vostral.lv2/ui/vostral_ui.so"
host="$build/tests/lv2_ui_host"
for tool in xdotool import compare; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps installs xdotool and imagemagick)"
done
[ -x "$host" ] && [ -f "$ui" ] || skip "the editor library is not built"
start_xvfb
export XDG_CONFIG_HOME="$work/config" ZUR_UPDATE_URL=""

mkfifo "$work/in"
"$host" "$ui" urn:zurano:vostral:stereo 1 <"$work/in" >"$work/out" 2>"$work/err" &
pids+=($!)
exec 4>"$work/in"
for _ in $(seq 100); do grep -q "^window" "$work/out" && break; sleep 0.05; done
win=$(awk '/^window/ {print $2; exit}' "$work/out")
[ -n "$win" ] && [ "$win" != 0 ] || fail "the editor opened no window: $(cat "$work/err")"
echo "event 59 0" >&4   # the plug-in reports Init as the present preset
sleep 1

size=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ {print $2}')
[ "$size" = "1280x660" ] || fail "the window is $size, not 1280x660"
"$build/vostral" panel "$work/panel.png" --backing 1 --preset Init || fail "vostral panel failed"
# The first picture can take seconds on a slow (or instrumented) build: take it until it settles.
for _ in $(seq 40); do
  import -window "$win" "$work/window.png" || fail "no screenshot"
  differ=$(differing_pixels "$work/window.png" "$work/panel.png" "$work/diff.png")
  [ "$differ" -le 4224 ] && break
  sleep 0.25
done
cp "$work/window.png" "$build/tests/lv2_editor_window.png"
cp "$work/diff.png" "$build/tests/lv2_editor_diff.png" 2>/dev/null
echo "screenshot: $differ of 844800 pixels differ from vostral panel by more than 2 %"
[ "$differ" -le 4224 ] || fail "the window differs from vostral panel in $differ pixels (more than 0.5 %)"
# The preset display (faceplate 522, 40, 236 x 32) names the preset the host reported after opening.
display=$(differing_pixels_in 236x32+522+76 "$work/window.png" "$work/panel.png")
[ "$display" -le 8 ] || fail "the preset display differs from vostral panel's INIT in $display pixels"
echo "preset display: $display pixels differ (INIT, reported by the host after the window opened)"

# DRIVE: faceplate (124, 224), view y = 224 + 36 bar; 90 units up in nine steps.
: >"$work/out.mark"; lines=$(wc -l <"$work/out")
xdotool mousemove --window "$win" 124 260 mousedown 1
for step in $(seq 1 9); do xdotool mousemove --window "$win" 124 $((260 - 10 * step)); sleep 0.03; done
xdotool mouseup 1
sleep 0.5
tail -n +$((lines + 1)) "$work/out" >"$work/drag"
last=$(awk '$1 == "write" && $2 == 1 {v = $3} END {print v}' "$work/drag")
touches=$(grep "^touch" "$work/drag" | tr '\n' ',')
[ "$last" = "30" ] || fail "the drag left DRIVE's port at '$last', not 30: $(cat "$work/drag" | tr '\n' ' ')"
[ "$touches" = "touch 1 1,touch 1 0," ] || fail "the host saw touches '$touches', not one begin and end on port 1"
echo "drag: DRIVE written $(grep -c '^write 1 ' "$work/drag") times, last 30; touches: $touches"

# OUTPUT (-12..12 dB, linear): one notch up is 24/150 = 0.16 dB.
lines=$(wc -l <"$work/out")
xdotool mousemove --window "$win" 1122 396 click 4
sleep 0.5
notch=$(tail -n +$((lines + 1)) "$work/out" | awk '$1 == "write" && $2 == 42 {v = $3} END {print v}')
awk -v v="$notch" 'BEGIN { exit !(v > 0.159 && v < 0.161) }' || fail "a wheel notch set OUTPUT to '$notch', not 0.16"
echo "wheel: one notch moved OUTPUT to $notch dB (1/150 of 24 dB)"

# PHASE: the button at faceplate (124, 310).
lines=$(wc -l <"$work/out")
xdotool mousemove --window "$win" 124 346 click 1
sleep 0.5
phase=$(tail -n +$((lines + 1)) "$work/out" | awk '$1 == "write" && $2 == 4 {v = $3} END {print v}')
[ "$phase" = "1" ] || fail "clicking PHASE wrote '$phase', not 1"
echo "click: PHASE flipped to 1"

exec 4>&-
for _ in $(seq 50); do kill -0 "${pids[-1]}" 2>/dev/null || break; sleep 0.1; done
wait "${pids[-1]}"; status=$?
[ "$status" -eq 0 ] || fail "the host ended with status $status: $(cat "$work/err")"
echo "closed cleanly"
