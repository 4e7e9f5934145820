"""The side-by-side benchmarks, in one run: writes docs/bench.md (tables)
and docs/bench.png (plots).

    scripts/bench        (installs what ships and the development build, then runs this)
    .venv/bin/python bench/run.py --build wheel=PYTHON --build development=PYTHON \\
        [--gil-build wheel=PYTHON ...] [--only async|mixed]

Each build is an interpreter with its own tavric installed; the first one
named is the headline (for scripts/bench, the wheel as users install it),
the others stand beside it in every table. `--gil-build` names standard
(GIL) interpreters, measured for the thread and asyncio sections. With no
build named, the interpreter running this is the only one.

Every section is measured in a child process of each build, the builds by
turns in an order that alternates from section to section. Within a child,
the calls a ratio compares run by turns, so a change in the machine's speed
falls on both; timings are the best of several repetitions.
"""

import argparse
import json
import os
import pathlib
import platform
import subprocess
import sys
import time
import timeit

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCS = ROOT / "docs"
SERVER_COSTS = (8, 10, 12)

# Blowfish block encryptions in one key expansion (P-array and S-boxes).
EXPAND = (18 + 4 * 256) // 2


def blowfish_blocks_bcrypt(cost):
    # One expansion with the salt, 2 * 2**cost plain ones, 64 x 3 blocks of text.
    return (1 + 2 * 2**cost) * EXPAND + 64 * 3


def blowfish_blocks_kdf(key_bytes, rounds):
    # Per 32-byte block and round: one bcrypt_hash (1 + 2 * 64 expansions, 64 x 4 blocks).
    blocks = (key_bytes + 31) // 32
    return blocks * rounds * ((1 + 2 * 64) * EXPAND + 64 * 4)


# The sections, each measured in a child process of one build (the functions
# import the benchmark modules there, where tavric is the build's own).


def gil_enabled():
    return sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True


def bench_hashpw_vs_crypt(args):
    import tavric
    from lanes import best, crypt_function

    crypt = crypt_function()
    salt = tavric.gensalt(4)[7:]
    rows = []
    for cost in range(4, args.max_cost + 1):
        setting = b"$2b$%02d$" % cost + salt
        assert crypt(b"benchmark", setting) == tavric.hashpw(b"benchmark", setting)
        ours, theirs = best(
            [lambda: tavric.hashpw(b"benchmark", setting), lambda: crypt(b"benchmark", setting)], args.repeat
        )
        rows.append({"cost": cost, "hashpw_ms": ours * 1e3, "crypt_ms": theirs * 1e3, "ratio": ours / theirs})
    return rows


def bench_kdf(args):
    import tavric
    from lanes import best

    cost, rounds = 10, 16
    setting = b"$2b$%02d$" % cost + tavric.gensalt(4)[7:]
    hash_time, kdf32, kdf48 = best(
        [
            lambda: tavric.hashpw(b"benchmark", setting),
            lambda: tavric.kdf(b"benchmark", b"salt", 32, rounds, True),
            lambda: tavric.kdf(b"benchmark", b"salt", 48, rounds, True),
        ],
        args.repeat,
    )
    return {
        "hashpw_cost10_ms": hash_time * 1e3,
        "kdf32_ms": kdf32 * 1e3,
        "kdf48_ms": kdf48 * 1e3,
        "block_ratio": (kdf32 / blowfish_blocks_kdf(32, rounds)) / (hash_time / blowfish_blocks_bcrypt(cost)),
        "blocks_ratio_of_work": blowfish_blocks_kdf(32, rounds) / blowfish_blocks_bcrypt(cost),
        "ratio_48_32": kdf48 / kdf32,
        "rounds": rounds,
    }


def bench_threads(args):
    import tavric
    import threads

    setting = tavric.gensalt(10)
    rows, one = [], None
    for count in range(1, (os.cpu_count() or 1) + 1):
        wall = threads.wall_time(count, setting, 5)
        one = one or wall
        rows.append({"threads": count, "wall_ms": wall * 1e3, "speedup": count * one / wall})
    return {"python": sys.version.split()[0], "gil": gil_enabled(), "rows": rows}


