#!/usr/bin/env python3
"""Prints the JSON writer benchmark's results: per payload, the like-for-like ratio (every writer
into an output buffer reserved ahead) first, then the times into a fresh buffer per text and the
share of that time the output buffer's allocation takes. Each time is the median of its rounds.

Usage: json_report.py FOLDER   (FOLDER holds N.json, one google-benchmark result per benchmark, in
the program's order, round after round)"""
import glob, json, statistics, sys

runs = []
for path in sorted(glob.glob(sys.argv[1] + "/*.json"), key=lambda p: int(p.rsplit("/", 1)[1][:-5])):
    runs += json.load(open(path))["benchmarks"]

# name: payload/buffer/writer
times = {}
for run in runs:
    payload, buffer, writer = run["name"].split("/")
    times.setdefault(payload, {}).setdefault(buffer, {}).setdefault(writer, []).append(run["real_time"])
    unit = run["time_unit"]
for buffers in times.values():
    for writers in buffers.values():
        for writer, rounds in writers.items():
            writers[writer] = statistics.median(rounds)

print("   tavesk: JsonValue::appendObject of a built JsonObject into a reserved std::string")
print("   juce:   JSON::writeToStream of a built var into a reserved MemoryOutputStream")
print("   poco:   Stringifier::stringify of a built Object into a stream over a reserved buffer")
for payload, buffers in times.items():
    reserved, fresh = buffers["reserved"], buffers["fresh"]
    ratios = ", ".join(f"{writer} {t / reserved['tavesk']:.2f}" for writer, t in reserved.items() if writer != "tavesk")
    print(f"{payload:10s} ratio    {ratios}   (their time / tavesk's, reserved buffers; above 1: tavesk faster)")
    for writer, t in reserved.items():
        print(f"{payload:10s} {writer:8s} {t:10.1f} {unit} reserved")
    for writer, t in fresh.items():
        share = 1.0 - reserved[writer] / t
        # Times from separate processes differ by a few per cent on a loaded machine.
        note = f"{share * 100:.0f} % of it allocating the output" if share >= 0.05 else "allocation within the noise"
        print(f"{payload:10s} {writer:8s} {t:10.1f} {unit} fresh buffer per text ({note})")
