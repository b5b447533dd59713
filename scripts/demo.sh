#!/usr/bin/env bash
# Runs the update system against a throwaway demo below build/demo: builds the programs,
# makes a demo package set, publishes it into a server tree, serves that tree on a free
# loopback port for as long as the demo runs, and points a demo installation (its own
# bin/, etc/, usr/, var/, suite main directory and registry stand-in) at it.
#
#   scripts/demo.sh          opens the updater wizard
#   scripts/demo.sh lookup   publishes a new release of one package and runs the lookup,
#                            whose window offers it
#   scripts/demo.sh status   two workstations sharing the update folder install without
#                            questions (vorgo --install --from-internet), a new release
#                            reaches only the first, and vorgo-catalog status shows both
#
# Only the windows need a display; building, publishing, serving and the status demo do not.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-wizard}
case $mode in
wizard | lookup | status) ;;
*)
    echo "usage: scripts/demo.sh [lookup | status]" >&2
    exit 2
    ;;
esac

scripts/install-deps.sh
build=${BUILD_DIR:-build}
demo=$PWD/$build/demo
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
# The maker's signing keys, made once; the private key never goes near the server tree.
# The programs are built with the public key as their default, as a maker builds its
# package, so the demo installation's vorgo.ini names no key.
keys=$demo/keys
public_key=$(scripts/demo-keys.sh "$build" "$keys")
cmake -S . -B "$build" -DVORGO_CATALOGUE_PUBLIC_KEY="$public_key"
cmake --build "$build" --target vorgo vorgolookup vorgo-catalog

main=$demo/main
packages=$demo/packages
server=$demo/server
mkdir -p "$demo/bin" "$demo/etc/vorgo" "$demo/usr/dati/vorgo" "$demo/var/vorgo" \
    "$main/BIN" "$demo/aggiornamenti" "$server"
# Copies, not links: the installation root is found from the program's real place.
cp -f "$build/bin/vorgo" "$build/bin/vorgolookup" "$demo/bin/"

registry=$demo/registry.ini
if [ ! -f "$registry" ]; then
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\QuendraMorlena]\r\nMainDir=%s/\r\n' "$main" >"$registry"
fi
export QUENDRA_REGISTRY=$registry

# The suite as installed before the first update; later runs keep what the setups changed.
if [ ! -f "$demo/preinstalled" ]; then
    python3 scripts/demo-packages.py preinstall "$main"
    touch "$demo/preinstalled"
fi

# Every publication is signed: the catalogue and the news switch.
publish_release() {
    python3 scripts/demo-packages.py packages "$packages" --revision "$1"
    # ORARIO's archive of a release carries the day it was made, so publishing the same
    # release on another day gives its name new bytes; the demo's server has no caches.
    "$build/bin/vorgo-catalog" publish "$packages" "$server" --replace-changed-archives
    "$build/bin/vorgo-catalog" sign "$keys/catalogue.key" "$server/_updates/quendra-suite/ziplist.cds"
    "$build/bin/vorgo-catalog" sign "$keys/catalogue.key" "$server/_updates/note/news/news.switch"
}

# Each lookup run stands for a new release of one package on the server.
revision_file=$demo/revision
revision=$(cat "$revision_file" 2>/dev/null || echo 0)
publish_release "$revision"
if [ "$mode" = lookup ]; then
    # A first look only notes what the server offers, so the lookup is given the
    # catalogue before the new release as what it saw last time.
    snapshot=$demo/usr/dati/vorgo/ziplist-inet.cds
    [ -f "$snapshot" ] || cp "$server/_updates/quendra-suite/ziplist.cds" "$snapshot"
    revision=$((revision + 1))
    echo "$revision" >"$revision_file"
    publish_release "$revision"
fi
news=$server/_updates/note/news/news.html
info=$server/_updates/quendra-suite/qnup.html
[ -f "$news" ] || printf '<html><body><h1>Notizie</h1><p>Nessuna notizia.</p></body></html>\n' >"$news"
[ -f "$info" ] || printf '<html><body><h1>Aggiornamenti</h1><p>Server di prova.</p></body></html>\n' >"$info"

