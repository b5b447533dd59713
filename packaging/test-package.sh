#!/usr/bin/env bash
# Builds the Debian package of a build folder, installs it with dpkg into a throwaway root,
# runs each program's version check there, purges the package and checks that nothing is
# left; lintian must find neither errors nor warnings in it. With --catalogue-key, the
# updater and the lookup must carry that public key as their built-in default.
# Usage: test-package.sh [--catalogue-key LINE] BUILD_FOLDER PROGRAM...
set -euo pipefail
catalogue_key=
if [ "${1:-}" = --catalogue-key ]; then
    catalogue_key=$2
    shift 2
fi
build=$1
shift
programs=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "package test: $*" >&2
    exit 1
}

if ! (cd "$build" && cpack -G DEB -B "$work/out") >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack failed"
fi
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}

# The package as Debian's policy checker sees it: any error or warning fails the test.
command -v lintian >/dev/null || fail "lintian not found (scripts/install-deps.sh installs it)"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || {
    cat "$work/lintian.log" >&2
    fail "lintian finds errors or warnings"
}

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libcurl4 libzip4 qt6-qpa-plugins; do
    [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] ||
        fail "Depends lacks $needed: $depends"
done

contents=$(dpkg-deb --contents "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }')
expected=(
    "./usr/bin/vorgo -> ../lib/vorgo/bin/vorgo"
    "./usr/bin/vorgo-catalog -> ../lib/vorgo/bin/vorgo-catalog"
    "./usr/lib/vorgo/etc -> /etc/vorgo"
    "./usr/lib/vorgo/usr -> /var/lib/vorgo/usr"
    "./usr/lib/vorgo/var -> /var/lib/vorgo/var"
    "./usr/share/applications/vorgo.desktop"
    "./usr/share/icons/hicolor/scalable/apps/vorgo.svg"
    "./usr/lib/systemd/user/vorgolookup.service"
    "./usr/lib/systemd/user/vorgolookup.timer"
    "./usr/lib/systemd/system/vorgo-install.service"
    "./usr/lib/systemd/system/vorgo-install.timer"
    "./usr/share/doc/vorgo/examples/registry.ini"
    "./usr/share/doc/vorgo/examples/quendra-updates.conf"
    "./usr/share/doc/vorgo/copyright"
    "./usr/share/doc/vorgo/changelog.Debian.gz"
    "./usr/share/man/man1/vorgo.1.gz"
    "./usr/share/man/man1/vorgo-catalog.1.gz"
)
for program in "${programs[@]}"; do
    expected+=("./usr/lib/vorgo/bin/$program")
done
for entry in "${expected[@]}"; do
    grep -qxF -- "$entry" <<<"$contents" || fail "the package lacks $entry"
done

# A throwaway root whose package database is a copy of this system's, so that the
# dependencies are checked against what is installed here, with the folders that systemd
# and init-system-helpers provide: the user units' and the one deb-systemd-helper keeps its
# records in. The maintainer scripts run outside a chroot and work below DPKG_ROOT.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/etc/systemd/user" \
    "$root/etc/systemd/system" "$root/var/lib/systemd"
cp /var/lib/dpkg/status "$root/var/lib/dpkg/status"
before=$(cd "$root" && find . | sort)
dpkg=(dpkg --root="$root" --log=/dev/null --force-not-root --force-script-chrootless)
"${dpkg[@]}" --install "$deb" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2
    fail "dpkg --install failed"
}

for program in "${programs[@]}"; do
    version=$("$root/usr/lib/vorgo/bin/$program" --version) || fail "$program --version failed"
    [[ "$version" =~ ^$program\ [0-9]+(\.[0-9]+)+$ ]] || fail "$program --version gave: $version"
done
[ "$("$root/usr/bin/vorgo" --version)" = "$("$root/usr/lib/vorgo/bin/vorgo" --version)" ] ||
    fail "the link /usr/bin/vorgo does not start vorgo"
if [ -n "$catalogue_key" ]; then
    for program in vorgo vorgolookup; do
        grep -qaF -- "$catalogue_key" "$root/usr/lib/vorgo/bin/$program" ||
            fail "$program does not carry the catalogue key $catalogue_key"
    done
fi

# The package's version is the programs' with a Debian revision, and the changelog's latest
# entry is that version: a new release needs an entry in packaging/debian/changelog.
package_version=$(dpkg-deb -f "$deb" Version)
program_version=$("$root/usr/bin/vorgo" --version)
[[ "$package_version" == "${program_version#vorgo }-"* ]] ||
    fail "package version $package_version is not the programs' ($program_version)"
changelog_version=$(zcat "$root/usr/share/doc/vorgo/changelog.Debian.gz" |
    dpkg-parsechangelog -l - -S Version)
[ "$changelog_version" = "$package_version" ] ||
    fail "the changelog's latest entry is $changelog_version, the package $package_version"

# The manual page of vorgo-catalog documents the options its usage names, and no others.
page_options=$(zcat "$root/usr/share/man/man1/vorgo-catalog.1.gz" | sed 's/\\-/-/g' |
    grep -o -- '--[a-z0-9-]*' | sort -u)
