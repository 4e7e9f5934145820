"""The side-by-side benchmarks, in one run: writes docs/bench.md (tables)
and docs/bench.png (plots).

    scripts/bench            (sets up, then runs this with the free-threaded build)

Timings are the best of several repetitions of wall time on an otherwise idle
machine; the calls a ratio compares run by turns in the same process, so a
change in the machine's speed falls on both.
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

import tavric

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import async_load  # noqa: E402
import async_verify  # noqa: E402
import lanes  # noqa: E402
import mixed_costs  # noqa: E402
from lanes import best  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOCS = ROOT / "docs"
SALT = tavric.gensalt(4)[7:]

# Blowfish block encryptions in one key expansion (P-array and S-boxes).
EXPAND = (18 + 4 * 256) // 2


def blowfish_blocks_bcrypt(cost):
    # One expansion with the salt, 2 * 2**cost plain ones, 64 x 3 blocks of text.
    return (1 + 2 * 2**cost) * EXPAND + 64 * 3


def blowfish_blocks_kdf(key_bytes, rounds):
    # Per 32-byte block and round: one bcrypt_hash (1 + 2 * 64 expansions, 64 x 4 blocks).
    blocks = (key_bytes + 31) // 32
    return blocks * rounds * ((1 + 2 * 64) * EXPAND + 64 * 4)


def bench_hashpw_vs_crypt(costs, repeat):
    crypt = lanes.crypt_function()
    rows = []
    for cost in costs:
        setting = b"$2b$%02d$" % cost + SALT
        assert crypt(b"benchmark", setting) == tavric.hashpw(b"benchmark", setting)
        ours, theirs = best(
            [lambda: tavric.hashpw(b"benchmark", setting), lambda: crypt(b"benchmark", setting)], repeat
        )
        rows.append({"cost": cost, "hashpw_ms": ours * 1e3, "crypt_ms": theirs * 1e3, "ratio": ours / theirs})
        print(
            f"cost {cost:2}: hashpw {ours * 1e3:9.2f} ms, crypt {theirs * 1e3:9.2f} ms, ratio {ours / theirs:.3f}",
            flush=True,
        )
    return rows


def bench_kdf(repeat):
    cost, rounds = 10, 16
    setting = b"$2b$%02d$" % cost + SALT
    hash_time, kdf32, kdf48 = best(
        [
            lambda: tavric.hashpw(b"benchmark", setting),
            lambda: tavric.kdf(b"benchmark", b"salt", 32, rounds, True),
            lambda: tavric.kdf(b"benchmark", b"salt", 48, rounds, True),
        ],
        repeat,
    )
    per_block_hash = hash_time / blowfish_blocks_bcrypt(cost)
    per_block_kdf = kdf32 / blowfish_blocks_kdf(32, rounds)
    result = {
        "hashpw_cost10_ms": hash_time * 1e3,
        "kdf32_ms": kdf32 * 1e3,
        "kdf48_ms": kdf48 * 1e3,
        "block_ratio": per_block_kdf / per_block_hash,
        "blocks_ratio_of_work": blowfish_blocks_kdf(32, rounds) / blowfish_blocks_bcrypt(cost),
        "ratio_48_32": kdf48 / kdf32,
        "rounds": rounds,
    }
    print(json.dumps(result, indent=1), flush=True)
    return result


def bench_threads(python):
    output = subprocess.run(
        [python, str(ROOT / "bench/threads.py"), "--cost", "10", "--repeat", "5"],
        capture_output=True,
        text=True,
        check=True,
        env=dict(os.environ, PYTHONPATH=""),
    ).stdout
    header, *lines = output.strip().splitlines()
    rows = []
    for line in lines:
        threads = int(line.split()[0])
        speedup = float(line.rsplit(" ", 1)[1])
        wall = float(line.split(":")[1].split("ms")[0])
        rows.append({"threads": threads, "wall_ms": wall, "speedup": speedup})
    print(header, rows, flush=True)
    return {"header": header, "rows": rows}


def bench_overhead():
    number = 200_000

    def per_call(statement, setup="pass"):
        timer = timeit.Timer(statement, setup, globals={"tavric": tavric})
        return min(timer.repeat(5, number)) / number * 1e9

    trivial = per_call("abs(1)")
    gensalt = per_call("tavric.gensalt()")
    rejected = per_call("try:\n    hashpw(b'x', b'bad')\nexcept ValueError:\n    pass", "hashpw = tavric.hashpw")
    caught = per_call("try:\n    raise ValueError('Invalid salt')\nexcept ValueError:\n    pass")
    result = {"trivial_ns": trivial, "gensalt_ns": gensalt, "rejected_hashpw_ns": rejected, "python_raise_ns": caught}
    print(json.dumps(result, indent=1), flush=True)
    return result


def async_sections(results):
    """The asyncio sections: the loop stall under a flood, averify on a busy
    machine, and after cancelled calls."""
    lines = []
    for build, a in results["async"].items():
        lines += [
            f"## asyncio ({build}): {a['tasks']} concurrent `PasswordHasher.averify` at cost {a['cost']}",
            "",
            f"- event-loop stalls while they run: longest **{a['longest_stall_ms']:.2f} ms**, 99th percentile "
            f"**{a['p99_stall_ms']:.2f} ms**; the same ticker on an idle loop: longest "
            f"{a['idle_longest_stall_ms']:.2f} ms, 99th percentile {a['idle_p99_stall_ms']:.2f} ms "
            "(what the machine does by itself: read the loaded figures against it)",
            f"- averify on the bounded pool: {a['averify_per_s']:.1f} verifications/s; `checkpw` from "
            f"{a['tasks']} threads: {a['checkpw_threads_per_s']:.1f}/s (ratio {a['averify_vs_threads']:.2f})",
            "",
        ]
    for build, busy in results["async_busy"].items():
        lines += [
            f"## asyncio on a busy machine ({build}): averify at cost {busy['cost']} with "
            f"{busy['busy_processes']} processes spinning",
            "",
            "One averify at a time, the median of a round, the best of "
            f"{busy['rounds']} rounds, both executors by turns (`bench/async_load.py`).",
            "",
            "| runs on | alone ms | busy ms | busy / alone |",
            "|---|---|---|---|",
        ]
        for name, label in (("pool", "the hasher's pool"), ("executor", "a plain ThreadPoolExecutor")):
            lines.append(
                f"| {label} | {busy[f'{name}_idle_ms']:.1f} | {busy[f'{name}_busy_ms']:.1f} | "
                f"**{busy[f'{name}_ratio']:.2f}** |"
            )
        lines.append("")
    c = results["async_cancelled"]
    lines += [
        f"## asyncio after {c['queued']} cancelled averify calls at cost {c['cost']}",
        "",
        f"The calls are cancelled 10 ms after they were queued; then one more averify: "
        f"**{c['after_ms']:.1f} ms**, against {c['alone_ms']:.1f} ms alone ({c['after_vs_alone']:.2f} times) "
        f"and one group of {tavric._lanes.LANES} lanes in flight, {c['group_ms']:.1f} ms: "
        f"**{c['after_vs_bound']:.2f}** of twice alone plus one group (best of {c['rounds']} rounds).",
        "",
    ]
    return lines


def measure_async(gil_python):
    results = {
        "load_average": os.getloadavg()[0],
        "async": {"free-threaded": async_verify.measure(10, 64, 5)},
        "async_busy": {"free-threaded": async_load.measure_busy(10, 5)},
        "async_cancelled": async_load.measure_cancelled(12, 200, 3),
    }
    if gil_python:
        output = subprocess.run(
            [gil_python, str(ROOT / "bench/async_load.py"), "--json"],
            capture_output=True,
            text=True,
            check=True,
            env=dict(os.environ, PYTHONPATH=""),
        ).stdout
        gil = json.loads(output)
        results["async"]["standard (GIL)"] = gil["stall"]
        results["async_busy"]["standard (GIL)"] = gil["busy"]
    print(json.dumps(results, indent=1), flush=True)
    return results


def replace_sections(prefix, lines, before, only, load_average):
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
        f"{heading}\n\nCommand: `scripts/bench --only {only}` ({time.strftime('%Y-%m-%d')}; load average "
        f"{load_average:.1f} on {os.cpu_count()} cores when it started)\n{rest}"
    )
    (DOCS / "bench.md").write_text("\n## ".join(kept[:at] + fresh + kept[at:]))


def replace_async_sections(results):
    replace_sections("asyncio", async_sections(results), "Per-call overhead", "async", results["load_average"])


def measure_mixed(gil_python, rounds):
    """A cheap call among expensive ones (bench/mixed_costs.py), on this
    build and on the standard one."""
    results = {"free-threaded": mixed_costs.measure(rounds)}
    if gil_python:
        output = subprocess.run(
            [gil_python, str(ROOT / "bench/mixed_costs.py"), "--json", "--rounds", str(rounds)],
            capture_output=True,
            text=True,
            check=True,
            env=dict(os.environ, PYTHONPATH=""),
        ).stdout
        results["standard (GIL)"] = json.loads(output)
    print(json.dumps(results, indent=1), flush=True)
    return results


def mixed_section(results):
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
    for build, result in results.items():
        for call in ("checkpw", "averify"):
            r = result[call]
            lines.append(
                f"| {build} | {call} | {r['on']['median_ms']:.2f} / {r['on']['worst_ms']:.2f} | "
                f"{r['off']['median_ms']:.2f} / {r['off']['worst_ms']:.2f} | **{r['median_ratio']:.2f}** | "
                f"**{r['worst_ratio']:.2f}** |"
            )
    lines.append("")
    return lines


def replace_mixed_section(results):
    load_average = next(iter(results.values()))["load_average"]
    replace_sections("A cheap call among expensive ones", mixed_section(results), "asyncio", "mixed", load_average)


def clock_hz():
    """The clock the CPU reports (Linux), for cycles per round; None elsewhere."""
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.startswith("cpu MHz"):
                    return float(line.split(":")[1]) * 1e6
    except OSError:
        pass
    return None


def cycles_per_round_and_lane(seconds, hashes, cost, hz):
    return seconds * hz / (hashes * 16 * blowfish_blocks_bcrypt(cost))


def by_lanes_section(results):
    data, hz = results["by_lanes"], results["clock_hz"]
    cost = data["cost"]
    lines = [
        "",
        f"## One group by lane count, one thread, cost {cost}",
        "",
        "A batch of k hashes is computed as one group of k interleaved lanes: hashes per second, against "
        "one `crypt` call, and the cycles per Feistel round and lane "
        + (f"at the clock the CPU reports ({hz / 1e9:.2f} GHz)." if hz else "(no clock known here)."),
        "",
        "| lanes | hashes /s | against crypt | cycles per round and lane |",
        "|---|---|---|---|",
    ]
    for row in data["rows"]:
        cycles = f"{cycles_per_round_and_lane(row['group_s'], row['lanes'], cost, hz):.2f}" if hz else "n/a"
        lines.append(f"| {row['lanes']} | {row['per_s']:.1f} | **{row['ratio']:.2f}** | {cycles} |")
    if hz:
        crypt = cycles_per_round_and_lane(data["crypt_s"], 1, cost, hz)
        lines += ["", f"libxcrypt's crypt: {crypt:.2f} cycles per round."]
    return lines


def write_markdown(results):
    lines = [
        "# Benchmarks",
        "",
        f"Machine: {results['machine']}",
        "",
        f"Command: `scripts/bench` ({results['date']})",
        "",
        "![The tables below as plots](bench.png)",
        "",
    ]
    lines += ["## hashpw against libxcrypt's crypt", "", "| cost | hashpw ms | crypt ms | ratio |", "|---|---|---|---|"]
    for row in results["hashpw"]:
        lines.append(f"| {row['cost']} | {row['hashpw_ms']:.2f} | {row['crypt_ms']:.2f} | {row['ratio']:.3f} |")
    k = results["kdf"]
    lines += [
        "",
        "## kdf",
        "",
        f"- per Blowfish block, kdf (32 bytes, {k['rounds']} rounds: {k['kdf32_ms']:.1f} ms) against hashpw "
        f"(cost 10: {k['hashpw_cost10_ms']:.1f} ms): **{k['block_ratio']:.3f}** "
        f"(the kdf does {k['blocks_ratio_of_work']:.3f} times the hash's blocks)",
        f"- 48 bytes ({k['kdf48_ms']:.1f} ms) against 32 bytes at {k['rounds']} rounds: **{k['ratio_48_32']:.3f}**",
    ]
    lines += ["", "## Threads hashing at cost 10", ""]
    for name, data in results["threads"].items():
        lines += [f"{name}: {data['header']}", "", "| threads | wall ms | speedup |", "|---|---|---|"]
        lines += [f"| {r['threads']} | {r['wall_ms']:.1f} | {r['speedup']:.2f} |" for r in data["rows"]]
        lines.append("")
    lines += [
        "## Batches in lanes against libxcrypt's crypt, one thread",
        "",
        "Hashes per second on one core: `hashpw_many` over a list, against `crypt` called in a loop over "
        "the same pairs.",
        "",
        "| cost | hashes | hashpw_many /s | crypt /s | ratio |",
        "|---|---|---|---|---|",
    ]
    for row in results["batch"]:
        lines.append(
            f"| {row['cost']} | {row['hashes']} | {row['batch_per_s']:.1f} | {row['crypt_per_s']:.1f} | "
            f"**{row['ratio']:.2f}** |"
        )
    lines += by_lanes_section(results)
    servers = results["server"]
    lines += [
        "",
        f"## A loaded server: {servers[0]['threads']} threads on {servers[0]['cores']} cores, checkpw",
        "",
        f"Each thread checks a password in a loop for {servers[0]['seconds']:.0f} s; the best of three turns "
        "each, by turns. Verifications per second, and against libxcrypt's crypt_rn in the same threads:",
        "",
        "| cost | combining on | combining off | crypt_rn | on / crypt_rn | off / crypt_rn |",
        "|---|---|---|---|---|---|",
    ]
    for server in servers:
        rates = server["per_s"]
        lines.append(
            f"| {server['cost']} | {rates['combining on']:.1f} | {rates['combining off']:.1f} | "
            f"{rates['libxcrypt crypt_rn']:.1f} | **{server['ratio_on_crypt']:.2f}** | {server['ratio_off_crypt']:.2f} |"
        )
    single = results["single"]
    lines += [
        "",
        f"One thread alone, checkpw at cost {single['cost']}: {single['on_ms']:.2f} ms with combining "
        f"on, {single['off_ms']:.2f} ms off (ratio **{single['ratio']:.3f}**).",
        "",
    ]
    lines += mixed_section(results["mixed"])
    lines += async_sections(results)
    o = results["overhead"]
    lines += [
        "## Per-call overhead (ns per call)",
        "",
        "| call | ns |",
        "|---|---|",
        f"| `abs(1)` (a trivial builtin) | {o['trivial_ns']:.0f} |",
        f"| `gensalt()` | {o['gensalt_ns']:.0f} |",
        f"| `hashpw(b'x', b'bad')`, rejected and caught | {o['rejected_hashpw_ns']:.0f} |",
        f"| `raise ValueError(...)` caught, in Python | {o['python_raise_ns']:.0f} |",
        "",
    ]
    (DOCS / "bench.md").write_text("\n".join(lines))


def _label(axes, xlabel, ylabel, title):
    axes.set_xlabel(xlabel)
    axes.set_ylabel(ylabel)
    axes.set_title(title)
    axes.legend()


def write_plot(results):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    figure, ((left, right, by_lanes), (batch, server, alone)) = plt.subplots(2, 3, figsize=(16, 8.4))
    costs = [r["cost"] for r in results["hashpw"]]
    left.semilogy(costs, [r["hashpw_ms"] for r in results["hashpw"]], "o-", label="tavric hashpw")
    left.semilogy(costs, [r["crypt_ms"] for r in results["hashpw"]], "x--", label="libxcrypt crypt")
    _label(left, "cost", "ms per hash", "bcrypt")
    for name, data in results["threads"].items():
        right.plot([r["threads"] for r in data["rows"]], [r["speedup"] for r in data["rows"]], "o-", label=name)
    cores = max(r["threads"] for data in results["threads"].values() for r in data["rows"])
    right.plot([1, cores], [1, cores], ":", color="grey", label="ideal")
    _label(right, "threads", "speedup over one thread", "hashpw at cost 10")
    batch_costs = [r["cost"] for r in results["batch"]]
    batch.semilogy(batch_costs, [r["batch_per_s"] for r in results["batch"]], "o-", label="tavric hashpw_many")
    batch.semilogy(batch_costs, [r["crypt_per_s"] for r in results["batch"]], "x--", label="libxcrypt crypt")
    _label(batch, "cost", "hashes per second, one core", "a batch on one thread")
    lane_rows = results["by_lanes"]["rows"]
    by_lanes.bar([str(r["lanes"]) for r in lane_rows], [r["ratio"] for r in lane_rows], color="C0")
    by_lanes.axhline(1, linestyle=":", color="grey")
    by_lanes.set_xlabel("lanes in the group")
    by_lanes.set_ylabel("hashes per second against crypt")
    by_lanes.set_title(f"one group, one thread, cost {results['by_lanes']['cost']}")
    servers = results["server"]
    width = 0.27
    for offset, name in enumerate(servers[0]["per_s"]):
        server.bar(
            [i + (offset - 1) * width for i in range(len(servers))],
            [s["per_s"][name] / s["per_s"]["libxcrypt crypt_rn"] for s in servers],
            width,
            label=name,
        )
    server.set_xticks(range(len(servers)), [f"cost {s['cost']}" for s in servers])
    server.set_ylabel("verifications per second against crypt_rn")
    server.set_title(f"a loaded server, {servers[0]['threads']} threads on {servers[0]['cores']} cores")
    server.set_ylim(top=server.get_ylim()[1] * 1.25)  # room for the legend above the bars
    server.legend(loc="upper center", ncol=3, fontsize="small")
    single = results["single"]
    alone.bar(["combining on", "combining off"], [single["on_ms"], single["off_ms"]], color=["C0", "C1"])
    alone.set_ylabel("ms per call")
    alone.set_title(f"one thread alone, checkpw at cost {single['cost']}")
    figure.tight_layout()
    figure.savefig(DOCS / "bench.png", dpi=110)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max-cost", type=int, default=14)
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("--seconds", type=float, default=5.0, help="per turn of the loaded-server benchmark")
    parser.add_argument("--gil-python", help="a standard-build interpreter with tavric installed")
    parser.add_argument("--rounds", type=int, default=5, help="rounds of the cheap-among-expensive benchmark")
    parser.add_argument(
        "--only", choices=["async", "mixed"], help="measure only these sections and put them into the existing bench.md"
    )
    args = parser.parse_args()
    DOCS.mkdir(exist_ok=True)
    if args.only == "async":
        replace_async_sections(measure_async(args.gil_python))
        print(f"updated the asyncio sections of {DOCS / 'bench.md'}")
        return
    if args.only == "mixed":
        replace_mixed_section(measure_mixed(args.gil_python, args.rounds))
        print(f"updated the cheap-among-expensive section of {DOCS / 'bench.md'}")
        return
    results = {
        "machine": f"{platform.processor() or platform.machine()}, {os.cpu_count()} cores, Python {sys.version.split()[0]}",
        "clock_hz": clock_hz(),
        "date": time.strftime("%Y-%m-%d"),
        "hashpw": bench_hashpw_vs_crypt(range(4, args.max_cost + 1), args.repeat),
        "kdf": bench_kdf(args.repeat),
        "threads": {"free-threaded": bench_threads(sys.executable)},
        "overhead": bench_overhead(),
        "batch": lanes.bench_batch_vs_crypt(range(4, min(args.max_cost, 12) + 1), args.repeat),
        "by_lanes": lanes.bench_batch_by_lanes(8, args.repeat),
        "server": [lanes.bench_loaded_server(cost, args.seconds, 3) for cost in lanes.SERVER_COSTS],
        "single": lanes.bench_single_latency(10, 3 * args.repeat),
        "mixed": measure_mixed(args.gil_python, args.rounds),
    }
    results.update(measure_async(args.gil_python))
    if args.gil_python:
        results["threads"]["standard (GIL)"] = bench_threads(args.gil_python)
    write_markdown(results)
    write_plot(results)
    print(f"wrote {DOCS / 'bench.md'} and {DOCS / 'bench.png'}")


if __name__ == "__main__":
    main()
