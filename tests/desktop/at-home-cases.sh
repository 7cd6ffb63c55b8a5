# shellcheck shell=bash disable=SC2016,SC2154
# (the helpers and the folder `here` come from run-desktop-tests.sh; single-quoted checks are eval-ed later)
# The desktop cases of a controller at home on the desktop: its keys, what a screen reader receives
# over AT-SPI, and its texts in German. Sourced by run-desktop-tests.sh, whose helpers they use.

A11Y=$here/accessible.py
GERMAN_PREFS_TITLE="Tolvane-Einstellungen"

# The controller's accessible tree, as a screen reader receives it, into $TREE (and an artefact).
read_tree() {
    TREE=$ART/accessible-$1.tsv
    "$A11Y" tree >"$TREE" 2>"$ART/accessible-$1.err"
}
# in_tree ROLE NAME: a node of that role and name is in the tree last read.
in_tree() { awk -F'\t' -v role="$1" -v name="$2" '$2 == role && $3 == name { found = 1 } END { exit !found }' "$TREE"; }
expect_in_tree() { expect "a $1 named \"$2\" in the accessible tree ($TREE)" in_tree "$1" "$2"; }
# state_of ROLE NAME: the states of the first such node.
state_of() { awk -F'\t' -v role="$1" -v name="$2" '$2 == role && $3 == name { print $5; exit }' "$TREE"; }
# Every control a user can reach with the keyboard has a name a screen reader reads.
unnamed_controls() {
    awk -F'\t' '$5 ~ /focusable/ && $3 == "" && $2 ~ /^(push button|check box|text|page tab|menu item|combo box)$/' "$TREE"
}
# checked ROLE NAME: "checked" or "unchecked", for the first such node.
checked() { [[ "$(state_of "$1" "$2")" == *checked* ]] && echo checked || echo unchecked; }
tree_has() { read_tree "$1" && in_tree "$2" "$3"; }

# open_preferences_by_key: the tray menu's mnemonic of Preferences… ($1) opens the window ($2).
open_preferences_by_key() {
    open_menu || return 1
    press "$1"
    wait_for 10 "the window \"$2\" to open on the menu's mnemonic $1" window_visible "^$2" || return 1
    PREFS=$(xdotool search --onlyvisible --name "^$2" | head -1)
    xdotool windowfocus "$PREFS" 2>/dev/null
    wait_for 5 "the window \"$2\" to get the keyboard" has_focus "$PREFS"
}

# Escape and Ctrl+W close Preferences as Discard does; the mnemonics reach tabs and check boxes; Return
# presses Apply, the default button, once a change has enabled it.
case_keys() {
    local key mark calls
    for key in Escape ctrl+w; do
        open_preferences_by_key p "$PREFS_TITLE" || return 1
        press "$key"
        wait_for 10 "the Preferences window to close on $key" window_hidden "^$PREFS_TITLE" || return 1
    done

    open_preferences_by_key p "$PREFS_TITLE" || return 1
    press alt+g
    wait_for 5 "Alt+G to show the General tab" tree_has keys-general "page tab" General || return 1
    expect "the General tab to be the one shown after Alt+G" \
        eval '[[ "$(state_of "page tab" General)" == *focused* ]] || [[ "$(state_of "check box" "Open Tolvane at login")" == *showing* ]]' || return 1
    local before  # read by the eval-ed checks below
    # shellcheck disable=SC2034 # read by the eval-ed checks below
    before=$(checked "check box" "Open Tolvane at login")
    # Alt+O twice: the choice ends as it was, and Apply is enabled by the change.
    press alt+o
    wait_for 5 "Alt+O to toggle \"Open Tolvane at login\"" eval \
        'read_tree keys-toggled && [ "$(checked "check box" "Open Tolvane at login")" != "$before" ]' || return 1
    press alt+o
    wait_for 5 "Alt+O to toggle \"Open Tolvane at login\" back" eval \
        'read_tree keys-back && [ "$(checked "check box" "Open Tolvane at login")" = "$before" ]' || return 1
    expect "Apply to be enabled and the default button" eval \
        '[[ "$(state_of "push button" Apply)" == *default*enabled* ]]' || return 1

    mark=$(note_mark)
    calls=$(call_mark)
    press Return
    wait_for 10 "the Preferences window to close on Return (Apply)" window_hidden "^$PREFS_TITLE" || return 1
    wait_for 15 "Return to have applied: the notification \"$STOPPING_TEXT\"" note_since "$mark" "$STOPPING_TEXT" || return 1
    wait_for 20 "the server to be stopped by Apply" eval '! server_is 0 "$DATA" && ! server_is 0 "$OTHER"' || return 1
    if recording; then
        expect "Return to have run Apply's stop" called_since "$calls" stop || return 1
    fi
    # Apply stops the server: start it again for the cases that follow.
    pick stopped "Start Tolvane" || return 1
    wait_for 30 "the server to run again" eval 'server_is 0 "$DATA" || server_is 0 "$OTHER"'
}