usage_options=$("$root/usr/bin/vorgo-catalog" --help | grep -o -- '--[a-z0-9-]*' | sort -u)
[ "$page_options" = "$usage_options" ] ||
    fail "vorgo-catalog's manual page (<) and usage (>) differ in options:" \
        "$(diff <(echo "$page_options") <(echo "$usage_options") | grep '^[<>]')"

for dir in etc/vorgo/vorgo var/lib/vorgo/usr/dati/vorgo var/lib/vorgo/var/vorgo; do
    [ "$(stat -c %a "$root/$dir")" = 2775 ] || fail "$dir is not a shared folder (2775)"
done
timer_link=$root/etc/systemd/user/timers.target.wants/vorgolookup.timer
[ -L "$timer_link" ] || fail "the lookup's timer is not enabled for every user"
install_link=$root/etc/systemd/system/timers.target.wants/vorgo-install.timer
[ ! -e "$install_link" ] && [ ! -L "$install_link" ] ||
    fail "the unattended install's timer is on after installing"
# An administrator who turned the timer off keeps it off through an upgrade.
rm "$timer_link"
"${dpkg[@]}" --install "$deb" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2
    fail "installing the package again failed"
}
[ ! -e "$timer_link" ] && [ ! -L "$timer_link" ] ||
    fail "installing the package again turned the lookup's timer back on"
[ ! -e "$install_link" ] && [ ! -L "$install_link" ] ||
    fail "installing the package again turned the unattended install's timer on"

# The sample site as installed: archives kept by caches for good, the catalogue, the news
# switch and their signatures asked for again every time, the catalogue compressed.
python3 "$(dirname "$0")/check-nginx-sample.py" \
    "$root/usr/share/doc/vorgo/examples/quendra-updates.conf" ||
    fail "the sample nginx site breaks a caching rule"

# The lookup's timer: after login and then daily, each start spread over a random delay so
# that the workstations do not all look in the same minute.
timer_setting() {
    sed -n "/^\[Timer\]/,/^\[/s/^$1=//p" "$root/usr/lib/systemd/user/vorgolookup.timer"
}
[ "$(timer_setting OnStartupSec)" = 2min ] && [ "$(timer_setting OnUnitActiveSec)" = 1d ] ||
    fail "the lookup's timer no longer starts after login and then daily"
delay=$(timer_setting RandomizedDelaySec)
[ -n "$delay" ] && [[ ! "$delay" =~ ^0+[a-z]*$ ]] ||
    fail "the lookup's timer has no randomized delay"
[ -n "$(timer_setting AccuracySec)" ] || fail "the lookup's timer does not set its accuracy"

# The unattended install: at night, spread over a random delay, never made up at boot, and
# running the install without questions.
install_setting() {
    sed -n "/^\[$1\]/,/^\[/s/^$2=//p" "$root/usr/lib/systemd/system/vorgo-install.$3"
}
[ -n "$(install_setting Timer OnCalendar timer)" ] || fail "the install's timer has no hour"
delay=$(install_setting Timer RandomizedDelaySec timer)
[ -n "$delay" ] && [[ ! "$delay" =~ ^0+[a-z]*$ ]] ||
    fail "the install's timer has no randomized delay"
[ "$(install_setting Timer Persistent timer)" = false ] ||
    fail "the install's timer would make up a missed night at boot"
[ "$(install_setting Service ExecStart service)" = "/usr/lib/vorgo/bin/vorgo --install" ] ||
    fail "the install's service does not run vorgo --install"

# The user units as systemd reads them, with the program where this root holds it. Where
# systemd-analyze is missing, the check is skipped with a note.
if command -v systemd-analyze >/dev/null; then
    units=$work/units
    mkdir -p "$units"
    mkdir -m 0700 "$work/runtime"
    sed "s|=/usr/lib/vorgo/|=$root/usr/lib/vorgo/|" "$root/usr/lib/systemd/user/vorgolookup.service" \
        >"$units/vorgolookup.service"
    cp "$root/usr/lib/systemd/user/vorgolookup.timer" "$units/"
    report=$(XDG_RUNTIME_DIR=$work/runtime systemd-analyze --user verify \
        "$units/vorgolookup.service" "$units/vorgolookup.timer" 2>&1) ||
        fail "systemd-analyze verify failed: $report"
    [ -z "$report" ] || fail "systemd-analyze verify: $report"
    sed "s|=/usr/lib/vorgo/|=$root/usr/lib/vorgo/|" \
        "$root/usr/lib/systemd/system/vorgo-install.service" >"$units/vorgo-install.service"
    cp "$root/usr/lib/systemd/system/vorgo-install.timer" "$units/"
    report=$(systemd-analyze verify "$units/vorgo-install.service" \
        "$units/vorgo-install.timer" 2>&1) || fail "systemd-analyze verify failed: $report"
    [ -z "$report" ] || fail "systemd-analyze verify: $report"
else
    echo "package test: systemd-analyze not found, the units were not verified" >&2
fi

"${dpkg[@]}" --purge vorgo >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log" >&2
    fail "dpkg --purge failed"
}
after=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort)
before=$(grep -v '^\./var/lib/dpkg/' <<<"$before")
left=$(comm -13 <(echo "$before") <(echo "$after"))
[ -z "$left" ] || fail "left after purging: $left"
echo "package test: $(basename "$deb") installs, runs and purges cleanly"
