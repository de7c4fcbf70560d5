#!/usr/bin/env bash
# Installs the dependencies, builds the service and the protocol client, and
# runs one round trip: the client serves the parent's pipe, starts the
# service in its engine mode, takes the start-up message, registers and
# stops the service.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target zenkoserv zenkoclient

parent="zenko-parent-$$"
own="zenko-own-$$"
./build/tools/zenkoclient --parent "$parent" --pipe "$own" --register 8 '{"func": 3, "data": null}' \
  -- ./build/host/zenkoserv --modelid 2 --parentserv "$parent" --clientserv "$own"