# A screen reader's view: the window is a dialog with its title; every control has a name; the data
# location's field is named by its label, and the container is labelled by it; the help popover and
# the tray menu are in the tree while they are open.
case_accessible() {
    open_preferences_by_key p "$PREFS_TITLE" || return 1
    read_tree preferences || { fail "the controller on the accessibility bus (see $ART/accessible-preferences.err)"; return 1; }
    expect_in_tree dialog "$PREFS_TITLE" || return 1
    expect "the window's title to say its name once (got \"$(xdotool getwindowname "$PREFS")\")" \
        test "$(xdotool getwindowname "$PREFS")" = "$PREFS_TITLE" || return 1
    expect "the window to carry the product's icon" eval 'xprop -id "$PREFS" _NET_WM_ICON | grep -q "^_NET_WM_ICON(CARDINAL) = "' || return 1
    expect_in_tree text "Tolvane data location:" || return 1
    expect "the data location labelled by \"Tolvane data location:\"" \
        awk -F'\t' '$6 == "Tolvane data location:" { found = 1 } END { exit !found }' "$TREE" || return 1
    expect "the data location's description not to be its placeholder" \
        eval '! awk -F"\t" '"'"'$2 == "text" && $4 == "No Tolvane data folder" { found = 1 } END { exit !found }'"'"' "$TREE"' || return 1
    local control
    for control in "push button	Help on the data location" "push button	Help on uninstalling" \
        "push button	Choose the Tolvane data folder" "check box	Open Tolvane at login" \
        "check box	Delete Tolvane data folder" "page tab	General" "page tab	Server" "page tab	Uninstall" \
        "push button	Apply" "push button	Discard" "text	Server log"; do
        expect_in_tree "${control%%	*}" "${control#*	}" || return 1
    done
    expect "every control to have a name (unnamed: $(unnamed_controls | cut -f2 | tr '\n' ' '))" \
        test -z "$(unnamed_controls)" || return 1

    "$A11Y" press "push button" "Help on the data location" || { fail "the help button to be pressed over AT-SPI"; return 1; }
    wait_for 5 "the help popover in the accessible tree" tree_has popover frame "Help on the data location" || return 1
    expect "the popover to hold the help text" grep -qF "This will set the TOLVANE_HOME environment variable" "$TREE" || return 1
    screenshot help-popover
    press Escape
    wait_for 5 "the popover to leave the tree once closed" eval '! tree_has popover-closed frame "Help on the data location"' || return 1
    press Escape
    wait_for 10 "the Preferences window to close" window_hidden "^$PREFS_TITLE" || return 1

    open_menu || return 1
    wait_for 5 "the open tray menu in the accessible tree" tree_has menu "popup menu" Tolvane || return 1
    local entry
    for entry in "Start Tolvane" "Stop Tolvane" "Open in Browser" "Preferences…" "Quit Tolvane"; do
        expect_in_tree "menu item" "$entry" || return 1
    done
    press Escape
    wait_for 5 "the tray menu to close on Escape" menu_closed
}

# The controller in German, as a user whose session is German sees it: the window, its controls and
# Qt's own texts over AT-SPI, the question and the notifications the desktop receives.
case_german() {
    local mark
    mark=$(note_mark)
    start_controller "$ART/controller-german.log" LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 LANGUAGE=de
    wait_for 20 "the German controller's tray icon" find_icon || return 1
    open_preferences_by_key i "$GERMAN_PREFS_TITLE" || return 1
    screenshot preferences-german "$PREFS" 0
    read_tree german || return 1
    local control
    for control in "dialog	$GERMAN_PREFS_TITLE" "push button	Übernehmen" "push button	Verwerfen" \
        "page tab	Allgemein" "page tab	Deinstallieren" "check box	Tolvane beim Anmelden öffnen" \
        "push button	Tolvane-Datenordner auswählen" "push button	Hilfe zum Datenort" "text	Tolvane-Datenort:" \
        "push button	Nach rechts scrollen"; do
        expect_in_tree "${control%%	*}" "${control#*	}" || return 1
    done
    expect "no English left in the window (found: $(grep -E 'Apply|Discard|General|Open Tolvane' "$TREE" | cut -f2,3 | tr '\n' ' '))" \
        eval '! grep -qE "	(Apply|Discard|General|Open Tolvane at login)	" "$TREE"' || return 1
    press Escape
    wait_for 10 "the German Preferences window to close on Escape" window_hidden "^$GERMAN_PREFS_TITLE" || return 1

    open_menu || return 1
    press e
    wait_for 10 "the German Quit question" find_alert || return 1
    read_tree german-question || return 1
    expect_in_tree label "Tolvane wird gestoppt und beendet. Sind Sie sicher?" || return 1
    expect_in_tree "push button" "Abbrechen" || return 1
    answer_quit_and_expect_exit german-quit-question || return 1
    wait_for 10 "the German notification \"Die Anwendung wird gestoppt und beendet …\"" \
        note_since "$mark" "Die Anwendung wird gestoppt und beendet …" || return 1
    expect "the notifications in German only (English: $(notes_since "$mark" | grep -E '^(Stopping|Running|Tolvane is )' | tr '\n' ' '))" \
        eval '! notes_since "$mark" | grep -qE "^(Stopping|Running|Tolvane is )"' || return 1
    wait_for 20 "the server to be stopped after the German controller quit" \
        eval '! server_is 0 "$DATA" && ! server_is 0 "$OTHER"'
}
