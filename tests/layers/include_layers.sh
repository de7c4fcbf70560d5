#!/usr/bin/env bash
# Fails, naming each offending line, when a source file includes a folder
# that its own folder may not use: the layers point one way.
#   include_layers.sh ROOT
set -u
root=${1:?usage: include_layers.sh ROOT}
cd "$root" || exit 2

# Each row: a folder ("." the root), then its subfolders in layers, bottom
# first, "|" between layers; "." in a layer stands for the folder's own files.
# Two paths are compared where they part: below the first folder they do not
# share. A file may include what lies in a lower layer there, and a sibling of
# its own layer one way only: siblings that include each other round a cycle
# are refused. A folder without a row is not layered inside.
rules='
.               host | nn | modelpack | ocr superres engine | app | tools | tests | bench
host            platform | util | archive ipc warmup image | .
nn              . | cpu | vulkan
ocr             engine models | service
superres        . shaders | realcugan realesrgan
engine          quality imghash bridges imagemodels | .
engine/bridges  . | torch
'

# The folders of the root row are the ones searched.
folders=$(awk '$1 == "." { for (i = 2; i <= NF; ++i) if ($i != "|") print $i }' <<<"$rules")

# shellcheck disable=SC2086  # one word per folder
grep -rn --include='*.h' --include='*.cpp' --include='*.inc' -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]*/' \
    $folders 2>/dev/null |
  awk -v rules="$rules" '
    function dir(path) { sub(/\/[^\/]*$/, "", path); return path }
    function join(parent, child) { return parent == "." ? child : child == "." ? parent : parent "/" child }
    # The child of parent that holds path: "." when path is parent itself.
    function child(parent, path) {
      if (parent != ".") { if (path == parent) return "."; path = substr(path, length(parent) + 2) }
      sub(/\/.*/, "", path); return path
    }
    BEGIN {
      n = split(rules, lines, "\n")
      for (i = 1; i <= n; ++i) {
        m = split(lines[i], f, " ")
        if (m == 0) continue
        hasrow[f[1]] = 1; level = 0
        for (k = 2; k <= m; ++k) if (f[k] == "|") ++level; else layer[f[1], f[k]] = level
      }
    }
    {
      file = $0; sub(/:.*/, "", file)
      text = $0; sub(/^[^:]*:[^:]*:/, "", text)
      line = $0; sub(/^[^:]*:/, "", line); sub(/:.*/, "", line)
      included = text; sub(/^[^"]*"/, "", included); sub(/".*/, "", included)
      from = dir(file); to = dir(included)
      parent = "."
      while (from != to) {
        cf = child(parent, from); ct = child(parent, to)
        if (cf == ct) {
          parent = join(parent, cf)
          if (!(parent in hasrow)) break
          continue
        }
        if (!((parent, cf) in layer)) { print file ":" line ": folder " join(parent, cf) " has no place in the layer table"; bad = 1; break }
        if (!((parent, ct) in layer)) { print file ":" line ": folder " join(parent, ct) " has no place in the layer table"; bad = 1; break }
        if (layer[parent, ct] > layer[parent, cf]) { print file ":" line ": " from " may not include " to ": " text; bad = 1; break }
        if (layer[parent, ct] == layer[parent, cf]) {
          u = join(parent, cf); v = join(parent, ct)
          if (!((u, v) in edge)) { edge[u, v] = file ":" line; shown[u, v] = text; node[u] = 1; node[v] = 1 }
        }
        break
      }
    }
    END {
      # Which sibling reaches which, through any chain of includes.
      for (e in edge) { split(e, p, SUBSEP); reach[p[1], p[2]] = 1 }
      for (k in node) for (i in node) if ((i, k) in reach) for (j in node) if ((k, j) in reach) reach[i, j] = 1
      for (e in edge) {
        split(e, p, SUBSEP)
        if ((p[2], p[1]) in reach) { print edge[e] ": " p[1] " -> " p[2] " closes a cycle between folders of one layer: " shown[e]; bad = 1 }
      }
      exit bad
    }'
