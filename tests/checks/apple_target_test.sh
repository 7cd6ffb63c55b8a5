#!/usr/bin/env bash
# The file contents are printf formats on purpose, so that a row can hold newlines.
# shellcheck disable=SC2059
# Runs the Apple-target check (scripts/apple_target.py, behind scripts/check-apple.sh) on small source
# trees made here, each with one known fault or none, against the project's stand-in SDK, and checks
# that it fails exactly where it should and says why.
#
# Exit status: 0 when every case passed, 77 when the machine lacks what the check needs, 1 otherwise.
set -u

SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
CHECKER=$SOURCE/scripts/apple_target.py
PYTHON=$(python3 -c 'import sys; print(sys.executable)') || { echo "no python3" >&2; exit 1; }
WORK=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-apple-target-test.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

for need in /usr/include/x86_64-linux-gnu /usr/aarch64-linux-gnu/include; do
    if [ ! -d "$need" ]; then
        echo "skip: $need is missing (Debian libc6-dev, libc6-dev-arm64-cross; scripts/setup.sh installs them)"
        exit 77
    fi
done
if ! command -v clang++ >/dev/null; then
    echo "skip: no clang++ here (Debian clang, libc++-dev; scripts/setup.sh installs them)"
    exit 77
fi

passed=0 failed=0

# The files a probe tree holds, as FILE=CODE pairs; FILE relative to the tree. Every tree has one file
# the build compiles in src/platform, whose flags the mac/ room borrows, and the tests/ files of a row
# are in the compile commands as well. MINIMUM is what the tree's CMakeLists.txt sets.
probe_tree() {
    TREE=$WORK/tree.$((passed + failed))
    mkdir -p "$TREE/build" "$TREE/src/platform" "$TREE/tests/checks"
    ln -s "$SOURCE/tests/checks/apple-sdk" "$TREE/tests/checks/apple-sdk"
    printf 'set(CMAKE_OSX_DEPLOYMENT_TARGET %s CACHE STRING "The oldest macOS the bundle runs on")\n' \
        "$MINIMUM" >"$TREE/CMakeLists.txt"
    printf 'int compiled = 0;\n' >"$TREE/src/platform/Compiled.cpp"
    local pair file entries=()
    for pair in "$@"; do
        file=${pair%%=*}
        mkdir -p "$TREE/$(dirname "$file")"
        printf "${pair#*=}" >"$TREE/$file"
    done
    for file in src/platform/Compiled.cpp $(cd "$TREE" && find tests -name '*.cpp'); do
        entries+=("$(printf '{"directory": "%s", "file": "%s", "command": "c++ -DFROM_BUILD=1 -std=c++20 -Wall -Wextra -o obj.o -c %s"}' \
            "$TREE/build" "$TREE/$file" "$TREE/$file")")
    done
    (IFS=,; printf '[%s]\n' "${entries[*]}") >"$TREE/build/compile_commands.json"
}

# NAME WANT: "pass", or a text the failing check must print.
expect() {
    local output status
    output=$("$PYTHON" "$CHECKER" "$TREE/build" "$TREE" 2>&1)
    status=$?
    if [ "$2" = pass ] && [ "$status" -eq 0 ]; then
        passed=$((passed + 1)); echo "ok      $1"
    elif [ "$2" != pass ] && [ "$status" -eq 1 ] && grep -qF -- "$2" <<<"$output"; then
        passed=$((passed + 1)); echo "ok      $1"
    else
        failed=$((failed + 1))
        printf 'FAILED  %s: exit status %s, expected %s\n%s\n' "$1" "$status" "$2" "$output" | sed '3,$s/^/        /'
    fi
}

ARC_GUARD='#if !__has_feature(objc_arc)\n#error "compile with -fobjc-arc"\n#endif\n'
FROM_BUILD='#ifndef FROM_BUILD\n#error "compiled without the flags of the build"\n#endif\n'
APPKIT="#import <AppKit/AppKit.h>\n$ARC_GUARD$FROM_BUILD"
GUARDED='void activate()\n{\n    if (@available(macOS 14.0, *)) {\n        [NSApp activate];\n    } else {\n#pragma clang diagnostic push\n#pragma clang diagnostic ignored "-Wdeprecated-declarations"\n        [NSApp activateIgnoringOtherApps:YES];\n#pragma clang diagnostic pop\n    }\n}\n'
UNGUARDED='void activate()\n{\n    [NSApp activate];\n}\n'
CREATE_URL='#include <CoreFoundation/CoreFoundation.h>\nextern "C" CFURLRef ProbeCreateURL();\n'
MM=src/platform/mac/Probe.mm

