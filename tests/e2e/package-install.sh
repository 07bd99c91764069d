#!/usr/bin/env bash
# Builds the .deb of a build folder and installs it with apt as a user would — into a throw-away
# copy of this machine's root (an overlay in a mount namespace of its own), so the machine that
# runs the test is never changed. Then checks that velmora is on the PATH with its desktop entry.
#   package-install.sh BUILD_DIR      (exit 77: skipped, no root and no sudo)
set -euo pipefail

if [ "${1:-}" = --inside ]; then
  # Runs in the overlay's root, as root: the machine's packages are there, writes go nowhere.
  deb=$2
  DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >/dev/null ||
    { echo "package-install: apt could not install the package" >&2; exit 1; }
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
  if env -u XDG_RUNTIME_DIR velmora --press >/dev/null 2>&1; then
    echo "package-install: velmora --press succeeded with no instance running" >&2; exit 1
  fi
  # Without a display it must say so and stop, not crash.
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY velmora >/dev/null 2>&1
  status=$?
  set -e
  [ "$status" -eq 2 ] || { echo "package-install: velmora without a display exited $status, expected 2" >&2; exit 1; }
  echo "package-install: passed"
  exit 0
fi

build=$(cd "$1" && pwd)
if [ "$(id -u)" -eq 0 ]; then sudo=()
elif sudo -n true 2>/dev/null; then sudo=(sudo -n)
else echo "package-install: needs root or sudo for a throw-away root; skipped"; exit 77
fi

state() { dpkg-query -W -f='${Status} ${Version}' velmora 2>/dev/null || true; }
before=$(state)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >/dev/null)
deb=$(ls "$work"/velmora_*.deb)
echo "package-install: built $(basename "$deb")"
dpkg-deb -f "$deb" Depends

# The overlay's upper layer is a tmpfs of the namespace: it and everything apt writes vanish with
# the namespace. The package and this script come in through a bind mount.
script=$(readlink -f "$0")
if ! "${sudo[@]}" unshare -m --propagation private true 2>/dev/null; then
  echo "package-install: no mount namespace can be made here for a throw-away root; skipped"
  exit 77
fi
"${sudo[@]}" unshare -m --propagation private sh -eu -c '
  work=$1 deb=$2 script=$3
  mkdir -p "$work/layers" && mount -t tmpfs tmpfs "$work/layers"
  mkdir -p "$work/layers/upper" "$work/layers/work" "$work/layers/root"
  root=$work/layers/root
  mount -t overlay overlay -o "lowerdir=/,upperdir=$work/layers/upper,workdir=$work/layers/work" "$root" ||
    { echo "package-install: no overlay of the root can be mounted here; skipped"; exit 77; }
  mount --bind /proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmpfs "$root/tmp"
  mount -t tmpfs tmpfs "$root/run"
  mkdir -p "$root/tmp/in"
  cp "$deb" "$script" "$root/tmp/in/"
  exec chroot "$root" /bin/bash "/tmp/in/$(basename "$script")" --inside "/tmp/in/$(basename "$deb")"
' sh "$work" "$deb" "$script"
[ "$(state)" = "$before" ] || { echo "package-install: the package reached this machine's own root" >&2; exit 1; }
