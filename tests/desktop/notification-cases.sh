# shellcheck shell=bash disable=SC2016,SC2154
# (the helpers and the folder `here` come from run-desktop-tests.sh; single-quoted checks are eval-ed later)
# Notifications as the desktop's notification service receives them.
#
# A start that fails tells the user why: its notification offers "Show Log", which opens the log view at
# that start, where the exit status and last lines of `start` stand, and the program holding the port
# when the port check found it taken. Sourced by run-desktop-tests.sh, whose helpers it uses.
#
# A stand-in notification service (stand_ins.py notifications) takes dunst's place: it records every
# Notify call with its actions and, when told, emits ActionInvoked as a service does when the user picks
# an action. A stand-in server whose `start` writes numbered lines and exits 3, after which its
# `status` answers 6 (failed to start).

FAILED_TEXT="Tolvane failed to start."
MISSING_TEXT="The \`tolvane\` executable does not exist!"
SHOW_LOG_KEY="show-log"
SHOW_LOG_LABEL="Show Log"
START_MARK="Starting Tolvane."
NOTIFY_RECORD=
NOTIFY_PID=

# The Notify calls recorded so far (one JSON object a line).
notify_mark() { if [ -s "$NOTIFY_RECORD" ]; then wc -l <"$NOTIFY_RECORD"; else echo 0; fi; }
# notify_id_since MARK BODY: the number of the first Tolvane notification with that body after the mark.
notify_id_since() {
    tail -n +"$(($1 + 1))" "$NOTIFY_RECORD" 2>/dev/null | python3 -c '
import json, sys
for line in sys.stdin:
    call = json.loads(line)
    if call["app_name"] == "Tolvane" and call["summary"] == "Tolvane" and call["body"] == sys.argv[1]:
        print(call["id"])
        break
else:
    sys.exit(1)
' "$2"
}
# notify_body_since MARK PREFIX: the body of the first Tolvane notification after the mark that begins so.
notify_body_since() {
    tail -n +"$(($1 + 1))" "$NOTIFY_RECORD" 2>/dev/null | python3 -c '
import json, sys
for line in sys.stdin:
    call = json.loads(line)
    if call["app_name"] == "Tolvane" and call["body"].startswith(sys.argv[1]):
        print(call["body"])
        break
else:
    sys.exit(1)
' "$2"
}
# notify_actions ID: the actions of that notification, as the service received them, one a line.
notify_actions() {
    python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    call = json.loads(line)
    if call["id"] == int(sys.argv[2]):
        print("\n".join(call["actions"]))
' "$NOTIFY_RECORD" "$1"
}

serve_notifications() {
    stop_pid "$DUNST_PID"
    DUNST_PID=
    stop_pid "$NOTIFY_PID"
    wait_for 10 "no service to own org.freedesktop.Notifications" eval '! name_owned org.freedesktop.Notifications' || return 1
    NOTIFY_RECORD=$ART/stand-in-notifications-$1.jsonl
    : >"$NOTIFY_RECORD"
    "$SYSTEM_PYTHON" "$here/stand_ins.py" notifications "$NOTIFY_RECORD" "${@:2}" \
        >>"$ART/stand-in-notifications.log" 2>&1 &
    NOTIFY_PID=$!
    wait_for 10 "the stand-in notification service to own org.freedesktop.Notifications" \
        name_owned org.freedesktop.Notifications
}

# The desktop's own service again, for the cases after these.
restore_dunst() {
    stop_pid "$NOTIFY_PID"
    NOTIFY_PID=
    dunst -config "$here/dunstrc" >>"$ART/dunst.log" 2>&1 &
    DUNST_PID=$!
    wait_for 10 "dunst to own org.freedesktop.Notifications again" name_owned org.freedesktop.Notifications
}