def bench_overhead(args):
    import tavric

    number = 200_000

    def per_call(statement, setup="pass"):
        timer = timeit.Timer(statement, setup, globals={"tavric": tavric})
        return min(timer.repeat(5, number)) / number * 1e9

    return {
        "trivial_ns": per_call("abs(1)"),
        "gensalt_ns": per_call("tavric.gensalt()"),
        "rejected_hashpw_ns": per_call(
            "try:\n    hashpw(b'x', b'bad')\nexcept ValueError:\n    pass", "hashpw = tavric.hashpw"
        ),
        "python_raise_ns": per_call("try:\n    raise ValueError('Invalid salt')\nexcept ValueError:\n    pass"),
    }


def bench_batch(args):
    import lanes

    return lanes.bench_batch_vs_crypt(range(4, min(args.max_cost, 12) + 1), args.repeat)


def bench_by_lanes(args):
    import lanes

    return lanes.bench_batch_by_lanes(8, args.repeat)


def bench_server(args):
    import lanes

    return [lanes.bench_loaded_server(cost, args.seconds, 3) for cost in SERVER_COSTS]


def bench_single(args):
    import lanes

    return lanes.bench_single_latency(10, 3 * args.repeat)


def bench_async(args):
    import async_load
    import async_verify

    figures = {"stall": async_verify.measure(10, 64, 5), "busy": async_load.measure_busy(10, 5)}
    if not gil_enabled():  # the cancellation figures are the free-threaded build's
        figures["cancelled"] = async_load.measure_cancelled(12, 200, 3)
    return figures


def bench_mixed(args):
    import mixed_costs

    return mixed_costs.measure(args.rounds)


def describe(args):
    import tavric._limits

    return {"python": sys.version.split()[0], "lanes": tavric._limits.LANES, "tavric": os.path.dirname(tavric.__file__)}


SECTIONS = {
    "describe": describe,
    "hashpw": bench_hashpw_vs_crypt,
    "kdf": bench_kdf,
    "threads": bench_threads,
    "overhead": bench_overhead,
    "batch": bench_batch,
    "by_lanes": bench_by_lanes,
    "server": bench_server,
    "single": bench_single,
    "async": bench_async,
    "mixed": bench_mixed,
}
# What the standard (GIL) builds measure.
GIL_SECTIONS = ("describe", "threads", "server", "single", "async", "mixed")


def child(args):
    sys.path.insert(0, str(ROOT / "bench"))
    result = SECTIONS[args.section](args)
    print(json.dumps(result))


def run_child(python, section, args):
    command = [python, str(pathlib.Path(__file__).resolve()), "--section", section]
    command += ["--max-cost", str(args.max_cost), "--repeat", str(args.repeat), "--seconds", str(args.seconds)]
    command += ["--rounds", str(args.rounds)]
    output = subprocess.run(
        command, capture_output=True, text=True, check=True, env=dict(os.environ, PYTHONPATH="")
    ).stdout
    return json.loads(output.strip().splitlines()[-1])


def measure(builds, gil_builds, sections, args):
    """results[section][label] for every build, by turns in alternating order."""
    results = {}
    for turn, section in enumerate(sections):
        taking = builds if section not in GIL_SECTIONS else builds + gil_builds
        order = taking if turn % 2 == 0 else list(reversed(taking))
        results[section] = {}
        for label, python in order:
            print(f"{section}: {label} ({python})", flush=True)
            results[section][label] = run_child(python, section, args)
            print(json.dumps(results[section][label]), flush=True)
        results[section] = {label: results[section][label] for label, _ in taking}
    return results


# docs/bench.md


def cycles_per_round_and_lane(seconds, hashes, cost, hz):
    return seconds * hz / (hashes * 16 * blowfish_blocks_bcrypt(cost))


