#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Checks KORVEL's answers on a real source tree, as a user who fixes code by them would.

Runs KORVEL /S /U /F (and the options given) over the C and C++ files of a tree, then reads
every place of the survey file back from its source file and counts:
  - places whose line holds the name as written as an identifier (not inside a longer word,
    a number such as 0x7f, or an #include header name);
  - the names with a place that is no identifier there (artefacts);
  - files whose line count differs from what wc -l gives (plus one for a last line without a
    line end).

Usage: bench/survey_places.py KORVEL TREE [OPTION...]    e.g. build/bin/KORVEL /usr/include /L
"""
import os
import re
import subprocess
import sys
import tempfile

IDENTIFIER_BYTE = rb"[A-Za-z0-9_]"
INCLUDE = re.compile(rb'^\s*#\s*(?:include|import|include_next)\s*[<"]')
NUMBER_BEFORE = re.compile(rb"(?:^|[^A-Za-z0-9_.])\.?[0-9](?:[A-Za-z0-9_.']|[eEpP][+-])*$")
PLACE = re.compile(rb"^\s*(\S+)\s+(\d+)\s+(?:\(\s*\d+\))?\s*(\S+)\s*$")
FILE_LINE = re.compile(rb"^ File (.+) -- (\d+) lines\.$")
PATTERNS = ["*.c*", "*.h*"]


def shown(relative):
    return relative.upper().replace("/", "\\").encode()


def holds_identifier(line, name):
    header_start = None
    if INCLUDE.match(line):
        header_start = min(i for i in (line.find(b"<"), line.find(b'"')) if i >= 0)
    # A name of 31 characters is the start of a longer one.
    after = b"" if len(name) >= 31 else rb"(?!" + IDENTIFIER_BYTE + rb")"
    pattern = rb"(?<!" + IDENTIFIER_BYTE + rb")" + re.escape(name) + after
    for match in re.finditer(pattern, line):
        before = line[: match.start()]
        # A name right after a number is part of it (0x7f, 10UL, 1.5e10f, 1e+5F).
        if NUMBER_BEFORE.search(before):
            continue
        if header_start is not None and match.start() > header_start:
            continue
        return True
    return False


def main():
    korvel, tree, options = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3:]
    files = {}
    for top, directories, names in os.walk(tree):
        directories[:] = sorted(d for d in directories if not d.startswith("."))
        for name in names:
            path = os.path.join(top, name)
            # Names that differ only in case show alike: a place may be in either file.
            files.setdefault(shown(os.path.relpath(path, tree)), []).append(path)
    with tempfile.TemporaryDirectory() as work:
        run = subprocess.run(
            [korvel, "/S", "/U", "/N", "/F", "/W" + work, *options, *PATTERNS],
            cwd=tree, stdin=subprocess.DEVNULL, capture_output=True, check=False)
        survey_path = os.path.join(work, "KORVEL.OUT")
        survey = open(survey_path, "rb").read() if os.path.exists(survey_path) else b""
    found = re.search(rb"Discrepancies found: (\d+)", run.stdout)
    discrepancies = int(found.group(1)) if found else -1

    contents = {}

    def lines_of(path):
        if path not in contents:
            if len(contents) > 4:
                contents.clear()  # places come file by file within a spelling; keep a few
            contents[path] = open(path, "rb").read().split(b"\n")
        return contents[path]

    places = held = 0
    artefacts = set()
    for raw in survey.split(b"\r\n")[4:]:
        match = PLACE.match(raw)
        if not match:
            continue
        shown_path, line, name = match.group(1), int(match.group(2)), match.group(3)
        places += 1
        texts = [lines_of(path) for path in files.get(shown_path, [])]
        if any(0 < line <= len(text) and holds_identifier(text[line - 1], name) for text in texts):
            held += 1
        else:
            artefacts.add(name)

    counted = wrong_counts = 0
    for raw in run.stdout.split(b"\n"):
        match = FILE_LINE.match(raw)
        if not match or match.group(1) not in files:
            continue
        expected = []
        for path in files[match.group(1)]:
            data = open(path, "rb").read()
            expected.append(data.count(b"\n") + (0 if data.endswith(b"\n") else 1))
        counted += 1
        wrong_counts += int(match.group(2)) not in expected
    share = 100.0 * held / places if places else 100.0
    print(f"{tree} {' '.join(options) or '(classic)'}: status {run.returncode}, "
          f"discrepancies {discrepancies}, places {places}, line holds the name {share:.1f} %, "
          f"names with a place that is no identifier {len(artefacts)}, "
          f"files {counted}, line counts unlike wc -l {wrong_counts}")
    for name in sorted(artefacts)[:int(os.environ.get("SHOW_ARTEFACTS", "0"))]:
        print("   ", name.decode(errors="replace"))


if __name__ == "__main__":
    main()