# The stand-in server: `status` answers the code in a file of the data folder (1 at first), `start`
# writes 30 numbered lines, leaves 6 there and exits 3; `stop` leaves 1. It listens on no port.
failing_server() {
    local stub=$TMP/bin/failing.pex
    cat >"$stub" <<'STUB'
#!/bin/sh
code=${TOLVANE_HOME:-/nonexistent}/status-code
case $1 in
    status) [ -s "$code" ] || exit 1; exit "$(cat "$code")" ;;
    start)
        i=1
        while [ "$i" -le 30 ]; do echo "failing start: line $i"; i=$((i + 1)); done
        echo 6 >"$code"
        exit 3 ;;
    stop) echo 1 >"$code" ;;
esac
exit 0
STUB
    chmod 755 "$stub"
    printf '%s\n' "$stub"
}

start_failing_controller() {
    local name=$1 data=$TMP/failed-start-data config=$TMP/failed-start-config
    end_session_controller
    rm -rf "$data" && mkdir -p "$data" "$config/Tolvane"
    # The start at launch is on: the first start is the launch's own.
    printf '[General]\nversion=0\nautoStartOnLoad=true\nautoLoadOnLogin=false\ncustomTolvaneData=%s\n' "$data" \
        >"$config/Tolvane/tolvane.conf"
    start_controller "$ART/controller-failed-start-$name.log" TOLVANE_PEX="$(failing_server)" \
        TOLVANE_HOME="$data" XDG_CONFIG_HOME="$config"
}

# The log view as a screen reader reads it (accessible.py text): sets LOG_TEXT, LOG_CARET and
# LOG_CARET_VISIBLE (the caret's line is the first one shown, or the view is scrolled as far down as it
# goes and shows it), CARET_LINE, the line the caret is on, and AFTER_CARET, the text from there up
# to the next start's mark.
read_log_view() {
    local json
    json=$("$A11Y" text "Server log" 2>"$ART/accessible-log.err") || return 1
    printf '%s\n' "$json" >"$ART/accessible-log-$1.json"
    eval "$(python3 -c '
import json, shlex, sys
view = json.loads(sys.argv[1])
text, caret = view["text"], view["caret"]
start = text.rfind("\n", 0, caret) + 1
end = text.find("\n", caret)
line = text[start:end if end >= 0 else len(text)]
rest = text[start:]
following = rest.find(sys.argv[2], len(line))
after = rest if following < 0 else rest[:rest.rfind("\n", 0, following)]
for name, value in (("LOG_TEXT", text), ("LOG_CARET", str(caret)), ("CARET_LINE", line),
                    ("AFTER_CARET", after), ("LOG_CARET_VISIBLE", "yes" if view["caret_visible"] else "no")):
    print(f"{name}={shlex.quote(value)}")
' "$json" "$START_MARK")"
}
caret_at_mark() { read_log_view "$1" && [[ "$CARET_LINE" == *" $START_MARK" ]] && [ "$LOG_CARET_VISIBLE" = yes ]; }
# The start's account holds the line (exactly, after the time stamp), or the text.
account_has_line() { grep -E '^[0-9-]+ [0-9:]+ ' <<<"$AFTER_CARET" | cut -d' ' -f3- | grep -qxF -- "$1"; }
# The tail of `start`'s output, as the account gives it: the lines after "Its last lines of output:".
account_tail() { sed -n '/Its last lines of output:$/,/^[0-9-]* [0-9:]* /p' <<<"$AFTER_CARET" | grep '^failing start:'; }
expected_tail() { for i in $(seq 11 30); do echo "failing start: line $i"; done; }

# invoke ID: the user picks "Show Log" on that notification; the log view comes up at that start.
invoke_show_log() {
    "$SYSTEM_PYTHON" "$here/stand_ins.py" invoke-action "$1" "$SHOW_LOG_KEY" ||
        { fail "the stand-in service to emit ActionInvoked($1, $SHOW_LOG_KEY)"; return 1; }
    wait_for 10 "the window \"$PREFS_TITLE\" to open on Show Log" window_visible "^$PREFS_TITLE" || return 1
    wait_for 10 "the log view's caret on a start's mark line, and that line at the top" caret_at_mark "show-log-$1" || {
        log "the caret's line: \"$CARET_LINE\"; at the top: $LOG_CARET_VISIBLE"
        screenshot "show-log-$1" "$(xdotool search --onlyvisible --name "^$PREFS_TITLE" | head -1)" 10
        return 1
    }
}

