#!/usr/bin/env bash
# Installs what is missing, builds the programs and starts the updater on a throwaway demo
# installation below build/demo: its own bin/, etc/, usr/ and registry stand-in, so nothing
# outside the build folder is touched.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --target vorgo

demo=$PWD/$build/demo
mkdir -p "$demo/bin" "$demo/etc/vorgo" "$demo/usr/dati/vorgo" "$demo/var/vorgo" \
    "$demo/main/BIN" "$demo/aggiornamenti"
# A copy, not a link: the installation root is found from the program's real place.
cp -f "$build/bin/vorgo" "$demo/bin/vorgo"
registry=$demo/registry.ini
if [ ! -f "$registry" ]; then
    printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\QuendraMorlena]\r\nMainDir=%s/main/\r\n' "$demo" >"$registry"
fi
ini=$demo/etc/vorgo/vorgo.ini
if [ ! -f "$ini" ]; then
    printf '[Param]\r\nZipDir=%s/aggiornamenti/\r\n' "$demo" >"$ini"
fi
export QUENDRA_REGISTRY=$registry
echo "Demo installation: $demo"
exec "$demo/bin/vorgo" "$@"
