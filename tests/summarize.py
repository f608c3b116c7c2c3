"""Adds up the JUnit XML files of every suite into one line: "N passed, N failed".

    summarize.py RESULTS_DIR             print the line; exit 1 if anything failed
    summarize.py --record FILE NAME STATUS LOG
                                         write one test case (a fuzz run) as JUnit XML
"""
import glob
import os
import sys
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape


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


def main():
    if sys.argv[1] == "--record":
        record(*sys.argv[2:6])
        return 0
    totals = [0, 0, 0]
    files = sorted(glob.glob(os.path.join(sys.argv[1], "*.xml")))
    for path in files:
        p, f, s = count(path)
        print(f"{os.path.basename(path)}: {p} passed, {f} failed, {s} skipped")
        totals = [totals[0] + p, totals[1] + f, totals[2] + s]
    expected = {"unit.xml", "e2e.xml"}
    missing = expected - {os.path.basename(p) for p in files}
    for name in sorted(missing):
        print(f"{name}: the suite did not run")
        totals[1] += 1
    line = f"{totals[0]} passed, {totals[1]} failed"
    if totals[2]:
        line += f", {totals[2]} skipped"
    print(line)
    return 1 if totals[1] else 0


if __name__ == "__main__":
    sys.exit(main())