def clock_hz():
    """The clock /proc/cpuinfo reports (on a virtual machine, the time-stamp
    counter's), for cycles per round; None elsewhere."""
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("cpu MHz"):
                    return float(line.split(":")[1]) * 1e6
    except OSError:
        pass
    return None


def builds_section(results):
    lines = ["## The builds", "", "| build | Python | lanes | installed at |", "|---|---|---|---|"]
    for label, about in results["sections"]["describe"].items():
        lines.append(f"| {label} | {about['python']} | {about['lanes']} | `{about['tavric']}` |")
    return lines + [""]


def hashpw_section(results):
    labels = list(results["sections"]["hashpw"])
    headline = labels[0]
    lines = [
        "## hashpw against libxcrypt's crypt",
        "",
        "Each build's ratio is measured against `crypt` in its own process; crypt's time is the headline's.",
        "",
        "| cost | crypt ms | " + " | ".join(f"{label} ms | {label} ratio" for label in labels) + " |",
        "|---|---|" + "---|---|" * len(labels),
    ]
    for i, row in enumerate(results["sections"]["hashpw"][headline]):
        cells = []
        for label in labels:
            theirs = results["sections"]["hashpw"][label][i]
            cells.append(f"{theirs['hashpw_ms']:.2f} | {theirs['ratio']:.3f}")
        lines.append(f"| {row['cost']} | {row['crypt_ms']:.2f} | " + " | ".join(cells) + " |")
    return lines + [""]


def kdf_section(results):
    lines = [
        "## kdf",
        "",
        "Per Blowfish block, kdf (32 bytes, 16 rounds) against hashpw at cost 10, and 48 bytes against 32.",
        "",
        "| build | kdf 32 bytes ms | hashpw ms | per block, kdf / hashpw | 48 / 32 bytes |",
        "|---|---|---|---|---|",
    ]
    for label, k in results["sections"]["kdf"].items():
        lines.append(
            f"| {label} | {k['kdf32_ms']:.1f} | {k['hashpw_cost10_ms']:.1f} | **{k['block_ratio']:.3f}** | "
            f"{k['ratio_48_32']:.3f} |"
        )
    k = next(iter(results["sections"]["kdf"].values()))
    lines += ["", f"The kdf does {k['blocks_ratio_of_work']:.3f} times the hash's blocks.", ""]
    return lines


def threads_section(results):
    data = results["sections"]["threads"]
    lines = [
        "## Threads hashing at cost 10",
        "",
        "Wall time of N threads each hashing once, and the speedup over one.",
        "",
    ]
    lines.append("| threads | " + " | ".join(f"{label} ms | speedup" for label in data) + " |")
    lines.append("|---|" + "---|---|" * len(data))
    for i, row in enumerate(next(iter(data.values()))["rows"]):
        cells = [f"{data[label]['rows'][i]['wall_ms']:.1f} | {data[label]['rows'][i]['speedup']:.2f}" for label in data]
        lines.append(f"| {row['threads']} | " + " | ".join(cells) + " |")
    return lines + [""]


def batch_section(results):
    data = results["sections"]["batch"]
    labels = list(data)
    lines = [
        "## Batches in lanes against libxcrypt's crypt, one thread",
        "",
        "Hashes per second on one core: `hashpw_many` over a list, against `crypt` called in a loop over "
        "the same pairs in the same process.",
        "",
        "| cost | hashes | " + " | ".join(f"{label} /s | {label} ratio" for label in labels) + " |",
        "|---|---|" + "---|---|" * len(labels),
    ]
    for i, row in enumerate(data[labels[0]]):
        cells = [f"{data[label][i]['batch_per_s']:.1f} | **{data[label][i]['ratio']:.2f}**" for label in labels]
        lines.append(f"| {row['cost']} | {row['hashes']} | " + " | ".join(cells) + " |")
    return lines + [""]


