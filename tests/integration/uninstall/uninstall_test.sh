#!/usr/bin/env bash
# The groups and the trap handler are called through variables, which shellcheck cannot follow.
# shellcheck disable=SC2317
# Runs the compiled Tolvane_Uninstall.tool in throwaway sandboxes (HOME, config folder, product
# folder, data folders, a fake server and recording stand-ins for the system's commands) and checks
# what it plans (--plan), removes, keeps, moves to the Trash and logs.
#
# The tool removes files by system calls, so no guard on PATH could see a wrong removal. Instead,
# when this suite runs as root, the tool runs as an unprivileged user of its own (a user and group
# id that no account uses, through setpriv) over a sandbox that user owns: everything outside is
# root's and out of its reach. Every administrator or session command the tool may run (pkexec,
# sudo, dpkg-query, dpkg, systemctl, dbus-update-activation-environment, osascript, launchctl,
# defaults) is a recording stand-in on the sandbox's PATH; pkexec and sudo never grant anything
# unless a case says so, and then only the sandbox's own tool in its administrator mode. The
# administrator is a second unprivileged user of the suite's own: a small broker, started as root,
# runs the tool for the stand-in as that user (never as root), on the stand-in's own standard
# input, output and error, and hands back its exit status; the package database that run sees is
# a pair of stand-ins when a case brings them.
#
# Usage: uninstall_test.sh PATH/TO/Tolvane_Uninstall.tool [GROUP...]
#   GROUP: full data refusals trash product server args immutable dpkg elevation elevation_rerun
#          elevation_acting administrator_mode findings tool_path signals
#          names home acting mounts trashproof
#          (default: all)
# Environment: TOLVANE_TEST_REFUSALS=REGEX runs only the refusal cases whose names match.
# Exit status: 0 when every case passed, 77 when every case was skipped, 1 otherwise.

set -u

TOOL_SRC=${1:?usage: uninstall_test.sh PATH/TO/Tolvane_Uninstall.tool [GROUP...]}
shift
ALL_GROUPS=(full data refusals trash product server args immutable dpkg elevation elevation_rerun elevation_acting administrator_mode findings tool_path signals names home acting mounts trashproof)
GROUPS_WANTED=("$@")
[ ${#GROUPS_WANTED[@]} -gt 0 ] || GROUPS_WANTED=("${ALL_GROUPS[@]}")
[ -f "$TOOL_SRC" ] || { echo "no tool at $TOOL_SRC" >&2; exit 1; }
TOOL_SRC=$(cd "$(dirname "$TOOL_SRC")" && pwd -P)/$(basename "$TOOL_SRC")

# Where the product folder lies under the install prefix (lib/tolvane): from the build that made
# the tool, as CTest passes it, or read from that build's cache.
PRODUCT_REL=${TOLVANE_TEST_PRODUCT_DIR:-}
if [ -z "$PRODUCT_REL" ]; then
    libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$(dirname "$TOOL_SRC")/../CMakeCache.txt" 2>/dev/null)
    PRODUCT_REL=${libdir:-lib}/tolvane
fi

# Always under /tmp: the tool refuses data folders inside system folders such as /var, where a
# TMPDIR may point.
WORK=$(mktemp -d /tmp/tolvane-uninstall-test.XXXXXX)
WORK=$(cd "$WORK" && pwd -P)   # the tool reports resolved paths
chmod 755 "$WORK"              # the tool's own user must reach its sandbox
IMMUTABLE=()                   # paths given the immutable attribute, cleared again on exit

BROKER_PID=
cleanup() {
    local p
    [ -n "$BROKER_PID" ] && kill "$BROKER_PID" 2>/dev/null
    for p in "${IMMUTABLE[@]}"; do chattr -i "$p" 2>/dev/null; done
    chmod -R u+w "$WORK" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

passed=0 failed=0 skipped=0
ERRS=()

# ---------------------------------------------------------------- the tool's user

# As root, the tool runs as a user and group id that no account and no group uses, one per run of
# this suite, so that suites running side by side cannot reach each other's sandboxes either.
if [ "$(id -u)" = 0 ]; then
    if ! command -v setpriv >/dev/null; then
        echo "running as root, but setpriv (Debian package util-linux) is missing: the tool may not run as root" >&2
        exit 1
    fi
    RUN_UID=$((47000 + $$ % 10000))
    while getent passwd "$RUN_UID" >/dev/null || getent group "$RUN_UID" >/dev/null; do
        RUN_UID=$((RUN_UID + 1))
    done
    RUN_GID=$RUN_UID
    # The administrator's stand-in: another id that nothing uses.
    ADMIN_UID=$((RUN_UID + 1))
    while getent passwd "$ADMIN_UID" >/dev/null || getent group "$ADMIN_UID" >/dev/null; do
        ADMIN_UID=$((ADMIN_UID + 1))
    done
    AS_USER=(setpriv --reuid="$RUN_UID" --regid="$RUN_GID" --clear-groups)
    ROOT=yes
else
    RUN_UID=$(id -u) RUN_GID=$(id -g)
    AS_USER=()
    ROOT="the suite does not run as root, so it cannot make a folder the tool's user may not change"
fi

# ---------------------------------------------------------------- private mounts

# Runs "$@" in a mount namespace of its own with a file system mounted at a sandbox folder:
#   in-mount tmpfs TARGET -- COMMAND...   a new, empty file system holding the file "unrelated"
#   in-mount bind SOURCE TARGET -- COMMAND...   SOURCE mounted again at TARGET
#   in-mount tmpfs-with OPTIONS TARGET SETUP -- COMMAND...   a file system with the mount options,
#                                                 prepared by the script SETUP (given TARGET)
# The mounts vanish with the namespace, whatever the command does.
cat >"$WORK/in-mount" <<'EOF'
#!/bin/sh
set -e
case $1 in
    tmpfs) mount -t tmpfs tolvane-test "$2"; echo keep >"$2/unrelated"; shift 3 ;;
    tmpfs-with) mount -t tmpfs -o "$2" tolvane-test "$3"; sh "$4" "$3"; shift 5 ;;
    bind) mount --bind "$2" "$3"; shift 4 ;;
