#!/usr/bin/env bash
# Installs the dependencies, builds the service and the protocol client, and
# runs one round trip: the client serves the parent's pipe, starts the
# service, takes the start-up message, registers, sends the jobs and stops
# the service.
#
#   ./scripts/run.sh            the engine mode: the NIQE and BRISQUE scores
#                               of a photo
#   ./scripts/run.sh MODELS     the OCR mode over the model folder MODELS
#                               (det, cls and rec .param/.bin and keys.txt):
#                               the register reply carries the warm-up's
#                               recognition of the built-in picture, then the
#                               GPU list is asked for; ends with 1 and the
#                               reason when the warm-up fails
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target zenkoserv zenkoclient brisque_model

parent="zenko-parent-$$"
own="zenko-own-$$"
if [ $# -ge 1 ]; then
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  status=0
  ./build/tools/zenkoclient --parent "$parent" --pipe "$own" --register 1 '{"func": 7}' '{"func": 3}' \
    -- ./build/app/zenkoserv --models "$(realpath "$1")" --parentserv "$parent" --clientserv "$own" \
    | tee "$log" || status=$?
  # The register reply comes first: its "code" (indented 4) is the warm-up's,
  # the "code" of its content (indented 8) the recognition's.
  code=$(grep -m1 -E '^    "code": ' "$log" | tr -dc '0-9-' || true)
  inner=$(grep -m1 -E '^        "code": ' "$log" | tr -dc '0-9-' || true)
  case "$code/$inner" in
    100/*) exit "$status" ;;
    /*) reason="no register reply: the service did not start (see its messages above)" ;;
    */100) reason="text was found in the built-in picture but none of its words read: the recogniser must read lines 48 pixels high, with keys.txt its own keys" ;;
    */101) reason="no text found in the built-in picture: check the detector det.param/det.bin" ;;
    *) reason="the networks did not run: their blobs must be named input and output (see the messages above)" ;;
  esac
  echo "run.sh: the OCR warm-up failed (register code ${code:-none}): $reason" >&2
  exit 1
else
  photo=/usr/share/backgrounds/mate/nature/LadyBird.jpg
  ./build/tools/zenkoclient --parent "$parent" --pipe "$own" --register 8 \
    "{\"func\": 17, \"data\": {\"quoalg\": 17, \"imgfile\": \"$photo\"}}" \
    "{\"func\": 17, \"data\": {\"quoalg\": 16, \"imgfile\": \"$photo\"}}" '{"func": 3, "data": null}' \
    -- ./build/app/zenkoserv --modelid 6 --modelfile build/models/brisque-live.pack \
       --parentserv "$parent" --clientserv "$own"
fi