def by_lanes_section(results):
    data, hz = results["sections"]["by_lanes"], results["clock_hz"]
    labels = list(data)
    cost = data[labels[0]]["cost"]
    lines = [
        f"## One group by lane count, one thread, cost {cost}",
        "",
        "A batch of k hashes is computed as one group of k interleaved lanes: hashes per second against one "
        "`crypt` call, and cycles per Feistel round and lane "
        + (f"at the clock /proc/cpuinfo reports ({hz / 1e9:.2f} GHz)." if hz else "(no clock known here).")
        + " A build groups at most the lane count that measured fastest on the processor's family; "
        "`bench/bcrypt_lanes.sh` measures every count up to eight, and `src/crypto/tuning.cpp` has its figures "
        "for each family measured.",
        "",
        "| lanes | " + " | ".join(f"{label}: against crypt | cycles" for label in labels) + " |",
        "|---|" + "---|---|" * len(labels),
    ]
    most = max(len(data[label]["rows"]) for label in labels)
    for i in range(most):
        cells = []
        for label in labels:
            rows = data[label]["rows"]
            if i >= len(rows):
                cells.append(" | ")
                continue
            cycles = f"{cycles_per_round_and_lane(rows[i]['group_s'], rows[i]['lanes'], cost, hz):.2f}" if hz else "n/a"
            cells.append(f"**{rows[i]['ratio']:.2f}** | {cycles}")
        lines.append(f"| {i + 1} | " + " | ".join(cells) + " |")
    if hz:
        crypts = ", ".join(
            f"{cycles_per_round_and_lane(data[label]['crypt_s'], 1, cost, hz):.2f} ({label}'s run)" for label in labels
        )
        lines += ["", f"libxcrypt's crypt: {crypts} cycles per round."]
    return lines + [""]


def server_section(results):
    data = results["sections"]["server"]
    first = next(iter(data.values()))[0]
    lines = [
        f"## A loaded server: {first['threads']} threads on {first['cores']} cores, checkpw",
        "",
        f"Each thread checks a password in a loop for {first['seconds']:g} s; the best of three turns each, "
        "by turns. Verifications per second, and against libxcrypt's crypt_rn in the same threads of the same process:",
        "",
        "| cost | build | combining on | combining off | crypt_rn | on / crypt_rn | off / crypt_rn |",
        "|---|---|---|---|---|---|---|",
    ]
    for i, cost in enumerate(SERVER_COSTS):
        for label, servers in data.items():
            server = servers[i]
            rates = server["per_s"]
            lines.append(
                f"| {cost} | {label} | {rates['combining on']:.1f} | {rates['combining off']:.1f} | "
                f"{rates['libxcrypt crypt_rn']:.1f} | **{server['ratio_on_crypt']:.2f}** | "
                f"{server['ratio_off_crypt']:.2f} |"
            )
    lines += ["", "One thread alone, checkpw at cost 10, with combining on and off:", ""]
    lines += ["| build | on ms | off ms | on / off |", "|---|---|---|---|"]
    for label, single in results["sections"]["single"].items():
        lines.append(f"| {label} | {single['on_ms']:.2f} | {single['off_ms']:.2f} | **{single['ratio']:.3f}** |")
    return lines + [""]


