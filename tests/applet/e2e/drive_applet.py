#!/usr/bin/python3
"""Drives the priority applet through the accessibility interface (AT-SPI),
as a user with a screen reader or a UI test tool would: starts it with the
launch command, answers its windows by their roles and texts, reads what the
pages show, and writes what it saw as JSON.

Runs inside a session bus (dbus-run-session) on an X display."""
import argparse
import json
import os
import subprocess
import sys
import time

import pyatspi


def log(*parts):
    print("drive_applet:", *parts, file=sys.stderr, flush=True)


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    try:
        count = node.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def wait_for(predicate, what, timeout=30.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            found = predicate()
        except Exception:
            found = None
        if found:
            return found
        time.sleep(0.2)
    raise RuntimeError("timed out waiting for " + what)


def find(root, role, name=None):
    for node in walk(root):
        try:
            if node.getRoleName() == role and (name is None or node.name == name):
                return node
        except Exception:
            continue
    return None


def window(app_name, title):
    def look():
        app = application(app_name)
        if app is None:
            return None
        for i in range(app.childCount):
            top = app.getChildAtIndex(i)
            if top is not None and top.name == title:
                return top
        return None
    return wait_for(look, "the window " + repr(title))


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click", "Toggle", "SetFocus"):
            action.doAction(i)
            return
    action.doAction(0)


def texts_of(root):
    return [n.name for n in walk(root) if n.getRoleName() in ("label", "static", "text") and n.name]


def table_rows(sheet):
    table = None
    for node in walk(sheet):
        if node.getRoleName() in ("tree table", "table", "tree") and node.name == "Filters and packet counts":
            table = node
    if table is None:
        return None
    cells = [n.name for n in walk(table) if n.getRoleName() in ("table cell", "tree item", "list item")]
    return [cells[i:i + 2] for i in range(0, len(cells) - 1, 2)]


def filter_items(sheet):
    """The filters page's items: (name, "enabled"/"disabled", node)."""
    tree = None
    for node in walk(sheet):
        if node.getRoleName() in ("tree table", "table", "tree", "list") and node.name == "Priority Filters":
            tree = node
    if tree is None:
        return None
    items = []
    for node in walk(tree):
        if node is tree:
            continue
        if node.getRoleName() in ("table cell", "tree item", "list item") and node.name:
            items.append((node.name, node.description, node))
    return items


def click_at(node, dx=None):
    """A real mouse click (XTest through xdotool) inside a node: at dx from
    its left edge, or in its middle."""
    x, y, w, h = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    cx = x + (dx if dx is not None else w // 2)
    subprocess.run(["xdotool", "mousemove", "--sync", str(cx), str(y + h // 2), "click", "1"], check=True)


def has_state(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def showing(root, role, name):
    """A control of the page on show (pages seen before stay in the tree)."""
    for node in walk(root):
        try:
            if node.getRoleName() == role and node.name == name and has_state(node, pyatspi.STATE_SHOWING):
                return node
        except Exception:
            continue
    return None


def choose(wizard, name):
    """Checks a radio button and waits until it is checked: a press is a
    click animated over a short time, not at once."""
    radio = wait_for(lambda: showing(wizard, "radio button", name), "the radio button " + repr(name))
    press(radio)
    wait_for(lambda: has_state(radio, pyatspi.STATE_CHECKED), repr(name) + " to be checked")


def go_on(wizard, button, then_role, then_name):
    """Presses Next or Finish and waits for what the next page shows."""
    node = wait_for(lambda: showing(wizard, "push button", button), "the button " + button)
    wait_for(lambda: has_state(node, pyatspi.STATE_ENABLED), button + " to be enabled")
    press(node)
    if then_role:
        wait_for(lambda: showing(wizard, then_role, then_name), "%s %r after %s" % (then_role, then_name, button))


def set_text(root, name, value):
    field = wait_for(lambda: showing(root, "text", name), "the edit " + repr(name))
    field.queryEditableText().setTextContents(value)


def create_filter(sheet, name, port, seen):
    press(find(sheet, "push button", "Add..."))
    wizard = window("priority", "Wizard")
    choose(wizard, "Custom Priority Filter")
    go_on(wizard, "Next >", "radio button", "TCP/IP Priority Filter")
    choose(wizard, "TCP/IP Priority Filter")
    go_on(wizard, "Next >", "radio button", "Specify Destination IP Address and Mask")
    go_on(wizard, "Next >", "radio button", "Specify Destination Port:")  # no address: a port instead
    choose(wizard, "Specify Destination Port:")
    set_text(wizard, "Destination Port", str(port))
    go_on(wizard, "Next >", "text", "Priority filter name")
    set_text(wizard, "Priority filter name", name)
    go_on(wizard, "Next >", "text", "Summary")
    summary = showing(wizard, "text", "Summary")
    seen["summary"] = wait_for(lambda: summary.queryText().getText(0, -1), "the summary text")
    go_on(wizard, "Finish", None, None)


def x_window_titled(title):
    result = subprocess.run(["xdotool", "search", "--name", "^" + title + "$"], capture_output=True, text=True)
    return result.returncode == 0 and result.stdout.strip() != ""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--command", required=True, help="the launch command, as JSON list")
    parser.add_argument("--mode", choices=["local", "remote", "remote-sheet", "choose-remote", "filters"],
                        required=True)
    parser.add_argument("--password", help="remote-sheet mode: typed into the network password question")
    parser.add_argument("--step", choices=["create", "disable", "remove"], help="filters mode: what to do")
    parser.add_argument("--name", default="Web 8080")
    parser.add_argument("--port", type=int, default=8080)
    parser.add_argument("--address", default="127.0.0.1", help="typed into the address control")
    parser.add_argument("--out", required=True)
    parser.add_argument("--send-packets", help="JSON list: command that sends the datagrams")
    parser.add_argument("--wait-count", type=int, default=0)
    args = parser.parse_args()

    env = dict(os.environ)
    env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
    env["QT_ACCESSIBILITY"] = "1"
    applet = subprocess.Popen(json.loads(args.command), env=env)
    seen = {}
    try:
        if args.mode == "local":
            choice = window("priority", "Local or Remote?")
            seen["choice_texts"] = [n.name for n in walk(choice) if n.getRoleName() == "radio button"]
            press(find(choice, "push button", "OK"))
            sheet = window("priority", "Halvane(R) Quelltide")
            tab = wait_for(lambda: find(sheet, "page tab", "Statistics"), "the Statistics tab")
            tabs = find(sheet, "page tab list")
            try:
                tabs.querySelection().selectChild(1)
            except Exception:
                press(tab)
            seen["first"] = wait_for(lambda: (lambda rows: {"rows": rows} if rows is not None else None)(
                table_rows(sheet)), "the statistics list")["rows"]
            seen["version"] = [t for t in texts_of(sheet) if t.startswith("Halvane(R) Quelltide ")]
            if args.send_packets:
                subprocess.run(json.loads(args.send_packets), check=True)

                def grown():
                    rows = table_rows(sheet)
                    return rows if rows and any(int(r[1] or 0) >= args.wait_count for r in rows) else None
                seen["later"] = wait_for(grown, "the count to grow", timeout=20)
            press(find(sheet, "push button", "OK"))
        elif args.mode == "filters":
            choice = window("priority", "Local or Remote?")
            press(find(choice, "push button", "OK"))
            sheet = window("priority", "Halvane(R) Quelltide")
            wait_for(lambda: filter_items(sheet) is not None, "the filter list")
            seen["before"] = [[n, d] for n, d, _ in filter_items(sheet)]
            if args.step == "create":
                create_filter(sheet, args.name, args.port, seen)
                wait_for(lambda: any(n == args.name for n, _, _ in filter_items(sheet)), "the new filter")
                seen["after"] = [[n, d] for n, d, _ in filter_items(sheet)]
                apply = find(sheet, "push button", "Apply")
                seen["apply_enabled"] = apply.getState().contains(pyatspi.STATE_ENABLED)
                press(apply)
                wait_for(lambda: not find(sheet, "push button", "Apply").getState().contains(pyatspi.STATE_ENABLED),
                         "the apply to finish")
            else:
                item = wait_for(lambda: next((node for n, _, node in filter_items(sheet) if n == args.name), None),
                                "the filter " + args.name)
                if args.step == "disable":
                    click_at(item, 10)  # the check image at the item's left
                    wait_for(lambda: any(n == args.name and d == "disabled" for n, d, _ in filter_items(sheet)),
                             "the filter to show disabled")
                else:
                    click_at(item)  # the text: selects the filter
                    wait_for(lambda: find(sheet, "push button", "Remove").getState().contains(pyatspi.STATE_ENABLED),
                             "Remove to be enabled")
                    press(find(sheet, "push button", "Remove"))
                    wait_for(lambda: not any(n == args.name for n, _, _ in filter_items(sheet)),
                             "the filter to go")
                seen["after"] = [[n, d] for n, d, _ in filter_items(sheet)]
            press(find(sheet, "push button", "OK"))
        elif args.mode == "remote-sheet":
            if args.password is not None:
                ask = window("priority", "Enter Network Password")
                field = wait_for(lambda: find(ask, "password text") or find(ask, "text"), "the password field")
                field.queryEditableText().setTextContents(args.password)
                press(find(ask, "push button", "OK"))
                remember = window("priority", "Remember Password")
                seen["remember_asked"] = True
                press(find(remember, "push button", "No"))

            def outcome():
                app = application("priority")
                if app is None:
                    return None
                for i in range(app.childCount):
                    top = app.getChildAtIndex(i)
                    if top is None:
                        continue
                    if top.name == "Halvane(R) Quelltide" and find(top, "page tab", "Priority Filters"):
                        return top
                    if top.name == "Quelltide" and [t for t in texts_of(top) if t.startswith("Error:")]:
                        return top
                return None
            top = wait_for(outcome, "the sheet or an error box", timeout=40)
            if top.name == "Quelltide":
                seen["message"] = [t for t in texts_of(top) if t.startswith("Error:")]
            else:
                seen["sheet"] = True
                seen["tabs"] = [n.name for n in walk(top) if n.getRoleName() == "page tab"]
            press(find(top, "push button", "OK"))
        elif args.mode == "choose-remote":
            choice = window("priority", "Local or Remote?")
            press(find(choice, "radio button",
                       "Run Quelltide remotely (requires Quelltide to be installed on the remote system)"))
            for number, part in enumerate(args.address.split("."), start=1):
                field = wait_for(lambda: find(choice, "text", "Field %d of the IP address" % number),
                                 "address field %d" % number)
                field.queryEditableText().setTextContents(part)
            press(find(choice, "push button", "OK"))
            box = window("priority", "Quelltide")
            seen["message"] = wait_for(lambda: [t for t in texts_of(box) if t.startswith("Error:")],
                                       "the message text")
            press(find(box, "push button", "OK"))
        else:
            seen["connecting_window"] = bool(wait_for(lambda: x_window_titled("Quelltide"),
                                                      "the connecting window", timeout=20))
            box = window("priority", "Quelltide")
            seen["message"] = wait_for(lambda: [t for t in texts_of(box) if t.startswith("Error:")],
                                       "the message text")
            press(find(box, "push button", "OK"))
        seen["exit"] = applet.wait(timeout=30)
    except Exception as error:  # report what was seen so far
        seen["error"] = str(error)
        app = application("priority")
        if app is not None:
            seen["tree"] = ["%s:%s" % (n.getRoleName(), n.name) for n in walk(app)][:200]
        applet.kill()
        applet.wait()
    with open(args.out, "w") as out:
        json.dump(seen, out)
    log(json.dumps(seen))


if __name__ == "__main__":
    main()
