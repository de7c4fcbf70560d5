#!/usr/bin/env bash
# Fails, naming each offending line, when a source file includes a folder
# that its own folder may not use: the layers point one way.
#   include_layers.sh ROOT
set -u
root=${1:?usage: include_layers.sh ROOT}
cd "$root" || exit 2

# Folder of the including file, then the folders it may include besides its
# own. The first row whose folder holds the file applies; a folder holds
# itself and everything below it.
rules='
host/platform
host/util        host/platform
host/archive     host/util host/platform
host/ipc         host/util host/platform
host             host/util host/platform
nn/vulkan        nn
nn               nn
ocr              host nn ocr
engine/modelpack host nn
engine/quality   host nn engine/modelpack
engine/imghash   host nn engine/modelpack
engine/bridges   host nn engine/bridges
engine           host nn engine superres
superres         host nn superres engine/modelpack
app              host nn ocr engine superres app
'

grep -rn --include='*.h' --include='*.cpp' --include='*.inc' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' \
    app host nn ocr engine superres 2>/dev/null |
  awk -v rules="$rules" '
    function holds(folder, path) { return path == folder || index(path, folder "/") == 1 }
    function dir(path) { sub(/\/[^\/]*$/, "", path); return path }
    BEGIN {
      n = split(rules, lines, "\n")
      for (i = 1; i <= n; ++i) if (split(lines[i], f, " ") > 0) { folder[++rows] = f[1]; allowed[rows] = substr(lines[i], length(f[1]) + 1) }
    }
    {
      file = $0; sub(/:.*/, "", file)
      text = $0; sub(/^[^:]*:[^:]*:/, "", text)
      line = $0; sub(/^[^:]*:/, "", line); sub(/:.*/, "", line)
      included = text; sub(/^[^"]*"/, "", included); sub(/".*/, "", included)
      from = dir(file); to = dir(included)
      if (from == to) next
      row = 0
      for (r = 1; r <= rows && !row; ++r) if (holds(folder[r], from)) row = r
      if (!row) { print file ":" line ": folder " from " has no row in the layer table"; bad = 1; next }
      ok = 0
      m = split(allowed[row], may, " ")
      for (k = 1; k <= m && !ok; ++k) if (holds(may[k], to)) ok = 1
      if (!ok) { print file ":" line ": " from " may not include " to ": " text; bad = 1 }
    }
    END { exit bad }'
