#!/usr/bin/env python3
"""Bytes SQLite appends to the write-ahead log per commit of one day's record,
on the store's own schema (read from store/Registry.cpp), for a page size of
4096 and 1024 bytes and for an empty store and one of 10 years x 3 adapters.
The sampler commits one such update per cycle while traffic flows, so this is
what a cycle writes before checkpoints. Usage: python3 bench/wal_frames.py"""
import os
import struct
import sqlite3
import sys
import tempfile

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SCHEMA = open(os.path.join(ROOT, "store", "Registry.cpp")).read().split('R"sql(')[1].split(')sql"')[0]
COMMITS = 200


def measure(page_size, years, folder):
    path = os.path.join(folder, f"store-{page_size}-{years}.db")
    db = sqlite3.connect(path, isolation_level=None)
    db.execute(f"PRAGMA page_size={page_size}")
    db.executescript(SCHEMA)
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("PRAGMA synchronous=NORMAL")
    db.execute("PRAGMA wal_autocheckpoint=0")

    def key(parent, name):
        row = db.execute("SELECT id FROM keys WHERE parent=? AND fold=?", (parent, name.lower())).fetchone()
        if row:
            return row[0]
        return db.execute("INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)",
                          (parent, name, name.lower())).lastrowid

    def record(day, adapter, value):
        k = key(key(stats, day), adapter)
        for name in ("InData", "OutData", "MaxInSpeed", "MaxOutSpeed"):
            db.execute("INSERT INTO vals(key, name, fold, type, data) VALUES(?, ?, ?, 3, ?)",
                       (k, name, name.lower(), struct.pack("<d", value)))
        return k

    db.execute("BEGIN")
    stats = 1
    for name in ("SOFTWARE", "Quorvane Group", "Quorvane Ostrelink", "Statistics"):
        stats = key(stats, name)
    for d in range(365 * years):
        for adapter in ("eth0", "wlan0", "usb0"):
            record(f"{d % 28 + 1:02}.{d // 28 % 12 + 1:02}.{2000 + d // 336}", adapter, d)
    today = record("17.12.2026", "eth1", 0)
    db.execute("COMMIT")
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    for i in range(COMMITS):
        db.execute("BEGIN IMMEDIATE")
        for name in ("indata", "outdata"):
            db.execute("UPDATE vals SET data=? WHERE key=? AND fold=?", (struct.pack("<d", i + 1), today, name))
        db.execute("COMMIT")
    wal = os.path.getsize(path + "-wal") - 32  # less the WAL header
    size = os.path.getsize(path)
    db.close()
    return size, wal / COMMITS


def main():
    with tempfile.TemporaryDirectory() as folder:
        for page_size in (4096, 1024):
            for years in (0, 10):
                size, per_commit = measure(page_size, years, folder)
                print(f"page size {page_size:4}, {years:2} years: store {size // 1024:5} KiB, "
                      f"{per_commit:6.0f} bytes per commit, {per_commit * 720 / 1e6:.2f} MB per hour of cycles")
    return 0


if __name__ == "__main__":
    sys.exit(main())
