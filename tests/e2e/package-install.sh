#!/usr/bin/env bash
# Builds the .deb of a build folder, installs it with apt as a user would, checks that velmora
# is on the PATH with its desktop entry, and removes it again so that reruns start clean.
#   package-install.sh BUILD_DIR      (exit 77: skipped, no root and no sudo)
set -euo pipefail
build=$(cd "$1" && pwd)

if [ "$(id -u)" -eq 0 ]; then sudo=()
elif sudo -n true 2>/dev/null; then sudo=(sudo -n)
else echo "package-install: needs root or sudo to install a package; skipped"; exit 77
fi
if dpkg-query -W -f='${Status}' velmora 2>/dev/null | grep -q 'ok installed'; then
  echo "package-install: a velmora package is installed already; leaving this machine alone; skipped"
  exit 77
fi

work=$(mktemp -d)
cleanup() {
  "${sudo[@]}" apt-get remove -y velmora >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null)
deb=$(ls "$work"/velmora_*.deb)
echo "package-install: built $(basename "$deb")"
dpkg-deb -f "$deb" Depends
(cd "$work" && "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "./$(basename "$deb")" >/dev/null)

path=$(command -v velmora) || { echo "package-install: velmora is not on the PATH after installing" >&2; exit 1; }
echo "package-install: velmora is at $path"
for file in /usr/share/applications/velmora.desktop /usr/share/velmora/sounds/pop.wav \
            /usr/share/icons/hicolor/scalable/apps/velmora.svg /usr/libexec/velmora-app \
            /usr/lib/udev/rules.d/70-velmora-uinput.rules; do
  [ -f "$file" ] || { echo "package-install: $file is missing" >&2; exit 1; }
done
# /dev/uinput goes to the user at the active seat, never to a whole group for good.
rule=/usr/lib/udev/rules.d/70-velmora-uinput.rules
grep -q '^KERNEL=="uinput".*TAG+="uaccess"' "$rule" && ! grep -q 'GROUP=' "$rule" ||
  { echo "package-install: $rule does not hand /dev/uinput to the seat's user alone" >&2; exit 1; }
grep -q '^MimeType=.*x-scheme-handler/velmora' /usr/share/applications/velmora.desktop ||
  { echo "package-install: the desktop entry does not claim the velmora: scheme" >&2; exit 1; }
# A control command with nothing running says so and fails; it never starts the application.
if velmora --press >/dev/null 2>&1; then
  echo "package-install: velmora --press succeeded with no instance running" >&2; exit 1
fi
# Without a display it must say so and stop, not crash.
set +e
env -u DISPLAY velmora >/dev/null 2>&1
status=$?
set -e
[ "$status" -eq 2 ] || { echo "package-install: velmora without a display exited $status, expected 2" >&2; exit 1; }
echo "package-install: passed"
