"""Background checks brought on by another program writing the show file, and
what they leave in the program's web process: its memory from /proc and what
the page holds (toasts, log rows, elements), read through WebDriver.

    start_flooded_program(tmp_path)          # settings, scope and show file
    writer = ShowFileWriter(show, interval)  # writes until writer.stop()
    web_memory_kib(web_process(app))
    page_counts(app)
"""
import json
import os
import subprocess
import threading

from page_ui import LOG_LINES, app_data_dir, log_lines, write_settings
from program import program_pid

CHECKING = "Checking with Quenby..."

# What the page holds: the toasts standing (removed ones are on their way out),
# every toast element, the log's lines and all elements of the document.
PAGE_COUNTS = f"""
const toasts = [...document.querySelectorAll("[data-sonner-toast]")];
return {{
  toasts: toasts.filter((t) => t.dataset.removed !== "true").length,
  toastElements: toasts.length,
  logLines: {LOG_LINES}.length,
  elements: document.getElementsByTagName("*").length,
  hidden: document.hidden,
}};"""


def prepare_stored_show(show_file):
    """The `prepare` of an App whose stored settings name `show_file` and the
    show server on 127.0.0.1, with the show file admitted to the file-system
    scope as picking it in the open dialog left it: as after an earlier run."""

    def prepare(app):
        write_settings(app, {"quenby": "127.0.0.1", "cogs": str(show_file)})
        with open(os.path.join(app_data_dir(app), ".persisted-scope"), "w") as f:
            json.dump({"version": 1, "allowed": [str(show_file)], "forbidden": []}, f)

    return prepare


def web_process(app):
    """The pid of the program's web process (WebKitWebProcess, its child)."""
    children = subprocess.run(["pgrep", "-P", str(program_pid(app))], capture_output=True,
                              text=True).stdout.split()
    for child in children:
        with open(f"/proc/{child}/comm") as f:
            if f.read().strip().startswith("WebKitWebProces"):
                return int(child)
    raise AssertionError(f"no web process among {children}")


def web_memory_kib(pid, kinds=("Pss",)):
    """The process's proportional set size in KiB (its share of what it maps),
    or the sum of the `kinds` of it that smaps_rollup names (Pss_Anon,
    Pss_File, Pss_Shmem)."""
    sizes = {}
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in kinds:
                sizes[name] = int(rest.split()[0])
    missing = set(kinds) - set(sizes)
    if missing:
        raise AssertionError(f"no {', '.join(sorted(missing))} for {pid}")
    return sum(sizes.values())


def page_counts(app):
    return app.session.execute(PAGE_COUNTS)


def checks_begun(app):
    return log_lines(app).count(CHECKING)


class ShowFileWriter:
    """Another program (an editor) that writes the show file every `interval`
    seconds, in place and at the same length, so that each write is one
    modification, until `stop`."""

    def __init__(self, show_file, interval):
        self.show_file = show_file
        self.interval = interval
        self.writes = 0
        self._stopped = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        text = self.show_file.read_bytes()
        while not self._stopped.wait(self.interval):
            with open(self.show_file, "r+b") as f:
                f.write(text)
            self.writes += 1

    def stop(self):
        self._stopped.set()
        self._thread.join()
        return self.writes
