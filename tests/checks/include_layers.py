"""The include layering of the C++ sources.

Each folder of shell/ includes only its own layer and those below it, in this
order: shell/core < config < scope < acl < net < ipc < assets < services < tray
< app, with src/ on top. A service's folder (shell/services/NAME/) includes no
other service's; what all services share sits in shell/services/ itself. The
tests, the benchmarks, the fuzz targets and the build's tools may include
anything, but nothing of the program includes them. Every include names its
file from the repository's top, or from the build folder's for what the build
generates ("generated/...").

    include_layers.py [ROOT]    print each offending include as FILE:LINE: why; exit 1 if any
"""
import os
import re
import sys

LAYERS = ["core", "config", "scope", "acl", "net", "ipc", "assets", "services", "tray", "app"]
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
# Folders whose files may include anything, and which nothing of the program includes.
FREE_TOPS = ("tests", "bench", "fuzz", "tools")
SKIPPED_TOPS = ("ui", ".git")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# Folders of the repository, which the one include root also lets <...> reach.
REPOSITORY_TOPS = ("shell", "src", *FREE_TOPS, "generated")


def source_files(root):
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        top = relative.split(os.sep)[0]
        if top in SKIPPED_TOPS or top.startswith("build"):
            subfolders[:] = []
            continue
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(relative, name)).replace(os.sep, "/")


def place(path):
    """Where a file stands: ("src",), ("free",), ("shell", layer, service) or ("other",)."""
    parts = path.split("/")
    if parts[0] == "src":
        return ("src",)
    if parts[0] in FREE_TOPS:
        return ("free",)
    if parts[0] == "shell" and len(parts) > 2:
        service = parts[2] if parts[1] == "services" and len(parts) > 3 else None
        return ("shell", parts[1], service)
    return ("other",)


def refusal(source, target):
    """Why `source` may not include `target`, or None."""
    at, to = place(source), place(target)
    if at == ("free",):
        return None
    if to == ("free",):
        return f"the program includes {target}, which only tests, benchmarks and tools may"
    if at == ("src",):
        return None if to[0] in ("src", "shell") else f"includes {target}, outside the program"
    if at[0] != "shell" or at[1] not in LAYERS:
        return f"{source} stands in no layer of shell/ ({' < '.join(LAYERS)})"
    if to == ("src",):
        return f"shell/{at[1]} includes {target}: src/ stands above every layer of shell/"
    if to[0] != "shell" or to[1] not in LAYERS:
        return f"includes {target}, which stands in no layer of shell/"
    if LAYERS.index(to[1]) > LAYERS.index(at[1]):
        return f"shell/{at[1]} includes {target} of shell/{to[1]}, a layer above it"
    if at[1] == to[1] == "services" and to[2] is not None and to[2] != at[2]:
        owner = f"the service {at[2]}" if at[2] else "what all services share"
        return f"{owner} includes {target} of the service {to[2]}"
    return None


def violations(root):
    """Each offending include as "FILE:LINE: why", in file order."""
    found = []
    for path in source_files(root):
        with open(os.path.join(root, path), errors="replace") as source:
            for number, line in enumerate(source, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                bracket, target = match.groups()
                if bracket == "<" and target.split("/")[0] not in REPOSITORY_TOPS:
                    continue  # a system header
                if target.startswith("generated/"):
                    continue
                if not os.path.isfile(os.path.join(root, target)):
                    why = f'includes "{target}", which names no file from the repository\'s top'
                else:
                    why = refusal(path, target)
                if why:
                    found.append(f"{path}:{number}: {why}")
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../..")
    found = violations(os.path.abspath(root))
    print("\n".join(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
