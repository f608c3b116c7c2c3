"""The include layering and the formatting of the C++ sources, checked on the
repository itself, and each check shown to catch what it is there for."""
import os
import shutil

import pytest

from formatting import unformatted
from include_layers import violations

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))


def test_includes_follow_the_layers():
    found = violations(ROOT)
    assert not found, "includes against the layering:\n" + "\n".join(found)


def test_sources_are_formatted():
    report = unformatted(ROOT)
    assert not report, "run clang-format-14 -i on these files:\n" + report


# (file, the header it includes, what the refusal says; None where it is allowed)
INCLUDE_CASES = [
    ("shell/core/a.cpp", "shell/core/b.h", None),
    ("shell/scope/fs/a.cpp", "shell/scope/glob/b.h", None),
    ("shell/ipc/a.cpp", "shell/acl/b.h", None),
    ("shell/app/a.cpp", "shell/services/fs/b.h", None),
    ("shell/services/fs/a.cpp", "shell/services/service.h", None),
    ("shell/services/fs/a.cpp", "shell/services/fs/watch/b.h", None),
    ("src/lib/a.cpp", "shell/app/b.h", None),
    ("src/lib/a.cpp", "src/commands/b.h", None),
    ("tests/unit/a.cpp", "shell/services/fs/b.h", None),
    ("tests/unit/a.cpp", "src/lib/b.h", None),
    ("bench/a.cpp", "tests/support/b.h", None),
    ("fuzz/x/a.cpp", "src/commands/b.h", None),
    ("tools/x/a.cpp", "shell/assets/b.h", None),
    ("shell/ipc/a.cpp", "generated/b.js.inc", None),
    ("shell/core/a.h", "shell/ipc/b.h", "shell/core includes shell/ipc/b.h of shell/ipc, a layer above"),
    ("shell/scope/url/a.cpp", "shell/acl/b.h", "shell/scope includes shell/acl/b.h of shell/acl"),
    ("shell/tray/a.cpp", "shell/app/b.h", "shell/tray includes shell/app/b.h of shell/app"),
    ("shell/ipc/a.cpp", "shell/services/b.h", "shell/ipc includes shell/services/b.h"),
    ("shell/app/a.cpp", "src/lib/b.h", "src/ stands above every layer of shell/"),
    ("shell/services/fs/a.h", "shell/services/path/b.h",
     "the service fs includes shell/services/path/b.h of the service path"),
    ("shell/services/a.h", "shell/services/fs/b.h",
     "what all services share includes shell/services/fs/b.h of the service fs"),
    ("shell/core/a.cpp", "tests/support/b.h", "only tests, benchmarks and tools may"),
    ("src/lib/a.cpp", "bench/b.h", "only tests, benchmarks and tools may"),
    ("shell/extra/a.cpp", "shell/core/b.h", "stands in no layer of shell/"),
    ("shell/core/a.cpp", "b.h", 'includes "b.h", which names no file from the repository\'s top'),
    ("shell/core/a.cpp", "<shell/ipc/b.h>", "shell/core includes shell/ipc/b.h of shell/ipc"),
    ("shell/ipc/a.cpp", "<shell/core/b.h>", None),
]


@pytest.mark.parametrize("source, header, refusal", INCLUDE_CASES)
def test_include_check_finds_each_include_against_the_layers(tmp_path, source, header, refusal):
    # A header named without its folder stands beside the file that includes it.
    named = header.strip("<>")
    made = named if "/" in named else os.path.join(os.path.dirname(source), named)
    for path in (source, made):
        os.makedirs(tmp_path / os.path.dirname(path), exist_ok=True)
    if not header.startswith("generated/"):
        (tmp_path / made).write_text("#pragma once\n")
    included = header if header.startswith("<") else f'"{header}"'
    (tmp_path / source).write_text(f"// one\n#include <vector>\n\n#include {included}\n")
    found = violations(str(tmp_path))
    if refusal is None:
        assert found == []
    else:
        assert len(found) == 1 and found[0].startswith(f"{source}:4: ") and refusal in found[0], found


def test_include_check_leaves_out_build_folders_and_the_page(tmp_path):
    for folder in ("build", "build-fuzz", "ui/node_modules/x"):
        os.makedirs(tmp_path / folder)
        (tmp_path / folder / "a.cpp").write_text('#include "shell/app/nothing.h"\n')
    assert violations(str(tmp_path)) == []


@pytest.mark.skipif(shutil.which("clang-format-14") is None, reason="needs clang-format-14")
def test_format_check_names_the_misformatted_line(tmp_path):
    shutil.copy(os.path.join(ROOT, ".clang-format"), tmp_path)
    os.makedirs(tmp_path / "shell/core")
    good = "int good() {\n  return 1;\n}\n"
    (tmp_path / "shell/core/good.cpp").write_text(good)
    (tmp_path / "shell/core/bad.cpp").write_text(good + "int  bad( ) {\n  return 2;\n}\n")
    report = unformatted(str(tmp_path))
    assert "shell/core/bad.cpp:4:" in report and "good.cpp" not in report, report