esac
exec "$@"
EOF
# Runs "$@" in a root folder of its own: a memory file system where the system's programs (/usr,
# /etc and the links to them) are mounted read-only, the test folder is mounted at its own path,
# and the system folders named after the first arguments are made up, each holding "unrelated".
#   in-own-root ROOT WORKDIR RUNDIR FOLDER... -- COMMAND...
cat >"$WORK/in-own-root" <<'EOF'
#!/bin/sh
set -e
root=$1 work=$2 dir=$3
shift 3
mount -t tmpfs tolvane-test-root "$root"
for top in /*; do
    name=${top#/}
    if [ -L "$top" ]; then
        ln -s "$(readlink "$top")" "$root/$name"
        continue
    fi
    case $name in
        usr | etc | bin | sbin | lib | lib32 | lib64 | libx32)
            mkdir "$root/$name"
            mount --bind "$top" "$root/$name"
            mount -o remount,bind,ro "$root/$name"
            ;;
        dev | proc)
            mkdir "$root/$name"
            mount --rbind "$top" "$root/$name"
            ;;
    esac
done
mkdir -p "$root$work"
mount --bind "$work" "$root$work"
while [ "$1" != -- ]; do
    mkdir -p "$root$1"
    echo keep >"$root$1/unrelated"
    shift
done
shift
exec chroot "$root" /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$dir" "$@"
EOF
chmod 755 "$WORK/in-mount" "$WORK/in-own-root"
mkdir "$WORK/probe"
if unshare -m --propagation private "$WORK/in-mount" tmpfs "$WORK/probe" -- true 2>/dev/null; then
    MOUNTS=yes
else
    MOUNTS="unshare -m and mount do not work here (needs root with CAP_SYS_ADMIN)"
fi

# ---------------------------------------------------------------- the administrator

# The broker: listens on $WORK/admin.sock for the pkexec and sudo stand-ins. Each sends the command
# it was granted ("TOOL --remove-as-administrator", the tool a sandbox's own) and its standard
# input, output and error (SCM_RIGHTS); the broker runs it as the administrator's user, with
# those descriptors and a clean environment, and answers its exit status. A request may ask for
# a bind mount (two folders of the suite's) that only the administrator's run sees, in a mount
# namespace of its own, or the package database's stand-ins (two files of the suite's) in place of
# /usr/bin/dpkg and /usr/bin/dpkg-query, which the administrator mode runs by those paths, seen by
# that run only. A request {"hook": PATH} runs, the same way, a sandbox's own script "admin-hook"
# that the suite wrote (root's, no link): what only the administrator could do to the sandbox, at
# a moment the case chooses. Anything else is answered 125 and written to $WORK/broker-violations.
cat >"$WORK/broker.py" <<'EOF'
import json, os, socket, stat, subprocess, sys, threading
path, uid, work = sys.argv[1], int(sys.argv[2]), sys.argv[3]

def inside(p):
    return os.path.realpath(p).startswith(work + "/")

def serve(conn):
    fds = []
    try:
        message, fds, _, _ = socket.recv_fds(conn, 1 << 16, 3)
        request = json.loads(message)
        if "hook" in request:
            hook = request["hook"]
            info = os.lstat(hook) if inside(hook) and os.path.lexists(hook) else None
            ok = (len(fds) == 3 and len(request) == 1 and os.path.basename(hook) == "admin-hook"
                  and info is not None and stat.S_ISREG(info.st_mode) and info.st_uid == 0)
            argv = ["/bin/sh", hook]
        else:
            argv = request["argv"]
            ok = (len(fds) == 3 and len(argv) == 2 and argv[1] == "--remove-as-administrator"
                  and os.path.basename(argv[0]) == "Tolvane_Uninstall.tool" and inside(argv[0]))
        wrap = []
        if request.get("bind"):
            source, target = request["bind"]
            ok = ok and inside(source) and inside(target)
            wrap = ["unshare", "-m", "--propagation", "private", work + "/in-mount", "bind", source, target, "--"]
        if request.get("dpkg"):
            dpkg, query = request["dpkg"]
            ok = ok and not wrap and inside(dpkg) and inside(query)
            wrap = ["unshare", "-m", "--propagation", "private", "sh", "-c",
                    'mount --bind "$1" /usr/bin/dpkg && mount --bind "$2" /usr/bin/dpkg-query && shift 2 && exec "$@"',
                    "sh", dpkg, query]
        if not ok:
            with open(work + "/broker-violations", "a") as f:
                f.write(repr(request) + "\n")
            status = 125
        else:
            child = subprocess.Popen(
                wrap + ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups", "--"] + argv,
                stdin=fds[0], stdout=fds[1], stderr=fds[2], cwd="/",
                env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}, start_new_session=True)
            status = child.wait()
            status = status if status >= 0 else 128 - status
        conn.sendall(str(status).encode())
    finally:
        for fd in fds:
            os.close(fd)
        conn.close()

server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(path)
os.chmod(path, 0o666)
server.listen(8)
while True:
    conn, _ = server.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
EOF
# Asks the broker to run the sandbox's own admin-hook as the administrator's user, on this
# process's standard input, output and error; exits with its status.
#   ask-broker.py SANDBOX
cat >"$WORK/ask-broker.py" <<'EOF'
import json, os, socket, sys
sb = sys.argv[1]
broker = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
broker.connect(os.path.join(os.path.dirname(sb), "admin.sock"))
socket.send_fds(broker, [json.dumps({"hook": os.path.join(sb, "admin-hook")}).encode()], [0, 1, 2])
status = broker.recv(16)
sys.exit(int(status) if status else 1)
EOF
if [ "$ROOT" = yes ]; then
    python3 "$WORK/broker.py" "$WORK/admin.sock" "$ADMIN_UID" "$WORK" </dev/null &
    BROKER_PID=$!
    for _ in $(seq 100); do [ -S "$WORK/admin.sock" ] && break; sleep 0.1; done
    [ -S "$WORK/admin.sock" ] || { echo "the administrator's broker did not start" >&2; exit 1; }
fi

# ---------------------------------------------------------------- the plan

# Reads the plan the tool printed with --plan: one action a line, TAB-separated, each field
# escaped (\\ \t \n \r \xHH).
#   plan.py check PLAN            every line well-formed; prints what is wrong
#   plan.py has PLAN ACTION [FIELD]   exit 0 when such a line is there
#   plan.py list PLAN ACTION      the first field of each such line, one a line
#   plan.py actions PLAN          the actions in order, repeats folded, blank-separated
cat >"$WORK/plan.py" <<'EOF'
import re, sys

FIELDS = {"stop-server": 1, "admin-remove": 1, "user-remove": 1, "remove-package": 1,
          "remove-setting": 1, "unset-environment": 1, "trash": 1, "keep": 1, "refuse": 2}

def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if ord(c) < 32 or 0x7f <= ord(c) <= 0x9f or 0xdc80 <= ord(c) <= 0xdcff:
            raise ValueError("unescaped control character or byte %r" % c)
        if c != "\\":
            out.append(c); i += 1; continue
        nxt = text[i + 1:i + 2]
        if nxt in ("\\", "t", "n", "r"):
            out.append({"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}[nxt]); i += 2
        elif nxt == "x" and re.fullmatch(r"[0-9a-f]{2}", text[i + 2:i + 4] or ""):
            # A byte that is not UTF-8 (80 to ff) comes back as Python's own escape for it.
            v = int(text[i + 2:i + 4], 16)
            out.append(chr(v if v < 0x80 else 0xdc00 + v)); i += 4
        elif nxt == "u" and re.fullmatch(r"[0-9a-f]{4}", text[i + 2:i + 6] or ""):
            out.append(chr(int(text[i + 2:i + 6], 16))); i += 6
        else:
            raise ValueError("bad escape in %r" % text)
    return "".join(out)

def lines(path):
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        data = f.read()
    if data and not data.endswith("\n"):
        raise ValueError("the plan does not end with a line end")
    for raw in data.splitlines():
        fields = raw.split("\t")
        yield raw, fields[0], [unescape(f) for f in fields[1:]]

mode, path = sys.argv[1], sys.argv[2]
try:
    if mode == "check":
        for raw, action, fields in lines(path):
            if action not in FIELDS:
                print("unknown action in plan line %r" % raw)
            elif len(fields) != FIELDS[action]:
                print("plan line %r has %d fields after the action, expected %d" % (raw, len(fields), FIELDS[action]))
            elif not fields[0].startswith("/") and action not in ("remove-package", "unset-environment", "refuse"):
                print("plan line %r names no absolute path" % raw)
    elif mode == "has":
        want = sys.argv[3:]
        sys.exit(0 if any(a == want[0] and fields[:len(want) - 1] == want[1:] for _, a, fields in lines(path)) else 1)
    elif mode == "list":
        for _, a, fields in lines(path):
            if a == sys.argv[3]:
                print(fields[0])
    elif mode == "actions":
        seq = []
        for _, a, _ in lines(path):
            if not seq or seq[-1] != a:
                seq.append(a)
        print(" ".join(seq))
except ValueError as e:
    print(e)
    sys.exit(2 if mode != "check" else 0)
EOF

# A name as the tool shows it in its plan and log (esc), and back to its bytes (unesc): the
# backslash, control characters (C0, DEL, C1) and bytes that are not UTF-8 escaped.
cat >"$WORK/names.py" <<'EOF'
import os, re, sys

def esc(text):
    out = []
    for c in text:
        o = ord(c)
        if c == "\\": out.append("\\\\")
        elif c == "\t": out.append("\\t")
        elif c == "\n": out.append("\\n")
        elif c == "\r": out.append("\\r")
        elif o < 0x20 or o == 0x7F: out.append("\\x%02x" % o)
        elif 0x80 <= o <= 0x9F: out.append("\\u%04x" % o)
        elif 0xDC80 <= o <= 0xDCFF: out.append("\\x%02x" % (o - 0xDC00))
        else: out.append(c)
    return "".join(out)

def unesc(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append(c); i += 1; continue
        n = text[i + 1:i + 2]
        if n in ("\\", "t", "n", "r"):
            out.append({"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}[n]); i += 2
        elif n == "x" and re.fullmatch(r"[0-9a-f]{2}", text[i + 2:i + 4]):
            v = int(text[i + 2:i + 4], 16); out.append(chr(v if v < 0x80 else 0xDC00 + v)); i += 4
        elif n == "u" and re.fullmatch(r"[0-9a-f]{4}", text[i + 2:i + 6]):
            out.append(chr(int(text[i + 2:i + 6], 16))); i += 6
        else:
            raise ValueError("bad escape in %r" % text)
    return "".join(out)

mode, text = sys.argv[1], sys.argv[2]
if mode == "esc":
    sys.stdout.write(esc(text))
else:
    sys.stdout.buffer.write(os.fsencode(unesc(text)))
EOF
esc() { python3 "$WORK/names.py" esc "$1"; }
unesc() { python3 "$WORK/names.py" unesc "$1"; }

# ---------------------------------------------------------------- sandbox

# Writes an executable script from standard input, with @SB@ replaced by the sandbox folder.
fake() {
    sed "s|@SB@|$SB|g" >"$1"
    chmod 755 "$1"
}

# Writes, from standard input, a script of a sandbox's folder $2 (bin or server) into the
# template that each sandbox copies; the script finds its sandbox from its own path, and @SB@
# stands for that.
template() {
    # shellcheck disable=SC2016 # "$SB" is for the script written
    sed -e 's|@SB@|"$SB"|g' -e "1a SB=\${0%/$2/*}" >"$WORK/template/$2/$1"
    chmod 755 "$WORK/template/$2/$1"
}

# Writes the recording stand-ins that every sandbox's bin folder holds.
write_stand_ins() {
    mkdir -p "$WORK/template/bin" "$WORK/template/server"
    # Shared by the stand-ins: violation, in_sandbox and the signal a case asks for.
    cat >"$WORK/template/bin/stand-in-lib" <<'EOF'
violation() {
    printf '%s\n' "$*" >>"$SB/log/violations"
    echo "stand-in: refused: $*" >&2
    exit 1
}
# True when $1 names an entry inside the sandbox; its folder is resolved, so that neither ".."
# nor a link in the folder's path leads out.
in_sandbox() {
    p=$1
    case $p in /*) ;; *) return 1 ;; esac
    while :; do case $p in ?*/) p=${p%/} ;; *) break ;; esac; done
    base=${p##*/}
    dir=${p%/*}
    case $base in '' | . | ..) return 1 ;; esac
    real=$(cd -P -- "${dir:-/}" 2>/dev/null && pwd -P) || return 1
    case $real/ in "$SB"/*) return 0 ;; esac
    return 1
}
# "$SB/signal-at" holds "STEP MODE": the stand-in of STEP sends SIGTERM to the tool, its parent,
# once; MODE "block" then keeps the command running for 10 s (or until it is ended), MODE "later"
# sends it 1 s after the command ended; MODE "kill" sends SIGKILL instead, which no program can hold.
signal_at() {
    [ -e "$SB/signal-at" ] || return 0
    read -r at mode <"$SB/signal-at"
    [ "$at" = "$1" ] || return 0
    /bin/rm -f "$SB/signal-at"
    printf '%s %s\n' "$1" "$PPID" >>"$SB/log/signalled"
    if [ "$mode" = kill ]; then
        kill -KILL "$PPID"
        return 0
    fi
    # "later": 1 s after this command has ended, from a process of its own.
    if [ "$mode" = later ]; then
        (sleep 1; kill -TERM "$PPID") </dev/null >/dev/null 2>&1 &
        return 0
    fi
    kill -TERM "$PPID"
    if [ "$mode" = block ]; then sleep 10; fi
    return 0
}
EOF
    # Administrator rights: the call is recorded (argv, NUL-separated) and answered as cancelled,
    # unless @SB@/admin-grants exists: then "TOOL --remove-as-administrator" of the sandbox's own
    # tool goes to the broker, which runs it as the administrator's user on this stand-in's own
    # standard input, output and error (with the bind mount that @SB@/admin-bind names, SOURCE and
    # TARGET a line each, if there is one; with @SB@/admin-dpkg, where the package database is
    # the sandbox's bin/dpkg-admin and bin/dpkg-query-admin), and anything else is a violation. The
    # stand-in writes log/NAME.ended when it ends.
    local name
    for name in pkexec sudo; do
        cat >"$WORK/template/bin/$name" <<'EOF'
#!/usr/bin/python3
import atexit, json, os, shlex, signal, socket, sys
name = os.path.basename(sys.argv[0])
sb = os.path.dirname(os.path.dirname(os.path.abspath(sys.argv[0])))
log = os.path.join(sb, "log")
atexit.register(lambda: open(os.path.join(log, name + ".ended"), "a").close())
def violation(text):
    with open(os.path.join(log, "violations"), "a") as f:
        f.write(name + " " + text + "\n")
    sys.stderr.write("stand-in: refused: " + text + "\n")
    sys.exit(1)
def in_sandbox(p):
    if not p.startswith("/"):
        return False
    p = p.rstrip("/") or "/"
    base, folder = os.path.basename(p), os.path.dirname(p)
    return base not in ("", ".", "..") and (os.path.realpath(folder) + "/").startswith(sb + "/")
args = sys.argv[1:]
with open(os.path.join(log, name + ".argv"), "wb") as f:
    f.write(b"".join(os.fsencode(a) + b"\0" for a in args))
with open(os.path.join(log, "admin.log"), "a") as f:
    f.write(name + "\n")
at = os.path.join(sb, "signal-at")
if os.path.exists(at) and open(at).read().split()[0] == name:
    os.remove(at)
    with open(os.path.join(log, "signalled"), "a") as f:
        f.write("%s %d\n" % (name, os.getppid()))
    os.kill(os.getppid(), signal.SIGTERM)
while args and args[0].startswith("-"):
    if args.pop(0) == "--":
        break
if len(args) == 3 and args[0] == "/bin/sh" and args[1] == "-c":
    args = shlex.split(args[2])
with open(os.path.join(log, name + ".log"), "a") as f:
    f.write(" ".join(args) + "\n")
if not os.path.exists(os.path.join(sb, "admin-grants")):
    sys.stderr.write(name + ": Request dismissed\n")
    sys.exit(126 if name == "pkexec" else 1)
program = os.path.basename(args[0]) if args else ""
if program == "Tolvane_Uninstall.tool":
    if args[1:] != ["--remove-as-administrator"] or not in_sandbox(args[0]):
        violation(" ".join(args))
    request = {"argv": args}
    bind = os.path.join(sb, "admin-bind")
    if os.path.exists(bind):
        request["bind"] = open(bind).read().splitlines()[:2]
    if os.path.exists(os.path.join(sb, "admin-dpkg")):
        request["dpkg"] = [os.path.join(sb, "bin", n) for n in ("dpkg-admin", "dpkg-query-admin")]
    broker = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    broker.connect(os.path.join(os.path.dirname(sb), "admin.sock"))
    socket.send_fds(broker, [json.dumps(request).encode()], [0, 1, 2])
    status = broker.recv(16)
    sys.exit(int(status) if status else 1)
violation(" ".join(args))
EOF
        chmod 755 "$WORK/template/bin/$name"
    done
    # Which package owns a file: none, unless a case brings its own dpkg-query.
    template dpkg-query bin <<'EOF'
#!/bin/sh
printf '%s\n' "$*" >>@SB@/log/dpkg-query.log
[ "$1" = -S ] && echo "dpkg-query: no path found matching pattern $2" >&2
exit 1
EOF
    # Removing a package cannot be confined to a folder: the user's run never does it itself.
    template dpkg bin <<'EOF'
#!/bin/sh
. "${0%/*}/stand-in-lib"
violation "dpkg $*"
EOF
    # The session's environment: recorded; systemctl answers as without a user manager.
    template systemctl bin <<'EOF'
#!/bin/sh
. "${0%/*}/stand-in-lib"
printf '%s\n' "$*" >>@SB@/log/systemctl.log
signal_at systemctl
echo "Failed to connect to bus: No medium found" >&2
exit 1
EOF
    template dbus-update-activation-environment bin <<'EOF'
#!/bin/sh
. "${0%/*}/stand-in-lib"
printf '%s\n' "$*" >>@SB@/log/dbus-update-activation-environment.log
signal_at dbus-update-activation-environment
exit 0
EOF
    # macOS commands: a Linux build has no business with them.
    for name in osascript launchctl defaults; do
        template "$name" bin <<EOF
#!/bin/sh
. "\${0%/*}/stand-in-lib"
violation "$name \$*"
EOF
    done
    # The server: "stop" ends the running state unless told to refuse or to hang; "status" is 0
    # while running.
    template tolvane.pex server <<'EOF'
#!/bin/sh
. @SB@/bin/stand-in-lib
printf '%s TOLVANE_HOME=%s\n' "$1" "${TOLVANE_HOME-<unset>}" >>@SB@/log/pex.log
case $1 in
    stop)
        signal_at pex-stop
        # A case's own step during the stop (the race between plan and act).
        if [ -x @SB@/server/on-stop ]; then @SB@/server/on-stop; fi
        if [ -e @SB@/server/stop-hangs ]; then
            # Deaf to SIGTERM and SIGINT, and its child too: only SIGKILL ends it.
            trap '' TERM INT
            echo $$ >@SB@/log/hanging-pid
            while :; do sleep 1; done
        fi
        [ -e @SB@/server/refuses-to-stop ] && exit 1
        /bin/rm -f @SB@/server/running
        [ -e @SB@/server/stop-fails ] && exit 3
        exit 0 ;;
    status) [ -e @SB@/server/running ] ;;
    *) exit 64 ;;
esac
EOF
}

# Makes a fresh sandbox in SB with an installed product, its login entries, preferences naming
# the data folder "$SB/Tolvane Data", and a running fake server. The user's config folder CFG is
# ~/.config, or the sandbox folder $2 given as XDG_CONFIG_HOME.
new_sandbox() {
    SB=$WORK/$1
    mkdir -p "$SB"/{bin,log,home,server,cwd}
    CFG=$SB/${2:-home/.config}
    local cfg=$CFG
    mkdir -p "$cfg"/{Tolvane,autostart,environment.d}
    DATA="$SB/Tolvane Data"
    write_prefs "$(pref_line "$SB/Tolvane Data")"
    echo x >"$cfg/autostart/org.veltran.tolvane.user.desktop"
    echo x >"$cfg/autostart/other.desktop"
    echo x >"$cfg/environment.d/org.veltran.tolvane.user.conf"
    echo x >"$cfg/environment.d/other.conf"
    mkdir -p "$DATA/db" && echo data >"$DATA/db/records"
    mkdir -p "$SB/home/.ssh" && echo key >"$SB/home/.ssh/id_ed25519"
    TRASH=$SB/home/.local/share/Trash

    # The product folder as installed under the prefix $SB/usr, with what the install put
    # elsewhere under that prefix listed in its marker.
    PRODUCT=$SB/usr/$PRODUCT_REL
    make_product "$PRODUCT"
    EXTRAS=("$SB/usr/bin/tolvane-controller" "$SB/usr/share/applications/tolvane-controller.desktop"
            "$SB/usr/share/icons/hicolor/64x64/apps/tolvane.png")
    echo x >"$SB/usr/bin/other-program"
    printf '%s\n' "# written by the installer" "${EXTRAS[0]}" "" "${EXTRAS[1]}" >"$PRODUCT/.tolvane-product"
    # A line with a DOS ending.
    printf '%s\r\n' "${EXTRAS[2]}" >>"$PRODUCT/.tolvane-product"
    cp "$TOOL_SRC" "$PRODUCT/Tolvane_Uninstall.tool"
    chmod 755 "$PRODUCT/Tolvane_Uninstall.tool"

    PEX=$SB/server/tolvane.pex
    cp -p "$WORK/template/server/tolvane.pex" "$PEX"
    touch "$SB/server/running"
    # Without its stand-ins no sandbox may run the tool.
    if ! { cp -pPR "$WORK/template/bin/." "$SB/bin/" && [ -x "$SB/bin/pkexec" ]; }; then
        echo "cannot put the stand-ins into $SB/bin" >&2
        exit 1
    fi

    RUN_ENV=(PATH="$SB/bin:/usr/sbin:/usr/bin:/sbin:/bin" HOME="$SB/home" TOLVANE_PEX="$PEX")
    [ -n "${2:-}" ] && RUN_ENV+=(XDG_CONFIG_HOME="$CFG")
    WRAP=()           # run as root before the tool's user takes over: a mount namespace, a root
    ROOT_OWNED=()     # paths that stay root's when the sandbox is handed to the tool's user
    ADMIN_OWNED=()    # paths, with all inside them, that are the administrator's user's
    OWNED=no
    RUN_DIR=$SB/cwd
    RUN_TIMEOUT=60
    TOOL=$PRODUCT/Tolvane_Uninstall.tool
}

# Makes a product folder $1 under its prefix, with the product's files outside it and a marker
# that lists nothing but a comment.
make_product() {
    local prefix=$1 _
    for _ in ${PRODUCT_REL//\// }; do prefix=${prefix%/*}; done
    mkdir -p "$1/lib" "$prefix/bin" "$prefix/share/applications" "$prefix/share/icons/hicolor/64x64/apps"
    echo x >"$1/lib/libtolvane.so"
    echo x >"$prefix/bin/tolvane-controller"
    echo x >"$prefix/share/applications/tolvane-controller.desktop"
    echo x >"$prefix/share/icons/hicolor/64x64/apps/tolvane.png"
    echo "# written by the installer" >"$1/.tolvane-product"
}

write_prefs() {
    printf '[General]\nautoStart=true\n%s\nport=8080\n' "$1" >"$CFG/Tolvane/tolvane.conf"
}
# The INI line for the data location $1, quoted and escaped as the controller's settings write it.
pref_line() {
    local v=${1//\\/\\\\}
    v=${v//\"/\\\"}
    printf 'customTolvaneData="%s"' "$v"
}

# Hands the sandbox to the tool's user, but for the paths in ROOT_OWNED (root's, mode kept).
own_sandbox() {
    [ "$OWNED" = yes ] && return
    OWNED=yes
    [ "$ROOT" = yes ] || return 0
    chown -R "$RUN_UID:$RUN_GID" "$SB"
    local p
    for p in "${ROOT_OWNED[@]}"; do chown -h root:root "$p"; done
    for p in "${ADMIN_OWNED[@]}"; do chown -hR "$ADMIN_UID:$ADMIN_UID" "$p"; done
}

# Runs the tool the way the controller does: a clean environment, no input, the given arguments,
# as the tool's user, bounded in time. Standard output goes to log/stdout, standard error (the
# log lines) to log/out.
run_tool() {
    own_sandbox
    (cd "$RUN_DIR" && timeout -k 5 "$RUN_TIMEOUT" "${WRAP[@]}" "${AS_USER[@]}" env -i "${RUN_ENV[@]}" "$TOOL" "$@") \
        </dev/null >"$SB/log/stdout" 2>"$SB/log/out"
    RC=$?
    # 137 is timeout's SIGKILL, unless a stand-in killed the tool on purpose.
    if [ "$RC" = 124 ] || { [ "$RC" = 137 ] && [ ! -s "$SB/log/signalled" ]; }; then
        err "the tool did not end within $RUN_TIMEOUT s"
    fi
}

# Runs the tool with --plan and the answers "$@"; the plan is left in log/plan.
run_plan() {
    run_tool --plan "$@"
    cp "$SB/log/stdout" "$SB/log/plan"
    local bad
    bad=$(python3 "$WORK/plan.py" check "$SB/log/plan")
    [ -z "$bad" ] || err "$bad"
}
plan_has() { python3 "$WORK/plan.py" has "$SB/log/plan" "$@"; }
expect_plan() { plan_has "$@" || err "the plan has no line: $*"; }
expect_not_planned() { plan_has "$@" && err "the plan has the line: $*"; }
plan_list() { python3 "$WORK/plan.py" list "$SB/log/plan" "$1"; }
plan_actions() { python3 "$WORK/plan.py" actions "$SB/log/plan"; }

# Lists everything in the sandbox but the logs, to show that a run changed nothing.
snapshot() { (cd "$SB" && find . -path ./log -prune -o -print | LC_ALL=C sort); }

write_stand_ins

# ---------------------------------------------------------------- checks

err() { ERRS+=("$*"); }
expect_gone() { local p; for p; do [[ -e $p || -L $p ]] && err "still there: $p"; done; }
expect_kept() { local p; for p; do [[ -e $p || -L $p ]] || err "removed: $p"; done; }
expect_rc() { [ "$RC" -eq "$1" ] || err "exit status $RC, expected $1"; }
expect_fail() { [ "$RC" -ne 0 ] || err "exit status 0, expected a failure"; }
expect_log() { grep -qF -- "$(esc "$1")" "$SB/log/out" || err "no line saying: $1"; }
expect_no_line() { grep -qF -- "$(esc "$1")" "$SB/log/out" && err "a line says: $1"; }
expect_in() { grep -qxF -- "$2" "$SB/log/$1" 2>/dev/null || err "$1 has no line: $2"; }
expect_no_log() { [ -e "$SB/log/$1" ] && err "$2: $(tr '\0\n' '  ' <"$SB/log/$1")"; }
expect_no_violation() { expect_no_log violations "a stand-in refused"; }
# Every line on standard error is a log line of the tool, the output of the commands it ran
# included: the controller shows them in its log view.
expect_log_lines() {
    local bad
    bad=$(grep -v '^Tolvane_Uninstall: ' "$SB/log/out" | grep -v '^QStandardPaths: ' | head -n 3)
    [ -z "$bad" ] || err "standard error has lines that are not the tool's log lines: $bad"
}
# Checks that everything in the snapshot $1 is still there.
expect_nothing_removed() {
    local gone
    gone=$(LC_ALL=C comm -23 <(echo "$1") <(snapshot) | tr '\n' ' ')
    [ -z "$gone" ] || err "removed: $gone"
}
# Nothing changed since the snapshot $1 but the server's state.
expect_unchanged() {
    local now
    now=$(snapshot | grep -v '^./server/running$')
    [ "$now" = "$(echo "$1" | grep -v '^./server/running$')" ] ||
        err "files changed: $(diff <(echo "$1" | grep -v '^./server/running$') <(echo "$now") | tr '\n' ' ')"
}

# The user's entries and the product, all gone.
expect_uninstalled() {
    local cfg=$CFG
    expect_gone "$cfg/Tolvane" "$cfg/autostart/org.veltran.tolvane.user.desktop" \
        "$cfg/environment.d/org.veltran.tolvane.user.conf" "$PRODUCT" "${EXTRAS[@]}"
    expect_kept "$cfg/autostart/other.desktop" "$cfg/environment.d/other.conf" "$SB/usr/bin/other-program"
}
# The product, its files elsewhere, the user's settings and login entries, all still there.
expect_installed() {
    expect_kept "$PRODUCT/.tolvane-product" "$TOOL" "$PRODUCT/lib/libtolvane.so" "${EXTRAS[@]}" \
        "$CFG/Tolvane/tolvane.conf" "$CFG/autostart/org.veltran.tolvane.user.desktop" \
        "$CFG/environment.d/org.veltran.tolvane.user.conf"
}

# Prints the Path= of the trash entry $1, undoing its URL escapes.
trashinfo_path() {
    python3 -c 'import os, sys, urllib.parse
for line in open(sys.argv[1], encoding="utf-8"):
    if line.startswith("Path="):
        sys.stdout.buffer.write(urllib.parse.unquote_to_bytes(line[5:].rstrip("\n")))' "$1"
}

# Checks that the folder $1 went to the Trash $3 (default: the home Trash) where the tool's log
# says: the entry holds the file $2 (relative to the folder) and a valid trash entry names the
# folder (in a Trash at the top of a mount, Path= may be relative to that top).
expect_trashed() {
    local path=$1 trash=${3:-$TRASH} line where name info want
    line=$(grep -F -- ": moved the data folder $(esc "$path") to the Trash: " "$SB/log/out")
    where=$(unesc "${line#*to the Trash: }")
    case $where in
        "$trash"/files/?*) ;;
        *) err "no log line saying that $path went to $trash/files/..."; return ;;
    esac
    name=${where#"$trash"/files/}
    info=$trash/info/$name.trashinfo
    expect_gone "$path"
    [ -f "$where/$2" ] || err "the Trash entry $where lacks $2"
    if [ ! -f "$info" ]; then
        err "no trash entry $info"
        return
    fi
    [ "$(head -n 1 "$info")" = "[Trash Info]" ] || err "$info does not start with [Trash Info]"
    want=$path
    [ "$trash" = "$TRASH" ] || [ "$(trashinfo_path "$info")" = "$path" ] || want=${path#"${trash%/*}"/}
    [ "$(trashinfo_path "$info")" = "$want" ] || err "$info: Path= is $(trashinfo_path "$info"), not $want"
    grep -Eqx 'DeletionDate=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}' "$info" ||
        err "$info has no DeletionDate=YYYY-MM-DDThh:mm:ss"
}

finish_case() {
    expect_no_violation
    if [ ${#ERRS[@]} -eq 0 ]; then
        echo "ok    $1"
        passed=$((passed + 1))
    else
        echo "FAIL  $1"
        printf '        %s\n' "${ERRS[@]}"
        echo "        tool output (exit status ${RC:-none}):"
        sed 's/^/        | /' "$SB/log/out" 2>/dev/null
        [ -s "$SB/log/stdout" ] && sed 's/^/        > /' "$SB/log/stdout"
        failed=$((failed + 1))
    fi
    ERRS=()
}

skip_case() {
    echo "skip  $1: $2"
    skipped=$((skipped + 1))
}

# ---------------------------------------------------------------- cases

group_full() {
    local row answer mode xdg before last
    for row in "yes|trashed|" "no|kept|" "yes|trashed|xdg config"; do
        IFS='|' read -r answer mode xdg <<<"$row"
        new_sandbox "full-$mode-${xdg:+xdg}" "$xdg"
        # First the plan, which changes nothing and does not stop the server.
        before=$(snapshot)
        run_plan yes "$answer"
        expect_rc 0
        [ "$(snapshot)" = "$before" ] || err "--plan changed files"
        grep -q '^stop ' "$SB/log/pex.log" 2>/dev/null && err "--plan stopped the server"
        expect_plan stop-server "$PEX"
        local p
        for p in "$PRODUCT" "${EXTRAS[@]}"; do expect_plan user-remove "$p"; done
        expect_plan remove-setting "$CFG/autostart/org.veltran.tolvane.user.desktop"
        expect_plan remove-setting "$CFG/environment.d/org.veltran.tolvane.user.conf"
        expect_plan unset-environment TOLVANE_HOME
        plan_has admin-remove && err "the plan asks for administrator rights"
        plan_has refuse && err "the plan refuses"
        if [ "$mode" = trashed ]; then last=trash; else last=keep; fi
        expect_plan "$last" "$DATA"
        [[ $(plan_actions) == "stop-server user-remove remove-setting unset-environment $last user-remove" ]] ||
            err "the plan's order is $(plan_actions), expected: stop-server, the product, the settings, the session, $last, the tool and its marker"
        [[ $(plan_list user-remove | tail -n 3 | tr '\n' '|') == "$PRODUCT/.tolvane-product|$TOOL|$PRODUCT|" ]] ||
            err "the tool, its marker and their folder are not the last removals: $(plan_list user-remove | tr '\n' ' ')"

        run_tool yes "$answer"
        expect_rc 0
        expect_uninstalled
        if [ "$mode" = trashed ]; then expect_trashed "$DATA" db/records; else expect_kept "$DATA/db/records"; fi
        expect_in pex.log "stop TOLVANE_HOME=$DATA"
        expect_in systemctl.log "--user unset-environment TOLVANE_HOME"
        [ -e "$SB/log/dbus-update-activation-environment.log" ] ||
            err "dbus-update-activation-environment was not run to drop TOLVANE_HOME"
        expect_no_log admin.log "administrator rights were asked for"
        expect_log_lines
        finish_case "yes $answer: plan and run, everything removed, data folder $mode${xdg:+, config in XDG_CONFIG_HOME}"
    done
}

# Which data folder goes: the preference's (Qt INI escapes), else TOLVANE_HOME, else ~/.tolvane.
group_data() {
    local row name ini pref set_th create expect chosen c
    # "$HOME" in the first row is part of the folder's name, not expanded.
    # shellcheck disable=SC2016
    local rows=(
        # name | INI line | folder the preference names | TOLVANE_HOME set | folders made | expected
        'quoted preference with comma, quotes, backslash, dollar, non-ASCII|customTolvaneData="@SB@/d, \"q\" \\ $HOME é"|@SB@/d, "q" \ $HOME é|yes|pref th dot|pref'
        'unquoted preference with blanks and escaped quotes|customTolvaneData=@SB@/my \"data\" dir|@SB@/my "data" dir|yes|pref th dot|pref'
        'quoted preference with a trailing blank|customTolvaneData="@SB@/trail "|@SB@/trail |no|pref dot|pref'
        'preference names a missing folder|customTolvaneData=@SB@/missing|@SB@/missing|yes|th dot|th'
        'no preference|autoStart=false|-|yes|th dot|th'
        'no preference, TOLVANE_HOME unset|autoStart=false|-|no|th dot|dot'
        'no preference, TOLVANE_HOME names a missing folder|autoStart=false|-|yes|dot|dot'
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r name ini pref set_th create expect <<<"$row"
        new_sandbox "data-$((passed + failed))"
        ini=${ini//@SB@/$SB} pref=${pref//@SB@/$SB}
        rm -rf "$DATA"
        write_prefs "$ini"
        declare -A dir=([pref]="$pref" [th]="$SB/th" [dot]="$SB/home/.tolvane")
        for c in $create; do mkdir -p "${dir[$c]}" && echo x >"${dir[$c]}/file"; done
        [ "$set_th" = yes ] && RUN_ENV+=(TOLVANE_HOME="$SB/th")
        run_tool yes yes
        chosen=${dir[$expect]}
        expect_rc 0
        expect_trashed "$chosen" file
        for c in $create; do [ "$c" = "$expect" ] || expect_kept "${dir[$c]}/file"; done
        expect_in pex.log "stop TOLVANE_HOME=$chosen"
        finish_case "data folder: $name"
        unset dir
    done
}

# ---- the refusals: each sets up one case; SUBJECT is what the refusal line must name, ANSWER
# the second answer (yes: move the data folder to the Trash).

# The data folder named by the preference.
setup_pref() { write_prefs "customTolvaneData=$1"; SUBJECT="the data folder $1"; }
# The data folder named by TOLVANE_HOME.
setup_th() { write_prefs autoStart=false; RUN_ENV+=(TOLVANE_HOME="$1"); SUBJECT="the data folder $1"; }
# The settings in a config folder outside the home folder (XDG_CONFIG_HOME), so that nothing the
# uninstall removes lies in the home folder.
config_outside() {
    mv "$SB/home/.config" "$SB/cfg"
    CFG=$SB/cfg
    RUN_ENV+=(XDG_CONFIG_HOME="$CFG")
}
# The same as setup_pref, setup_th and setup_link, with the settings outside the home folder.
setup_pref_nocfg() { config_outside; setup_pref "$1"; }
setup_th_nocfg() { config_outside; setup_th "$1"; }
setup_link_nocfg() { config_outside; setup_link "$1"; }
# The preference as written, which the controller reads as text: "a/../b" is "b", "//" is "/".
setup_pref_text() {
    config_outside
    setup_pref "$1"
    SUBJECT="the data folder $(realpath -sm "$1" | sed 's|^//|/|')"
}
# A folder of the home folder, holding a file of the user's.
setup_home() {
    mkdir -p "$SB/home/$1" && echo mine >"$SB/home/$1/unrelated"
    setup_pref "$SB/home/$1"
}
# A symbolic link in the sandbox that leads to $1.
setup_link() {
    [ -e "$1" ] || mkdir -p "$1"
    ln -s "$1" "$SB/datalink"
    setup_pref "$SB/datalink"
}
# "LINE => FOLDER [=> USER FOLDER]": user-dirs.dirs holds LINE, the data folder is FOLDER, and the
# user folder that LINE names (FOLDER when not given) exists.
setup_xdg() {
    local line=${1%% => *} folder=${1#* => } named
    named=${folder#* => } folder=${folder%% => *}
    printf '# written by xdg-user-dirs-update\n%s\n' "$line" >"$CFG/user-dirs.dirs"
    mkdir -p "$folder" "$named" && echo mine >"$folder/unrelated"
    setup_th "$folder"
}
# ~/Documents is a link to $SB/disk/Docs, a folder on "another disk"; the data folder is "as"
# that folder, or "holder" of it.
setup_linked_documents() {
    mkdir -p "$SB/disk/Docs" && echo mine >"$SB/disk/Docs/letter"
    ln -s "$SB/disk/Docs" "$SB/home/Documents"
    if [ "$1" = as ]; then setup_pref "$SB/disk/Docs"; else setup_pref "$SB/disk"; fi
}
# ~/.config is a relative link into a dotfiles folder; the data folder, named by TOLVANE_HOME, is
# "as" its target, or "holder" of it. No Tolvane settings or login entries were ever saved there,
# so the configuration folder itself is what is protected.
setup_linked_config() {
    mkdir -p "$SB/dotfiles"
    mv "$SB/home/.config" "$SB/dotfiles/config"
    ln -s ../dotfiles/config "$SB/home/.config"
    if [ "$1" = as ]; then setup_th "$SB/dotfiles/config"; else setup_th "$SB/dotfiles"; fi
    rm -r "$SB/dotfiles/config/Tolvane" "$SB/dotfiles/config/autostart/org.veltran.tolvane.user.desktop" \
        "$SB/dotfiles/config/environment.d/org.veltran.tolvane.user.conf"
}
# A mount point in the sandbox: "tmpfs" (another file system) or "bind" (the same one again).
setup_mount() {
    [ "$MOUNTS" = yes ] || { SKIP=$MOUNTS; return; }
    mkdir -p "$SB/mnt"
    if [ "$1" = tmpfs ]; then
        WRAP=(unshare -m --propagation private "$WORK/in-mount" tmpfs "$SB/mnt" --)
    else
        mkdir -p "$SB/disk" && echo mine >"$SB/disk/unrelated"
        WRAP=(unshare -m --propagation private "$WORK/in-mount" bind "$SB/disk" "$SB/mnt" --)
    fi
    setup_pref "$SB/mnt"
}
# The home folder mounted again at $SB/homebind (a bind mount); the data folder is $1 there.
setup_home_bind() {
    [ "$MOUNTS" = yes ] || { SKIP=$MOUNTS; return; }
    mkdir -p "$SB/homebind" "$SB/home/Documents"
    echo mine >"$SB/home/Documents/letter"
    WRAP=(unshare -m --propagation private "$WORK/in-mount" bind "$SB/home" "$SB/homebind" --)
    config_outside
    setup_pref "$SB/homebind$1"
}
# A mount point inside the data folder: "tmpfs" (a USB disk, say) or "bind" (a folder of the
# user's mounted there again).
setup_mount_inside() {
    [ "$MOUNTS" = yes ] || { SKIP=$MOUNTS; return; }
    mkdir -p "$DATA/sub/mnt"
    if [ "$1" = tmpfs ]; then
        WRAP=(unshare -m --propagation private "$WORK/in-mount" tmpfs "$DATA/sub/mnt" --)
    else
        mkdir -p "$SB/disk" && echo mine >"$SB/disk/unrelated"
        WRAP=(unshare -m --propagation private "$WORK/in-mount" bind "$SB/disk" "$DATA/sub/mnt" --)
    fi
    setup_pref "$DATA"
}
# A system folder: used where this machine has it, else made up in a root folder of its own.
setup_system() {
    setup_pref "$1"
    [ -d "$1" ] && return
    [ "$MOUNTS" = yes ] || { SKIP="$1 is not on this machine and $MOUNTS"; return; }
    WRAP=(unshare -m --propagation private "$WORK/in-own-root" "$SB.root" "$WORK" "$RUN_DIR" "$1" --)
    mkdir -p "$SB.root"
}
# The data folder $SB/apps holds the product folder, which TOLVANE_PRODUCT_DIR puts there.
setup_product_holder() {
    make_product "$SB/apps/$PRODUCT_REL"
    RUN_ENV+=(TOLVANE_PRODUCT_DIR="$SB/apps/$PRODUCT_REL")
    setup_pref "$SB/apps"
}
# The data folder is the tool's folder, while the product folder is elsewhere.
setup_tool_holder() {
    make_product "$SB/apps/$PRODUCT_REL"
    RUN_ENV+=(TOLVANE_PRODUCT_DIR="$SB/apps/$PRODUCT_REL")
    setup_pref "$PRODUCT"
}
# The data folder lies inside the product folder; $1 is the answer about the data folder.
setup_in_product() {
    mkdir -p "$PRODUCT/data" && echo mine >"$PRODUCT/data/records"
    setup_pref "$PRODUCT/data"
    ANSWER=$1
}
# The controller beside the tool is a link to $SB/ctl, the data folder.
setup_controller_holder() {
    mkdir -p "$SB/ctl" && echo x >"$SB/ctl/tolvane-controller"
    ln -s "$SB/ctl/tolvane-controller" "$PRODUCT/tolvane-controller"
    setup_pref "$SB/ctl"
}
# The data folder in a place $1 that the tool's user may not leave: "locked" (a folder of root's),
# "sticky" (root's folder in a shared folder), "fixed" (a folder of root's in the user's folder).
setup_foreign() {
    [ "$ROOT" = yes ] || { SKIP=$ROOT; return; }
    case $1 in
        locked) mkdir -p "$SB/locked/data"; ROOT_OWNED+=("$SB/locked"); setup_pref "$SB/locked/data" ;;
        sticky)
            mkdir -m 1777 "$SB/shared"; mkdir -m 777 "$SB/shared/data"
            ROOT_OWNED+=("$SB/shared" "$SB/shared/data"); setup_pref "$SB/shared/data" ;;
        fixed) mkdir -m 755 "$SB/fixed"; ROOT_OWNED+=("$SB/fixed"); setup_pref "$SB/fixed" ;;
    esac
}
# The product folder has no marker (and no package owns it).
setup_unmarked() {
    rm "$PRODUCT/.tolvane-product"
    SUBJECT="the product folder $PRODUCT"
}
# TOLVANE_PRODUCT_DIR names a folder without a marker.
setup_unmarked_override() {
    mkdir -p "$SB/other" && echo x >"$SB/other/file"
    RUN_ENV+=(TOLVANE_PRODUCT_DIR="$SB/other")
    SUBJECT="the product folder $SB/other"
}
# TOLVANE_PRODUCT_DIR names the home folder, which carries a marker.
setup_product_home() {
    echo "# written by the installer" >"$SB/home/.tolvane-product"
    RUN_ENV+=(TOLVANE_PRODUCT_DIR="$SB/home")
    SUBJECT="the product folder $SB/home"
}
# The marker lists $1 as well.
setup_marker() {
    printf '%s\n' "$1" >>"$PRODUCT/.tolvane-product"
    SUBJECT="the marker line $1"
}
# The marker lists the user's ~/.ssh, with a key in it.
setup_marker_ssh() {
    mkdir -p "$SB/home/.ssh" && echo key >"$SB/home/.ssh/id_ed25519"
    setup_marker "$SB/home/.ssh$1"
}
# The marker lists $1 reached through "..": the product folder, then enough ".." to reach /.
setup_marker_dotdot() {
    setup_marker "$PRODUCT/../../../../../../../../../../..$1"
}
# The marker lists $PRODUCT/sys/NAME where sys, in the product folder, is a link to the folder
# of /$1.
setup_marker_link() {
    ln -s "${1%/*}/" "$PRODUCT/sys"
    setup_marker "$PRODUCT/sys/${1##*/}"
}
# The marker of a product folder in $SB/apps lists $SB/apps, which holds it.
setup_marker_holder() {
    make_product "$SB/apps/$PRODUCT_REL"
    echo "$SB/apps" >>"$SB/apps/$PRODUCT_REL/.tolvane-product"
    RUN_ENV+=(TOLVANE_PRODUCT_DIR="$SB/apps/$PRODUCT_REL")
    SUBJECT="the marker line $SB/apps"
}

