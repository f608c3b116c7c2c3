"""Adds up the JUnit XML files of every suite into one line: "N passed, N failed".

    summarize.py RESULTS_DIR             print the line; exit 1 if anything failed
    summarize.py --record FILE NAME STATUS LOG
                                         write one test case (a fuzz run) as JUnit XML

Every suite must leave its file: the unit tests (unit.xml), the page's tests
(page.xml), the end-to-end tests (e2e.xml), the source checks (checks.xml) and
each fuzz target that tests/fuzz/run-NAME.sh runs (run-NAME.xml). A file that is
missing, empty, unreadable or holds no test case fails the run, naming it.
"""
import glob
import os
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def expected_suites(root=ROOT):
    fuzz = sorted(os.path.basename(p)[:-3] for p in glob.glob(os.path.join(root, "tests/fuzz/run-*.sh")))
    return [f"{name}.xml" for name in ["unit", "page", "e2e", "checks", *fuzz]]


def count(path):
    passed = failed = skipped = 0
    root = ET.parse(path).getroot()
    for case in root.iter("testcase"):
        if case.find("failure") is not None or case.find("error") is not None:
            failed += 1
        elif case.find("skipped") is not None:
            skipped += 1
        else:
            passed += 1
    return passed, failed, skipped


def record(path, name, status, log):
    text = open(log, errors="replace").read()[-4000:] if os.path.exists(log) else ""
    failure = f'<failure message="fuzz run failed">{escape(text)}</failure>' if status != "0" else ""
    with open(path, "w") as f:
        f.write(f'<testsuite name="fuzz"><testcase classname="fuzz" name="{escape(name)}">'
                f"{failure}</testcase></testsuite>\n")


def summarize(results):
    """The report's lines and whether the run passed."""
    lines = []
    totals = [0, 0, 0]
    expected = expected_suites()
    present = {os.path.basename(p) for p in glob.glob(os.path.join(results, "*.xml"))}
    for name in sorted(present | set(expected)):
        path = os.path.join(results, name)
        if not os.path.exists(path):
            lines.append(f"{name}: missing, the suite did not run")
            totals[1] += 1
            continue
        if os.path.getsize(path) == 0:
            lines.append(f"{name}: empty, the suite did not finish")
            totals[1] += 1
            continue
        try:
            p, f, s = count(path)
        except ET.ParseError as error:
            lines.append(f"{name}: unreadable ({error}), the suite did not finish")
            totals[1] += 1
            continue
        if p + f + s == 0:
            lines.append(f"{name}: holds no test case, the suite ran nothing")
            totals[1] += 1
            continue
        lines.append(f"{name}: {p} passed, {f} failed, {s} skipped")
        totals = [totals[0] + p, totals[1] + f, totals[2] + s]
    line = f"{totals[0]} passed, {totals[1]} failed"
    if totals[2]:
        line += f", {totals[2]} skipped"
    lines.append(line)
    return lines, totals[1] == 0


def main():
    if sys.argv[1] == "--record":
        record(*sys.argv[2:6])
        return 0
    lines, passed = summarize(sys.argv[1])
    print("\n".join(lines))
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
