#!/usr/bin/env python3
"""The examples of the tarnock command that show their output, in the README
and the pages of docs/: each command runs in a copy of examples/ and must
print exactly what the page shows (standard output and standard error
together, exit status aside).

    readme_test.py TARNOCK EXAMPLES_DIR PAGE.md...

An example is a line "$ COMMAND" in a fenced or indented block, where COMMAND
runs tarnock, followed by its output up to the next "$ " line or the end of
the block; an example that shows no output is not run. The usage counter
examples run in an instance of their own, as the pages say they assume.
"""

import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

COMMAND = re.compile(r"^\$ ((?:[A-Z_]+=\S* )*tarnock( .*)?)$")
# The capped free space DISKROOM reports for any disk with more free.
DISKROOM_CAP = 2147450880


def blocks(lines):
    """A page's code blocks, each a list of lines without its indentation."""
    block, fenced, previous_blank = None, False, True
    for line in lines + [""]:
        if fenced:
            if line.startswith("```"):
                yield block
                block, fenced = None, False
            else:
                block.append(line)
        elif line.startswith("```"):
            if block is not None:
                yield block
            block, fenced = [], True
        elif line.startswith("    ") and (block is not None or previous_blank):
            block = (block or []) + [line[4:]]
        else:
            if block is not None:
                yield block
            block = None
        previous_blank = line.strip() == ""


def examples(text):
    found = []
    for block in blocks(text.split("\n")):
        current = None
        for line in block:
            if line.startswith("$ "):
                match = COMMAND.match(line)
                current = [match.group(1), []] if match else None
                if current:
                    found.append(current)
            elif current is not None:
                current[1].append(line)
    return [(command, output) for command, output in found if output]


def main():
    tarnock, examples_dir = sys.argv[1:3]
    pages = sys.argv[3:]
    shown = []
    for page in pages:
        with open(page, encoding="utf-8") as f:
            found = examples(f.read())
        print("%s: %d examples" % (page, len(found)))
        shown += [(os.path.basename(page), command, output) for command, output in found]
    if len(shown) < 6:
        print("FAIL: only %d examples with output found in %s" % (len(shown), " ".join(pages)))
        return 1
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        shutil.copytree(examples_dir, os.path.join(work, "examples"), symlinks=True)
        bin_dir = os.path.join(work, "bin")
        os.mkdir(bin_dir)
        os.symlink(os.path.abspath(tarnock), os.path.join(bin_dir, "tarnock"))
        for n, (page, command, output) in enumerate(shown):
            if " diskroom " in command and str(DISKROOM_CAP) in output:
                fs = os.statvfs("/tmp")
                if fs.f_bavail * fs.f_frsize < DISKROOM_CAP:
                    print("skipped (under 2 GB free in /tmp): %s" % command)
                    continue
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                       TARNOCK_INSTANCE="readme-%d-%d" % (os.getpid(), n), LC_ALL="C")
            run = subprocess.run(["bash", "-c", command], cwd=work, env=env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            got = run.stdout.decode("utf-8", "surrogateescape").rstrip("\n").split("\n")
            if got != output:
                failures += 1
                print("FAIL: %s: $ %s" % (page, command))
                sys.stdout.writelines(difflib.unified_diff(
                    [l + "\n" for l in output], [l + "\n" for l in got], page, "output"))
    print("examples: %d run, %d failed" % (len(shown), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
