#!/usr/bin/env python3
"""Reads a Google Benchmark JSON report on stdin and prints the wall time of
two of its cases in milliseconds: the first whose name matches the first
expression (and not the second), then the first that matches the second
("-" when there is none), then the unit. Medians are taken when the report
has aggregates. Used by bench/run for the rows that come from one program."""
import json
import re
import sys

SCALE = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}


def main():
    ours_re, ref_re = re.compile(sys.argv[1]), re.compile(sys.argv[2])
    cases = json.load(sys.stdin).get("benchmarks", [])
    if any(c.get("run_type") == "aggregate" for c in cases):
        cases = [c for c in cases if c.get("aggregate_name") == "median"]
    names = lambda c: c.get("run_name", c["name"])
    ours = next((c for c in cases if ours_re.search(names(c)) and not ref_re.search(names(c))), None)
    ref = next((c for c in cases if ref_re.search(names(c))), None)
    if ours is None:
        return 1
    ms = lambda c: "%.4f" % (c["real_time"] * SCALE[c.get("time_unit", "ns")])
    print(ms(ours), ms(ref) if ref else "-", "ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
