#!/usr/bin/env python3
"""The controller's command line, through the real program.

--help and --version print on standard output and exit 0, without a display; anything else unknown is
named on standard error with exit status 2; Qt's own options keep working. None of these may reach a
controller that already runs: a fake one listens on the reopen socket of a private runtime folder and
records every connection. Two rows start the controller without anything to answer (no arguments, and
a Qt option alone): they must hand over to the fake, which proves that it listens where a controller
looks.

Usage: command_line_test.py CONTROLLER APPLICATION_NAME VERSION QTPATHS
"""
import fcntl
import os
import socket
import subprocess
import sys
import tempfile
import threading

CONTROLLER, APP_NAME, VERSION, QTPATHS = sys.argv[1:5]
# Where Qt's own catalogues are, as Qt itself says.
QT_TRANSLATIONS = subprocess.run([QTPATHS, "--query", "QT_INSTALL_TRANSLATIONS"], capture_output=True, text=True,
                                 check=True).stdout.strip()
PROGRAM = os.path.basename(CONTROLLER)
TIMEOUT = 20


class FakeRunningController:
    """Holds the controller's lock and listens on the reopen socket of the private runtime folder, as a
    running controller does; answers each request as it does, and records it."""

    def __init__(self, folder):
        self.requests = []
        # A launch that finds the lock free becomes the controller itself: the running one holds it.
        self.lock = open(os.path.join(folder, "tolvane-controller.lock"), "w")
        fcntl.flock(self.lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(os.path.join(folder, "tolvane-controller.socket"))
        self.server.listen(8)
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            with client:
                request = b""
                client.settimeout(5)
                try:
                    while not request.endswith(b"\n"):
                        chunk = client.recv(64)
                        if not chunk:
                            break
                        request += chunk
                    client.sendall(b"ok\n")
                except OSError:
                    pass
                self.requests.append(request)

    def take(self):
        taken, self.requests = self.requests, []
        return taken


def environment(work, display, language):
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANGUAGE", "LC_ALL", "LC_MESSAGES")}
    env.update(HOME=work, XDG_RUNTIME_DIR=os.path.join(work, "runtime"), XDG_CONFIG_HOME=os.path.join(work, "config"),
               TOLVANE_HOME=os.path.join(work, "data"), TOLVANE_PEX=os.path.join(work, "no-server"), LANG=language)
    if display:
        # A platform that needs no display: only the rows that reach the QApplication ask for one.
        env["QT_QPA_PLATFORM"] = "offscreen"
    return env


USAGE = "Usage: "
DESCRIPTION = "Starts, stops and watches the local Tolvane server"
HINT = f"Try '{PROGRAM} --help' for more information."
german = os.path.exists(os.path.join(QT_TRANSLATIONS, "qtbase_de.qm"))

# name, arguments, needs a platform, language, exit status, what standard output holds (or equals,
# for a str), what standard error holds, whether the running controller is asked to reopen
CASES = [
    ("help", ["--help"], False, "C.UTF-8", 0, [USAGE, DESCRIPTION, "--version", "--help-all"], [], False),
    ("help, short", ["-h"], False, "C.UTF-8", 0, [USAGE, DESCRIPTION], [], False),
    ("version", ["--version"], False, "C.UTF-8", 0, f"{APP_NAME} {VERSION}\n", [], False),
    ("version, short", ["-v"], False, "C.UTF-8", 0, f"{APP_NAME} {VERSION}\n", [], False),
    ("help after a Qt option", ["-platform", "offscreen", "--help"], False, "C.UTF-8", 0, [USAGE, DESCRIPTION],
     [], False),
    ("version after a Qt option", ["-platform", "offscreen", "--version"], False, "C.UTF-8", 0,
     f"{APP_NAME} {VERSION}\n", [], False),
    ("help with Qt's options", ["--help-all"], True, "C.UTF-8", 0, [USAGE, "--platform", "--reverse"], [], False),
    ("unknown option", ["--bogus"], True, "C.UTF-8", 2, "", [f"{PROGRAM}: Unknown option 'bogus'.", HINT], False),
    ("unknown word after one dash", ["-bogus"], True, "C.UTF-8", 2, "", [f"{PROGRAM}: Unknown option 'bogus'."],
     False),
    ("unexpected argument", ["stray"], True, "C.UTF-8", 2, "", [f"{PROGRAM}: Unexpected argument 'stray'.", HINT],
     False),
    ("help with an unknown option", ["--help", "--bogus"], True, "C.UTF-8", 2, "", ["Unknown option 'bogus'."],
     False),
    ("value of an option without one", ["--version=1"], True, "C.UTF-8", 2, "", [f"{PROGRAM}: "], False),
    ("no arguments: hands over", [], True, "C.UTF-8", 0, "", [], True),
    ("a Qt option alone: hands over", ["-platform", "offscreen"], False, "C.UTF-8", 0, "", [], True),
]
GERMAN_DESCRIPTION = "Startet, stoppt und überwacht den lokalen Tolvane-Server"
if german:
    # Qt's catalogue translates the parser's own texts, the controller's catalogue its description.
    CASES.append(("help in German", ["--help"], False, "de_DE.UTF-8", 0, ["Aufruf: ", "Optionen:", GERMAN_DESCRIPTION],
                  [], False))
    CASES.append(("unknown option in German", ["--bogus"], True, "de_DE.UTF-8", 2, "",
                  [f"„{PROGRAM} --help“ liefert weitere Informationen."], False))


def check(case, work, fake):
    name, arguments, display, language, status, out, err, hands_over = case
    try:
        run = subprocess.run([CONTROLLER, *arguments], env=environment(work, display, language),
                             capture_output=True, text=True, timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        return [f"still running after {TIMEOUT} s"]
    faults = []
    if run.returncode != status:
        faults.append(f"exit status {run.returncode}, expected {status}")
    if isinstance(out, str):
        if run.stdout != out:
            faults.append(f"standard output {run.stdout!r}, expected {out!r}")
    else:
        faults += [f"standard output lacks {text!r}" for text in out if text not in run.stdout]
    faults += [f"standard error lacks {text!r}" for text in err if text not in run.stderr]
    if status == 0 and not hands_over and run.stderr:
        faults.append(f"standard error is not empty: {run.stderr!r}")
    requests = fake.take()
    if hands_over and requests != [b"reopen\n"]:
        faults.append(f"the running controller got {requests!r}, expected one reopen request")
    if not hands_over and requests:
        faults.append(f"the running controller was contacted: {requests!r}")
    if faults:
        faults.append(f"standard output: {run.stdout!r}")
        faults.append(f"standard error: {run.stderr!r}")
    return faults


def main():
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        fake = FakeRunningController(runtime)
        for case in CASES:
            faults = check(case, work, fake)
            print(f"{'FAIL' if faults else 'ok  '} {case[0]}: {PROGRAM} {' '.join(case[1])}")
            for fault in faults:
                print(f"     {fault}")
            failed += bool(faults)
    print(f"{len(CASES) - failed} of {len(CASES)} cases hold")
    if failed:
        return 1
    if not german:
        print(f"skip: help in German: {QT_TRANSLATIONS}/qtbase_de.qm is missing (Debian qt6-translations-l10n, "
              "which scripts/setup.sh installs)")
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
