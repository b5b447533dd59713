#!/usr/bin/env bash
# Makes the demo's signing key pair once, with the vorgo-catalog of a configured build
# folder, and prints its public key line. The private key stays below the build folder:
# it is the demo's own, made on this machine, and signs nothing but demo files.
# Usage: demo-keys.sh BUILD_FOLDER KEY_FOLDER
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
keys=$2
if [ ! -f "$keys/catalogue.key" ]; then
    cmake --build "$build" --target vorgo-catalog >&2
    mkdir -p "$keys"
    chmod 0700 "$keys"
    rm -f "$keys/catalogue.pub"
    "$build/bin/vorgo-catalog" keygen "$keys/catalogue.key" "$keys/catalogue.pub" >&2
fi
cat "$keys/catalogue.pub"
