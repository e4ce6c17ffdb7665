#!/usr/bin/env python3
"""Measures cbksrv on the generated installation, side by side with look, SQLite and grep.

For each request file: the server's wall time (median of several runs), its peak resident
memory, and its read system calls and bytes (from one traced run, attributed to the files by
descriptor); the same keys found with look in the DX books, one process a key; the same records
in an indexed SQLite table, queried in one process; grep scanning the US book for ten keys; and
the reads of the book per look-up against the floor of the bisection.
"""

import argparse
import json
import math
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

ENV = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "HOME": "/nonexistent"}
# A server run shorter than this is timed SHORT_REPEATS times a round, with the floor and
# sqlite3 beside it.
SHORT_RUN = 0.02
SHORT_REPEATS = 10
GNU_TIME = "/usr/bin/time"

# --- Running and timing -------------------------------------------------------------------


def spawn(argv, cwd, stdin=None, stdout=None):
    """Runs a program to its end; returns (seconds, exit status, resource usage). A server
    run gets a fresh copy of its request file first, outside the time: a run erases the
    request file it answered, as the BBS leaves it to do."""
    if argv and argv[-1].startswith(SPOOL + os.sep):
        lay_out_request(cwd, argv[-1])
    actions = []
    if stdin:
        actions.append((os.POSIX_SPAWN_OPEN, 0, stdin, os.O_RDONLY, 0))
    actions.append((os.POSIX_SPAWN_OPEN, 1, stdout or os.devnull,
                    os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644))
    actions.append((os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0))
    here = os.getcwd()
    os.chdir(cwd)
    try:
        start = time.perf_counter()
        pid = os.posix_spawn(argv[0], argv, ENV, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        seconds = time.perf_counter() - start
    finally:
        os.chdir(here)
    return seconds, os.waitstatus_to_exitcode(status), usage


SPOOL = "spool"


def server_request(request):
    """The path a server run is given for `request` (under requests/): its copy in the spool."""
    return os.path.join(SPOOL, os.path.basename(request))


def lay_out_request(cwd, copy):
    os.makedirs(os.path.join(cwd, SPOOL), exist_ok=True)
    shutil.copyfile(os.path.join(cwd, "requests", os.path.basename(copy)), os.path.join(cwd, copy))


def peak_memory_kb(argv, cwd, stdin=None):
    """The peak resident memory of a run, from GNU time (a small parent, so that what the
    child inherits at exec does not count)."""
    with tempfile.NamedTemporaryFile("r", suffix="-time") as report:
        spawn([GNU_TIME, "-f", "%M", "-o", report.name] + argv, cwd, stdin=stdin)
        return int(report.read().split()[-1])


def median(values):
    return statistics.median(values) if values else float("nan")


# --- System call traces -------------------------------------------------------------------

CALL = re.compile(r"^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+|\?)(?:<([^>]*)>)?")
FD = re.compile(r"^(\d+)<([^>]*)>")
READS = {"read", "pread64", "readv", "preadv", "preadv2"}
SEEKS = {"lseek", "_llseek", "llseek"}


def file_kind(path):
    name = os.path.basename(path).upper()
    if name == "CALLBKC.DAT":
        return "US book"
    if name.endswith(".CBK"):
        return "DX book"
    if name == "CALLBKC.IDX":
        return "US index"
    if name == "WP_SYS.NDX":
        return "WP index"
    if name == "WP.SYS":
        return "WP records"
    if name.endswith(".TXT") and "/texts/" in path.lower():
        return "texts"
    if "/requests/" in path:
        return "request"
    if name == "MAIL.IN":
        return "import"
    if name.endswith(".DB"):
        return "database"
    if path.startswith(("/lib", "/usr/lib", "/etc/ld.so")) or ".so" in name.lower():
        return "libraries"
    return "other"


def trace(argv, cwd, stdin=None):
    """Runs the program under strace; returns the list of (call, fd path, args, result)."""
    with tempfile.NamedTemporaryFile("r", suffix="-strace") as out:
        spawn(["/usr/bin/strace", "-f", "-yy", "-s", "0", "-o", out.name, "--"] + argv, cwd,
              stdin=stdin)
        calls = []
        for line in out:
            match = CALL.match(line)
            if not match:
                continue
            name, args, result, result_path = match.groups()
            fd = FD.match(args)
            calls.append({"call": name, "path": fd.group(2) if fd else None,
                          "fd": int(fd.group(1)) if fd else None, "args": args,
                          "result": int(result) if result != "?" else -1,
                          "opened": result_path})
        return calls


def summarize_trace(calls):
    """Counts of system calls, reads and bytes, in all and by kind of file."""
    summary = {"syscalls": len(calls), "reads": 0, "bytes": 0, "seeks": 0, "opens": 0,
               "byKind": {}}
    for c in calls:
        if c["call"] in ("openat", "open") and c["result"] >= 0:
            summary["opens"] += 1
        if c["call"] in SEEKS:
            summary["seeks"] += 1
        if c["call"] in READS:
            summary["reads"] += 1
            got = max(c["result"], 0)
            summary["bytes"] += got
            kind = file_kind(c["path"] or "")
            entry = summary["byKind"].setdefault(kind, {"reads": 0, "bytes": 0})
            entry["reads"] += 1
            entry["bytes"] += got
    return summary


def book_sessions(calls):
    """The reads of each book between its opening and its closing: one look-up each."""
    open_books = {}
    sessions = []
    for c in calls:
        if c["call"] in ("openat", "open") and c["result"] >= 0 and c["opened"]:
            kind = file_kind(c["opened"])
            if kind in ("US book", "DX book"):
                open_books[c["result"]] = {"path": c["opened"], "reads": [], "kind": kind}
        elif c["call"] == "close" and c["fd"] in open_books:
            sessions.append(open_books.pop(c["fd"]))
        elif c["call"] in READS and c["fd"] in open_books:
            args = [a.strip() for a in c["args"].split(",")]
            offset = int(args[-1]) if c["call"] == "pread64" else None
            open_books[c["fd"]]["reads"].append((offset, int(args[-2] if offset is not None
                                                             else args[-1]), c["result"]))
    sessions.extend(open_books.values())
    return sessions


# --- The books ----------------------------------------------------------------------------


def us_block_size(cd):
    with open(os.path.join(cd, "CALLBK", "callbkc.idx"), "rb") as f:
        header = f.read(48)
    return int(header[16:24].split(b"\0")[0].strip() or b"0")


def floor_reads(window):
    """The floor of the bisection for a first window of `window` characters: two reads per
    halving, two in the set-up, about two in the scan."""
    halvings = math.ceil(math.log2(window / 512)) if window > 512 else 0
    return 2 * halvings + 4


def first_windows(cd):
    windows = {"CALLBKC.DAT": us_block_size(cd)}
    for name in ("UK.CBK", "ITALY.CBK", "CANADA.CBK"):
        windows[name] = os.path.getsize(os.path.join(cd, "DXBOOKS", name))
    return windows


def squeeze(key):
    kept = "".join(c for c in key if c.isalnum())
    return kept


def build_database(cd, path):
    """The records of all four books in one table with an index on the callsign."""
    if os.path.exists(path):
        return
    partial = path + "-partial"
    if os.path.exists(partial):
        os.remove(partial)
    db = sqlite3.connect(partial)
    db.execute("CREATE TABLE callbook (callsign TEXT NOT NULL, record TEXT NOT NULL)")
    books = [os.path.join(cd, "CALLBK", "CALLBKC.DAT")] + [
        os.path.join(cd, "DXBOOKS", n) for n in ("UK.CBK", "ITALY.CBK", "CANADA.CBK")]
    for book in books:
        us = book.endswith("CALLBKC.DAT")
        with open(book, encoding="latin-1") as f:
            rows = ((squeeze(line[:6]) if us else line.split(",", 1)[0], line.rstrip("\n"))
                    for line in f)
            db.executemany("INSERT INTO callbook VALUES (?, ?)", rows)
    db.execute("CREATE INDEX callbook_callsign ON callbook (callsign)")
    db.commit()
    db.close()
    os.rename(partial, path)


# --- The answers in the import file -------------------------------------------------------

RECORD_FIRST_LINE = re.compile(r"^[A-Z0-9]{3,6} {3,6}\S*$")


def count_answers(import_path):
    with open(import_path, encoding="latin-1") as f:
        text = f.read().replace("\r\n", "\n")
    lines = text.split("\n")
    return {
        "replies": sum(1 for line in lines if line == "#"),
        "records": sum(1 for line in lines if RECORD_FIRST_LINE.match(line)),
        "notFound": sum(1 for line in lines if line.endswith(" is not in the callbook.")),
        "alias": sum(1 for line in lines if line == "now holds the callsign below:"),
        "homeBbs": sum(1 for line in lines if line.startswith("Home BBS: ")),
        "bytes": len(text),
    }


def expected_answers(entries):
    found = sum(1 for e in entries if e["kind"] in ("usFound", "dxFound"))
    alias = sum(1 for e in entries if e["kind"] in ("usAlias", "dxAlias"))
    missing = sum(1 for e in entries if e["kind"] in ("usMissing", "dxMissing"))
    return {"records": found + alias, "alias": alias, "notFound": missing}


# --- One request file ---------------------------------------------------------------------


def us_key(call):
    if call[1].isdigit():
        prefix, rest = call[0] + " ", call[1:]
    else:
        prefix, rest = call[:2], call[2:]
    return prefix + rest[0] + rest[1:].ljust(3)


def dx_book_file(call):
    return {"G": "UK.CBK", "I": "ITALY.CBK", "V": "CANADA.CBK"}[call[0]]


def request_names(name, plan):
    """The request files of a plan: one, or several of at most 100 messages each (a server run
    walks no more), answered by one run each as the BBS hands them over."""
    return plan.get("files", [name])


def measure_request(name, plan, install, work, runs, windows, database, floor):
    entries = plan["callsigns"]
    import_path = os.path.join(install, "bbs", "mail", "mail.in")
    servers = [["./cbksrv", server_request(os.path.join("requests", n + ".txt"))]
               for n in request_names(name, plan)]
    cd = os.path.join(install, "cd")

    def run_servers():
        """One run of the server a request file; their seconds together."""
        return sum(spawn(server, install)[0] for server in servers)

    # Checked, traced runs: what the server answered and what it read.
    open(import_path, "w").close()
    traced = [trace(server, install) for server in servers]
    answers = count_answers(import_path)
    server_trace = summarize_trace([c for calls in traced for c in calls])
    # Descriptors are numbered afresh by each run.
    sessions = [s for calls in traced for s in book_sessions(calls)]

    # The contenders' inputs.
    dx_keys = [e["call"] for e in entries if e["book"] != "us"]
    look_argvs = [["/usr/bin/look", k + ",", os.path.join("cd", "DXBOOKS", dx_book_file(k))]
                  for k in dx_keys]
    queries = os.path.join(work, name + "-queries.sql")
    with open(queries, "w", encoding="ascii") as f:
        for e in entries:
            f.write("SELECT record FROM callbook WHERE callsign = '%s';\n" % e["call"])
            if e["target"]:
                f.write("SELECT record FROM callbook WHERE callsign = '%s';\n" % e["target"])
    sqlite_argv = ["/usr/bin/sqlite3", "-batch", database]
    us_keys = [us_key(e["call"]) for e in entries if e["book"] == "us"][:10]
    grep_argv = ["/usr/bin/grep", "-E", "^(%s)," % "|".join(us_keys),
                 os.path.join("cd", "CALLBK", "CALLBKC.DAT")]

    # Warm-up runs, with the checks of what the contenders found.
    look_runs = [spawn(argv, install) for argv in look_argvs]
    look_found = sum(1 for run in look_runs if run[1] == 0)
    look_faults = sum(run[2].ru_minflt + run[2].ru_majflt for run in look_runs)
    sqlite_out = os.path.join(work, name + "-sqlite.out")
    spawn(sqlite_argv, install, stdin=queries, stdout=sqlite_out)
    with open(sqlite_out, encoding="latin-1") as f:
        sqlite_rows = sum(1 for _ in f)
    grep_out = os.path.join(work, name + "-grep.out")
    spawn(grep_argv, install, stdout=grep_out)
    with open(grep_out, encoding="latin-1") as f:
        grep_found = sum(1 for _ in f)

    # Timed runs, the contenders in turn so that they meet the same machine. Runs of a few
    # milliseconds vary with the machine from one to the next: within each round the server,
    # the floor and sqlite3 run SHORT_REPEATS times in turn, so that their medians (and the
    # ratios between them) rest on that many more runs.
    # The floor starts as often as the server does.
    open(import_path, "w").close()
    repeats = SHORT_REPEATS if run_servers() < SHORT_RUN else 1
    times = {"cbksrv": [], "look": [], "sqlite3": [], "grep": [], "floor": []}
    for _ in range(runs):
        for _ in range(repeats):
            open(import_path, "w").close()
            times["cbksrv"].append(run_servers())
            if floor:
                times["floor"].append(sum(spawn([floor], install)[0] for _ in servers))
            times["sqlite3"].append(spawn(sqlite_argv, install, stdin=queries)[0])
        times["look"].append(sum(spawn(argv, install)[0] for argv in look_argvs))
        times["grep"].append(spawn(grep_argv, install)[0])

    memory = {}
    open(import_path, "w").close()
    memory["cbksrv"] = max(median([peak_memory_kb(server, install) for _ in range(3)])
                           for server in servers)
    memory["look"] = median([peak_memory_kb(argv, install) for argv in look_argvs[:3]])
    memory["sqlite3"] = peak_memory_kb(sqlite_argv, install, stdin=queries)
    memory["grep"] = peak_memory_kb(grep_argv, install)

    traces = {
        "cbksrv": server_trace,
        "look": summarize_trace([c for argv in look_argvs[:20] for c in trace(argv, install)]),
        "sqlite3": summarize_trace(trace(sqlite_argv, install, stdin=queries)),
        "grep": summarize_trace(trace(grep_argv, install)),
    }
    open(import_path, "w").close()

    per_book = {}
    repeated = 0
    for s in sessions:
        name_upper = os.path.basename(s["path"]).upper()
        entry = per_book.setdefault(name_upper, {"window": windows[name_upper],
                                                 "floor": floor_reads(windows[name_upper]),
                                                 "lookups": 0, "reads": [], "bytes": 0,
                                                 "asked": 0})
        entry["lookups"] += 1
        entry["reads"].append(len(s["reads"]))
        entry["bytes"] += sum(max(r[2], 0) for r in s["reads"])
        entry["asked"] += sum(r[1] for r in s["reads"])
        seen = set()
        for r in s["reads"]:
            if (r[0], r[1]) in seen:
                repeated += 1
            seen.add((r[0], r[1]))

    return {
        "messages": plan["messages"], "files": request_names(name, plan), "named": len(entries),
        "answers": answers,
        "expected": expected_answers(entries), "times": times, "memory": memory,
        "traces": traces, "books": per_book, "repeatedBookReads": repeated,
        "lookKeys": len(dx_keys), "lookFound": look_found, "lookFaults": look_faults,
        "sqliteQueries":
            len(entries) + sum(1 for e in entries if e["target"]),
        "sqliteRows": sqlite_rows, "grepKeys": len(us_keys), "grepFound": grep_found,
    }


# --- The sample installation --------------------------------------------------------------


def measure_example(example, runs):
    if not example:
        return None
    install = example
    requests = sorted(os.listdir(os.path.join(install, "requests")))
    results = []
    for request in requests:
        argv = ["./cbksrv", server_request(request)]
        open(os.path.join(install, "bbs", "mail", "mail.in"), "w").close()
        spawn(argv, install)
        kb = median([peak_memory_kb(argv, install) for _ in range(3)])
        seconds = median([spawn(argv, install)[0] for _ in range(runs)])
        results.append({"request": request, "memory": kb, "seconds": seconds})
    return results


# --- Printing -----------------------------------------------------------------------------


def ms(seconds):
    return "%.1f ms" % (seconds * 1000) if seconds >= 0.001 else "%.0f µs" % (seconds * 1e6)


def us_text(seconds):
    return "%.1f µs" % (seconds * 1e6) if seconds < 0.01 else "%.2f ms" % (seconds * 1000)


def mb(kb):
    return "%.2f MB" % (kb / 1024)


def per(value, count):
    return value / count if count else float("nan")


def table(rows, header):
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    lines = ["  ".join(str(h).ljust(w) if i == 0 else str(h).rjust(w)
                       for i, (h, w) in enumerate(zip(header, widths)))]
    lines.append("  ".join("-" * w for w in widths))
    for r in rows:
        lines.append("  ".join(str(v).ljust(w) if i == 0 else str(v).rjust(w)
                               for i, (v, w) in enumerate(zip(r, widths))))
    return "\n".join(lines)


def print_request(name, r):
    a, e = r["answers"], r["expected"]
    answered = a["records"] + a["notFound"]
    check = ("as generated" if (a["records"], a["alias"], a["notFound"]) ==
             (e["records"], e["alias"], e["notFound"]) else
             "EXPECTED %d records, %d alias, %d not found" % (e["records"], e["alias"],
                                                              e["notFound"]))
    files = r.get("files", [name])
    where = ("Request file %s.txt" % files[0] if len(files) == 1 else
             "Request files %s.txt to %s.txt, one run each" % (files[0], files[-1]))
    if a["replies"] != r["messages"]:
        check += ", EXPECTED %d replies, got %d" % (r["messages"], a["replies"])
    print("\n== %s: %d message%s, %d callsigns named, %d answered "
          "(%d records of which %d via an alias, %d not found; %d home-BBS lines): %s"
          % (where, r["messages"], "" if r["messages"] == 1 else "s", r["named"], answered,
             a["records"], a["alias"], a["notFound"], a["homeBbs"], check))
    n = answered
    rows = []
    t = r["traces"]

    def book_reads(tr, kinds):
        return sum(tr["byKind"].get(k, {}).get("reads", 0) for k in kinds)

    def book_bytes(tr, kinds):
        return sum(tr["byKind"].get(k, {}).get("bytes", 0) for k in kinds)

    server = t["cbksrv"]
    run = median(r["times"]["cbksrv"])
    books = ("US book", "DX book")
    rows.append(["cbksrv (%d callsigns)" % n, ms(run), us_text(run / n), mb(r["memory"]["cbksrv"]),
                 "%.1f" % per(book_reads(server, books), n),
                 "%.0f" % per(book_bytes(server, books), n),
                 "%.1f" % per(server["reads"], n), "%.0f" % per(server["bytes"], n),
                 "%.1f" % per(server["syscalls"], n), server["seeks"]])
    look = t["look"]
    lt = median(r["times"]["look"])
    traced_look = min(20, r["lookKeys"])
    rows.append(["look, 1 process a key (%d DX keys, %d found)" % (r["lookKeys"], r["lookFound"]),
                 ms(lt), us_text(per(lt, r["lookKeys"])), mb(r["memory"]["look"]),
                 "%.1f" % per(book_reads(look, ("DX book",)), traced_look),
                 "%.0f" % per(book_bytes(look, ("DX book",)), traced_look),
                 "%.1f" % per(look["reads"], traced_look), "%.0f" % per(look["bytes"], traced_look),
                 "%.1f" % per(look["syscalls"], traced_look), look["seeks"]])
    sq = t["sqlite3"]
    st = median(r["times"]["sqlite3"])
    rows.append(["sqlite3, 1 process (%d queries, %d rows)" % (r["sqliteQueries"],
                                                               r["sqliteRows"]),
                 ms(st), us_text(st / n), mb(r["memory"]["sqlite3"]),
                 "%.1f" % per(book_reads(sq, ("database",)), n),
                 "%.0f" % per(book_bytes(sq, ("database",)), n),
                 "%.1f" % per(sq["reads"], n), "%.0f" % per(sq["bytes"], n),
                 "%.1f" % per(sq["syscalls"], n), sq["seeks"]])
    gr = t["grep"]
    gt = median(r["times"]["grep"])
    rows.append(["grep scanning the US book (%d keys, %d found)" % (r["grepKeys"],
                                                                     r["grepFound"]),
                 ms(gt), us_text(per(gt, r["grepKeys"])), mb(r["memory"]["grep"]),
                 "%.1f" % per(book_reads(gr, ("US book",)), r["grepKeys"]),
                 "%.0f" % per(book_bytes(gr, ("US book",)), r["grepKeys"]),
                 "%.1f" % per(gr["reads"], r["grepKeys"]), "%.0f" % per(gr["bytes"], r["grepKeys"]),
                 "%.1f" % per(gr["syscalls"], r["grepKeys"]), gr["seeks"]])
    floor = r["times"].get("floor")
    if floor:
        ft = median(floor)
        rows.append(["a static C program that does nothing (the floor)", ms(ft), "", "", "", "",
                     "", "", "", ""])
    print(table(rows, ["", "wall/run", "wall/key", "peak RSS", "book reads/key",
                       "book bytes/key", "reads/key", "bytes/key", "syscalls/key", "seeks"]))
    print("cbksrv's time against sqlite3's: %.2f%s" % (
        run / st, "; against the floor: %.2f" % (run / median(floor)) if floor else ""))
    print("(median of %d runs of cbksrv, the floor and sqlite3, %d of look and grep; book = the "
          "callbooks for cbksrv, look and grep, the database file for sqlite3; look's figures "
          "per key from %d traced keys: look maps the book into memory instead of reading it, "
          "%.0f page faults a key)"
          % (len(r["times"]["cbksrv"]), len(r["times"]["grep"]), traced_look,
             per(r["lookFaults"], r["lookKeys"])))

    rows = []
    for book in sorted(r["books"]):
        b = r["books"][book]
        reads = b["reads"]
        rows.append([book, "{:,}".format(b["window"]), b["floor"], b["lookups"],
                     "%.2f" % statistics.mean(reads), "%g" % median(reads), max(reads),
                     "%.0f" % per(b["asked"], sum(reads)), "%.0f" % per(b["bytes"], sum(reads))])
    print()
    print(table(rows, ["book reads per look-up", "W", "floor", "look-ups", "mean", "median",
                       "max", "bytes asked/read", "bytes got/read"]))
    reads = sum(sum(b["reads"]) for b in r["books"].values())
    floors = sum(b["floor"] * b["lookups"] for b in r["books"].values())
    print("all books: %.2f reads per callsign answered, against a floor of %.2f (the floors of "
          "its look-ups, an alias taking two)" % (per(reads, n), per(floors, n)))
    print("(floor = 2 x ceil(log2(W / 512)) + 4, W the first window: the US block size or the "
          "DX book's length; repeated reads of the same place within a look-up: %d)"
          % r["repeatedBookReads"])

    rows = []
    for kind in sorted(server["byKind"], key=lambda k: -server["byKind"][k]["reads"]):
        v = server["byKind"][kind]
        rows.append([kind, v["reads"], "%.2f" % per(v["reads"], n), "{:,}".format(v["bytes"]),
                     "%.0f" % per(v["bytes"], n)])
    print()
    print(table(rows, ["cbksrv reads by file", "reads", "per callsign", "bytes",
                       "bytes/callsign"]))
    print("(%d system calls in all, %d files opened)" % (server["syscalls"], server["opens"]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--dir", required=True, help="the generator's output folder")
    parser.add_argument("--example", help="the sample installation laid out with its books")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--json", help="write the figures here as well")
    parser.add_argument("--floor", help="a static program that does nothing, timed as the floor")
    args = parser.parse_args()

    folder = os.path.abspath(args.dir)
    install = os.path.join(folder, "install")
    with open(os.path.join(folder, "manifest.json")) as f:
        manifest = json.load(f)
    cd = os.path.join(install, "cd")
    windows = first_windows(cd)
    database = os.path.join(folder, "sqlite", "callbook.db")
    os.makedirs(os.path.dirname(database), exist_ok=True)
    build_database(cd, database)
    work = tempfile.mkdtemp(prefix="cbkbench")
    try:
        sizes = {n: os.path.getsize(os.path.join(cd, p)) for n, p in
                 (("US book", "CALLBK/CALLBKC.DAT"), ("US index", "CALLBK/callbkc.idx"),
                  ("UK", "DXBOOKS/UK.CBK"), ("ITALY", "DXBOOKS/ITALY.CBK"),
                  ("CANADA", "DXBOOKS/CANADA.CBK"))}
        print("Installation: %s (seed %d, US book from the %s)" % (
            folder, manifest["seed"], "licence dump" if manifest["usFrom"] == "uls" else
            "record file"))
        print("  " + ", ".join("%s %s bytes" % (n, "{:,}".format(s)) for n, s in sizes.items()))
        print("  US block size %s; SQLite database %s bytes; callsigns %s" % (
            "{:,}".format(windows["CALLBKC.DAT"]), "{:,}".format(os.path.getsize(database)),
            "from MASTER.SCP and generated" if manifest["masterScp"] else "generated"))
        results = {"sizes": sizes, "windows": windows, "requests": {}}
        for name in ("one", "many"):
            r = measure_request(name, manifest["requests"][name], install, work, args.runs,
                                windows, database, args.floor)
            results["requests"][name] = r
            print_request(name, r)
            sys.stdout.flush()
        example = measure_example(args.example, args.runs)
        if example:
            results["example"] = example
            print("\n== Peak resident memory of a run")
            rows = [["sample installation, " + e["request"], mb(e["memory"]), ms(e["seconds"])]
                    for e in example]
            for name in ("one", "many"):
                r = results["requests"][name]
                files = r.get("files", [name])
                rows.append(["large installation, " + " to ".join(
                                 f + ".txt" for f in (files[:1] if len(files) == 1 else
                                                      [files[0], files[-1]])),
                             mb(r["memory"]["cbksrv"]), ms(median(r["times"]["cbksrv"]))])
            print(table(rows, ["cbksrv", "peak RSS", "wall/run"]))
        if args.json:
            with open(args.json, "w") as f:
                json.dump(results, f, indent=1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