def async_sections(sections):
    """The asyncio sections: the loop stall under a flood, averify on a busy
    machine, and after cancelled calls."""
    lines = []
    for label, figures in sections["async"].items():
        a = figures["stall"]
        lines += [
            f"## asyncio ({label}): {a['tasks']} concurrent `PasswordHasher.averify` at cost {a['cost']}",
            "",
            f"- event-loop stalls while they run: longest **{a['longest_stall_ms']:.2f} ms**, 99th percentile "
            f"**{a['p99_stall_ms']:.2f} ms**; the same ticker on an idle loop: longest "
            f"{a['idle_longest_stall_ms']:.2f} ms, 99th percentile {a['idle_p99_stall_ms']:.2f} ms "
            "(what the machine does by itself: read the loaded figures against it)",
            f"- averify on the bounded pool: {a['averify_per_s']:.1f} verifications/s; `checkpw` from "
            f"{a['tasks']} threads: {a['checkpw_threads_per_s']:.1f}/s (ratio {a['averify_vs_threads']:.2f})",
            "",
        ]
    for label, figures in sections["async"].items():
        busy = figures["busy"]
        lines += [
            f"## asyncio on a busy machine ({label}): averify at cost {busy['cost']} with "
            f"{busy['busy_processes']} processes spinning",
            "",
            "One averify at a time, the median of a round, the best of "
            f"{busy['rounds']} rounds, both executors by turns (`bench/async_load.py`).",
            "",
            "| runs on | alone ms | busy ms | busy / alone |",
            "|---|---|---|---|",
        ]
        for name, description in (("pool", "the hasher's pool"), ("executor", "a plain ThreadPoolExecutor")):
            lines.append(
                f"| {description} | {busy[f'{name}_idle_ms']:.1f} | {busy[f'{name}_busy_ms']:.1f} | "
                f"**{busy[f'{name}_ratio']:.2f}** |"
            )
        lines.append("")
    lanes = {label: about["lanes"] for label, about in sections["describe"].items()}
    for label, figures in sections["async"].items():
        if "cancelled" not in figures:
            continue
        c = figures["cancelled"]
        lines += [
            f"## asyncio after {c['queued']} cancelled averify calls at cost {c['cost']} ({label})",
            "",
            f"The calls are cancelled 10 ms after they were queued; then one more averify: "
            f"**{c['after_ms']:.1f} ms**, against {c['alone_ms']:.1f} ms alone ({c['after_vs_alone']:.2f} times) "
            f"and one group of {lanes[label]} lanes in flight, {c['group_ms']:.1f} ms: "
            f"**{c['after_vs_bound']:.2f}** of twice alone plus one group (best of {c['rounds']} rounds).",
            "",
        ]
    return lines


def mixed_section(sections):
    import mixed_costs

    lines = [
        f"## A cheap call among expensive ones: cost-{mixed_costs.CHEAP} latency, combining on and off",
        "",
        f"checkpw: one thread per core checks cost-{mixed_costs.EXPENSIVE[0]} and cost-{mixed_costs.EXPENSIVE[1]} "
        f"hashes in turn while another thread makes cost-{mixed_costs.CHEAP} checkpw calls one at a time, with "
        f"combining on and off by turns. averify: floods of six cost-{mixed_costs.CHEAP} averify calls, one "
        f"cost-{mixed_costs.EXPENSIVE[-1]} and six more, while one task per core awaits "
        f"cost-{mixed_costs.EXPENSIVE[-1]} averify calls; on is the hasher's pool, off each call on a thread of "
        f"its own with combining off. The median and the longest of a round's cost-{mixed_costs.CHEAP} calls, "
        "each the best of the rounds of its side (`bench/mixed_costs.py`); the target is on within 2 times off.",
        "",
        "| build | call | on: median / longest ms | off: median / longest ms | on / off: median | longest |",
        "|---|---|---|---|---|---|",
    ]
    for build, result in sections["mixed"].items():
        for call in ("checkpw", "averify"):
            r = result[call]
            lines.append(
                f"| {build} | {call} | {r['on']['median_ms']:.2f} / {r['on']['worst_ms']:.2f} | "
                f"{r['off']['median_ms']:.2f} / {r['off']['worst_ms']:.2f} | **{r['median_ratio']:.2f}** | "
                f"**{r['worst_ratio']:.2f}** |"
            )
    return lines + [""]


