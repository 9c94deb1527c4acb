#!/usr/bin/env bash
# A staged installation (DESTDIR, PREFIX /usr) works from where it lands and after it is moved: the staged
# `vostral` finds its component with no --bundle, lilv finds the LV2 plug-ins on the staged lib/lv2, the
# CLAP plug-in and the VST3 module find their libraries, and no installed file looks into the build folder
# for a library.
# Usage: install_staged.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$work/stage" cmake --install "$build" --prefix /usr >"$work/install.log" ||
  fail "cmake --install failed: $(tail -n 3 "$work/install.log")"
usr="$work/stage/usr"
for f in bin/vostral lib/vostral/Vostral.component/Contents/Info.plist lib/vostral/Vostral.component/Contents/MacOS/Vostral \
         lib/lv2/vostral.lv2/manifest.ttl lib/lv2/vostral.lv2/vostral.so lib/clap/vostral.clap \
         lib/vst3/vostral.vst3/Contents/x86_64-linux/vostral.so lib/vst3/vostral.vst3/Contents/Resources/moduleinfo.json \
         lib/vst3/vostral.vst3/Contents/Resources/fonts.conf share/man/man1/vostral.1.gz \
         share/bash-completion/completions/vostral share/applications/vostral-live.desktop; do
  [ -e "$usr/$f" ] || fail "$f was not installed"
done

while IFS= read -r lib; do
  ! readelf -d "$lib" 2>/dev/null | grep -E "R(UN)?PATH" | grep -qF "$build" || fail "$lib looks into the build folder"
done < <(find "$usr" -name '*.so' -o -name '*.clap' -o -path '*/bin/vostral' -o -path '*/MacOS/Vostral')

check_tree() {  # the tree's usr folder
  ! ldd "$1/lib/clap/vostral.clap" | grep -q "not found" || fail "vostral.clap misses a library: $(ldd "$1/lib/clap/vostral.clap")"
  local vst3="$1/lib/vst3/vostral.vst3/Contents/x86_64-linux/vostral.so"
  ! ldd "$vst3" | grep -q "not found" || fail "vostral.vst3 misses a library: $(ldd "$vst3")"
  local presets
  presets=$("$1/bin/vostral" presets) || fail "the staged vostral presets failed"
  grep -q "12  TRACK - MONITOR" <<<"$presets" || fail "vostral presets printed: $presets"
  version=$("$1/bin/vostral" --version)
  [[ $version =~ ^vostral\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "vostral --version printed: $version"
  if command -v lv2ls >/dev/null; then
    LV2_PATH="$1/lib/lv2" lv2ls >"$work/lv2ls.out" 2>"$work/lv2ls.err"
    grep -qx "urn:zurano:vostral:stereo" "$work/lv2ls.out" || fail "lv2ls did not list the plug-in: $(cat "$work/lv2ls.err")"
    grep -qx "urn:zurano:vostral:mono" "$work/lv2ls.out" || fail "lv2ls did not list the mono plug-in"
    [ ! -s "$work/lv2ls.err" ] || fail "lilv complained: $(head -n 3 "$work/lv2ls.err")"
  fi
}
check_tree "$usr"
mv "$usr" "$work/moved"
check_tree "$work/moved"
echo "staged under /usr and moved: vostral finds its component, $version; lilv lists both plug-ins"