# True when the refusal line $1 gives the reason $2: exactly, or "~TEXT": beginning with TEXT, or
# "*TEXT": holding TEXT.
reason_matches() {
    case $2 in
        '~'*) [[ $1 == *": ${2#'~'}"*"; nothing removed" ]] ;;
        '*'*) [[ $1 == *"${2#'*'}"*"; nothing removed" ]] ;;
        *) [[ $1 == *": $2; nothing removed" ]] ;;
    esac
}

# Everything the tool refuses: the plan names the refusal, the run changes nothing, not even the
# server's state, logs exactly one refusal naming the thing and the reason, asks for no
# administrator rights and fails.
group_refusals() {
    local name setup value reason before count line
    while IFS='|' read -r name setup value reason <&3; do
        [[ -z $name || $name == '#'* ]] && continue
        [[ $name =~ ${TOLVANE_TEST_REFUSALS:-.} ]] || continue
        new_sandbox "refusal-$((passed + failed + skipped))"
        value=${value//@SB@/$SB} reason=${reason//@SB@/$SB}
        value=${value//@PRODUCT@/$PRODUCT} reason=${reason//@PRODUCT@/$PRODUCT}
        reason=${reason//@REL@/$PRODUCT_REL}
        SKIP='' SUBJECT='' ANSWER=yes
        "setup_$setup" "$value"
        if [ -n "$SKIP" ]; then
            skip_case "refused: $name" "$SKIP"
            continue
        fi
        before=$(snapshot)
        run_plan yes "$ANSWER"
        expect_rc 1
        plan_has refuse || err "the plan has no refuse line"
        [ "$(plan_actions)" = refuse ] || err "a refused plan holds more than its refusals: $(plan_actions)"
        [ "$(snapshot)" = "$before" ] || err "--plan changed files"
        run_tool yes "$ANSWER"
        expect_fail
        # One of the refusal lines names the thing and gives the reason.
        count=0
        while IFS= read -r line; do
            [[ $line == "Tolvane_Uninstall: refusing $(esc "$SUBJECT"): "* ]] && reason_matches "$line" "$(esc "$reason")" &&
                count=$((count + 1))
        done < <(grep '^Tolvane_Uninstall: refusing ' "$SB/log/out")
        [ "$count" -ge 1 ] || err "no refusal names $SUBJECT with the reason: $reason"
        [ "$(snapshot)" = "$before" ] || err "files changed: $(diff <(echo "$before") <(snapshot) | tr '\n' ' ')"
        expect_no_log admin.log "administrator rights were asked for"
        grep -q '^stop ' "$SB/log/pex.log" 2>/dev/null && err "the server was stopped"
        finish_case "refused: $name"
    done 3<<'ROWS'
# name | setup | value | reason given ("~TEXT": begins with TEXT; "*TEXT": holds TEXT)
the home folder|pref_nocfg|@SB@/home|*it is the home folder @SB@/home or holds it
the home folder with a trailing slash|th_nocfg|@SB@/home/|*it is the home folder @SB@/home or holds it
the home folder through ..|pref_text|@SB@/cwd/../home|*it is the home folder @SB@/home or holds it
a folder holding the home folder|pref|@SB@|*it is the home folder @SB@/home or holds it
a link to the home folder|link_nocfg|@SB@/home|*it is the home folder @SB@/home or holds it
the root folder|th|/|*it is the root folder
the root folder as //|pref_text|//|*it is the root folder
a link to the root folder|link|/|~it leads to /: 
a relative path|th|.|~it is a relative path
~/Desktop|home|Desktop|*(@SB@/home/Desktop) or holds it
~/Documents|home|Documents|*(@SB@/home/Documents) or holds it
~/Downloads|home|Downloads|*(@SB@/home/Downloads) or holds it
~/Music|home|Music|*(@SB@/home/Music) or holds it
~/Pictures|home|Pictures|*(@SB@/home/Pictures) or holds it
~/Public|home|Public|*(@SB@/home/Public) or holds it
~/Templates|home|Templates|*(@SB@/home/Templates) or holds it
~/Videos|home|Videos|*(@SB@/home/Videos) or holds it
a link to ~/Documents|link|@SB@/home/Documents|*(@SB@/home/Documents) or holds it
~/Documents is a link to another disk: that folder|linked_documents|as|*(@SB@/home/Documents) or holds it
~/Documents is a link to another disk: a folder holding it|linked_documents|holder|*(@SB@/home/Documents) or holds it
~/.config is a link into a dotfiles folder: that folder|linked_config|as|*it is the configuration folder
~/.config is a link into a dotfiles folder: the dotfiles folder|linked_config|holder|*it is the configuration folder
an XDG user folder renamed in user-dirs.dirs|xdg|XDG_DOCUMENTS_DIR="$HOME/Dokumente" => @SB@/home/Dokumente|it is the user's folder XDG_DOCUMENTS_DIR (@SB@/home/Dokumente) or holds it
an XDG user folder outside the home, with escapes|xdg|XDG_MUSIC_DIR="@SB@/media/My \"Music\" \\ box" => @SB@/media/My "Music" \ box|it is the user's folder XDG_MUSIC_DIR (@SB@/media/My "Music" \ box) or holds it
an XDG user folder written with ${HOME}|xdg|XDG_VIDEOS_DIR="${HOME}/Filme" => @SB@/home/Filme|it is the user's folder XDG_VIDEOS_DIR (@SB@/home/Filme) or holds it
a folder holding an XDG user folder|xdg|XDG_PICTURES_DIR="@SB@/pics/Bilder" => @SB@/pics => @SB@/pics/Bilder|it is the user's folder XDG_PICTURES_DIR (@SB@/pics/Bilder) or holds it
an XDG user folder with blanks around =|xdg|XDG_DOCUMENTS_DIR = "$HOME/Docs" => @SB@/home/Docs|it is the user's folder XDG_DOCUMENTS_DIR (@SB@/home/Docs) or holds it
a folder holding an XDG user folder written with blanks around =|xdg|XDG_DOCUMENTS_DIR =  "@SB@/stuff/Docs" => @SB@/stuff => @SB@/stuff/Docs|it is the user's folder XDG_DOCUMENTS_DIR (@SB@/stuff/Docs) or holds it
the home folder reached through a bind mount|home_bind||*it is the home folder @SB@/home or holds it
~/Documents reached through a bind mount of the home folder|home_bind|/Documents|*(@SB@/home/Documents) or holds it
a mount point (another file system)|mount|tmpfs|it is a mount point
a mount point (a bind mount of the same file system)|mount|bind|it is a mount point
a data folder holding a mount point (another file system)|mount_inside|tmpfs|*the mount point @SB@/Tolvane Data/sub/mnt lies inside it
a data folder holding a mount point (a bind mount)|mount_inside|bind|*the mount point @SB@/Tolvane Data/sub/mnt lies inside it
/usr|system|/usr|*it is the system folder /usr or holds it
/etc|system|/etc|*it is the system folder /etc or holds it
/opt|system|/opt|*it is the system folder /opt or holds it
/var|system|/var|*it is the system folder /var or holds it
/bin|system|/bin|*it is the system folder /bin or holds it
/sbin|system|/sbin|*it is the system folder /sbin or holds it
/lib|system|/lib|*it is the system folder /lib or holds it
/lib64|system|/lib64|*it is the system folder /lib64 or holds it
/boot|system|/boot|*it is the system folder /boot or holds it
/srv|system|/srv|*it is the system folder /srv or holds it
/Applications|system|/Applications|*it is the system folder /Applications or holds it
/Library|system|/Library|*it is the system folder /Library or holds it
/System|system|/System|*it is the system folder /System or holds it
/Users|system|/Users|*it is the system folder /Users or holds it
/Volumes|system|/Volumes|*it is the system folder /Volumes or holds it
a folder inside /Volumes, not the user's|system|/Volumes/Backup|~the user may not remove it
a folder inside /usr|system|/usr/local|it is inside the system folder /usr
a folder inside /var|system|/var/lib|it is inside the system folder /var
a folder inside /Applications|system|/Applications/Utilities|it is inside the system folder /Applications
a link to /etc|link|/etc|*it is the system folder /etc or holds it
a folder holding the product folder|product_holder||it holds @SB@/apps/@REL@, which the uninstall removes; choose another data location in Preferences first
a folder holding the uninstall tool|tool_holder||it holds the uninstall tool @PRODUCT@/Tolvane_Uninstall.tool
a data folder inside the product folder, to go to the Trash|in_product|yes|*choose another data location in Preferences first
a data folder inside the product folder, to be kept|in_product|no|*choose another data location in Preferences first
a folder holding the controller, linked beside the tool|controller_holder||it holds the controller @PRODUCT@/tolvane-controller
a folder holding the Tolvane settings|pref|@SB@/home/.config|it holds @SB@/home/.config/Tolvane/tolvane.conf, which the uninstall removes; choose another data location in Preferences first
a folder in a folder the user may not change|foreign|locked|the user may not remove it: no write access to the folder @SB@/locked that holds it
someone else's folder in a shared folder|foreign|sticky|the user may not remove it: it belongs to someone else in the shared folder @SB@/shared
a folder the user may not change|foreign|fixed|the user may not remove it: no write access to @SB@/fixed
a product folder without its marker|unmarked||it has no .tolvane-product, so it is not known to be the installed product, and no Debian package owns the tool
TOLVANE_PRODUCT_DIR without its marker|unmarked_override||it has no .tolvane-product, so it is not known to be the installed product, and no Debian package owns the tool
a marked product folder that is the home folder|product_home||*it is the home folder @SB@/home or holds it
a marker line naming /|marker|/|~
a marker line naming the home folder|marker|@SB@/home/|~
a marker line with a relative path|marker|relative/path|~
a marker line naming ~/Documents|marker|@SB@/home/Documents|~
a marker line naming /usr|marker|/usr|~
a marker line naming ~/.ssh|marker_ssh||~
a marker line naming a key in ~/.ssh|marker_ssh|/id_ed25519|~
a marker line naming /etc/passwd|marker|/etc/passwd|~
a marker line naming /usr/share|marker|/usr/share|~
a marker line naming /root|marker|/root|~
a marker line naming /dev|marker|/dev|~
a marker line leading through .. to /etc/passwd|marker_dotdot|/etc/passwd|~
a marker line leading through .. to /usr/share|marker_dotdot|/usr/share|~
a marker line leading through .. to /root|marker_dotdot|/root|~
a marker line leading through .. to /dev|marker_dotdot|/dev|~
a marker line leading through .. to ~/.ssh|marker|@PRODUCT@/../../../home/.ssh|~
a marker line leading through a link to /etc/passwd|marker_link|/etc/passwd|~
a marker line leading through a link to /usr/share|marker_link|/usr/share|~
a marker line leading through a link to /root|marker_link|/root/.profile|~
a marker line leading through a link to /dev|marker_link|/dev/null|~
a marker line holding the product folder|marker_holder||~
ROWS
}

# The data folder in the Trash: where it goes, what the log says, and a Trash that fails.
group_trash() {
    local old before
    new_sandbox trash-default
    write_prefs autoStart=false
    mkdir -p "$SB/home/.tolvane" && echo mine >"$SB/home/.tolvane/unrelated"
    run_tool yes yes
    expect_rc 0
    expect_trashed "$SB/home/.tolvane" unrelated
    expect_kept "$DATA/db/records"
    expect_uninstalled
    finish_case "the default ~/.tolvane goes to the Trash with a valid trash entry"

    new_sandbox trash-same-name
    write_prefs autoStart=false
    mkdir -p "$SB/home/.tolvane" "$TRASH/info"
    echo mine >"$SB/home/.tolvane/unrelated"
    # Older entries of the same name, one of them first by name.
    for old in .tolvane .1.tolvane; do
        mkdir -p "$TRASH/files/$old" && echo older >"$TRASH/files/$old/older"
        printf '[Trash Info]\nPath=%s\nDeletionDate=2020-01-01T00:00:00\n' "$SB/home/.tolvane" >"$TRASH/info/$old.trashinfo"
        touch -d 2020-01-01 "$TRASH/info/$old.trashinfo"
    done
    run_tool yes yes
    expect_rc 0
    expect_trashed "$SB/home/.tolvane" unrelated
    for old in .tolvane .1.tolvane; do
        expect_kept "$TRASH/files/$old/older"
        grep -qx 'DeletionDate=2020-01-01T00:00:00' "$TRASH/info/$old.trashinfo" || err "the older trash entry $old changed"
    done
    finish_case "a Trash that already holds entries named .tolvane: the log names the new one"

    new_sandbox trash-link
    mkdir -p "$SB/disk/tolvane-data" && echo mine >"$SB/disk/tolvane-data/unrelated"
    ln -s "$SB/disk/tolvane-data" "$SB/home/.tolvane"
    write_prefs autoStart=false
    run_tool yes yes
    expect_rc 0
    expect_trashed "$SB/disk/tolvane-data" unrelated
    expect_log "moved the link $SB/home/.tolvane, which led to the data folder, to the Trash: $TRASH/files/.tolvane"
    [ -L "$TRASH/files/.tolvane" ] || err "the link is not in the Trash"
    expect_gone "$SB/home/.tolvane"
    expect_kept "$SB/disk"
    finish_case "a data folder reached through a link: the folder and then the link go to the Trash"

    # A Trash the user may not write to: the product and settings go first, the data folder stays
    # whole, and the log and the exit status say so.
    new_sandbox trash-unwritable
    mkdir -p "$TRASH/files" "$TRASH/info"
    chmod 555 "$TRASH/files" "$TRASH/info"
    before=$(snapshot)
    run_tool yes yes
    chmod 755 "$TRASH/files" "$TRASH/info"
    expect_fail
    expect_no_line "moved the data folder"
    expect_kept "$DATA/db/records"
    if grep -q '^Tolvane_Uninstall: refusing the data folder ' "$SB/log/out"; then
        expect_unchanged "$before"
    else
        [ "$(grep -c "could not move $DATA to the Trash" "$SB/log/out")" = 1 ] ||
            err "not exactly one line saying that the data folder could not go to the Trash"
        expect_uninstalled
    fi
    [ -z "$(find "$TRASH/files" "$TRASH/info" -mindepth 1 -print -quit 2>/dev/null)" ] ||
        err "the Trash holds a half entry: $(find "$TRASH" -mindepth 1 | tr '\n' ' ')"
    expect_no_log admin.log "administrator rights were asked for"
    finish_case "a Trash that cannot be written: the data folder stays whole, the run fails"

    # A data folder on another mount goes to the Trash at the top of that mount.
    new_sandbox trash-topdir
    if [ "$MOUNTS" != yes ]; then
        skip_case "a data folder on another mount" "$MOUNTS"
    else
        mkdir -p "$SB/disk/data" "$SB/mnt" && echo mine >"$SB/disk/data/unrelated"
        WRAP=(unshare -m --propagation private "$WORK/in-mount" bind "$SB/disk" "$SB/mnt" --)
        write_prefs "customTolvaneData=$SB/mnt/data"
        run_tool yes yes
        expect_rc 0
        # The mount is gone with the run: what the tool saw at $SB/mnt now lies in $SB/disk.
        local line where
        line=$(grep -F -- ": moved the data folder $SB/mnt/data to the Trash: " "$SB/log/out")
        where=${line#*to the Trash: }
        case $where in
            "$SB/mnt/.Trash-$RUN_UID/files/"?* | "$SB/mnt/.Trash/$RUN_UID/files/"?*)
                [ -f "$SB/disk/${where#"$SB/mnt/"}/unrelated" ] || err "the Trash entry $where lacks unrelated"
                expect_gone "$SB/disk/data" ;;
            *) err "no log line saying that $SB/mnt/data went to the Trash at the top of its mount" ;;
        esac
        expect_uninstalled
        finish_case "a data folder on another mount goes to the Trash at the top of that mount"
    fi
}

group_product() {
    new_sandbox product-override-marked
    local elsewhere=$SB/opt/$PRODUCT_REL
    make_product "$elsewhere"
    echo "$SB/opt/bin/tolvane-controller" >>"$elsewhere/.tolvane-product"
    RUN_ENV+=(TOLVANE_PRODUCT_DIR="$elsewhere")
    run_tool yes no
    expect_rc 0
    expect_gone "$elsewhere" "$SB/opt/bin/tolvane-controller"
    expect_kept "$TOOL" "${EXTRAS[@]}"
    finish_case "TOLVANE_PRODUCT_DIR with the marker is removed, not the tool's folder"

    # A product file already gone (a user removed it, or a run stopped half-way), in a folder
    # that is gone as well: nothing to remove there, and the rest goes.
    new_sandbox product-gone-file
    echo "$SB/usr/share/metainfo/org.veltran.tolvane.metainfo.xml" >>"$PRODUCT/.tolvane-product"
    run_tool yes no
    expect_rc 0
    expect_uninstalled
    finish_case "a marker line for a file already gone, folder and all, does not stop the uninstall"

    new_sandbox product-relative
    RUN_DIR=$SB
    TOOL=./usr/$PRODUCT_REL/Tolvane_Uninstall.tool
    run_tool yes no
    expect_rc 0
    expect_uninstalled
    finish_case "tool started through a relative path finds its own folder"

    # The tool as it lies in the build tree: no marker there, so nothing may go at all.
    new_sandbox product-in-place
    TOOL=$(cd "$(dirname "$TOOL_SRC")" && pwd -P)/$(basename "$TOOL_SRC")
    if [ -e "$(dirname "$TOOL")/.tolvane-product" ]; then
        skip_case "tool run in place" "$(dirname "$TOOL") has a marker"
    else
        local before
        before=$(snapshot)
        run_tool yes yes
        expect_fail
        expect_kept "$TOOL"
        expect_log "refusing the product folder $(dirname "$TOOL"): it has no .tolvane-product"
        [ "$(snapshot)" = "$before" ] || err "files changed"
        finish_case "tool run in place from $(dirname "$TOOL") removes nothing and fails"
    fi
}

group_server() {
    new_sandbox server-refuses
    touch "$SB/server/refuses-to-stop"
    local before
    before=$(snapshot)
    run_tool yes yes
    expect_fail
    [ "$(snapshot)" = "$before" ] || err "files changed although the server kept running"
    expect_in pex.log "stop TOLVANE_HOME=$DATA"
    expect_in pex.log "status TOLVANE_HOME=$DATA"
    expect_log "still running"
    finish_case "a server that refuses to stop fails the uninstall, nothing removed"

    # A stop that never ends, deaf to SIGTERM: the tool ends it after its bound (30 s, then
    # SIGKILL 5 s later; this case takes that long) and refuses, as the server may still run.
    new_sandbox server-stop-hangs
    touch "$SB/server/stop-hangs"
    RUN_TIMEOUT=90
    before=$(snapshot)
    run_tool yes yes
    expect_fail
    expect_unchanged "$before"
    expect_log "refusing the uninstall: the Tolvane server is still running"
    expect_log "did not end within"
    if [ -s "$SB/log/hanging-pid" ]; then
        local pid
        pid=$(cat "$SB/log/hanging-pid")
        if kill -0 "$pid" 2>/dev/null; then
            err "the hanging stop command still runs"
            kill -KILL "$pid"
        fi
    else
        err "the stop command was not run"
    fi
    finish_case "a stop command that never ends is ended after its bound; nothing removed"

    new_sandbox server-stop-fails
    touch "$SB/server/stop-fails"
    run_tool yes no
    expect_rc 0
    expect_log "stop command failed"
    expect_uninstalled
    finish_case "a failing stop that leaves no server running is only logged"

    new_sandbox server-missing
    RUN_ENV+=(TOLVANE_PEX="$SB/server/not-there")
    run_tool yes no
    expect_rc 0
    # The default is the server the product keeps beside the tool.
    expect_log "no server executable at $PRODUCT/support/tolvane/tolvane.pex"
    expect_uninstalled
    finish_case "no server executable: nothing to stop, the uninstall goes on"
}

group_args() {
    local row name want args before
    local rows=(
        'none|2|'
        'one|2|yes'
        'not confirmed|1|no yes'
        'not confirmed, keep data|1|no no'
        'second is not yes or no|2|yes maybe'
        'three|2|yes yes yes'
        'upper case|2|YES yes'
        'empty strings|2|EMPTY EMPTY'
        '--plan alone|2|--plan'
        '--plan with one answer|2|--plan yes'
        '--plan after the answers|2|yes yes --plan'
        'an unknown option|2|--force yes yes'
    )
    for row in "${rows[@]}"; do
        IFS='|' read -r name want args <<<"$row"
        new_sandbox "args-$((passed + failed))"
        before=$(snapshot)
        # shellcheck disable=SC2086 # the table's arguments are split on blanks on purpose
        set -- $args
        [ "$args" = "EMPTY EMPTY" ] && set -- "" ""
        run_tool "$@"
        expect_rc "$want"
        [ "$(snapshot)" = "$before" ] || err "files changed"
        grep -q '^stop ' "$SB/log/pex.log" 2>/dev/null && err "the server was stopped"
        finish_case "arguments: $name ($args) -> exit $want, nothing removed"
    done
}

# A login entry whose folder cannot be changed, even by root: the run fails, the entry stays,
# and the user's own file is not retried with administrator rights.
group_immutable() {
    new_sandbox immutable
    local folder=$CFG/autostart
    own_sandbox
    if [ "$ROOT" != yes ]; then
        skip_case "an entry that cannot be removed" "only root may set the immutable attribute"
        return
    fi
    if ! chattr +i "$folder" 2>/dev/null; then
        skip_case "an entry that cannot be removed" "chattr +i does not work on $(df --output=fstype "$WORK" | tail -1)"
        return
    fi
    IMMUTABLE+=("$folder")
    run_tool yes yes
    chattr -i "$folder"
    expect_fail
    expect_kept "$folder/org.veltran.tolvane.user.desktop"
    grep -qF -e "could not remove $folder/org.veltran.tolvane.user.desktop" -e "refusing " "$SB/log/out" ||
        err "no line saying that $folder/org.veltran.tolvane.user.desktop could not be removed"
    expect_no_log admin.log "administrator rights were asked for"
    finish_case "an entry in an immutable folder fails the uninstall and is not retried as administrator"
}

# A tool that belongs to a Debian package leaves its files to the package: the administrator mode,
# asked for before anything changes, removes the package as the very last step, after the user's
# part, and only the package of its own program. A run whose package removal fails keeps the tool,
# so that it can run again.
#   granted: the package goes after the session step
#   fails: dpkg fails, the tool stays; a second run removes the package
#   cancelled: nothing changes, the server keeps running
#   other: the administrator mode's own question finds another package owning the tool
#   replaceable: the package's files are the user's to replace: the tool never runs as administrator
group_dpkg() {
    local name how
    while IFS='|' read -r name how <&3; do
        new_sandbox "dpkg-$how"
        if [ "$how" != replaceable ] && ! lock_programs all; then
            skip_case "Debian package: $name" "$ROOT"
            continue
        fi
        # Without a marker: the package vouches for the folder.
        rm "$PRODUCT/.tolvane-product"
        # The user's run asks dpkg-query on PATH; the administrator mode asks /usr/bin/dpkg-query,
        # which the broker replaces for it by bin/dpkg-query-admin.
        local owner=tolvane-controller
        [ "$how" = other ] && owner=another-package
        fake "$SB/bin/dpkg-query" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>@SB@/log/dpkg-query.log
[ "\$1" = -S ] && [ "\$2" = $TOOL ] || exit 1
echo "diversion by other from: /elsewhere"
echo "tolvane-controller: \$2"
EOF
        fake "$SB/bin/dpkg-query-admin" <<EOF
#!/bin/sh
[ "\$1" = -S ] && [ "\$2" = $TOOL ] || exit 1
echo "$owner: \$2"
EOF
        # Its words come back as the administrator mode's log lines: the administrator's user may not
        # write the sandbox's log.
        fake "$SB/bin/dpkg-admin" <<EOF
#!/bin/sh
echo "dpkg stand-in: \$* as \$(id -u)"
[ -e @SB@/dpkg-fails ] && exit 1
[ "\$*" = "-r tolvane-controller" ] && rm -rf $PRODUCT
EOF
        touch "$SB/admin-dpkg"
        [ "$how" != cancelled ] && touch "$SB/admin-grants"
        [ "$how" = fails ] && touch "$SB/dpkg-fails"
        record_at_session
        RUN_ENV+=(DISPLAY=:0)
        if [ "$how" = replaceable ]; then
            expect_tool_refused "it would run with administrator rights, but you may change it; remove the package tolvane-controller with administrator rights yourself"
            finish_case "Debian package: $name"
            continue
        fi
        run_plan yes yes
        expect_rc 0
        [[ $(plan_actions) == "stop-server remove-setting unset-environment trash remove-package" ]] ||
            err "the plan's order is $(plan_actions), expected the package's removal last"
        local before
        before=$(snapshot)
        run_tool yes yes
        expect_no_violation
        case $how in
            granted)
                expect_rc 0
                expect_log "dpkg stand-in: -r tolvane-controller as $ADMIN_UID"
                expect_log "removed the package tolvane-controller"
                # The session step came while the product was still there.
                expect_in at-session " lib"
                expect_gone "$PRODUCT" "$CFG/Tolvane"
                expect_trashed "$DATA" db/records ;;
            fails)
                expect_fail
                expect_log "could not remove the package tolvane-controller; the uninstall tool stays with it"
                expect_kept "$TOOL" "${EXTRAS[@]}"
                expect_gone "$CFG/Tolvane"
                finish_case "Debian package: $name: the tool stays"
                rm "$SB/dpkg-fails" "$SB/log/"*.ended
                run_tool yes yes
                expect_rc 0
                expect_gone "$PRODUCT" ;;
            cancelled | other)
                expect_fail
                expect_unchanged "$before"
                expect_kept "$SB/server/running"
                expect_no_line "dpkg stand-in"
                [ "$how" = other ] && expect_log "refusing the package tolvane-controller: it is not the package of $TOOL" ;;
        esac
        finish_case "Debian package: $name"
    done 3<<'ROWS'
