#!/bin/sh
# Rewrites the golden exports of the model recipes beside this script, on
# purpose, after a deliberate change to what the builder makes.
# Usage: tests/models/golden/regenerate.sh BUILD_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
tool=$(cd "${1:?usage: regenerate.sh BUILD_DIR}" && pwd)/tools/demotool
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for recipe in "$here"/*.json; do
  case "$recipe" in *.export.json) continue ;; esac
  name=$(basename "$recipe" .json)
  "$tool" model compile "$recipe" -o "$work/$name.e3d"
  (cd "$work" && "$tool" model export "$name.e3d" --json "$here/$name.export.json")
  echo "wrote $name.export.json"
done
