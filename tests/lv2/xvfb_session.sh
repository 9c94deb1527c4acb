# Shared by the LV2 host scripts: a scratch folder, servers stopped on exit, helpers to skip and fail, and
# for the editor tests a private Xvfb on a free display. Sourced; sets work and pids, and start_xvfb sets
# DISPLAY.
work=$(mktemp -d)
pids=()
# Background jobs of a script ignore SIGINT, so the servers are stopped with SIGTERM, which lets jackd
# unregister itself from JACK's shared registry (a killed one leaves its slot taken).
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

start_xvfb() {
  command -v Xvfb >/dev/null || skip "Xvfb is not installed (scripts/deps installs xvfb)"
  Xvfb -displayfd 3 -screen 0 2200x1400x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
  [ -s "$work/display" ] || skip "Xvfb did not start: $(tail -n 2 "$work/xvfb.log" | tr '\n' ' ')"
  export DISPLAY=":$(head -n 1 "$work/display")"
}

# The pixel count by which two images differ by more than 2 % in some channel (about 5 of 255).
differing_pixels() {
  compare -metric AE -fuzz 2% "$1" "$2" "${3:-null:}" 2>&1 >/dev/null | awk '{print int($1)}'
}

# The same count over one region (WxH+X+Y) of both images: a small text that the whole-image tolerance
# would hide, such as the preset display's name.
differing_pixels_in() {
  convert "$2" -crop "$1" +repage "$work/crop_a.png" && convert "$3" -crop "$1" +repage "$work/crop_b.png" &&
    differing_pixels "$work/crop_a.png" "$work/crop_b.png"
}
