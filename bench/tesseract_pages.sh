#!/usr/bin/env bash
# Fetches Tesseract's test pages phototest.tif and eurotext.tif (with their
# transcripts) for bench/ocr_vs_tesseract from Debian's source package of
# tesseract (its orig-test tarball), through apt with source lists of its own
# made from the system's package sources: the system's apt configuration is
# not touched.
#   bench/tesseract_pages.sh DIR
set -euo pipefail
dir=${1:?usage: tesseract_pages.sh DIR}
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/lists/partial" "$work/parts"
for f in /etc/apt/sources.list.d/*.sources; do
  [ -e "$f" ] && sed 's/^Types:.*/Types: deb-src/' "$f" > "$work/parts/$(basename "$f")"
done
[ -e /etc/apt/sources.list ] && sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "$work/sources.list"
touch "$work/sources.list"
apt=(apt-get -qq -o Dir::Etc::SourceList="$work/sources.list" -o Dir::Etc::SourceParts="$work/parts"
     -o Dir::State::Lists="$work/lists")
"${apt[@]}" update
(cd "$work" && "${apt[@]}" source --download-only tesseract)
tarball=$(ls "$work"/tesseract_*.orig-test.tar.gz)
for name in phototest.tif phototest.txt eurotext.tif eurotext.txt; do
  tar -xzf "$tarball" -C "$dir" --wildcards --no-anchored --strip-components=2 "*/testing/$name"
done
ls -l "$dir"
