#!/usr/bin/env python3
"""cbkbuild's builds at full size side by side with `sort` on the same input.

For each build (the licence dump as a folder and as a zip, the US record lines, Canada's
list), the wall time and peak resident memory of cbkbuild and of
`LC_ALL=C sort -S 64M` on the same bytes, on all cores and pinned to two (`taskset -c 0,1`),
each the median of --runs rounds in which the two run in turn. Uses the cache that
bench/run made; the zip and Canada's list are made in it once, from its dump and its CANADA
records. Python standard library only.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import zipfile


def made_zip(cache):
    """The dump's three files in one zip, deflated, as downloaded."""
    path = os.path.join(cache, "uls.zip")
    if not os.path.exists(path):
        with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
            for name in ("EN.dat", "AM.dat", "HD.dat"):
                z.write(os.path.join(cache, "uls", name), name)
        os.rename(path + ".part", path)
    return path


CANADA_HEADER = ("callsign;first_name;surname;address_line;city;prov_cd;postal_code;qual_a;"
                 "qual_b;qual_c;qual_d;qual_e;club_name;club_name_2;club_address;club_city;"
                 "club_prov_cd;club_postal_code")


def made_canada_list(cache):
    """Canada's list in its published form, one row for each CANADA record line."""
    folder = os.path.join(cache, "ised")
    path = os.path.join(folder, "amateur_delim.txt")
    if not os.path.exists(path):
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(cache, "records", "canada-records.txt"), encoding="latin-1") as f, \
                open(path + ".part", "w", encoding="utf-8") as out:
            out.write(CANADA_HEADER + "\n")
            for line in f:
                fields = line.rstrip("\n").split(",")
                if line.startswith("#") or len(fields) < 13:
                    continue
                word = fields[12]
                quals = ["A" if word.startswith("BAS") else "", "B" if "CW" in word else "", "",
                         "D" if word.startswith("ADV") else "",
                         "E" if word.startswith("HON") else ""]
                out.write(";".join([fields[0], fields[3], fields[1], fields[8], fields[9],
                                    fields[10], fields[11]] + quals + [""] * 6) + "\n")
        os.rename(path + ".part", path)
    return path


def timed(command, pinned):
    """Wall seconds and peak RSS in MB of one run (GNU time), its output thrown away."""
    with tempfile.NamedTemporaryFile("r") as report:
        prefix = ["taskset", "-c", "0,1"] if pinned else []
        full = ["/usr/bin/time", "-f", "%e %M", "-o", report.name] + prefix + command
        status = subprocess.run(full, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=dict(os.environ, LC_ALL="C")).returncode
        if status != 0:
            raise SystemExit("builds: %s failed (status %d)" % (" ".join(command), status))
        wall, peak = report.read().split()[-2:]
        return float(wall), int(peak) / 1024.0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--dir", required=True, help="the cache of bench/run")
    parser.add_argument("--cbkbuild", required=True)
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    cache = args.dir
    uls = os.path.join(cache, "uls")
    dump = [os.path.join(uls, n) for n in ("EN.dat", "AM.dat", "HD.dat")]
    records = os.path.join(cache, "records", "us-records.txt")
    canada = made_canada_list(cache)
    zipped = made_zip(cache) if os.path.isdir(uls) else None
    sort = ["sort", "-S", "64M"]
    builds = []
    if os.path.isdir(uls):
        builds.append(("us --uls FOLDER", ["us", "--uls", uls],
                       sort + ["-t|", "-k5,5"] + dump, sum(os.path.getsize(p) for p in dump)))
        builds.append(("us --uls FILE.zip", ["us", "--uls", zipped],
                       sort + ["-t|", "-k5,5"] + dump, os.path.getsize(zipped)))
    builds.append(("us --records", ["us", "--records", records],
                   sort + ["-t,", "-k1,1", records], os.path.getsize(records)))
    builds.append(("dx --book canada --ised", ["dx", "--book", "canada", "--ised", canada],
                   sort + ["-t;", "-k1,1", canada], os.path.getsize(canada)))

    root = tempfile.mkdtemp(prefix="builds-", dir=cache)
    try:
        rows = []
        for label, words, sorting, size in builds:
            for pinned in (False, True):
                mine, theirs = [], []
                for _ in range(args.runs):
                    tree = os.path.join(root, "cd")
                    shutil.rmtree(tree, ignore_errors=True)
                    mine.append(timed([args.cbkbuild] + words + ["--root", tree], pinned))
                    theirs.append(timed(sorting, pinned))
                median = lambda values, i: statistics.median(v[i] for v in values)
                rows.append((label, "%d MB" % round(size / 1e6), "0,1" if pinned else "all",
                             median(mine, 0), median(mine, 1), median(theirs, 0),
                             median(theirs, 1)))
    finally:
        shutil.rmtree(root, ignore_errors=True)

    print("    %-24s %7s %5s  %10s %9s  %10s %9s  %5s" % (
        "build", "input", "cores", "cbkbuild", "peak RSS", "sort", "peak RSS", "ratio"))
    print("    %s %s %s  %s %s  %s %s  %s" % ("-" * 24, "-" * 7, "-" * 5, "-" * 10, "-" * 9,
                                               "-" * 10, "-" * 9, "-" * 5))
    for label, size, cores, wall, peak, sort_wall, sort_peak in rows:
        # GNU time counts in hundredths: a small input's sort can take none of them.
        ratio = "%5.2f" % (wall / sort_wall) if sort_wall > 0 else "    -"
        print("    %-24s %7s %5s  %8.2f s %6.1f MB  %8.2f s %6.1f MB  %s" % (
            label, size, cores, wall, peak, sort_wall, sort_peak, ratio))
    print("    (sort -S 64M on the same input; for the zip, on the unpacked files; "
          "ratio = cbkbuild's time / sort's)")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
