#!/usr/bin/env python3
"""The Apple-target compile check behind scripts/check-apple.sh.

  apple_target.py BUILD ROOT [--minimum VERSION] [--arch ARCH]... [FILE...]

Compiles every file that only the macOS build compiles (the Objective-C++ files, the files of the mac/
rooms under src and support, and the tests whose macOS branch is taken there) down to object code for
each Mac architecture (arm64-apple-macos and x86_64-apple-macos) at the bundle's minimum macOS
version, with the project's warnings, -Wunguarded-availability and -Werror, and Objective-C++ with
automatic reference counting (-fobjc-arc) and -Wundeclared-selector. Each file's other flags (include
paths, definitions, the language standard) come from BUILD/compile_commands.json; a file the build does
not compile here borrows the flags of the nearest file it does compile in the same folder or above.
Then clang's static analyzer reads every Objective-C++ file for both architectures, and every
Objective-C++ file must refuse to compile without ARC. A warning fails the check as an error does.

Apple's SDK is not used: the headers of tests/checks/apple-sdk, written by this project from Apple's
documentation, stand in for it. Under them lie libc++ (as on a Mac) and, for the C library, glibc's
headers of the same architecture (Debian's libc6-dev and libc6-dev-arm64-cross), with the POSIX and BSD
interfaces a Mac's C library shows by default.

The minimum version is CMAKE_OSX_DEPLOYMENT_TARGET of ROOT/CMakeLists.txt unless --minimum names
another (to see what an older minimum would demand). FILE arguments (paths relative to ROOT) narrow the
check to those files. Exit status: 0 when everything compiled and the analyzer found nothing, 1 otherwise.
"""

import argparse
import concurrent.futures
import os
import re
import shlex
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import portability  # noqa: E402  (the compile database and the flags of a file near it)

ARCHITECTURES = ("arm64", "x86_64")
QT_MKSPEC = re.compile(r"(.*/mkspecs/)linux-[^/]+$")
# A macOS branch in a test: the operating system as Qt or the compiler name it.
MACOS_BRANCH = re.compile(r"\b(Q_OS_(MACOS|MAC|DARWIN|OSX)|__APPLE__|TARGET_OS_\w+)\b")
LOCAL_INCLUDE = re.compile(r'^\s*#\s*(?:include|import)\s*"([^"]+)"', re.MULTILINE)
# What the Objective-C++ files say when compiled without ARC (their #error).
ARC_REFUSAL = re.compile(r"error: .*objc-arc")
# Where each architecture's C library headers are: glibc's generic headers and its architecture's own.
C_LIBRARY = {
    "x86_64": ["/usr/include/x86_64-linux-gnu", "/usr/include"],
    "arm64": ["/usr/aarch64-linux-gnu/include", "/usr/include"],
}
# What a Mac's C library declares without being asked, as glibc spells the request; and clang's
# Darwin-only spelling of a nullability keyword, which glibc uses as an attribute macro of its own.
C_LIBRARY_FLAGS = ["-D_DEFAULT_SOURCE", "-D_XOPEN_SOURCE=700", "-U__nonnull"]


def deployment_target(root):
    """CMAKE_OSX_DEPLOYMENT_TARGET as ROOT/CMakeLists.txt sets it."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as lists:
        match = re.search(r"set\(\s*CMAKE_OSX_DEPLOYMENT_TARGET\s+([0-9.]+)", lists.read())
    if not match:
        raise SystemExit(f"no CMAKE_OSX_DEPLOYMENT_TARGET in {root}/CMakeLists.txt")
    return match.group(1)


def read(path):
    with open(path, encoding="utf-8", errors="replace") as source:
        return source.read()


def macos_room_files(root):
    """The Objective-C++ files and the mac/ rooms' C++ files under src and support."""
    found = []
    for path in portability.cxx_files(root, ["src", "support"], portability.CXX_SOURCES + (portability.OBJCXX,)):
        parts = os.path.relpath(path, root).split(os.sep)
        if path.endswith(portability.OBJCXX) or "mac" in parts[:-1]:
            found.append(path)
    return found


def tests_with_macos_branches(root, database):
    """The test sources the build compiles that take a macOS branch, in themselves or in a header of
    tests/ that they include (directly or through another such header)."""
    tests = os.path.join(root, "tests")
    # The checks' own inputs (probes, this check's stand-in SDK) are no tests.
    probes = os.path.join(root, portability.CHECK_PROBES) + os.sep
    headers = [path for path in portability.cxx_files(root, ["tests"], (".h", ".hpp"))
               if not path.startswith(probes)]
    branching = {}

    def has_branch(path, seen):
        if path in branching:
            return branching[path]
        if path in seen:
            return False
        seen.add(path)
        text = read(path)
        found = bool(MACOS_BRANCH.search(portability.strip_comments(text)))
        for name in LOCAL_INCLUDE.findall(text) if not found else []:
            for header in headers:
                if header.endswith(os.sep + name) and has_branch(header, seen):
                    found = True
                    break
            if found:
                break
        branching[path] = found
        return found

    return [path for path in sorted(database) if path.startswith(tests + os.sep) and
            not path.startswith(probes) and path.endswith(portability.CXX_SOURCES) and has_branch(path, set())]