close_preferences() {
    local prefs
    prefs=$(xdotool search --onlyvisible --name "^$PREFS_TITLE" | head -1)
    [ -n "$prefs" ] || return 0
    xdotool windowfocus "$prefs" 2>/dev/null
    press Escape
    wait_for 10 "the Preferences window to close" window_hidden "^$PREFS_TITLE"
}

failed_start_steps() {
    "$SYSTEM_PYTHON" -c 'import dbus, gi' 2>/dev/null || {
        SKIP_REASON="Debian's python3-dbus and python3-gi are not installed (scripts/setup.sh installs them)"
        return 0
    }
    xdotool search --onlyvisible --class '^trayer$' >/dev/null 2>&1 || start_tray || return 1
    local mark first second first_caret stopped holder missing
    # A service that shows actions: the failure's notification offers Show Log.
    serve_notifications actions || return 1
    mark=$(notify_mark)
    start_failing_controller actions
    wait_for 30 "the notification \"$FAILED_TEXT\" after the start at launch failed" \
        eval 'first=$(notify_id_since "$mark" "$FAILED_TEXT")' || return 1
    expect "the notification $first to offer exactly [$SHOW_LOG_KEY, $SHOW_LOG_LABEL] (got: $(notify_actions "$first" | tr '\n' ' '))" \
        test "$(notify_actions "$first")" = "$SHOW_LOG_KEY"$'\n'"$SHOW_LOG_LABEL" || return 1
    wait_for 20 "the tray icon of the controller" find_icon || return 1

    # A second start, from the menu, fails the same way: its account stands after the first one's.
    mark=$(notify_mark)
    pick stopped "Start Tolvane" || return 1
    wait_for 30 "the notification \"$FAILED_TEXT\" after Start failed again" \
        eval 'second=$(notify_id_since "$mark" "$FAILED_TEXT")' || return 1
    expect "the second failure's notification to offer Show Log too" \
        test "$(notify_actions "$second")" = "$SHOW_LOG_KEY"$'\n'"$SHOW_LOG_LABEL" || return 1

    # Each notification leads to its own start, its mark line at the top of the view: first the
    # earlier start, then the later one, further down.
    invoke_show_log "$first" || return 1
    first_caret=$LOG_CARET
    close_preferences || return 1
    invoke_show_log "$second" || return 1
    screenshot failed-start-log "$(xdotool search --onlyvisible --name "^$PREFS_TITLE" | head -1)" 10
    expect "Show Log of the second notification to lead to a later start (caret $LOG_CARET after $first_caret)" \
        test "$LOG_CARET" -gt "$first_caret" || return 1
    expect "the account to give the exit status of start (got: $AFTER_CARET)" \
        account_has_line '`start` ended with exit status 3.' || return 1
    expect "the account to give the last 20 lines of start's output, lines 11 to 30 (got: $(account_tail | tr '\n' '|'))" \
        test "$(account_tail)" = "$(expected_tail)" || return 1
    expect "the account to give the server's answer after the start" \
        account_has_line 'Tolvane did not start: `status` answered 6 after the start.' || return 1
    close_preferences || return 1

    # The port is held by another program: the port alert, then "Stopped" offers the log, where the
    # holder stands at that start.
    hold_port listener-failed-start || return 1
    mark=$(notify_mark)
    pick stopped "Start Tolvane" || return 1
    wait_for 15 "the port alert" find_alert || return 1
    answer_dialog "$DIALOG" Return
    wait_for 10 "the port alert to go on Return" no_alert || return 1
    holder=$LISTENER_PID
    stop_pid "$LISTENER_PID"
    LISTENER_PID=
    wait_for 15 "the notification \"$STOPPED_TEXT\" after the port alert" \
        eval 'stopped=$(notify_id_since "$mark" "$STOPPED_TEXT")' || return 1
    expect "\"$STOPPED_TEXT\" after the port alert to offer Show Log" \
        test "$(notify_actions "$stopped")" = "$SHOW_LOG_KEY"$'\n'"$SHOW_LOG_LABEL" || return 1
    invoke_show_log "$stopped" || return 1
    expect "the account to name the program holding the port (process $holder) (got: $AFTER_CARET)" \
        grep -qE "^[0-9-]+ [0-9:]+ Port 8008 is held by [^ ]+ \(process $holder\)\.\$" <<<"$AFTER_CARET" || return 1
    close_preferences || return 1

    # The server executable has gone when the start comes to it: the missing-executable notification
    # offers the log, where the start's account names the path.
    local executable=$TMP/bin/failing.pex
    rm -f "$executable"
    mark=$(notify_mark)
    pick stopped "Start Tolvane" || return 1
    wait_for 20 "the notification \"$MISSING_TEXT\" after Start" \
        eval 'missing=$(notify_id_since "$mark" "$MISSING_TEXT")' || return 1
    expect "\"$MISSING_TEXT\" after Start to offer Show Log" \
        test "$(notify_actions "$missing")" = "$SHOW_LOG_KEY"$'\n'"$SHOW_LOG_LABEL" || return 1
    invoke_show_log "$missing" || return 1
    expect "the account to say the executable is missing, and where it was looked for (got: $AFTER_CARET)" \
        account_has_line "Tolvane was not started: its executable does not exist." || return 1
    expect "the account to name the path TOLVANE_PEX gave (got: $AFTER_CARET)" \
        grep -qF "The Tolvane executable was looked for at '$executable', which TOLVANE_PEX names" <<<"$AFTER_CARET" || return 1
    close_preferences || return 1

    # A service that shows no actions gets none; the notification is the same otherwise.
    serve_notifications plain --without-actions || return 1
    mark=$(notify_mark)
    start_failing_controller plain
    wait_for 30 "the notification \"$FAILED_TEXT\" from a service without actions" \
        eval 'first=$(notify_id_since "$mark" "$FAILED_TEXT")' || return 1
    expect "no actions sent to a service that does not show them (got: $(notify_actions "$first" | tr '\n' ' '))" \
        test -z "$(notify_actions "$first")" || return 1
}