removed as the last step|granted
dpkg fails, then a second run|fails
the prompt cancelled|cancelled
another package owns the tool|other
a tool the user may replace is not run with administrator rights|replaceable
ROWS
}

# Makes the product's programs folder $SB/usr/bin the administrator's, so that tolvane-controller
# there needs administrator rights; with "all", the whole install prefix $SB/usr, the product
# folder with the tool and its marker too, and the sandbox folder that holds the prefix a shared
# one of root's with the sticky bit (as /tmp is): the user's own entries stay directly in it, but
# the user can no longer move the prefix aside, as the tool that runs with administrator rights
# needs. Answers 1 (the case is to be skipped) when the suite cannot make the administrator's user.
lock_programs() {
    [ "$ROOT" = yes ] || return 1
    if [ "${1:-}" = all ]; then
        ADMIN_OWNED+=("$SB/usr")
        chmod 1777 "$SB"
        ROOT_OWNED+=("$SB")
    else
        ADMIN_OWNED+=("$SB/usr/bin")
    fi
}

# The plan refuses to run the tool with administrator rights, saying $1: the run then asks for nothing
# and changes nothing.
expect_tool_refused() {
    run_plan yes yes
    expect_rc 1
    expect_plan refuse "$TOOL"
    local before
    before=$(snapshot)
    run_tool yes yes
    expect_fail
    expect_unchanged "$before"
    expect_log "$1"
    expect_no_log admin.log "administrator rights were asked for"
}

