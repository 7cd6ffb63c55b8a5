#!/usr/bin/env bash
# Compiles the macOS build's own files here, for arm64-apple-macos and x86_64-apple-macos at the
# bundle's minimum macOS version: the Objective-C++ files with automatic reference counting, the mac/
# rooms of src and support, and the tests' macOS branches, with the project's warnings,
# -Wunguarded-availability and -Werror; then clang's static analyzer reads the Objective-C++ files.
# Apple's SDK is not used: tests/checks/apple-sdk holds stand-in headers written from Apple's
# documentation. Linking and running still need a Mac.
#   scripts/check-apple.sh                      everything
#   scripts/check-apple.sh FILE...              only these files (relative to the source folder)
#   scripts/check-apple.sh --minimum 13.0 ...   as if the bundle's minimum were another version
# Reads the compile commands of the configured debug tree (build/, or $BUILD) and generates its moc and
# uic files first. Needs clang, libc++-dev, libc6-dev and libc6-dev-arm64-cross (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${BUILD:-$root/build}

echo "== The macOS build's files compiled for both Mac architectures, and analyzed"
if [ ! -f "$build/compile_commands.json" ]; then
    echo "no $build/compile_commands.json: configure the debug tree first (cmake --preset debug)" >&2
    exit 1
fi
# The files include the ui_*.h and moc files that the autogen targets generate: make them first.
mapfile -t autogen < <(grep -F -e "$build/src/" -e "$build/support/" -e "$build/tests/" \
    "$build/CMakeFiles/TargetDirectories.txt" | sed -n 's|.*/\([^/]*_autogen\)\.dir$|\1|p')
if ((${#autogen[@]})); then
    cmake --build "$build" -j2 --target "${autogen[@]}" >/dev/null
fi
exec python3 scripts/apple_target.py "$build" "$root" "$@"