case_failed_start() {
    failed_start_steps
    local result=$?
    end_session_controller
    restore_dunst || result=1
    return $result
}

# A data folder whose name looks like markup: a service that reads bodies as markup gets the name
# escaped, and shows it as it is; a service that reads plain text gets it unchanged. The first run's
# login step names the folder in its notification.
markup_steps() {
    "$SYSTEM_PYTHON" -c 'import dbus, gi' 2>/dev/null || {
        SKIP_REASON="Debian's python3-dbus and python3-gi are not installed (scripts/setup.sh installs them)"
        return 0
    }
    local folder="$TMP/<b>bold</b> & a &amp; b" escaped="$TMP/&lt;b&gt;bold&lt;/b&gt; &amp; a &amp;amp; b"
    local prefix="Setting TOLVANE_HOME environment variable to " row capability expected body
    mkdir -p "$folder"
    for row in markup plain; do
        if [ "$row" = markup ]; then capability=--markup expected=$escaped; else capability= expected=$folder; fi
        serve_notifications "markup-$row" $capability || return 1
        end_session_controller
        # A first run: no preferences yet.
        rm -rf "$TMP/markup-config" && mkdir -p "$TMP/markup-config"
        start_controller "$ART/controller-markup-$row.log" TOLVANE_PEX="$(session_server "$TMP/bin")" \
            TOLVANE_HOME="$folder" XDG_CONFIG_HOME="$TMP/markup-config"
        wait_for 20 "the notification that names the data folder ($row service)" \
            eval 'body=$(notify_body_since 0 "$prefix")' || return 1
        expect "the body for a $row service to be \"$prefix$expected...\" (got: \"$body\")" \
            test "$body" = "$prefix$expected..." || return 1
    done
}

case_notification_markup() {
    markup_steps
    local result=$?
    end_session_controller
    restore_dunst || result=1
    return $result
}