# Port 0 lets the server take a free port; it names the port in its first line.
server_log=$demo/server.log
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$server" >"$server_log" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null || true' EXIT
port=
for _ in $(seq 100); do
    port=$(sed -n 's/^Serving HTTP on .* port \([0-9][0-9]*\) .*/\1/p' "$server_log")
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$port" ]; then
    echo "The demo web server did not start:" >&2
    cat "$server_log" >&2
    exit 1
fi
base=http://127.0.0.1:$port/_updates
echo "Update server: http://127.0.0.1:$port/ (serving $server)"

# The port changes from run to run, so the configuration is written anew each time; the
# arguments are further lines of section [Param].
write_settings() {
    local file=$1
    shift
    printf '%s\r\n' \
        '[Param]' \
        "ZipDir=$demo/aggiornamenti/" \
        "ZipListURL=$base/quendra-suite/ziplist.cds" \
        "ZipReposURL=$base/quendra-suite/repos/" \
        "$@" \
        '[News]' \
        "NewsSwitchURL=$base/note/news/news.switch" \
        "NewsLink=$base/note/news/news.html" >"$file"
}
write_settings "$demo/etc/vorgo/vorgo.ini" "LastMode=1"

echo "Demo installation: $demo (suite main directory: $main)"

# True while a wizard of this demo runs (the lookup's "Aggiorna" starts one detached).
demo_wizard_running() {
    local exe
    for exe in /proc/[0-9]*/exe; do
        [ "$(readlink "$exe" 2>/dev/null)" = "$demo/bin/vorgo" ] && return 0
    done
    return 1
}

# A workstation of the school below workstations/NAME: its own installation and suite
# main directory, the demo's update folder shared with the others, WorkstationName NAME.
make_workstation() {
    local root=$demo/workstations/$1
    mkdir -p "$root/bin" "$root/etc/vorgo" "$root/usr/dati/vorgo" "$root/var/vorgo" "$root/main"
    cp -f "$build/bin/vorgo" "$root/bin/"
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\QuendraMorlena]\r\nMainDir=%s/\r\n' "$root/main" \
        >"$root/registry.ini"
    if [ ! -f "$root/preinstalled" ]; then
        python3 scripts/demo-packages.py preinstall "$root/main" >/dev/null
        touch "$root/preinstalled"
    fi
    write_settings "$root/etc/vorgo/vorgo.ini" "WorkstationName=$1"
}

# What the night's timer runs on a workstation; its exit status is shown, not fatal.
install_on() {
    local root=$demo/workstations/$1 status=0
    echo
    echo "== $1: vorgo --install --from-internet"
    QUENDRA_REGISTRY=$root/registry.ini "$root/bin/vorgo" --install --from-internet || status=$?
    echo "== $1: exit status $status"
}

if [ "$mode" = status ]; then
    make_workstation AULA1-PC01
    make_workstation AULA1-PC02
    install_on AULA1-PC01
    install_on AULA1-PC02
    # A new release of ORARIO, which only the first workstation installs.
    revision=$((revision + 1))
    echo "$revision" >"$revision_file"
    publish_release "$revision" >/dev/null
    install_on AULA1-PC01
    echo
    echo "== vorgo-catalog status $demo/aggiornamenti"
    "$build/bin/vorgo-catalog" status "$demo/aggiornamenti"
    echo
    echo "== AULA1-PC01: vorgo --history 4"
    QUENDRA_REGISTRY=$demo/workstations/AULA1-PC01/registry.ini \
        "$demo/workstations/AULA1-PC01/bin/vorgo" --history 4
elif [ "$mode" = lookup ]; then
    "$demo/bin/vorgolookup" --delay 0
    # The wizard started from the lookup's window still needs the server.
    sleep 1
    while demo_wizard_running; do sleep 1; done
else
    "$demo/bin/vorgo"
fi