def compile_flags(entry):
    """The build's flags for a file, without its input, output and dependency files, and with the Mac's
    Qt make-spec in place of Linux's."""
    words = portability.build_flags(entry)
    return [QT_MKSPEC.sub(r"\1macx-clang", word) for word in words]


def apple_command(clangxx, sdk, arch, minimum, flags, source, analyze=False):
    objcxx = source.endswith(portability.OBJCXX)
    command = [clangxx, "-target", f"{arch}-apple-macos{minimum}", "-isysroot", sdk, "-stdlib=libc++",
               *C_LIBRARY_FLAGS, *flags]
    for folder in C_LIBRARY[arch]:
        command += ["-idirafter", folder]
    if objcxx:
        # A selector named in @selector() that nothing declares is a misspelling: the method it names
        # would never be found.
        command += ["-fobjc-arc", "-Wundeclared-selector"]
    command += ["-Wunguarded-availability", "-Werror"]
    if analyze:
        # Text diagnostics, and the analyzer's findings fail the run as errors do.
        command += ["--analyze", "--analyzer-output", "text", "-Xclang", "-analyzer-werror"]
    else:
        # Down to the object code, which nothing keeps: only linking is left out.
        command += ["-c"]
    return command + ["-o", os.devnull, source]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("root")
    parser.add_argument("files", nargs="*")
    parser.add_argument("--minimum", help="the macOS version to compile for (default: the bundle's)")
    parser.add_argument("--arch", action="append", choices=ARCHITECTURES)
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("JOBS", "2")))
    args = parser.parse_intermixed_args(argv)

    root = os.path.realpath(args.root)
    clangxx = os.environ.get("CLANGXX", "clang++")
    if shutil.which(clangxx) is None:
        print(f"{clangxx} not found: install clang and libc++-dev (scripts/setup.sh does)")
        return 1
    missing = [folder for arch in args.arch or ARCHITECTURES for folder in C_LIBRARY[arch]
               if not os.path.isdir(folder)]
    if missing:
        print(f"C library headers missing ({', '.join(missing)}): scripts/setup.sh installs libc6-dev and "
              f"libc6-dev-arm64-cross")
        return 1
    sdk = os.path.join(root, "tests", "checks", "apple-sdk")
    minimum = args.minimum or deployment_target(root)
    database = portability.load_database(args.build)

    sources = macos_room_files(root) + tests_with_macos_branches(root, database)
    if args.files:
        wanted = {os.path.realpath(os.path.join(root, name)) for name in args.files}
        sources = [path for path in sources if path in wanted] + sorted(wanted - set(sources))
    if not sources:
        print(f"nothing to compile: no Objective-C++ file, mac/ room or test with a macOS branch under {root}")
        return 1
    jobs, failures = [], []
    for source in sources:
        relative = os.path.relpath(source, root)
        entry = portability.flags_for(source, database, root)
        if entry is None:
            failures.append(f"== {relative}: no compile command in {args.build} for it or any file near it\n")
            continue
        flags = compile_flags(entry)
        directory = entry.get("directory", root)
        for arch in args.arch or ARCHITECTURES:
            jobs.append((f"{relative} ({arch}-apple-macos{minimum})", directory,
                         apple_command(clangxx, sdk, arch, minimum, flags, source), True))
        if source.endswith(portability.OBJCXX):
            for arch in args.arch or ARCHITECTURES:
                jobs.append((f"{relative} (clang's static analyzer, {arch})", directory,
                             apple_command(clangxx, sdk, arch, minimum, flags, source, analyze=True), True))
            # The file must refuse a build without ARC, where nothing would release its objects.
            arch = (args.arch or ARCHITECTURES)[0]
            command = [word for word in apple_command(clangxx, sdk, arch, minimum, flags, source)
                       if word != "-fobjc-arc"]
            jobs.append((f"{relative} (refuses to compile without ARC)", directory, command, False))

    def run(job):
        name, directory, command, should_compile = job
        started = time.monotonic()
        result = subprocess.run(command, cwd=directory, capture_output=True, text=True)
        output = result.stdout + result.stderr
        if should_compile:
            ok = result.returncode == 0 and not output.strip()
        else:
            ok = result.returncode != 0 and bool(ARC_REFUSAL.search(output))
        return name, ok, output, time.monotonic() - started, command

    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for name, ok, output, seconds, command in pool.map(run, jobs):
            if ok:
                print(f"ok      {name} ({seconds:.1f} s)")
            elif "refuses" in name:
                failures.append(f"== {name}: it compiled without -fobjc-arc; add the guard the other "
                                f"Objective-C++ files have (#if !__has_feature(objc_arc) #error ...)\n{output}")
            else:
                failures.append(f"== {name} failed:\n{output}$ {shlex.join(command)}\n")
    for failure in failures:
        print(failure, end="" if failure.endswith("\n") else "\n")
    print(f"Apple-target check at macOS {minimum}: {len(sources)} files, {len(jobs)} compilations, "
          f"{len(failures)} failed")
    return 0 if not failures else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
