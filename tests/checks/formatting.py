"""Whether every C++ source is as clang-format makes it, with the style of the
repository's .clang-format and the clang-format that scripts/install-deps.sh
installs (Debian 12: clang-format 14; other versions format some lines
differently).

    formatting.py [ROOT]    print clang-format's report (FILE:LINE:COLUMN: ...); exit 1 if any
"""
import os
import shutil
import subprocess
import sys

from include_layers import source_files

CLANG_FORMAT = "clang-format-14"


def unformatted(root):
    """clang-format's report of every line that it would change, empty when none."""
    program = shutil.which(CLANG_FORMAT)
    if program is None:
        return f"{CLANG_FORMAT} is not installed (scripts/install-deps.sh installs it)"
    files = list(source_files(root))
    report = []
    for start in range(0, len(files), 100):
        run = subprocess.run([program, "--dry-run", "--Werror", *files[start:start + 100]],
                             cwd=root, capture_output=True, text=True)
        if run.returncode != 0:
            report.append(run.stderr or f"{CLANG_FORMAT} failed with status {run.returncode}")
    return "".join(report)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../..")
    report = unformatted(os.path.abspath(root))
    print(report, end="")
    return 1 if report else 0


if __name__ == "__main__":
    sys.exit(main())
