#!/usr/bin/env bash
# Installs the build tree into a throwaway folder, as a package lays it out under /usr, and checks the
# product marker against what was installed: every file the install put outside the product folder is
# listed in the marker (itself or a folder that holds it), since the uninstall tool removes nothing else
# outside that folder; and every path the marker lists was installed.
#
# Usage: check_installed_marker.sh BUILD_DIR
# Exit status: 0 when the marker and the installed tree agree, 1 otherwise.
set -euo pipefail

build=${1:?usage: check_installed_marker.sh BUILD_DIR}
stage=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-marker.XXXXXX")
log=$(mktemp "${TMPDIR:-/tmp}/tolvane-marker-install.XXXXXX")
trap 'rm -rf "$stage" "$log"' EXIT

if ! DESTDIR=$stage cmake --install "$build" --prefix /usr >"$log" 2>&1; then
    cat "$log"
    exit 1
fi
mapfile -t markers < <(find "$stage" -name .tolvane-product -type f)
if ((${#markers[@]} != 1)); then
    echo "expected one product marker in the installed tree, found ${#markers[@]}" >&2
    exit 1
fi
marker=${markers[0]}
product=${marker#"$stage"}
product=${product%/.tolvane-product}
# The listed paths: every line but comments and blank ones.
mapfile -t listed < <(grep -v -e '^#' -e '^$' "$marker")

status=0
while IFS= read -r -d '' file; do
    path=${file#"$stage"}
    case $path in "$product"/*) continue ;; esac
    found=0
    for entry in "${listed[@]}"; do
        if [ "$path" = "$entry" ] || [[ $path == "$entry"/* ]]; then
            found=1
            break
        fi
    done
    if ((!found)); then
        echo "installed outside the product folder $product, but not in its marker: $path"
        status=1
    fi
done < <(find "$stage" \( -type f -o -type l \) -print0 | sort -z)
for entry in "${listed[@]}"; do
    if [ ! -e "$stage$entry" ] && [ ! -L "$stage$entry" ]; then
        echo "listed in the marker, but not installed: $entry"
        status=1
    fi
done
((status)) || echo "the marker lists all ${#listed[@]} paths installed outside $product, and only those"
exit "$status"
