"""The run's summary fails when a suite leaves no result, naming the suite."""
import os
import subprocess
import sys

import pytest

SUMMARIZE = os.path.abspath(os.path.join(os.path.dirname(__file__), "../summarize.py"))
sys.path.insert(0, os.path.dirname(SUMMARIZE))
from summarize import expected_suites  # noqa: E402

PASSED = '<testsuite><testcase classname="c" name="a"/><testcase classname="c" name="b"/></testsuite>'
FAILED = '<testsuite><testcase classname="c" name="a"><failure message="no"/></testcase></testsuite>'


def test_every_suite_is_expected():
    names = expected_suites()
    for name in ("unit.xml", "page.xml", "e2e.xml", "checks.xml", "run-url-pattern.xml",
                 "run-path-glob.xml", "run-update-manifest.xml", "run-plugin-archive.xml"):
        assert name in names


# (the suite's file, what it holds or None for no file, the line the summary prints for it)
CASES = [
    ("page.xml", None, "page.xml: missing, the suite did not run"),
    ("unit.xml", None, "unit.xml: missing, the suite did not run"),
    ("e2e.xml", "", "e2e.xml: empty, the suite did not finish"),
    ("checks.xml", "<testsuite><testcase", "checks.xml: unreadable"),
    ("run-path-glob.xml", "<testsuite/>", "run-path-glob.xml: holds no test case, the suite ran nothing"),
    ("unit.xml", FAILED, "unit.xml: 0 passed, 1 failed, 0 skipped"),
]


def summarize(folder):
    run = subprocess.run([sys.executable, SUMMARIZE, str(folder)], capture_output=True, text=True)
    return run.returncode, run.stdout.splitlines()


def test_a_run_with_every_suite_passes(tmp_path):
    names = expected_suites()
    for name in names:
        (tmp_path / name).write_text(PASSED)
    status, lines = summarize(tmp_path)
    assert status == 0, lines
    assert lines[-1] == f"{2 * len(names)} passed, 0 failed"


@pytest.mark.parametrize("suite, content, line", CASES)
def test_a_suite_without_its_result_fails_the_run(tmp_path, suite, content, line):
    for name in expected_suites():
        if name != suite:
            (tmp_path / name).write_text(PASSED)
    if content is not None:
        (tmp_path / suite).write_text(content)
    status, lines = summarize(tmp_path)
    assert status == 1, lines
    assert any(printed.startswith(line) for printed in lines), lines
    assert lines[-1] == f"{2 * (len(expected_suites()) - 1)} passed, 1 failed"
