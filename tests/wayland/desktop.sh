#!/usr/bin/env bash
# A headless Wayland desktop for tests: a private session bus, sway on a headless output, PipeWire
# with WirePlumber, and the desktop portal with its wlroots backend (no chooser dialog: the one
# output is shared). Usage: desktop.sh FOLDER SHIM [WIDTHxHEIGHT]
# FOLDER (empty, made by the caller) gets the runtime and settings folders and the file "env",
# written once everything is up, with the variables a client of the desktop needs (X11_DISPLAY:
# XWayland's display for X11 clients). SHIM is the
# library preloaded into the portal's backend (tests/wayland/screencopy_shim.c). The script stays
# until it gets SIGTERM, then ends what it started.
set -u
folder="$1"
shim="$2"
size="${3:-1600x1000}"
pids=()
stop() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null; done
    wait 2>/dev/null
    exit 0
}
trap stop TERM INT
fail() {
    echo "desktop.sh: $*" >&2
    stop
}
wait_for() { # seconds, test...
    local tries=$(($1 * 20))
    shift
    while ! "$@" 2>/dev/null; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.05
    done
}
has_name() { busctl --user list --no-pager 2>/dev/null | grep -q "^$1 "; }

mkdir -p "$folder/run" "$folder/config" "$folder/state" "$folder/cache" "$folder/data"
chmod 0700 "$folder/run"
unset DISPLAY WAYLAND_DISPLAY
export XDG_RUNTIME_DIR="$folder/run" XDG_CONFIG_HOME="$folder/config" XDG_STATE_HOME="$folder/state" \
    XDG_CACHE_HOME="$folder/cache" XDG_DATA_HOME="$folder/data" XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland

# A bus with no service folders: nothing is started on it by activation (a second portal, with
# none of these variables), only what is started here answers.
cat >"$folder/bus.conf" <<END
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
  "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:dir=$folder/run</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
END
dbus-daemon --config-file="$folder/bus.conf" --nofork --nopidfile --print-address=3 3>"$folder/bus" >"$folder/bus.log" 2>&1 &
pids+=($!)
wait_for 10 test -s "$folder/bus" || fail "no session bus"
export DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$folder/bus")"

cat >"$folder/sway.conf" <<END
output HEADLESS-1 resolution $size
xwayland enable
for_window [shell="xwayland"] floating enable
default_border none
END
# sway will not run as root: in a user namespace of its own it is nobody, who has a name.
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman WLR_HEADLESS_OUTPUTS=1 \
    unshare --user --map-user=65534 --map-group=65534 sway -c "$folder/sway.conf" >"$folder/sway.log" 2>&1 &
pids+=($!)
wait_for 10 test -S "$folder/run/wayland-1" || fail "sway did not start"
export WAYLAND_DISPLAY=wayland-1

pipewire >"$folder/pipewire.log" 2>&1 &
pids+=($!)
wait_for 10 test -S "$folder/run/pipewire-0" || fail "pipewire did not start"
wireplumber >"$folder/wireplumber.log" 2>&1 &
pids+=($!)

printf '[screencast]\nchooser_type=none\noutput_name=HEADLESS-1\n' >"$folder/portal-wlr.conf"
LD_PRELOAD="$shim" /usr/libexec/xdg-desktop-portal-wlr -c "$folder/portal-wlr.conf" >"$folder/portal-wlr.log" 2>&1 &
pids+=($!)
wait_for 10 has_name org.freedesktop.impl.portal.desktop.wlr || fail "xdg-desktop-portal-wlr did not start"
/usr/libexec/xdg-desktop-portal >"$folder/portal.log" 2>&1 &
pids+=($!)
wait_for 10 has_name org.freedesktop.portal.Desktop || fail "xdg-desktop-portal did not start"

# XWayland's display, as sway gives it to the programs it starts (XWayland itself starts with the
# first X11 client).
sway_socket="$(ls "$folder"/run/sway-ipc.*.sock 2>/dev/null | head -n 1)"
SWAYSOCK="$sway_socket" swaymsg exec "echo \$DISPLAY >$folder/x11-display" >/dev/null 2>&1
wait_for 10 test -s "$folder/x11-display" || fail "no XWayland display"
{
    echo "X11_DISPLAY=$(cat "$folder/x11-display")"
    echo "SWAYSOCK=$sway_socket"
    echo "XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
    echo "WAYLAND_DISPLAY=$WAYLAND_DISPLAY"
    echo "DBUS_SESSION_BUS_ADDRESS=$DBUS_SESSION_BUS_ADDRESS"
    echo "XDG_SESSION_TYPE=wayland"
    echo "XDG_CURRENT_DESKTOP=sway"
} >"$folder/env.part"
mv "$folder/env.part" "$folder/env"
while true; do
    sleep 1 &
    wait $!
done
