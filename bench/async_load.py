"""PasswordHasher.averify under load, side by side in one run.

    .venv/bin/python bench/async_load.py [--cost 10] [--rounds 5]

Busy machine: the latency of one averify at a time, alone and with as many
processes spinning at normal priority as the process may use CPUs, on the
hasher's pool and, for comparison, on a plain ThreadPoolExecutor of as many
threads. Each phase times both by turns, in alternating order; a round's
figure is the median of its calls, the result the best round's.

Cancelled calls: 200 averify calls at cost 12 are queued and cancelled 10 ms
later (clients that went away); then one more averify is timed. The pool
drops what was cancelled before its lanes started, so the new call waits at
most for the groups already in flight: the figure to read against is its
unloaded latency plus one group of lanes.
"""

from __future__ import annotations

import argparse
import asyncio
import json
import os
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from typing import Any

import async_verify
import tavric
from tavric import _lanes

PASSWORD = "benchmark password"
SPIN = "while True: pass"


def _median_latency(hasher: tavric.PasswordHasher, stored: str, calls: int) -> float:
    async def timed() -> list[float]:
        times = []
        for _ in range(calls):
            start = time.perf_counter()
            assert await hasher.averify(PASSWORD, stored)
            times.append(time.perf_counter() - start)
        return times

    return statistics.median(asyncio.run(timed()))


def _phase(hashers: dict[str, tavric.PasswordHasher], stored: str, calls: int, turn: int) -> dict[str, float]:
    names = list(hashers) if turn % 2 == 0 else list(reversed(hashers))
    return {name: _median_latency(hashers[name], stored, calls) for name in names}


def measure_busy(cost: int = 10, rounds: int = 5, calls: int = 7) -> dict[str, Any]:
    cores = os.process_cpu_count() or 1
    with ThreadPoolExecutor(max_workers=cores, thread_name_prefix="plain") as executor:
        hashers = {
            "pool": tavric.PasswordHasher(rounds=cost),
            "executor": tavric.PasswordHasher(rounds=cost, executor=executor),
        }
        stored = hashers["pool"].hash(PASSWORD)
        _phase(hashers, stored, 1, 0)  # both start their threads untimed
        idle: dict[str, list[float]] = {name: [] for name in hashers}
        busy: dict[str, list[float]] = {name: [] for name in hashers}
        for turn in range(rounds):
            for name, latency in _phase(hashers, stored, calls, turn).items():
                idle[name].append(latency)
            spinners = [subprocess.Popen([sys.executable, "-c", SPIN]) for _ in range(cores)]
            try:
                time.sleep(0.2)  # the spinners are running
                for name, latency in _phase(hashers, stored, calls, turn + 1).items():
                    busy[name].append(latency)
            finally:
                for spinner in spinners:
                    spinner.kill()
                    spinner.wait()
    return {
        "cost": cost,
        "busy_processes": cores,
        "rounds": rounds,
        **{f"{name}_idle_ms": min(idle[name]) * 1e3 for name in hashers},
        **{f"{name}_busy_ms": min(busy[name]) * 1e3 for name in hashers},
        **{f"{name}_ratio": min(busy[name]) / min(idle[name]) for name in hashers},
    }


async def _after_cancelled(hasher: tavric.PasswordHasher, stored: str, queued: int) -> tuple[float, float]:
    """(seconds for one averify alone, seconds for one right after `queued`
    calls were cancelled)."""
    start = time.perf_counter()
    assert await hasher.averify(PASSWORD, stored)
    alone = time.perf_counter() - start
    tasks = [asyncio.create_task(hasher.averify(PASSWORD, stored)) for _ in range(queued)]
    await asyncio.sleep(0.01)
    for task in tasks:
        task.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)
    start = time.perf_counter()
    assert await hasher.averify(PASSWORD, stored)
    after = time.perf_counter() - start
    return alone, after


def _group_seconds(stored: str, lanes: int = _lanes.LANES) -> float:
    start = time.perf_counter()
    _lanes.checkpw_many([PASSWORD.encode()] * lanes, [stored.encode()] * lanes)
    return time.perf_counter() - start


def measure_cancelled(cost: int = 12, queued: int = 200, rounds: int = 3) -> dict[str, Any]:
    hasher = tavric.PasswordHasher(rounds=cost)
    stored = hasher.hash(PASSWORD)
    alone, after, group = [], [], []
    for _ in range(rounds):
        single, then = asyncio.run(_after_cancelled(hasher, stored, queued))
        alone.append(single)
        after.append(then)
        group.append(_group_seconds(stored))
        time.sleep(2 * max(group))  # whatever was still computing is done
    bound = 2 * min(alone) + min(group)
    return {
        "cost": cost,
        "queued": queued,
        "rounds": rounds,
        "alone_ms": min(alone) * 1e3,
        "after_ms": min(after) * 1e3,
        "group_ms": min(group) * 1e3,
        "after_vs_alone": min(after) / min(alone),
        "after_vs_bound": min(after) / bound,
    }


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--cost", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument(
        "--json", action="store_true", help="print the busy-machine figures and bench/async_verify.py's as JSON, only"
    )
    args = parser.parse_args()
    busy = measure_busy(args.cost, args.rounds)
    if args.json:
        print(json.dumps({"busy": busy, "stall": async_verify.measure(args.cost, 64, args.rounds)}))
        return
    print(
        f"Python {sys.version.split()[0]}, cost {busy['cost']}, {busy['busy_processes']} busy processes, "
        f"best of {busy['rounds']} rounds"
    )
    for name in ("pool", "executor"):
        print(
            f"averify on the {name:8}: alone {busy[f'{name}_idle_ms']:8.1f} ms, "
            f"busy {busy[f'{name}_busy_ms']:8.1f} ms, ratio {busy[f'{name}_ratio']:.2f}"
        )
    cancelled = measure_cancelled()
    print(
        f"after {cancelled['queued']} cancelled calls at cost {cancelled['cost']}: "
        f"{cancelled['after_ms']:.1f} ms against {cancelled['alone_ms']:.1f} ms alone "
        f"({cancelled['after_vs_alone']:.2f} times; a group of {_lanes.LANES} lanes: {cancelled['group_ms']:.1f} ms; "
        f"against twice alone plus one group: {cancelled['after_vs_bound']:.2f})"
    )


if __name__ == "__main__":
    main()
