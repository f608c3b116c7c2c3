"""What a window of the program shows, read through the desktop's
accessibility bus (AT-SPI) as a screen reader reads it: the widgets of a GTK
dialog, and the page's own text in the web view."""
import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def application(pid, timeout=15):
    """The accessible application of the process `pid`, once it is on the bus."""
    deadline = time.monotonic() + timeout
    while True:
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            found = desktop.get_child_at_index(index)
            if found is not None and found.get_process_id() == pid:
                return found
        assert time.monotonic() < deadline, f"the process {pid} is not on the accessibility bus"
        time.sleep(0.1)


def nodes(root):
    """`root` and everything below it, depth first."""
    pending = [root]
    while pending:
        node = pending.pop()
        try:
            count = node.get_child_count()
        except gi.repository.GLib.Error:
            continue  # gone while it was read
        yield node
        children = [node.get_child_at_index(index) for index in range(count)]
        pending.extend(reversed([child for child in children if child is not None]))


def window(app, title):
    """The top-level window of `app` with this title, or None."""
    for index in range(app.get_child_count()):
        found = app.get_child_at_index(index)
        if found is not None and found.get_name() == title:
            return found
    return None


def has_states(node, *states):
    state_set = node.get_state_set()
    return all(state_set.contains(state) for state in states)


def focused(root, role):
    """What has the keyboard focus below `root` when it is of this role, or None."""
    for node in nodes(root):
        if node.get_role() == role and has_states(
                node, Atspi.StateType.FOCUSED, Atspi.StateType.SHOWING):
            return node
    return None


def focused_entry(root):
    """The text entry below `root` that has the keyboard focus, or None."""
    return focused(root, Atspi.Role.TEXT)


def focused_dialog_button(app):
    """The focused push button of a dialog of `app`, or None."""
    for index in range(app.get_child_count()):
        top = app.get_child_at_index(index)
        if top is not None and top.get_role() in (Atspi.Role.DIALOG, Atspi.Role.ALERT):
            button = focused(top, Atspi.Role.PUSH_BUTTON)
            if button:
                return button
    return None


def window_pid(window_id):
    """The process of an X window, as the window tells it."""
    return int(subprocess.run(["xdotool", "getwindowpid", window_id], capture_output=True,
                              text=True, check=True).stdout)


def text_of(node):
    """The text a node holds; "" for one that holds none (asking a node that is
    not text for its text makes the program print a warning)."""
    if "Text" not in node.get_interfaces():
        return ""
    return Atspi.Text.get_text(node, 0, -1)


def button(root, name):
    """The push button below `root` with this name, or None."""
    for node in nodes(root):
        if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == name:
            return node
    return None


def press(node):
    """The button's own action, as a click on it."""
    Atspi.Action.do_action(node, 0)


def shown_texts(root):
    """The names and the lines of text of everything below `root` that is
    visible (on the screen or scrolled out of it)."""
    texts = []
    for node in nodes(root):
        if not has_states(node, Atspi.StateType.VISIBLE):
            continue
        if node.get_name():
            texts.append(node.get_name())
        text = text_of(node)
        # An object in the text (a button, a link) stands there as U+FFFC.
        texts.extend(line.strip() for line in text.replace("\ufffc", "\n").split("\n")
                     if line.strip())
    return texts