MINIMUM=13.0
probe_tree "$MM=$APPKIT$GUARDED"
expect "the cooperative activation behind its availability guard" pass

probe_tree "$MM=$APPKIT$UNGUARDED"
expect "the cooperative activation unguarded below macOS 14" "'activate' is only available on macOS 14.0 or newer"

MINIMUM=14.0
probe_tree "$MM=$APPKIT$UNGUARDED"
expect "the cooperative activation unguarded at the tree's minimum of macOS 14" pass

probe_tree "$MM=$APPKIT${CREATE_URL}id object()\n{\n    return (id)ProbeCreateURL();\n}\n"
expect "a CoreFoundation object cast to id without a bridge" "requires a bridged cast"

probe_tree "$MM=$APPKIT${CREATE_URL}id object()\n{\n    return CFBridgingRelease(ProbeCreateURL());\n}\n"
expect "a call the stand-in SDK does not declare" "use of undeclared identifier 'CFBridgingRelease'"

probe_tree "$MM=$APPKIT${CREATE_URL}bool exists()\n{\n    const CFURLRef url = ProbeCreateURL();\n    return url != nullptr;\n}\n"
expect "a created CFURLRef never released (the analyzer)" "Potential leak of an object stored into 'url'"

probe_tree "$MM=$APPKIT${CREATE_URL}bool exists()\n{\n    const CFURLRef url = ProbeCreateURL();\n    const bool found = url != nullptr;\n    if (url)\n        CFRelease(url);\n    return found;\n}\n"
expect "a created CFURLRef released" pass

probe_tree "$MM=${APPKIT}void activate()\n{\n    [NSApp activat];\n}\n"
expect "a misspelled selector in a message" "instance method 'activat' not found"

probe_tree "$MM=${APPKIT}SEL reopen()\n{\n    return @selector(applicationShouldHandleReopen:hasVisibleWindow:);\n}\n"
expect "a misspelled selector in @selector" "undeclared selector 'applicationShouldHandleReopen:hasVisibleWindow:'"

probe_tree "$MM=${APPKIT}void drop(NSObject* object)\n{\n    [object release];\n}\n"
expect "an explicit release under ARC" "ARC forbids explicit message send of 'release'"

probe_tree "$MM=#import <AppKit/AppKit.h>\n$FROM_BUILD$GUARDED"
expect "an Objective-C++ file that compiles without ARC too" "compiled without -fobjc-arc"

probe_tree "src/platform/mac/Room.cpp=${FROM_BUILD}int room()\n{\n    int unused = 0;\n    return 0;\n}\n"
expect "a warning in a mac/ room's C++ file, under -Werror" "unused variable 'unused'"

probe_tree "tests/unit/Branch.cpp=#ifdef __APPLE__\n#error \"the macOS branch was compiled\"\n#endif\n" \
    "tests/unit/Portable.cpp=#error \"a test without a macOS branch was compiled\"\n"
expect "a test's macOS branch is compiled" "the macOS branch was compiled"

probe_tree "tests/unit/Rows.h=#pragma once\n#ifdef __APPLE__\n#error \"the macOS branch of a header was compiled\"\n#endif\n" \
    "tests/unit/UsesRows.cpp=#include \"Rows.h\"\n"
expect "a test whose macOS branch is in a header of tests/" "the macOS branch of a header was compiled"

probe_tree "$MM=$APPKIT$GUARDED" "tests/unit/Portable.cpp=#error \"a test without a macOS branch was compiled\"\n"
expect "a test without a macOS branch is left to the libc++ check" pass

probe_tree "src/platform/Portable.cpp=int portable = 0;\n"
expect "a tree without any file of the macOS build" "nothing to compile"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
