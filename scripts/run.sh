#!/usr/bin/env bash
# Installs the dependencies, builds the service and the protocol client, and
# runs one round trip: the client serves the parent's pipe, starts the
# service, takes the start-up message, registers, sends the jobs and stops
# the service.
#
#   ./scripts/run.sh            the engine mode: the NIQE score of a photo
#   ./scripts/run.sh MODELS     the OCR mode over the model folder MODELS
#                               (det, cls and rec .param/.bin and keys.txt):
#                               the register reply carries the warm-up's
#                               recognition of the built-in picture, then the
#                               GPU list is asked for
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target zenkoserv zenkoclient

parent="zenko-parent-$$"
own="zenko-own-$$"
if [ $# -ge 1 ]; then
  ./build/tools/zenkoclient --parent "$parent" --pipe "$own" --register 1 '{"func": 7}' '{"func": 3}' \
    -- ./build/app/zenkoserv --models "$(realpath "$1")" --parentserv "$parent" --clientserv "$own"
else
  photo=/usr/share/backgrounds/mate/nature/LadyBird.jpg
  ./build/tools/zenkoclient --parent "$parent" --pipe "$own" --register 8 \
    "{\"func\": 17, \"data\": {\"quoalg\": 17, \"imgfile\": \"$photo\"}}" '{"func": 3, "data": null}' \
    -- ./build/app/zenkoserv --modelid 7 --parentserv "$parent" --clientserv "$own"
fi
