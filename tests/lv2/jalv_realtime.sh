#!/usr/bin/env bash
# A real-time run: JACK's dummy driver, jalv hosting the stereo plug-in with MONITOR and REVERB on and a
# click track through it. It must start, process (the input meter moves) and stop cleanly, all within
# a bounded time. Exits 77 (skipped) when JACK cannot run on this machine.
# Usage: jalv_realtime.sh BUILD_FOLDER
set -uo pipefail
build=$(cd "$1" && pwd)
source "$(dirname "$0")/xvfb_session.sh"

for tool in jackd jack_wait jack_metro jack_connect jalv; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps installs jackd2 and jalv)"
done

# An installed copy of the bundle, alone on the search path.
mkdir -p "$work/lv2" && cp -r "$build/vostral.lv2" "$work/lv2/"
export LV2_PATH="$work/lv2"

# One run at a time on this machine, under one server name: JACK's registry has only a few server slots.
exec 9>"${TMPDIR:-/tmp}/vostral_lv2_jack.lock"
flock -w 60 9 || skip "another run of this test held the JACK lock for a minute"
export JACK_DEFAULT_SERVER="vostral_lv2_test"
export JACK_NO_AUDIO_RESERVATION=1

start_jack() {
  jackd --no-realtime -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
  pids+=($!)
  jack_wait -w -t 10 >/dev/null 2>&1
}
if ! start_jack; then
  # Servers that were killed leave their slots in the registry; with no server alive it holds nothing else.
  if grep -q "Too many servers already active" "$work/jackd.log" && ! pgrep -x jackd >/dev/null; then
    rm -f /dev/shm/jack-shm-registry
    start_jack || skip "JACK cannot run here: $(tail -n 3 "$work/jackd.log" | tr '\n' ' ')"
  else
    skip "JACK cannot run here: $(tail -n 3 "$work/jackd.log" | tr '\n' ' ')"
  fi
fi
jack_metro -b 240 -n metro >/dev/null 2>&1 &
pids+=($!)

# jalv reads commands from its input and leaves when it ends, so the feed bounds the run.
( sleep 5; echo monitors; sleep 0.5 ) |
  timeout 30 jalv -c monitor=1 -c reverb=1 -n vostral urn:zurano:vostral:stereo >"$work/jalv.out" 2>"$work/jalv.err" &
jalv_pid=$!
for _ in $(seq 50); do jack_connect metro:240_bpm vostral:in_l 2>/dev/null && break; sleep 0.1; done
jack_connect metro:240_bpm vostral:in_r 2>/dev/null || fail "vostral's ports never appeared: $(cat "$work/jalv.err")"

# jalv reads the latency port it is told about (lv2:reportsLatency) and adds the figure to the graph: the
# capture latency seen past the plug-in is the metronome's plus 281 frames at 48 kHz. (jalv 1.6 writes it
# on the plug-in's inputs, a later jalv on its outputs; either way JACK carries it.)
jack_connect system:capture_1 vostral:in_l 2>/dev/null
sleep 0.5
capture_of() { jack_lsp -l "$1" 2>/dev/null | sed -n 's/.*capture latency = \[ [0-9]* \([0-9]*\) \].*/\1/p' | head -n 1; }
system=$(capture_of system:capture_1)
past=$(for port in vostral:in_l vostral:out_l; do capture_of "$port"; done | sort -n | tail -n 1)
[ "$past" = "$((system + 281))" ] || fail "capture latency past the plug-in is $past frames, not $system + 281"

wait "$jalv_pid"
status=$?
[ "$status" -eq 0 ] || fail "jalv ended with status $status: $(cat "$work/jalv.err")"
grep -q "^Plugin: *urn:zurano:vostral:stereo" "$work/jalv.out" || fail "jalv did not load the plug-in"
grep -q "^Sample rate: *48000" "$work/jalv.out" || fail "unexpected sample rate"
meter=$(grep -o "input_meter = [-0-9.]*" "$work/jalv.out" | tail -n 1 | awk '{print $3}')
[ -n "$meter" ] || fail "jalv printed no meters"
awk -v m="$meter" 'BEGIN { exit !(m > -60) }' || fail "the input meter stayed at $meter dB: nothing was processed"
echo "jalv under JACK (dummy, 48 kHz, 256 frames): started, processed (input meter $meter dB), latency 281 frames in the graph, stopped cleanly"
