#!/bin/sh
# Fails on any #include "folder/..." under src/ that reaches a folder above the
# including one. The order, lowest first, is cmake/layers.txt, the one list the
# top-level CMakeLists and the README follow.
set -e
root=${1:-$(dirname "$0")/../..}
layers="$root/cmake/layers.txt"
[ -r "$layers" ] || { echo "check_includes: $layers: cannot read" >&2; exit 2; }
status=0
for dir in "$root"/src/*/; do
    folder=$(basename "$dir")
    grep -qx "$folder" "$layers" || { echo "src/$folder: folder not in cmake/layers.txt" >&2; status=1; }
done
# rank FOLDER: its line number in the order, empty when absent.
rank() { grep -nx "$1" "$layers" | cut -d: -f1; }
for file in "$root"/src/*/*; do
    folder=$(basename "$(dirname "$file")")
    own=$(rank "$folder")
    [ -n "$own" ] || continue
    grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" | while IFS= read -r line; do
        target=$(printf '%s\n' "$line" | sed 's/^[^"]*"\([^"]*\)".*/\1/')
        case "$target" in */*) ;; *) continue ;; esac
        to=${target%%/*}
        their=$(rank "$to")
        if [ -z "$their" ]; then
            echo "src/$folder/$(basename "$file"):${line%%:*}: includes \"$target\": folder '$to' is not a library" >&2
            echo fail
        elif [ "$their" -gt "$own" ]; then
            echo "src/$folder/$(basename "$file"):${line%%:*}: includes \"$target\": '$to' sits above '$folder'" >&2
            echo fail
        fi
    done
done | grep -q fail && status=1
exit $status
