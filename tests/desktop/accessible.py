#!/usr/bin/python3
"""What a screen reader receives from the controller, read over AT-SPI (the accessibility bus).

Usage: accessible.py tree              every node of the controller's tree, one a line:
                                       depth, role, name, description, states, labelled-by (TAB-separated)
       accessible.py press ROLE NAME   performs the first action ("Press") of the first node with that
                                       role and name, as a screen reader's user does; exit 1 when none
       accessible.py text NAME         the first text node with that name, as JSON: its whole text,
                                       the caret's offset and line, the first line on screen, and
                                       whether the caret's line is on screen; exit 1 when none
The controller is the application whose name is given in TOLVANE_A11Y_APP (default "Tolvane").
Exit status 2 when the application is not on the bus.
"""
import json
import os
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

SHOWN_STATES = {"active": Atspi.StateType.ACTIVE, "checked": Atspi.StateType.CHECKED,
                "default": Atspi.StateType.IS_DEFAULT, "enabled": Atspi.StateType.ENABLED,
                "focusable": Atspi.StateType.FOCUSABLE, "focused": Atspi.StateType.FOCUSED,
                "modal": Atspi.StateType.MODAL, "showing": Atspi.StateType.SHOWING}


def application():
    wanted = os.environ.get("TOLVANE_A11Y_APP", "Tolvane")
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_name() == wanted:
            return app
    return None


def nodes(node, depth=0):
    yield depth, node
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from nodes(child, depth + 1)


def one_line(text):
    return (text or "").replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


def describe(depth, node):
    states = node.get_state_set()
    shown = [name for name, state in SHOWN_STATES.items() if states.contains(state)]
    labels = []
    for relation in node.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            labels += [relation.get_target(i).get_name() for i in range(relation.get_n_targets())]
    return "\t".join([str(depth), node.get_role_name(), one_line(node.get_name()),
                      one_line(node.get_description()), ",".join(shown), one_line("|".join(labels))])


def main():
    app = application()
    if app is None:
        print("accessible.py: the controller is not on the accessibility bus", file=sys.stderr)
        return 2
    if sys.argv[1:] == ["tree"]:
        for depth, node in nodes(app):
            print(describe(depth, node))
        return 0
    if len(sys.argv) == 4 and sys.argv[1] == "press":
        role, name = sys.argv[2], sys.argv[3]
        for _, node in nodes(app):
            if node.get_role_name() == role and node.get_name() == name:
                return 0 if node.do_action(0) else 1
        print(f"accessible.py: no {role} named {name!r}", file=sys.stderr)
        return 1
    if len(sys.argv) == 3 and sys.argv[1] == "text":
        for _, node in nodes(app):
            if node.get_role_name() == "text" and node.get_name() == sys.argv[2]:
                print(json.dumps(text_of(node)))
                return 0
        print(f"accessible.py: no text named {sys.argv[2]!r}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


def text_of(node):
    """The text, the caret, and the first line on screen: the value of the view's vertical scroll bar,
    which counts lines. (Qt's character extents of a scrolled plain-text view are not reliable.)"""
    count = Atspi.Text.get_character_count(node)
    text = Atspi.Text.get_text(node, 0, count)
    caret = Atspi.Text.get_caret_offset(node)
    first_line = None
    for _, bar in nodes(node):
        if bar.get_role_name() != "scroll bar":
            continue
        box = Atspi.Component.get_extents(bar, Atspi.CoordType.SCREEN)
        if box.height > box.width > 0:
            first_line = int(Atspi.Value.get_current_value(bar))
            last_first_line = int(Atspi.Value.get_maximum_value(bar))
    caret_line = text.count("\n", 0, caret)
    # On screen when it is the first line shown, or when the view is scrolled as far as it goes and
    # the line lies below the first one shown (a line near the end cannot come to the top).
    visible = first_line is not None and (
        first_line == caret_line or (first_line == last_first_line and caret_line > first_line))
    return {"text": text, "caret": caret, "caret_line": caret_line, "first_line": first_line,
            "caret_visible": visible, "showing": node.get_state_set().contains(Atspi.StateType.SHOWING)}


if __name__ == "__main__":
    sys.exit(main())
