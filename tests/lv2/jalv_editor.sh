#!/usr/bin/env bash
# The editor in jalv.gtk3 on a dummy JACK server under a private Xvfb: the plug-in loads from the build
# folder and shows its editor, the window looks like `vostral panel` at the same settings, a preset chosen
# in the editor's pop-up reaches the plug-in (its preset port, which follows the values it runs with,
# names it), and the input meter moves while a click plays into the plug-in.
# Usage: jalv_editor.sh BUILD_FOLDER
set -uo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/xvfb_session.sh"
for tool in jalv.gtk3 jackd jack_wait jack_metro jack_connect xdotool import compare convert; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps installs it)"
done
[ -f "$build/vostral.lv2/ui/vostral_ui.so" ] || skip "the editor library is not built"
start_xvfb
export XDG_CONFIG_HOME="$work/config" ZUR_UPDATE_URL="" LV2_PATH="$build"

# A server of this run's own, so parallel runs and other tests' servers never meet.
export JACK_DEFAULT_SERVER="vostral_editor_$$" JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
pids+=($!)
jack_wait -w -t 10 >/dev/null 2>&1 || skip "JACK cannot run here: $(tail -n 3 "$work/jackd.log" | tr '\n' ' ')"

jalv.gtk3 --print-controls -n vostral urn:zurano:vostral:stereo >"$work/jalv.out" 2>"$work/jalv.err" &
pids+=($!)
win=""
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name '^Vostral$' 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || fail "jalv.gtk3 showed no editor: $(tail -n 5 "$work/jalv.err" | tr '\n' ' ')"
cat "$work/jalv.out" "$work/jalv.err" | grep -q "^UI: *urn:zurano:vostral:ui" || fail "jalv.gtk3 did not load the editor"
sleep 1

# The last value jalv printed for an output port.
printed() { grep "^$1 = " "$work/jalv.out" | tail -n 1 | awk '{print $3}'; }

size=$(xdotool getwindowgeometry "$win" | awk '/Geometry/ {print $2}')
[ "$size" = "1280x660" ] || fail "the editor is $size, not 1280x660"
"$build/vostral" panel "$work/panel.png" --backing 1 --preset Init >/dev/null || fail "vostral panel failed"
# The first picture can take seconds on a slow (or instrumented) build: take it until it settles.
for _ in $(seq 40); do
  import -window "$win" "$work/window.png" || fail "no screenshot"
  differ=$(differing_pixels "$work/window.png" "$work/panel.png" "$work/diff.png")
  [ "$differ" -le 4224 ] && break
  sleep 0.25
done
cp "$work/window.png" "$build/tests/lv2_jalv_window.png"
cp "$work/diff.png" "$build/tests/lv2_jalv_diff.png" 2>/dev/null
echo "screenshot: $differ of 844800 pixels differ from vostral panel by more than 2 %"
[ "$differ" -le 4224 ] || fail "the editor differs from vostral panel in $differ pixels (more than 0.5 %)"

# The pop-up opens under a click on the preset display; Down and Return choose the entry after Init.
[ "$(printed preset)" = "0.000000" ] || fail "the plug-in did not start at Init (preset $(printed preset))"
xdotool mousemove --window "$win" 640 92 click 1
sleep 0.7
import -window root "$work/menu.png" && cp "$work/menu.png" "$build/tests/lv2_jalv_menu.png"
xdotool key Down Return
for _ in $(seq 50); do [ "$(printed preset)" = "1.000000" ] && break; sleep 0.1; done
[ "$(printed preset)" = "1.000000" ] || fail "choosing the second preset left the plug-in at $(printed preset)"
sleep 0.5
import -window "$win" "$work/chosen.png" && cp "$work/chosen.png" "$build/tests/lv2_jalv_preset.png"
"$build/vostral" panel "$work/panel1.png" --backing 1 --preset 1 >/dev/null || fail "vostral panel failed"
display=$(differing_pixels_in 236x32+522+76 "$work/chosen.png" "$work/panel1.png")
[ "$display" -le 8 ] || fail "the preset display does not name the chosen preset ($display pixels differ)"
echo "preset: the pop-up's second entry set the plug-in's values to factory preset 1; the display names it"

# A click into both inputs: the input meter rises from its floor.
jack_metro -b 240 -n metro >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do jack_connect metro:240_bpm vostral:in_l 2>/dev/null && break; sleep 0.1; done
jack_connect metro:240_bpm vostral:in_r 2>/dev/null || fail "vostral's inputs never appeared"
peak=-60
for _ in $(seq 30); do
  peak=$(grep "^input_meter = " "$work/jalv.out" | tail -n 40 | awk 'BEGIN {m = -100} $3 > m {m = $3} END {print m}')
  awk -v m="$peak" 'BEGIN { exit !(m > -40) }' && break
  sleep 0.1
done
awk -v m="$peak" 'BEGIN { exit !(m > -40) }' || fail "the input meter stayed at $peak dB while the click played"
import -window "$win" "$work/playing.png" && cp "$work/playing.png" "$build/tests/lv2_jalv_playing.png"
echo "meters: the input meter reached $peak dB with the click playing"

kill -TERM "${pids[-1]}" 2>/dev/null  # jack_metro
jalv=${pids[-2]}
kill -TERM "$jalv"
for _ in $(seq 50); do kill -0 "$jalv" 2>/dev/null || break; sleep 0.1; done
kill -0 "$jalv" 2>/dev/null && fail "jalv.gtk3 did not end on SIGTERM"
wait "$jalv"; status=$?
[ "$status" -eq 0 ] || fail "jalv.gtk3 ended with status $status: $(tail -n 5 "$work/jalv.err" | tr '\n' ' ')"
echo "closed cleanly"