def overhead_section(results):
    data = results["sections"]["overhead"]
    calls = [
        ("trivial_ns", "`abs(1)` (a trivial builtin)"),
        ("gensalt_ns", "`gensalt()`"),
        ("rejected_hashpw_ns", "`hashpw(b'x', b'bad')`, rejected and caught"),
        ("python_raise_ns", "`raise ValueError(...)` caught, in Python"),
    ]
    lines = ["## Per-call overhead (ns per call)", "", "| call | " + " | ".join(data) + " |"]
    lines.append("|---|" + "---|" * len(data))
    for key, description in calls:
        lines.append(f"| {description} | " + " | ".join(f"{data[label][key]:.0f}" for label in data) + " |")
    return lines + [""]


def write_markdown(results):
    headline = next(iter(results["sections"]["describe"]))
    lines = [
        "# Benchmarks",
        "",
        f"Machine: {results['machine']}",
        "",
        f"Command: `{results['command']}` ({results['date']}; load average {results['load_average']:.1f} on "
        f"{os.cpu_count()} cores when it started). The headline build is **{headline}**.",
        "",
    ]
    lines += builds_section(results)
    lines += hashpw_section(results)
    lines += kdf_section(results)
    lines += threads_section(results)
    lines += batch_section(results)
    lines += by_lanes_section(results)
    lines += server_section(results)
    lines += mixed_section(results["sections"])
    lines += async_sections(results["sections"])
    lines += overhead_section(results)
    (DOCS / "bench.md").write_text("\n".join(lines))


def replace_sections(results, prefix, lines, before):
    """Puts freshly measured sections (those whose headings start with
    `prefix`) into the existing bench.md in place of the old ones, before the
    first section whose heading starts with `before`, keeping every other."""
    text = (DOCS / "bench.md").read_text()
    chunks = text.split("\n## ")
    kept = [chunk for chunk in chunks if not chunk.startswith(prefix)]
    fresh = [chunk.rstrip("\n") + "\n" for chunk in "\n".join(lines).removeprefix("## ").split("\n## ")]
    at = next(i for i, chunk in enumerate(kept) if chunk.startswith(before))
    heading, rest = fresh[0].split("\n", 1)
    fresh[0] = (
        f"{heading}\n\nCommand: `{results['command']}` ({results['date']}; load average "
        f"{results['load_average']:.1f} on {os.cpu_count()} cores when it started)\n{rest}"
    )
    (DOCS / "bench.md").write_text("\n## ".join(kept[:at] + fresh + kept[at:]))


# What --only measures: its sections, and where their tables go in bench.md.
ONLY = {
    "async": (["describe", "async"], "asyncio", async_sections, "Per-call overhead"),
    "mixed": (["mixed"], "A cheap call among expensive ones", mixed_section, "asyncio"),
}


def _label(axes, xlabel, ylabel, title):
    axes.set_xlabel(xlabel)
    axes.set_ylabel(ylabel)
    axes.set_title(title)
    axes.legend()