# Waits (up to 30 s) until the administrator command the tool started has ended, so that a case
# looks at what it left.
await_admin_end() {
    local _
    for _ in $(seq 300); do
        compgen -G "$SB/log/*.ended" >/dev/null && return
        sleep 0.1
    done
    err "the administrator command did not end within 30 s"
}

# The session step (systemctl, after the product's removal and the settings) writes down what of
# the product it finds: "tool marker" when both are there, and "lib" when the product's
# libraries still are.
record_at_session() {
    # The script finds its sandbox from its own path: the sandbox's name has quotes and blanks.
    cat >"$SB/bin/systemctl" <<EOF
#!/bin/sh
SB=\${0%/bin/*}
. "\$SB/bin/stand-in-lib"
printf '%s\n' "\$*" >>"\$SB/log/systemctl.log"
product="\$SB/usr/$PRODUCT_REL"
{ [ -e "\$product/Tolvane_Uninstall.tool" ] && [ -e "\$product/.tolvane-product" ] && printf 'tool marker'
  [ -e "\$product/lib" ] && printf ' lib'
  echo; } >>"\$SB/log/at-session"
signal_at systemctl
exit 1
EOF
    chmod 755 "$SB/bin/systemctl"
}

# The whole product is the administrator's (as under /usr): the tool runs itself with
# administrator rights in its administrator mode, one prompt asked before anything changes, so
# that a cancelled prompt changes nothing (the server keeps running). Granted, the administrator
# mode removes the product but the tool and its marker, the user's part follows (settings, the
# session, the data folder to the Trash), and only then do the tool, its marker and their folder
# go. The data folder and the user's settings are never the administrator's to touch.
group_elevation() {
    local name display used
    while IFS='|' read -r name display used <&3; do
        # Blanks, quotes, a dollar and a backquote in every path.
        new_sandbox "elevation-$used it's \"\$HOME\" \`x\` é"
        if ! lock_programs all; then
            skip_case "administrator rights, $name" "$ROOT"
            continue
        fi
        record_at_session
        [ -n "$display" ] && RUN_ENV+=(DISPLAY="$display")
        run_plan yes yes
        expect_rc 0
        local p
        for p in "$PRODUCT" "${EXTRAS[@]}"; do expect_plan admin-remove "$p"; done
        expect_plan trash "$DATA"
        plan_has user-remove && err "the plan removes a product path with the user's rights: $(plan_list user-remove | tr '\n' ' ')"
        [[ $(plan_actions) == "stop-server admin-remove remove-setting unset-environment trash admin-remove" ]] ||
            err "the plan's order is $(plan_actions), expected: stop-server, the product, the settings, the session, the data folder, the tool and its marker"
        [[ $(plan_list admin-remove | tail -n 3 | tr '\n' '|') == "$PRODUCT/.tolvane-product|$TOOL|$PRODUCT|" ]] ||
            err "the tool, its marker and their folder are not the last removals: $(plan_list admin-remove | tr '\n' ' ')"

        # The prompt cancelled: nothing at all changed, not even the server's state.
        run_tool yes yes
        expect_fail
        expect_in admin.log "$used"
        expect_installed
        expect_kept "$DATA/db/records" "$SB/server/running"
        expect_no_line "moved the data folder"
        expect_log "nothing was changed, and the uninstall can run again"
        expect_log_lines
        finish_case "administrator rights, $name: a cancelled prompt changes nothing, the server keeps running"

        # The prompt granted: the tool in its administrator mode, as the administrator's user.
        touch "$SB/admin-grants"
        : >"$SB/log/admin.log"
        run_tool yes yes
        expect_rc 0
        [ "$(wc -l <"$SB/log/admin.log")" = 1 ] || err "administrator rights asked for more than once"
        [ "$(tr '\0' ' ' <"$SB/log/$used.argv" 2>/dev/null)" = "$TOOL --remove-as-administrator " ] ||
            err "$used ran $(tr '\0' ' ' <"$SB/log/$used.argv"), not the tool in its administrator mode"
        expect_in at-session "tool marker"
        expect_uninstalled
        expect_kept "$SB/usr/bin/other-program"
        expect_trashed "$DATA" db/records
        expect_log "removed $TOOL with administrator rights"
        grep -F "with administrator rights" "$SB/log/out" | grep -qF -e "$DATA" -e "$CFG" &&
            err "the data folder or the user's settings were handled with administrator rights"
        expect_log_lines
        finish_case "administrator rights, $name: the product goes first, the tool and its marker after the user's part"
    done 3<<'ROWS'
graphical session: pkexec|:0|pkexec
no graphical session: sudo||sudo
ROWS
}

# A run that does not reach its end leaves the tool and its marker, which the administrator mode
# removes only when told that the user's part is done, so that a second run removes everything.
#   killed: SIGKILL during the session step; the administrator mode sees its input end
#   trash: the data folder replaced during the server's stop, so that its Trash step refuses
group_elevation_rerun() {
    local name how
    while IFS='|' read -r name how <&3; do
        new_sandbox "elevation-rerun-$how"
        if ! lock_programs all; then
            skip_case "administrator rights, $name" "$ROOT"
            continue
        fi
        touch "$SB/admin-grants"
        RUN_ENV+=(DISPLAY=:0)
        case $how in
            killed) echo "systemctl kill" >"$SB/signal-at" ;;
            trash)
                fake "$SB/server/on-stop" <<'EOF'
#!/bin/sh
mv "@SB@/Tolvane Data" "@SB@/Tolvane Data.before"
mkdir "@SB@/Tolvane Data"
EOF
                ;;
        esac
        run_tool yes yes
        expect_fail
        await_admin_end
        expect_gone "$PRODUCT/lib" "${EXTRAS[@]}"
        expect_kept "$TOOL" "$PRODUCT/.tolvane-product"
        [ "$how" = trash ] && expect_log "the rest of the uninstall did not finish"
        finish_case "administrator rights, $name: the tool and its marker stay"

        rm -f "$SB/server/on-stop" "$SB/log/"*.ended
        run_tool yes yes
        expect_rc 0
        await_admin_end
        expect_uninstalled
        expect_gone "$TOOL"
        finish_case "administrator rights, $name: a second run removes everything"
    done 3<<'ROWS'
killed during the session step|killed
the data folder's Trash step refused|trash
ROWS
}

# What the administrator mode finds at the moment of acting is checked again, whatever the user's
# run checked before: an entry swapped, a folder turned into a link or a mount below that appears
# after the plan (during the server's stop, or in the administrator's own mount namespace) is
# refused, and nothing of it is removed.
group_elevation_acting() {
    local name how
    while IFS='|' read -r name how <&3; do
        new_sandbox "elevation-acting-$how"
        if ! lock_programs all; then
            skip_case "administrator mode: $name" "$ROOT"
            continue
        fi
        if [ "$how" = mount ] && [ "$MOUNTS" != yes ]; then
            skip_case "administrator mode: $name" "$MOUNTS"
            continue
        fi
        touch "$SB/admin-grants"
        RUN_ENV+=(DISPLAY=:0)
        local product=$PRODUCT tool=$TOOL
        case $how in
            copied | linked)
                # The prefix moves aside within the sandbox's folder, and a copy or a link takes its
                # name. The user cannot do that in the shared folder (which is why the tool may run
                # with administrator rights at all): the administrator's user does it during the stop.
                fake "$SB/admin-hook" <<EOF
#!/bin/sh
mv "@SB@/usr" "@SB@/usr.old"
if [ $how = copied ]; then cp -R "@SB@/usr.old" "@SB@/usr"; else ln -s usr.old "@SB@/usr"; fi
EOF
                ROOT_OWNED+=("$SB/admin-hook")
                fake "$SB/server/on-stop" <<EOF
#!/bin/sh
python3 "$WORK/ask-broker.py" "@SB@" || echo "the administrator's swap failed" >>"@SB@/log/violations"
EOF
                product=$SB/usr.old/$PRODUCT_REL tool=$SB/usr.old/$PRODUCT_REL/Tolvane_Uninstall.tool ;;
            mount)
                # A disk of the administrator's, mounted inside the product where only the
                # administrator's run sees it.
                mkdir -p "$SB/admin-disk" "$PRODUCT/lib/disk"
                echo keep >"$SB/admin-disk/unrelated"
                ADMIN_OWNED+=("$SB/admin-disk")
                printf '%s
' "$SB/admin-disk" "$PRODUCT/lib/disk" >"$SB/admin-bind" ;;
        esac
        run_tool yes yes
        expect_fail
        await_admin_end
        expect_kept "$tool" "$product/.tolvane-product" "$product/lib/libtolvane.so" "$DATA/db/records"
        expect_kept "${product%/"$PRODUCT_REL"}/bin/tolvane-controller"
        expect_log "refusing the product path"
        grep -q "^Tolvane_Uninstall: removed .* with administrator rights" "$SB/log/out" &&
            err "something was removed with administrator rights"
        if [ "$how" = mount ]; then
            expect_kept "$SB/admin-disk/unrelated"
            expect_log "$PRODUCT/lib/disk is a mount point"
        fi
        expect_no_line "moved the data folder"
        finish_case "administrator mode: $name"
    done 3<<'ROWS'
the product's prefix replaced by a copy during the server's stop|copied
the product's prefix turned into a link during the server's stop|linked
a bind mount inside the product that only the administrator's run sees|mount
ROWS
}

# The administrator mode on its own, as the tool's user, given its request by hand: what it
# removes, what it refuses whatever it is asked, and what it leaves when the conversation ends
# early. Its standard output is the conversation; log/said holds its log lines, decoded.
#   request.py ENTRY... ; ENTRY is now:PATH[:KEEP...] or last:PATH, or "inode+1:PATH" for a wrong
#   identity; WORDS (remove, finish) follow after "--".
cat >"$WORK/request.py" <<'EOF'
import os, sys
args = sys.argv[1:]
words = args[args.index("--") + 1:] if "--" in args else []
entries = args[:args.index("--")] if "--" in args else args
out = ["tolvane-uninstall-administrator 1"]
for entry in entries:
    kind, path, *keep = entry.split(":")
    info = os.lstat(path)
    inode = info.st_ino + 1 if kind == "inode+1" else info.st_ino
    kind = "now" if kind == "inode+1" else kind
    out.append(" ".join([kind, str(info.st_dev), str(inode), os.fsencode(path).hex()] +
                        [os.fsencode(k).hex() for k in keep]))
if entries:
    out.append("end")
sys.stdout.write("\n".join(out + words) + "\n")
EOF
run_admin_mode() {
    own_sandbox
    python3 "$WORK/request.py" "$@" >"$SB/log/request"
    timeout -k 5 60 "${AS_USER[@]}" env -i "$TOOL" --remove-as-administrator \
        <"$SB/log/request" >"$SB/log/stdout" 2>"$SB/log/out"
    RC=$?
    python3 -c 'import sys
for line in open(sys.argv[1], "rb").read().split(b"\n"):
    if line.startswith(b"log "):
        sys.stdout.buffer.write(b"Tolvane_Uninstall: " + bytes.fromhex(line[4:].decode()) + b"\n")' \
        "$SB/log/stdout" >>"$SB/log/out"
}
group_administrator_mode() {
    local name request words state want said
    while IFS='|' read -r name request words state want said <&3; do
        [[ -z $name || $name == '#'* ]] && continue
        new_sandbox "administrator-mode-${name//[^a-z]/}"
        local lib=$PRODUCT/lib keep=":.tolvane-product:Tolvane_Uninstall.tool"
        # shellcheck disable=SC2086 # the row's words are words
        case $request in
            product) run_admin_mode "now:$PRODUCT$keep" "last:$PRODUCT/.tolvane-product" "last:$TOOL" "last:$PRODUCT" -- $words ;;
            last) run_admin_mode "last:$PRODUCT/.tolvane-product" "last:$TOOL" "last:$PRODUCT" -- $words ;;
            wrong) run_admin_mode "inode+1:$lib" -- $words ;;
            usr) run_admin_mode "now:/usr" -- $words ;;
            home) run_admin_mode "now:/home" -- $words ;;
            unfinished) run_admin_mode -- "now 1 2 2f746d70" ;;
        esac
        expect_rc "$want"
        [ -n "$said" ] && expect_log "$said"
        case $state in
            nothing)
                expect_installed
                grep -qx ready "$SB/log/stdout" && [ "$request" != product ] && err "it said ready to a request it must refuse" ;;
            but-last)
                expect_gone "$lib"
                expect_kept "$TOOL" "$PRODUCT/.tolvane-product" ;;
            all)
                expect_gone "$PRODUCT"
                grep -qx finished "$SB/log/stdout" || err "it did not say finished" ;;
        esac
        finish_case "administrator mode on its own: $name"
    done 3<<'ROWS'
# name | request | words after it | what is left | exit status | a log line
ready, then its input ends: nothing is removed|product||nothing|1|the uninstall did not go on
remove, then its input ends: the tool and its marker stay|product|remove|but-last|1|the uninstall tool and its marker stay
remove and finish: everything goes|product|remove finish|all|0|with administrator rights
an identity that is not the planned one|wrong|remove finish|nothing|1|it is no longer the entry that was planned
a system folder, whatever it is asked|usr|remove finish|nothing|1|it is the system folder /usr or holds it
the folder of the home folders|home|remove finish|nothing|1|it is the system folder /home or holds it
a request cut short|unfinished||nothing|2|got no complete request
# A prompt that cannot converse (macOS) runs the mode once a step, under one authorization: "pause"
# ends a run where it waits, with nothing more done, and the next run goes on from there.
a step's run paused where it waits to remove: nothing is removed|product|pause|nothing|0|
a step's run paused where it waits to finish: the tool and its marker stay|product|remove pause|but-last|0|
the last step's run alone: the tool, its marker and their folder|last|remove finish|all|0|with administrator rights
ROWS
}

# Names are bytes: what the environment, the stored preference and the file system hold is what
# the tool acts on, and its plan and log show every name on one line, escaped, never replaced.
expect_plain_lines() {
    # No raw control character (C0 but the line end, DEL, C1) in the plan or the log.
    if LC_ALL=C grep -qP '[\x00-\x08\x0b-\x1f\x7f]|\xc2[\x80-\x9f]' "$SB/log/out" "$SB/log/stdout"; then
        err "a raw control character in the plan or the log"
    fi
}

group_names() {
    local name
    # A stored location with an escaped NUL names no folder for sure: refused, promptly.
    new_sandbox names-nul
    write_prefs "customTolvaneData=\"$SB/Tolvane Data\\0/x\""
    RUN_TIMEOUT=20
    local before
    before=$(snapshot)
    run_plan yes yes
    expect_rc 1
    [ "$(plan_actions)" = refuse ] || err "the plan is not a refusal: $(plan_actions)"
    expect_log "the stored data location holds a NUL"
    run_tool yes no
    expect_fail
    expect_unchanged "$before"
    finish_case "a stored data location with an escaped NUL is refused, --plan and run, and ends"

    # Two folders whose names differ only in "a line feed" against "backslash n": their plan
    # lines differ, and each run moves exactly its own folder.
    for name in $'a\nb' 'a\nb'; do
        new_sandbox "names-lf-$((passed + failed))"
        mkdir -p "$SB/$name" && echo mine >"$SB/$name/file"
        mkdir -p "$SB/a"$'\n'"b-other" "$SB/a\\nb-other"
        RUN_ENV+=(TOLVANE_HOME="$SB/$name")
        write_prefs autoStart=false
        run_plan yes yes
        expect_rc 0
        expect_plan trash "$SB/$name"
        grep -qxF -- "trash	$(esc "$SB/$name")" "$SB/log/plan" || err "the plan line is not trash	$(esc "$SB/$name")"
        run_tool yes yes
        expect_rc 0
        expect_trashed "$SB/$name" file
        expect_plain_lines
        finish_case "a folder named $(esc "$name") is planned, logged and moved as itself"
    done

    # Escape, carriage return and a C1 character in a name: one line each, escaped.
    new_sandbox names-controls
    name=$'x\e[31m\r\xc2\x85y'
    mkdir -p "$SB/$name" && echo mine >"$SB/$name/file"
    RUN_ENV+=(TOLVANE_HOME="$SB/$name")
    write_prefs autoStart=false
    run_plan yes yes
    expect_rc 0
    grep -qF -- 'x\x1b[31m\r\u0085y' "$SB/log/plan" || err "the plan does not show the name escaped"
    run_tool yes yes
    expect_rc 0
    expect_trashed "$SB/$name" file
    expect_plain_lines
    finish_case "escape, carriage return and C1 in a name are escaped in plan and log"

    # A TOLVANE_HOME that is not UTF-8 is the folder it names, byte for byte: not the folder whose
    # name has U+FFFD where the byte was.
    new_sandbox names-bytes
    name=$'data-\xff\xfe'
    mkdir -p "$SB/$name" "$SB/data-"$'\xef\xbf\xbd\xef\xbf\xbd'
    echo mine >"$SB/$name/file"
    echo other >"$SB/data-"$'\xef\xbf\xbd\xef\xbf\xbd'"/file"
    RUN_ENV+=(TOLVANE_HOME="$SB/$name")
    write_prefs autoStart=false
    run_plan yes yes
    expect_rc 0
    grep -qxF -- "trash	$SB/data-\\xff\\xfe" "$SB/log/plan" || err "the plan does not name $SB/data-\\xff\\xfe"
    run_tool yes yes
    expect_rc 0
    expect_trashed "$SB/$name" file
    expect_kept "$SB/data-"$'\xef\xbf\xbd\xef\xbf\xbd'"/file"
    # The server's stop gets the same bytes (the stand-in writes down what it received).
    LC_ALL=C grep -qxF -- "stop TOLVANE_HOME=$SB/$name" "$SB/log/pex.log" ||
        err "the server's stop did not get TOLVANE_HOME as its bytes: $(grep '^stop' "$SB/log/pex.log" | od -c | head -n 3)"
    expect_plain_lines
    finish_case "a TOLVANE_HOME that is not UTF-8 is moved byte for byte, the look-alike kept"

    # A folder whose name has a backslash and an n: its plan line shows the backslash escaped.
    new_sandbox names-backslash
    mkdir -p "$SB/a\\nb" "$SB/a"$'\n'"b"
    RUN_ENV+=(TOLVANE_HOME="$SB/a\\nb")
    write_prefs autoStart=false
    run_plan yes yes
    expect_rc 0
    grep -qxF -- "trash	$SB/a\\\\nb" "$SB/log/plan" || err "the plan line does not show the backslash escaped"
    finish_case "a name with a backslash shows it escaped in the plan"

    # A marker line that is not UTF-8 names its own file.
    new_sandbox names-marker
    name=$SB/usr/share/applications/tolvane-$'\xff'.desktop
    echo x >"$name"
    echo x >"$SB/usr/share/applications/tolvane-"$'\xef\xbf\xbd'".desktop"
    printf '%s\n' "$name" >>"$PRODUCT/.tolvane-product"
    run_plan yes no
    expect_rc 1
    grep -qF -- 'tolvane-\xff.desktop' "$SB/log/plan" || err "the plan does not name the marker line as bytes"
    finish_case "a marker line that is not UTF-8 is judged as its own bytes"
}

# The guards do not lean on HOME: a home folder that is / or a system folder refuses the run, and
# the system folders stay guarded whatever HOME says.
group_home() {
    local row home data reason before
    while IFS='|' read -r home data reason <&3; do
        new_sandbox "home-$((passed + failed))"
        config_outside
        write_prefs autoStart=false
        RUN_ENV+=(HOME="$home")
        [ -n "$data" ] && RUN_ENV+=(TOLVANE_HOME="$data")
        before=$(snapshot)
        run_plan yes yes
        expect_rc 1
        [ "$(plan_actions)" = refuse ] || err "the plan is not a refusal: $(plan_actions)"
        expect_not_planned trash "$data"
        run_tool yes yes
        expect_fail
        expect_log "refusing the uninstall: $reason"
        expect_unchanged "$before"
        grep -q '^stop ' "$SB/log/pex.log" 2>/dev/null && err "the server was stopped"
        finish_case "HOME=$home${data:+ with the data folder $data}: refused"
    done 3<<'ROWS'
/|/opt|HOME is the root folder /
/|/usr/share|HOME is the root folder /
/usr|/usr/share|HOME is the system folder /usr
/etc||HOME is the system folder /etc
ROWS
    # Nearest case let through: the user's own home folder with the data folder in it.
    new_sandbox home-own
    config_outside
    run_plan yes yes
    expect_rc 0
    expect_plan trash "$DATA"
    finish_case "the user's own home folder: the data folder is planned for the Trash"
}

# Writes a script, run as root inside the mount namespace right after a memory file system is
# mounted at $1 (its first argument), from standard input.
mount_setup() {
    fake "$SB/mount-setup" <<EOF
#!/bin/sh
set -e
top=\$1
$(cat)
EOF
}
# The data folder on a memory file system of its own mounted at $SB/mnt with the mount options $1,
# prepared by mount_setup's script; the stored location names $SB/mnt/$2.
on_own_disk() {
    [ "$MOUNTS" = yes ] || { SKIP=$MOUNTS; return; }
    mkdir -p "$SB/mnt"
    WRAP=(unshare -m --propagation private "$WORK/in-mount" tmpfs-with "$1" "$SB/mnt" "$SB/mount-setup" --)
    write_prefs "customTolvaneData=$SB/mnt/$2"
}

# The run acts on what it planned: each subject reached by descriptor, its identity compared; a
# change between plan and act refuses that step and changes nothing further.
group_acting() {
    local before
    # The data folder's parent replaced by a link to ~/Documents while the server stops.
    new_sandbox acting-parent-link
    mkdir -p "$SB/parent/data" "$SB/home/Documents/data"
    echo mine >"$SB/parent/data/file"
    echo letter >"$SB/home/Documents/data/letter"
    write_prefs "customTolvaneData=$SB/parent/data"
    fake "$SB/server/on-stop" <<'EOF'
#!/bin/sh
mv @SB@/parent @SB@/parent-old && ln -s @SB@/home/Documents @SB@/parent
sleep 2
EOF
    run_tool yes yes
    expect_fail
    expect_kept "$SB/home/Documents/data/letter" "$SB/parent-old/data/file"
    expect_log "is now a symbolic link, not the folder that was planned"
    expect_no_line "moved the data folder"
    finish_case "the data folder's parent turned into a link to ~/Documents during the stop: the Trash step is refused"

    # The data folder itself replaced by another folder of the same name.
    new_sandbox acting-replaced
    fake "$SB/server/on-stop" <<'EOF'
#!/bin/sh
mv "@SB@/Tolvane Data" "@SB@/Tolvane Data.old" && mkdir "@SB@/Tolvane Data" && echo other >"@SB@/Tolvane Data/other"
EOF
    run_tool yes yes
    expect_fail
    expect_kept "$SB/Tolvane Data/other" "$SB/Tolvane Data.old/db/records"
    expect_log "it is no longer the entry that was planned"
    finish_case "the data folder replaced by another folder of its name: the Trash step is refused"

    # A data folder behind links whose resolved path is longer than the system's path length.
    new_sandbox acting-long-links
    python3 - "$SB" <<'EOF'
import os, sys
sb = sys.argv[1]
def deep(start, levels):
    os.makedirs(start, exist_ok=True)
    fd = os.open(start, os.O_RDONLY)
    rel = []
    for i in range(levels):
        name = "d%02d" % i + "x" * 200
        os.mkdir(name, dir_fd=fd)
        nfd = os.open(name, os.O_RDONLY, dir_fd=fd)
        os.close(fd)
        fd = nfd
        rel.append(name)
    return fd, "/".join(rel)
fd, rel1 = deep(sb + "/links", 15)
os.symlink(rel1, sb + "/links/a")
fd2, rel2 = deep(sb + "/links/b", 1)
# In the deep folder, "b" leads on through another deep chain to the data folder.
fd3 = os.open(".", os.O_RDONLY, dir_fd=fd)
inner = "x/" * 1
os.mkdir("more", dir_fd=fd)
mfd = os.open("more", os.O_RDONLY, dir_fd=fd)
rel = []
for i in range(8):
    name = "e%02d" % i + "y" * 200
    os.mkdir(name, dir_fd=mfd)
    n = os.open(name, os.O_RDONLY, dir_fd=mfd)
    os.close(mfd)
    mfd = n
    rel.append(name)
os.mkdir("data", dir_fd=mfd)
with open(os.open("data/file", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=mfd), "w") as f:
    f.write("mine\n")
os.symlink("more/" + "/".join(rel) + "/data", "b", dir_fd=fd)
os.symlink(sb + "/links/a/b", sb + "/home/.tolvane")
EOF
    write_prefs autoStart=false
    before=$(snapshot)
    run_plan yes yes
    expect_rc 1
    [ "$(plan_actions)" = refuse ] || err "the plan is not a refusal: $(plan_actions)"
    run_tool yes yes
    expect_fail
    expect_unchanged "$before"
    [ -L "$SB/home/.tolvane" ] || err "the link to the data folder is gone"
    [ -f "$SB/home/.tolvane/file" ] || err "the data folder is gone"
    finish_case "a data folder behind links longer than PATH_MAX: refused, link and folder kept"

    # Two runs at once: the second, started while the first stops the server, is refused.
    new_sandbox acting-two-runs
    fake "$SB/server/on-stop" <<EOF
#!/bin/sh
env -i ${RUN_ENV[*]@Q} "$TOOL" yes yes >/dev/null 2>"@SB@/log/second"
echo \$? >"@SB@/log/second-rc"
EOF
    run_tool yes yes
    expect_rc 0
    [ "$(cat "$SB/log/second-rc" 2>/dev/null)" = 1 ] || err "the second run did not fail: $(cat "$SB/log/second-rc" 2>/dev/null)"
    grep -qF "refusing the uninstall: another uninstall is running" "$SB/log/second" 2>/dev/null ||
        err "the second run does not say that another runs: $(cat "$SB/log/second" 2>/dev/null)"
    expect_uninstalled
    expect_trashed "$DATA" db/records
    finish_case "a second run while the first stops the server is refused; the first completes"

    # Names in the product folder that are not UTF-8, and entries already gone, are removed whole.
    new_sandbox acting-bytes-in-product
    echo x >"$PRODUCT/lib/"$'\xff\xfe'
    mkdir -p "$PRODUCT/lib/"$'\x1b[0m'
    run_tool yes no
    expect_rc 0
    expect_uninstalled
    finish_case "product files whose names are not UTF-8 are removed whole"
}

# Never across a mount: a product folder with a mount point anywhere below it is refused in the
# plan, and nothing on that mount, nor the data folder mounted there, is touched.
group_mounts() {
    local kind before
    for kind in data-bind tmpfs home-bind; do
        new_sandbox "mounts-$kind"
        if [ "$MOUNTS" != yes ]; then skip_case "a mount inside the product folder ($kind)" "$MOUNTS"; continue; fi
        mkdir -p "$PRODUCT/var/store"
        case $kind in
            data-bind) WRAP=(unshare -m --propagation private "$WORK/in-mount" bind "$DATA" "$PRODUCT/var/store" --) ;;
            tmpfs) WRAP=(unshare -m --propagation private "$WORK/in-mount" tmpfs "$PRODUCT/var/store" --) ;;
            home-bind) WRAP=(unshare -m --propagation private "$WORK/in-mount" bind "$SB/home" "$PRODUCT/var/store" --) ;;
        esac
        before=$(snapshot)
        for answer in no yes; do
            run_plan yes "$answer"
            expect_rc 1
            expect_plan refuse "$PRODUCT" "the mount point $PRODUCT/var/store lies inside it"
            run_tool yes "$answer"
            expect_fail
        done
        expect_unchanged "$before"
        expect_kept "$DATA/db/records" "$SB/home/.ssh/id_ed25519"
        finish_case "a mount ($kind) inside the product folder: refused, nothing on it touched"
    done
}

# The Trash proven in the plan: where the data folder goes is decided and checked before anything
# changes; an impossible Trash is a refusal that leaves the product installed.
expect_trash_refused() {
    local before=$1 reason=$2
    run_plan yes yes
    expect_rc 1
    [ "$(plan_actions)" = refuse ] || err "the plan is not a refusal: $(plan_actions)"
    grep -qF -- "$(esc "$reason")" "$SB/log/plan" || err "the plan does not give the reason: $reason"
    run_tool yes yes
    expect_fail
    expect_unchanged "$before"
    expect_installed
}

group_trashproof() {
    local before other_uid=$((RUN_UID + 1))
    while getent passwd "$other_uid" >/dev/null || getent group "$other_uid" >/dev/null; do
        other_uid=$((other_uid + 1))
    done

    # A name of 250 bytes: its info file's name would be too long; the entry gets a shorter name.
    new_sandbox trashproof-long-name
    local long
    long=$SB/$(printf 'n%.0s' $(seq 250))
    mkdir -p "$long" && echo mine >"$long/file"
    write_prefs "customTolvaneData=$long"
    RUN_TIMEOUT=30
    run_tool yes yes
    expect_rc 0
    expect_trashed "$long" file
    finish_case "a data folder named with 250 bytes goes to the Trash under a shorter name, promptly"

    # A disk with no free inodes, whose .Trash-UID exists: refused in the plan.
    new_sandbox trashproof-inodes
    SKIP=''
    mount_setup <<EOF
mkdir "\$top/data" "\$top/.Trash-$RUN_UID"
echo mine >"\$top/data/file"
chown -R $RUN_UID:$RUN_GID "\$top/data" "\$top/.Trash-$RUN_UID"
chmod 700 "\$top/.Trash-$RUN_UID"
i=0; while touch "\$top/fill-\$i" 2>/dev/null; do i=\$((i + 1)); done
EOF
    on_own_disk nr_inodes=64,mode=1777 data
    if [ -n "$SKIP" ]; then skip_case "a disk with no free inodes" "$SKIP"; else
        before=$(snapshot)
        expect_trash_refused "$before" "has no free inodes"
        finish_case "a disk with no free inodes: the Trash is refused in the plan, nothing removed"
    fi

    # A full disk: no room for the info file; refused in the plan.
    new_sandbox trashproof-full
    SKIP=''
    mount_setup <<EOF
mkdir "\$top/data" "\$top/.Trash-$RUN_UID"
echo mine >"\$top/data/file"
chown -R $RUN_UID:$RUN_GID "\$top/data" "\$top/.Trash-$RUN_UID"
chmod 700 "\$top/.Trash-$RUN_UID"
dd if=/dev/zero of="\$top/fill" bs=4096 2>/dev/null || true
EOF
    on_own_disk size=1m,mode=1777 data
    if [ -n "$SKIP" ]; then skip_case "a full disk" "$SKIP"; else
        before=$(snapshot)
        expect_trash_refused "$before" "is full"
        finish_case "a full disk: the Trash is refused in the plan, nothing removed"
    fi

    # A shared disk (top folder 1777) where another user planted .Trash-UID: a link to a folder of
    # theirs, or a folder of theirs. Refused; the nearest case, the user's own 0700 folder, is taken.
    local planted
    for planted in link folder open own; do
        new_sandbox "trashproof-planted-$planted"
        SKIP=''
        {
            cat <<EOF
mkdir "\$top/data" "\$top/theirs"
echo mine >"\$top/data/file"
chown -R $RUN_UID:$RUN_GID "\$top/data"
chown $other_uid:$other_uid "\$top/theirs"
EOF
            case $planted in
                link) echo "ln -s theirs \"\$top/.Trash-$RUN_UID\"; chown -h $other_uid:$other_uid \"\$top/.Trash-$RUN_UID\"" ;;
                folder) echo "mkdir -m 777 \"\$top/.Trash-$RUN_UID\"; chown $other_uid:$other_uid \"\$top/.Trash-$RUN_UID\"" ;;
                open) echo "mkdir -m 755 \"\$top/.Trash-$RUN_UID\"; chown $RUN_UID:$RUN_GID \"\$top/.Trash-$RUN_UID\"" ;;
                own) echo "mkdir -m 700 \"\$top/.Trash-$RUN_UID\"; chown $RUN_UID:$RUN_GID \"\$top/.Trash-$RUN_UID\"" ;;
            esac
            # What the tool did, for the checks after the namespace is gone.
            echo "trap 'ls -la \"\$top/theirs\" >\"$SB/log/theirs\"; ls -a \"\$top/data\" >\"$SB/log/data-after\" 2>&1' EXIT"
        } | mount_setup
        on_own_disk mode=1777 data
        if [ -n "$SKIP" ]; then skip_case "a planted .Trash-UID ($planted)" "$SKIP"; continue; fi
        before=$(snapshot)
        if [ "$planted" = own ]; then
            run_plan yes yes
            expect_rc 0
            expect_plan trash "$SB/mnt/data"
            finish_case "the user's own .Trash-UID (0700) at the top of a shared disk is taken"
            continue
        fi
        case $planted in
            link) expect_trash_refused "$before" "is a symbolic link" ;;
            folder) expect_trash_refused "$before" "belongs to someone else" ;;
            open) expect_trash_refused "$before" "is open to other users" ;;
        esac
        grep -q ' data\b\|files' "$SB/log/theirs" 2>/dev/null && err "the planted Trash received something: $(cat "$SB/log/theirs")"
        finish_case "a .Trash-UID planted by another user ($planted) on a shared disk: refused, nothing moved"
    done

    # A disk whose top the user cannot write and that has no Trash of the user's.
    new_sandbox trashproof-top-locked
    SKIP=''
    mount_setup <<EOF
mkdir -p "\$top/sub/data"
echo mine >"\$top/sub/data/file"
chown -R $RUN_UID:$RUN_GID "\$top/sub"
EOF
    on_own_disk mode=755 sub/data
    if [ -n "$SKIP" ]; then skip_case "a disk whose top cannot be written" "$SKIP"; else
        before=$(snapshot)
        expect_trash_refused "$before" "has no Trash of the user's own"
        finish_case "a disk whose top cannot be written and has no Trash: refused in the plan"
    fi

    # XDG_DATA_HOME inside the data folder, the data folder being the Trash, or inside it.
    new_sandbox trashproof-xdg-inside
    RUN_ENV+=(XDG_DATA_HOME="$DATA/share")
    before=$(snapshot)
    expect_trash_refused "$before" "lies inside it"
    finish_case "XDG_DATA_HOME inside the data folder: refused in the plan"

    new_sandbox trashproof-is-trash
    mkdir -p "$TRASH/files" "$TRASH/info"
    write_prefs "customTolvaneData=$TRASH"
    before=$(snapshot)
    expect_trash_refused "$before" "Trash"
    finish_case "the data folder is the Trash: refused in the plan"

    # A relative XDG_DATA_HOME counts as unset: the home Trash is used.
    new_sandbox trashproof-relative-xdg
    RUN_ENV+=(XDG_DATA_HOME=relative/share)
    run_tool yes yes
    expect_rc 0
    expect_trashed "$DATA" db/records
    expect_gone "$RUN_DIR/relative"
    finish_case "a relative XDG_DATA_HOME is ignored: the home Trash takes the data folder"

    # An append-only data folder cannot be moved: found in the plan.
    new_sandbox trashproof-append-only
    own_sandbox
    if [ "$ROOT" != yes ] || ! chattr +a "$DATA" 2>/dev/null; then
        skip_case "an append-only data folder" "chattr +a needs root and a file system that has it"
    else
        IMMUTABLE+=("$DATA")
        before=$(snapshot)
        expect_trash_refused "$before" "append-only"
        chattr -a "$DATA"
        finish_case "an append-only data folder: refused in the plan, nothing removed"
    fi

    # An immutable file in the product folder: found in the plan, not half-way.
    new_sandbox trashproof-immutable-product
    own_sandbox
    if [ "$ROOT" != yes ] || ! chattr +i "$PRODUCT/lib/libtolvane.so" 2>/dev/null; then
        skip_case "an immutable product file" "chattr +i needs root and a file system that has it"
    else
        IMMUTABLE+=("$PRODUCT/lib/libtolvane.so")
        before=$(snapshot)
        run_plan yes no
        expect_rc 1
        expect_plan refuse "$PRODUCT" "$PRODUCT/lib/libtolvane.so is immutable (chattr +i), so it cannot be removed or moved"
        run_tool yes no
        expect_fail
        expect_unchanged "$before"
        expect_installed
        chattr -i "$PRODUCT/lib/libtolvane.so"
        finish_case "an immutable product file: refused in the plan, the product stays whole"
    fi
}

# The findings of the old tool that need more than a refusal row.
group_findings() {
    # The stored location leads through a link and "..": the controller uses it as text, so
    # ~/lnk/../data is ~/data, and that is what goes, not the folder beside the link's target.
    new_sandbox findings-dotdot
    mkdir -p "$SB/elsewhere/deep" "$SB/elsewhere/data" "$SB/home/data"
    ln -s ../elsewhere/deep "$SB/home/lnk"
    echo physical >"$SB/elsewhere/data/file"
    echo textual >"$SB/home/data/file"
    write_prefs "customTolvaneData=$SB/home/lnk/../data"
    run_plan yes yes
    expect_rc 0
    expect_plan trash "$SB/home/data"
    expect_not_planned trash "$SB/elsewhere/data"
    run_tool yes yes
    expect_rc 0
    expect_trashed "$SB/home/data" file
    expect_kept "$SB/elsewhere/data/file" "$DATA/db/records"
    expect_in pex.log "stop TOLVANE_HOME=$SB/home/data"
    finish_case "a stored data location ~/lnk/../data means ~/data, as the controller reads it"

    # The user's own login entry in a folder the user may not change: never handed to the
    # administrator command, and the run fails.
    new_sandbox findings-own-entry
    if ! lock_programs all; then
        skip_case "a login entry the user may not remove" "$ROOT"
        return
    fi
    chmod 555 "$CFG/autostart"
    touch "$SB/admin-grants"
    RUN_ENV+=(DISPLAY=:0)
    run_tool yes yes
    chmod 755 "$CFG/autostart"
    expect_fail
    expect_kept "$CFG/autostart/org.veltran.tolvane.user.desktop"
    expect_log "removed ${EXTRAS[0]} with administrator rights"
    grep -F "with administrator rights" "$SB/log/out" | grep -qF -- "$CFG" &&
        err "the user's own entry was handled with administrator rights"
    # A run that did not finish keeps what runs it again.
    expect_kept "$TOOL" "$PRODUCT/.tolvane-product"
    finish_case "a login entry the user may not remove is not removed with administrator rights"

    # A product folder of the user's with a file elsewhere that needs administrator rights: the
    # tool, which the user could replace, is never run with them; nothing is asked or changed.
    new_sandbox findings-own-tool
    if ! lock_programs; then
        skip_case "a tool the user may replace is not run with administrator rights" "$ROOT"
        return
    fi
    touch "$SB/admin-grants"
    RUN_ENV+=(DISPLAY=:0)
    expect_tool_refused "refusing the uninstall tool $TOOL: it would run with administrator rights, but you may change it"
    finish_case "a tool the user may replace is not run with administrator rights"
}

# The tool runs itself with administrator rights by its path: only when nobody but the
# administrator could have put something else there, from the tool's file up to the root. Each
# row starts from the layout of the administrator's install (lock_programs all: a prefix of the
# administrator's in a shared folder of root's with the sticky bit) and changes one thing, as
# root once the sandbox is the user's. A refused row asks for nothing and changes nothing.
#   sticky: the layout as it is
#   user-prefix-folder: the folder that holds the prefix is the user's (no sticky bit)
#   user-read-only-folder: the same, not writable: the user may make it writable
#   user-sticky-folder: the same with the sticky bit: the user's own folder protects nothing
#   open-folder: root's, anybody may write it, no sticky bit
#   others-folder: root's, anybody but the user's group may write it, no sticky bit
#   user-lib: the folder that holds the product folder is the user's
#   user-product: the tool's own folder is the user's
#   read-only-tool: the tool is the user's, but not writable (the user may make it so)
#   others-tool: anybody but the user's group may write the tool
group_tool_path() {
    local name layout why
    while IFS='|' read -r name layout why <&3; do
        [[ -z $name || $name == '#'* ]] && continue
        new_sandbox "tool-path-$layout"
        if ! lock_programs all; then
            skip_case "the tool's path: $name" "$ROOT"
            continue
        fi
        touch "$SB/admin-grants"
        RUN_ENV+=(DISPLAY=:0)
        own_sandbox
        case $layout in
            sticky) ;;
            user-prefix-folder) chown "$RUN_UID:$RUN_GID" "$SB" && chmod 755 "$SB" ;;
            user-read-only-folder) chown "$RUN_UID:$RUN_GID" "$SB" && chmod 555 "$SB" ;;
            user-sticky-folder) chown "$RUN_UID:$RUN_GID" "$SB" && chmod 1777 "$SB" ;;
            open-folder) chmod 777 "$SB" ;;
            others-folder) chgrp "$RUN_GID" "$SB" && chmod 757 "$SB" ;;
            user-lib) chown "$RUN_UID:$RUN_GID" "${PRODUCT%/*}" ;;
            user-product) chown "$RUN_UID:$RUN_GID" "$PRODUCT" ;;
            read-only-tool) chown "$RUN_UID:$RUN_GID" "$TOOL" && chmod 555 "$TOOL" ;;
            others-tool) chgrp "$RUN_GID" "$TOOL" && chmod 757 "$TOOL" ;;
        esac || err "cannot lay out $layout"
        why=${why//@SB@/$SB}
        why=${why//@LIB@/${PRODUCT%/*}}
        why=${why//@PRODUCT@/$PRODUCT}
        if [ -z "$why" ]; then
            run_plan yes yes
            expect_rc 0
            expect_plan admin-remove "$TOOL"
            expect_not_planned refuse "$TOOL"
            run_tool yes yes
            expect_rc 0
            expect_in admin.log pkexec
            expect_uninstalled
            expect_gone "$TOOL"
            expect_trashed "$DATA" db/records
        else
            expect_tool_refused "refusing the uninstall tool $TOOL: it would run with administrator rights, but $why; remove "
        fi
        finish_case "the tool's path: $name"
    done 3<<'ROWS'
# name | layout | why the tool is refused ("" when it runs with administrator rights)
a prefix of the administrator's in a shared folder of root's with the sticky bit: run|sticky|
a prefix of the administrator's in a folder of the user's: refused|user-prefix-folder|you may replace it in @SB@
the same folder of the user's, not writable (the user may make it so): refused|user-read-only-folder|you may replace it in @SB@
the same folder of the user's with the sticky bit: refused|user-sticky-folder|you may replace it in @SB@
a folder of root's that anybody may write, without the sticky bit: refused|open-folder|you may replace it in @SB@
a folder that anybody but the user may write, without the sticky bit: refused|others-folder|anybody may replace it in @SB@
the folder that holds the product folder is the user's: refused|user-lib|you may replace it in @LIB@
the tool's own folder is the user's: refused|user-product|you may replace it in @PRODUCT@
the tool is the user's, though not writable: refused|read-only-tool|you may change it
anybody but the user may write the tool: refused|others-tool|anybody may change it
ROWS
}

# SIGTERM at each step, sent by the stand-in of the command that runs at that step: the tool
# stops, logs the signal, exits non-zero, and what it logged as done is done, what it did not
# log is not.
expect_consistent() {
    expect_fail
    [ -s "$SB/log/signalled" ] || err "the signal was not sent"
    # "stopped by SIGTERM; done: ACTION, ...; not done: ACTION, ..." (or "nothing").
    local line did notdone
    line=$(grep '^Tolvane_Uninstall: stopped by SIGTERM; done: .*; not done: ' "$SB/log/out")
    [ -n "$line" ] || err "no line saying that SIGTERM stopped the run, with what was done and what not"
    did=${line#*; done: } did=${did%%; not done: *} notdone=${line##*; not done: }
    if [[ -e $DATA ]]; then
        [[ $notdone == *"trash $DATA"* ]] || err "the data folder is still there, but the line does not list it as not done"
    else
        [[ $did == *"trash $DATA"* ]] || err "the data folder is in the Trash, but the line does not list it as done"
    fi
    if [[ -e $PRODUCT ]]; then
        expect_no_line "removed $PRODUCT"
    else
        expect_log "removed $PRODUCT"
    fi
    if [[ -e $CFG/autostart/org.veltran.tolvane.user.desktop ]]; then
        expect_no_line "removed $CFG/autostart/org.veltran.tolvane.user.desktop"
    else
        expect_log "removed $CFG/autostart/org.veltran.tolvane.user.desktop"
    fi
    if [[ -e $DATA ]]; then
        expect_no_line "moved the data folder"
        expect_kept "$DATA/db/records"
    else
        expect_trashed "$DATA" db/records
    fi
}

group_signals() {
    local name at mode state
    while IFS='|' read -r name at mode state <&3; do
        [[ -z $name || $name == '#'* ]] && continue
        new_sandbox "signal-$at-$mode"
        printf '%s %s\n' "$at" "$mode" >"$SB/signal-at"
        if [ "$at" = pkexec ]; then
            if ! lock_programs all; then
                skip_case "SIGTERM $name" "$ROOT"
                continue
            fi
            touch "$SB/admin-grants"
            RUN_ENV+=(DISPLAY=:0)
        fi
        if [ "$state" = trashed ]; then
            # Every rename is held 3 s on entry, the Trash's among them: the signal sent 1 s after
            # the last session command ended comes while the data folder is being moved.
            if ! strace -f -o /dev/null true 2>/dev/null; then
                skip_case "SIGTERM $name" "strace (Debian package strace) is missing or may not trace here"
                continue
            fi
            WRAP=(strace -f -qq -o "$SB/log/strace" -e "trace=rename,renameat,renameat2"
                  -e "inject=rename,renameat,renameat2:delay_enter=3000000" --)
        fi
        run_tool yes yes
        expect_consistent
        case $state in
            nothing) expect_installed ;;
            settings)
                expect_gone "$PRODUCT/lib" "${EXTRAS[@]}"
                # The tool and its marker go last: a stopped run can run again.
                expect_kept "$TOOL" "$PRODUCT/.tolvane-product" ;;
            trashed)
                { grep -qF -- "\"${DATA##*/}\"" "$SB/log/strace" && grep -q 'DELAYED' "$SB/log/strace"; } ||
                    err "the data folder's move to the Trash was not held (see log/strace)"
                # The move had begun: it is done, and said so. The tool and its marker go after it.
                expect_gone "$PRODUCT/lib" "$DATA"
                expect_kept "$TOOL" "$PRODUCT/.tolvane-product" ;;
        esac
        [ "$state" = trashed ] || expect_kept "$DATA/db/records"
        finish_case "SIGTERM $name"
    done 3<<'ROWS'
# name | stand-in that sends it | return, block (keeps running 10 s), later (1 s after) | what is done at the end
during the server's stop, before the administrator step|pex-stop|return|nothing
during the granted administrator prompt, which comes before anything changes|pkexec|return|nothing
during the session step after the settings, the command still running: the Trash is not reached|systemctl|block|settings
right before the Trash move: the Trash is not reached|dbus-update-activation-environment|return|settings
during the Trash move: the move ends, and the log says it happened|systemctl|later|trashed
ROWS
}

# ---------------------------------------------------------------- main

for group in "${GROUPS_WANTED[@]}"; do
    if declare -F "group_$group" >/dev/null; then
        "group_$group"
    else
        echo "unknown group $group" >&2
        failed=$((failed + 1))
    fi
done

echo "$passed passed, $failed failed, $skipped skipped"
if [ "$failed" -gt 0 ]; then exit 1; fi
if [ "$passed" -eq 0 ] && [ "$skipped" -gt 0 ]; then exit 77; fi
exit 0
