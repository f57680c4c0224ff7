#!/usr/bin/env python3
"""Checks that every source and header of the project compiles on its own.

The sanitizer build compiles up to sixteen files as one (a unity build), where a file that lacks
an include can borrow it from a file before it in its batch; the developers' build compiles file
by file and then fails. This check configures a build folder without unity batches (the sanitizer
build's flags, warnings as errors) and one with the fuzz targets (configuring only, nothing is
built), then asks clang for a syntax check of each of our .cpp files with its own flags from
compile_commands.json, and of each of our headers alone, with the flags of a source that includes
it. It prints every file that fails with clang's first lines about it and exits 1 when one did.

Usage: check_standalone.py [--jobs N] [--lines N] [--only REGEX] [--no-configure] [BUILD_FOLDER]
        (default build folder: build-standalone under the source tree; the fuzz targets' tree
        is the build folder's name with "-fuzz" added)
"""

import argparse
import json
import os
import re
import resource
import shlex
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUR_FOLDERS = ("src", "tests", "tools", "bench", "fuzz")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)


def configure(build: Path, fuzz: bool) -> None:
    subprocess.run(["cmake", "--preset", "san", "-B", str(build), "-DCMAKE_UNITY_BUILD=OFF",
                    "-DTSR_FUZZ=" + ("ON" if fuzz else "OFF")], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)


def ours(path: Path) -> bool:
    try:
        rel = path.relative_to(ROOT)
    except ValueError:
        return False
    # Build folders inside the source tree (build/, build-san/, ...) hold generated files.
    return rel.parts[0] in OUR_FOLDERS


def is_fuzz(path: Path) -> bool:
    return path.resolve().is_relative_to(ROOT / "fuzz")


def syntax_args(entry: dict) -> list:
    """The entry's compiler and flags without its source, output and -c."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = [args[0]]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
        elif a == "-o":
            skip = True
        elif a == "-c" or a == entry["file"]:
            continue
        else:
            out.append(a)
    return out + ["-fsyntax-only"]


def header_hosts(sources: dict) -> dict:
    """For each of our headers, the compile flags of a source that includes it, directly or
    through other headers of ours; a source beside the header is preferred."""
    headers = sorted(p for folder in OUR_FOLDERS for p in (ROOT / folder).rglob("*.h"))
    files = headers + sorted(sources)
    by_name = {}  # included spelling's last part -> headers of that name
    for h in headers:
        by_name.setdefault(h.name, []).append(h)
    includers = {h: [] for h in headers}  # header -> files that include it
    for f in files:
        try:
            text = f.read_text(errors="replace")
        except OSError:
            continue
        for spelled in INCLUDE.findall(text):
            for h in by_name.get(Path(spelled).name, []):
                if str(h).endswith("/" + spelled) and h != f:
                    includers[h].append(f)
    hosts = {}
    for h in headers:
        seen = {h}
        frontier = [h]
        found = None
        while frontier and found is None:
            nxt = []
            for f in frontier:
                for inc in includers[f]:
                    if inc in seen:
                        continue
                    seen.add(inc)
                    nxt.append(inc)
            candidates = [f for f in nxt if f in sources]
            if candidates:
                beside = [f for f in candidates if f.parent == h.parent]
                found = sorted(beside or candidates)[0]
            frontier = nxt
        hosts[h] = sources[found] if found is not None else None
    return hosts


def check(job):
    name, args, cwd, stdin = job
    started = time.monotonic()
    result = subprocess.run(args, cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    return name, result.returncode, result.stdout, time.monotonic() - started


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("build", nargs="?", default=str(ROOT / "build-standalone"))
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--lines", type=int, default=20,
                        help="lines of clang's messages printed for each failing file")
    parser.add_argument("--only", metavar="REGEX",
                        help="check only the files whose path in the source tree matches")
    parser.add_argument("--no-configure", action="store_true",
                        help="use the build folder's compile_commands.json as it is")
    opts = parser.parse_args()
    build = Path(opts.build).resolve()
    began = time.monotonic()

    # The fuzz targets' build keeps warnings from being errors, and so does every file of a tree
    # configured with them: they come from a tree of their own, the rest from one without.
    fuzz_build = build.with_name(build.name + "-fuzz")
    if not opts.no_configure:
        configure(build, fuzz=False)
        configure(fuzz_build, fuzz=True)
    entries = json.loads((build / "compile_commands.json").read_text())
    entries = [e for e in entries if not is_fuzz(Path(e["file"]))]
    entries += [e for e in json.loads((fuzz_build / "compile_commands.json").read_text())
                if is_fuzz(Path(e["file"]))]

    # A source built by several targets (a reader in its plug-in and in a fuzz target) is
    # checked once, with the flags of the first.
    sources = {}
    jobs = []
    for e in entries:
        path = Path(e["file"]).resolve()
        if not ours(path) or path.suffix != ".cpp" or path in sources:
            continue
        args = syntax_args(e)
        sources[path] = (args, e["directory"])
        jobs.append((str(path.relative_to(ROOT)), args + [str(path)], e["directory"], None))
    source_count = len(jobs)

    hosts = header_hosts(sources)
    unhosted = []
    for h, host in sorted(hosts.items()):
        if host is None:
            unhosted.append(h)
            continue
        args, cwd = host
        # Fed as a file that includes the header, so the header is checked as a header is used.
        jobs.append((str(h.relative_to(ROOT)), args + ["-x", "c++", "-"], cwd,
                     '#include "%s"\n' % h))
    header_count = len(jobs) - source_count
    if opts.only:
        wanted = re.compile(opts.only)
        jobs = [j for j in jobs if wanted.search(j[0])]
        source_count = sum(1 for j in jobs if j[3] is None)
        header_count = len(jobs) - source_count

    failed = []
    with ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        for name, rc, output, _ in pool.map(check, jobs):
            if rc != 0:
                failed.append(name)
                lines = output.splitlines()
                print("%s does not compile on its own:" % name)
                print("\n".join("    " + line for line in lines[:opts.lines]))
                if len(lines) > opts.lines:
                    print("    ... (%d more lines)" % (len(lines) - opts.lines))
                sys.stdout.flush()

    for h in unhosted:
        print("note: no source includes %s; not checked" % h.relative_to(ROOT))
    for name in failed:
        print("FAILED: %s" % name)
    # The summary stands last, for CI to show.
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    print("standalone check: %d sources and %d headers, %d failed; %.0f s, %.1f processor-minutes"
          % (source_count, header_count, len(failed), time.monotonic() - began,
             (usage.ru_utime + usage.ru_stime) / 60))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