def write_plot(results):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    sections = results["sections"]
    labels = list(sections["hashpw"])
    figure, ((left, right, by_lanes), (batch, server, alone)) = plt.subplots(2, 3, figsize=(16, 8.4))
    for label in labels:
        rows = sections["hashpw"][label]
        left.plot([r["cost"] for r in rows], [r["ratio"] for r in rows], "o-", label=f"hashpw, {label}")
    left.axhline(1, linestyle=":", color="grey", label="libxcrypt crypt")
    _label(left, "cost", "time against crypt (lower is faster)", "bcrypt, one hash")
    for label, data in sections["threads"].items():
        right.plot([r["threads"] for r in data["rows"]], [r["speedup"] for r in data["rows"]], "o-", label=label)
    cores = max(r["threads"] for data in sections["threads"].values() for r in data["rows"])
    right.plot([1, cores], [1, cores], ":", color="grey", label="ideal")
    _label(right, "threads", "speedup over one thread", "hashpw at cost 10")
    for label in labels:
        rows = sections["batch"][label]
        batch.plot([r["cost"] for r in rows], [r["ratio"] for r in rows], "o-", label=f"hashpw_many, {label}")
    batch.axhline(1, linestyle=":", color="grey", label="libxcrypt crypt")
    _label(batch, "cost", "hashes per second against crypt, one core", "a batch on one thread")
    width = 0.8 / len(labels)
    for offset, label in enumerate(labels):
        rows = sections["by_lanes"][label]["rows"]
        by_lanes.bar(
            [r["lanes"] + (offset - (len(labels) - 1) / 2) * width for r in rows],
            [r["ratio"] for r in rows],
            width,
            label=label,
        )
    by_lanes.axhline(1, linestyle=":", color="grey")
    _label(
        by_lanes,
        "lanes in the group",
        "hashes per second against crypt",
        f"one group, one thread, cost {sections['by_lanes'][labels[0]]['cost']}",
    )
    configurations = [(label, name) for label in labels for name in ("combining on", "combining off")]
    width = 0.8 / len(configurations)
    for offset, (label, name) in enumerate(configurations):
        server.bar(
            [i + (offset - (len(configurations) - 1) / 2) * width for i in range(len(SERVER_COSTS))],
            [s["per_s"][name] / s["per_s"]["libxcrypt crypt_rn"] for s in sections["server"][label]],
            width,
            label=f"{label}, {name}",
        )
    first = sections["server"][labels[0]][0]
    server.set_xticks(range(len(SERVER_COSTS)), [f"cost {cost}" for cost in SERVER_COSTS])
    server.set_ylabel("verifications per second against crypt_rn")
    server.set_title(f"a loaded server, {first['threads']} threads on {first['cores']} cores")
    server.set_ylim(top=server.get_ylim()[1] * 1.3)  # room for the legend above the bars
    server.legend(loc="upper center", ncol=2, fontsize="small")
    singles = sections["single"]
    names = [f"{label}\ncombining {state}" for label in singles for state in ("on", "off")]
    values = [singles[label][f"{state}_ms"] for label in singles for state in ("on", "off")]
    alone.bar(names, values, color=[f"C{i}" for i in range(len(names))])
    alone.set_ylabel("ms per call")
    alone.set_title("checkpw at cost 10, one thread alone")
    alone.tick_params(axis="x", labelsize="small")
    figure.tight_layout()
    figure.savefig(DOCS / "bench.png", dpi=110)


def named(text):
    label, _, python = text.partition("=")
    if not python:
        raise argparse.ArgumentTypeError("expected LABEL=PYTHON")
    return label, python


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", type=named, action="append", default=[], help="LABEL=PYTHON, free-threaded")
    parser.add_argument("--gil-build", type=named, action="append", default=[], help="LABEL=PYTHON, standard")
    parser.add_argument("--command", default="bench/run.py", help="the command to name in docs/bench.md")
    parser.add_argument("--max-cost", type=int, default=14)
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("--seconds", type=float, default=5.0, help="per turn of the loaded-server benchmark")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of the cheap-among-expensive benchmark")
    parser.add_argument(
        "--only", choices=list(ONLY), help="measure only these sections and put them into the existing bench.md"
    )
    parser.add_argument("--section", choices=list(SECTIONS), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.section:
        return child(args)
    builds = args.build or [("this build", sys.executable)]
    results = {
        "machine": f"{platform.processor() or platform.machine()}, {os.cpu_count()} cores",
        "clock_hz": clock_hz(),
        "date": time.strftime("%Y-%m-%d"),
        "load_average": os.getloadavg()[0],
        "command": args.command,
    }
    DOCS.mkdir(exist_ok=True)
    if args.only:
        sections, prefix, tables, before = ONLY[args.only]
        results["sections"] = measure(builds, args.gil_build, sections, args)
        replace_sections(results, prefix, tables(results["sections"]), before)
        print(f"updated the {args.only} sections of {DOCS / 'bench.md'}")
        return None
    results["sections"] = measure(builds, args.gil_build, list(SECTIONS), args)
    write_markdown(results)
    write_plot(results)
    print(f"wrote {DOCS / 'bench.md'} and {DOCS / 'bench.png'}")
    return None


if __name__ == "__main__":
    main()
