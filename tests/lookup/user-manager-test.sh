#!/usr/bin/env bash
# Runs the lookup's user service under a private systemd user manager, in control groups of
# the test's own and a mount namespace of its own, and checks that the updater the lookup
# starts outlives the lookup's service, which ends with the lookup as before.
# Usage: user-manager-test.sh START_PROBE SERVICE_UNIT. Exits 77 (skipped) where no user
# manager can run (not root, no unshare, no writable control groups).
set -euo pipefail
probe=$1
unit=$2
skip() {
    echo "user manager test skipped: $*" >&2
    exit 77
}
fail() {
    echo "user manager test: $*" >&2
    exit 1
}
[ "$(id -u)" = 0 ] || skip "needs root"
systemd=/lib/systemd/systemd
[ -x "$systemd" ] && command -v unshare >/dev/null && command -v systemctl >/dev/null ||
    skip "no systemd or unshare"
hierarchies=()
for h in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified /sys/fs/cgroup; do
    [ -e "$h/cgroup.procs" ] && hierarchies+=("$h")
done
[ ${#hierarchies[@]} -gt 0 ] || skip "no control group hierarchy"

work=$(mktemp -d)
group=vorgo-user-manager-test-$$
manager=
cleanup() {
    [ -n "$manager" ] && kill "$manager" 2>/dev/null && sleep 0.5
    for h in "${hierarchies[@]}"; do
        [ -d "$h/$group" ] || continue
        find "$h/$group" -name cgroup.procs -exec cat {} + 2>/dev/null | xargs -r kill -9 2>/dev/null || true
        sleep 0.2
        find "$h/$group" -depth -type d -exec rmdir {} \; 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
for h in "${hierarchies[@]}"; do
    mkdir "$h/$group" 2>/dev/null || skip "cannot make a control group in $h"
done

export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
unset DBUS_SESSION_BUS_ADDRESS
mkdir -m 0700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME/systemd/user"

# The service as packaged, starting the probe instead of the lookup; its conditions (group
# membership, a display) do not hold here and are not what is tested.
updater=$work/updater.sh
log=$work/updater.log
cat >"$updater" <<SCRIPT
#!/bin/sh
grep -h 'name=systemd\|^0::' /proc/self/cgroup >>'$log'
sleep 3
echo survived >>'$log'
SCRIPT
chmod +x "$updater"
grep -v '^Condition' "$unit" |
    sed "s|^ExecStart=.*|ExecStart=$probe $updater|" >"$XDG_CONFIG_HOME/systemd/user/vorgolookup.service"

# The manager: in the test's control group, and believing the system booted with systemd
# through a /run/systemd of its own mount namespace.
procs=()
for h in "${hierarchies[@]}"; do procs+=("$h/$group/cgroup.procs"); done
setsid unshare -m --propagation private sh -c '
    for p in "$@"; do echo $$ >"$p"; done
    mount -t tmpfs tmpfs /run/systemd && mkdir /run/systemd/system || exit 3
    exec '"$systemd"' --user' sh "${procs[@]}" >"$work/manager.log" 2>&1 &
manager=$!
for _ in $(seq 100); do
    systemctl --user show-environment >/dev/null 2>&1 && break
    kill -0 "$manager" 2>/dev/null || break
    sleep 0.1
done
systemctl --user show-environment >/dev/null 2>&1 || {
    cat "$work/manager.log" >&2
    skip "the user manager did not come up"
}

systemctl --user start vorgolookup.service || fail "the service did not start"
for _ in $(seq 50); do
    [ "$(systemctl --user is-active vorgolookup.service || true)" = active ] || break
    sleep 0.1
done
[ "$(systemctl --user is-active vorgolookup.service || true)" != active ] ||
    fail "the service is still active after the lookup ended"
for _ in $(seq 100); do
    grep -q survived "$log" 2>/dev/null && break
    sleep 0.1
done
[ -f "$log" ] || fail "the updater was not started"
grep -q survived "$log" || fail "the updater ended with the lookup's service: $(cat "$log")"
grep -q 'vorgolookup\.service' "$log" && fail "the updater ran in the lookup's service: $(cat "$log")"
grep -q '\.scope' "$log" || fail "the updater has no scope of its own: $(cat "$log")"
echo "user manager test: the updater outlived the lookup's service in $(grep -o '[^/]*\.scope' "$log" | head -1)"
