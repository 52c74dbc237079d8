#!/usr/bin/env python3
"""What one commit of a minute row costs the disk, as the kernel counts it
(write_bytes of /proc/self/io), on the connection history's own schema and
settings (read from store/ConnectionHistory.cpp), with a month of minute rows
in the file. Before each commit every dirty page is written back (sync), as
the kernel does once a dirty page is older than vm.dirty_expire_centisecs
(30 s by default): the case of a commit a minute or rarer. Also shown: the
same without the shared-memory index (locking_mode=EXCLUSIVE, which would
keep other processes out), to tell the log's share from the index's.
The file lives in the current directory, which must not be on tmpfs (the
kernel counts no written bytes there). Usage: python3 bench/commit_cost.py"""
import os
import sqlite3
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SOURCE = open(os.path.join(ROOT, "store", "ConnectionHistory.cpp")).read()
SCHEMA = SOURCE.split('kSchema[] = R"sql(')[1].split(')sql"')[0]
COMMITS = 60


def written():
    with open("/proc/self/io") as f:
        for line in f:
            if line.startswith("write_bytes"):
                return int(line.split()[1])
    return 0


def measure(folder, exclusive):
    path = os.path.join(folder, f"history-{int(exclusive)}.db")
    db = sqlite3.connect(path, isolation_level=None)
    for pragma in ("page_size=1024", "auto_vacuum=INCREMENTAL", "journal_mode=WAL"):
        db.execute("PRAGMA " + pragma)
    if exclusive:
        db.execute("PRAGMA locking_mode=EXCLUSIVE")
    db.execute("PRAGMA synchronous=NORMAL")
    db.execute("PRAGMA cache_size=-128")
    db.executescript(SCHEMA)
    row = "INSERT INTO minutes VALUES(?, 20, 20, 0, 0, 10, 30, 400, 60000, 0, 0)"
    start = 1_700_000_000 // 60 * 60
    db.execute("BEGIN")
    for i in range(31 * 1440):
        db.execute(row, (start + i * 60,))
    db.execute("COMMIT")
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    before = written()
    for i in range(COMMITS):
        os.sync()
        db.execute("BEGIN IMMEDIATE")
        db.execute(row, (start + (31 * 1440 + i) * 60,))
        db.execute("COMMIT")
    os.sync()
    per_commit = (written() - before) / COMMITS
    db.close()
    return per_commit


def main():
    with tempfile.TemporaryDirectory(dir=os.getcwd()) as folder:
        shared = measure(folder, False)
        alone = measure(folder, True)
    if shared == 0:
        sys.exit("no written bytes counted: run it in a folder on a disk, not on tmpfs")
    print(f"one minute row per commit, pages written back in between ({COMMITS} commits):")
    print(f"  as the program commits:          {shared / 1024:5.1f} KB a commit")
    print(f"  without the shared-memory index: {alone / 1024:5.1f} KB a commit")
    for minutes in (1, 2, 3, 5):
        print(f"  a commit every {minutes} min: {shared * 60 / minutes / 1e6:.2f} MB/h")


if __name__ == "__main__":
    main()
