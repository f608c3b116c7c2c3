"""The changes that inotify reports in one folder, read through ctypes: a test
can act at the very moment a program first changes something in it."""
import ctypes
import os
import select
import signal
import struct
import threading

IN_MODIFY = 0x002
IN_ATTRIB = 0x004
IN_CLOSE_WRITE = 0x008
IN_MOVED_FROM = 0x040
IN_MOVED_TO = 0x080
IN_CREATE = 0x100
IN_DELETE = 0x200
# Every change of an entry; opening and reading are not changes.
CHANGES = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE | IN_DELETE
EVENT = struct.Struct("iIII")

_libc = ctypes.CDLL(None, use_errno=True)


class FolderChanges:
    def __init__(self, folder):
        self.fd = _libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if _libc.inotify_add_watch(self.fd, os.fsencode(folder), CHANGES) < 0:
            error = ctypes.get_errno()
            os.close(self.fd)
            raise OSError(error, f"inotify_add_watch {folder}")

    def first(self, timeout):
        """(mask, name) of the first change, or None when none came within `timeout`."""
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if not ready:
            return None
        data = os.read(self.fd, 64 * 1024)
        _, mask, _, length = EVENT.unpack_from(data)
        name = data[EVENT.size:EVENT.size + length].rstrip(b"\0").decode()
        return mask, name

    def kill_at_the_first(self, pid, timeout):
        """From now on, on a thread of its own: kill -9 `pid` the moment the first
        change comes, before anything else the test waits on can answer. Gives
        the thread, which holds `change`: what came, or None."""
        def watch():
            killer.change = self.first(timeout)
            if killer.change:
                os.kill(pid, signal.SIGKILL)

        killer = threading.Thread(target=watch)
        killer.change = None
        killer.start()
        return killer

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        os.close(self.fd)
