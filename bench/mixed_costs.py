"""A cheap call among expensive ones: its latency with combining on and off,
side by side in one run.

    .venv/bin/python bench/mixed_costs.py [--rounds 5] [--calls 20] [--json]

checkpw: one thread per core checks cost-12 and cost-13 hashes in turn
while another thread makes `calls` cost-4 checkpw calls, one at a time, a
little apart; with combining on, then off (tavric.set_combining), by turns
in alternating order, `rounds` times each.

averify: one task per core awaits cost-13 averify calls in turn, while
floods of six cost-4 averify calls, one cost-13 and six more cost-4 come,
one flood at a time; the figures are the cost-4 calls'. On: the hasher's
pool. Off: each call on a thread of its own (an executor with a thread for
every call in flight) with combining off, so each computes alone, as a
thread doing its own work would.

The figures are the median and the longest of a round's cost-4 calls, each
the best of the rounds of its side; the ratio to read is on / off.
"""

from __future__ import annotations

import argparse
import asyncio
import json
import os
import statistics
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor
from typing import Any

import tavric
from tavric._pool import usable_cpu_count

PASSWORD = b"benchmark password"
CHEAP, EXPENSIVE = 4, (12, 13)
GAP_S = 0.03  # between two cheap calls, so that they fall at different points of the expensive ones


def _summary(rounds: list[list[float]]) -> dict[str, float]:
    """The median and the longest of a round's calls, each the best of the
    rounds: what the machine's other work adds to a round falls out."""
    return {
        "median_ms": min(statistics.median(latencies) for latencies in rounds) * 1e3,
        "worst_ms": min(max(latencies) for latencies in rounds) * 1e3,
    }


def _checkpw_round(cheap: bytes, expensive: list[bytes], calls: int) -> list[float]:
    """Latencies of `calls` cheap checkpw calls while one thread per core
    checks the expensive hashes in turn."""
    stop = threading.Event()
    started = threading.Barrier(len(expensive) + 1)

    def busy(stored: list[bytes]) -> None:
        started.wait()
        while not stop.is_set():
            for hashed in stored:
                tavric.checkpw(PASSWORD, hashed)

    threads = [threading.Thread(target=busy, args=(expensive[i:] + expensive[:i],)) for i in range(usable_cpu_count())]
    for thread in threads:
        thread.start()
    started.wait()
    time.sleep(0.2)  # the expensive checks are under way
    latencies = []
    try:
        for _ in range(calls):
            start = time.perf_counter()
            assert tavric.checkpw(PASSWORD, cheap)
            latencies.append(time.perf_counter() - start)
            time.sleep(GAP_S)
    finally:
        stop.set()
        for thread in threads:
            thread.join()
    return latencies


def measure_checkpw(rounds: int = 5, calls: int = 20) -> dict[str, Any]:
    cheap = tavric.hashpw(PASSWORD, tavric.gensalt(CHEAP))
    expensive = [tavric.hashpw(PASSWORD, tavric.gensalt(cost)) for cost in EXPENSIVE]
    latencies: dict[str, list[list[float]]] = {"on": [], "off": []}
    try:
        for round_ in range(rounds):
            for side in ("on", "off") if round_ % 2 == 0 else ("off", "on"):
                tavric.set_combining(side == "on")
                latencies[side].append(_checkpw_round(cheap, expensive, calls))
    finally:
        tavric.set_combining(True)
    return {side: _summary(times) for side, times in latencies.items()}


FLOOD = [CHEAP] * 6 + [EXPENSIVE[-1]] + [CHEAP] * 6


async def _averify_round(hasher: tavric.PasswordHasher, stored: dict[int, str], floods: int) -> list[float]:
    """Latencies of the cheap calls of `floods` floods while one task per
    core awaits expensive averify calls in turn."""
    stop = asyncio.Event()

    async def busy() -> None:
        while not stop.is_set():
            assert await hasher.averify(PASSWORD, stored[EXPENSIVE[-1]])

    async def timed(cost: int) -> float:
        start = time.perf_counter()
        assert await hasher.averify(PASSWORD, stored[cost])
        return time.perf_counter() - start

    background = [asyncio.create_task(busy()) for _ in range(usable_cpu_count())]
    await asyncio.sleep(0.2)  # the expensive checks are under way
    latencies = []
    try:
        for _ in range(floods):
            times = await asyncio.gather(*(timed(cost) for cost in FLOOD))
            latencies += [t for t, cost in zip(times, FLOOD) if cost == CHEAP]
            await asyncio.sleep(GAP_S)
    finally:
        stop.set()
        await asyncio.gather(*background)
    return latencies


def measure_averify(rounds: int = 5, floods: int = 2) -> dict[str, Any]:
    in_flight = usable_cpu_count() + len(FLOOD)
    with ThreadPoolExecutor(max_workers=in_flight, thread_name_prefix="own") as executor:
        hashers = {"on": tavric.PasswordHasher(), "off": tavric.PasswordHasher(executor=executor)}
        stored = {cost: tavric.PasswordHasher(rounds=cost).hash(PASSWORD) for cost in (CHEAP, EXPENSIVE[-1])}
        latencies: dict[str, list[list[float]]] = {"on": [], "off": []}
        try:
            for round_ in range(rounds):
                for side in ("on", "off") if round_ % 2 == 0 else ("off", "on"):
                    tavric.set_combining(side == "on")
                    latencies[side].append(asyncio.run(_averify_round(hashers[side], stored, floods)))
        finally:
            tavric.set_combining(True)
    return {side: _summary(times) for side, times in latencies.items()}


def measure(rounds: int = 5, calls: int = 20) -> dict[str, Any]:
    gil = sys._is_gil_enabled() if hasattr(sys, "_is_gil_enabled") else True
    result = {
        "build": "standard (GIL)" if gil else "free-threaded",
        "cores": usable_cpu_count(),
        "load_average": os.getloadavg()[0],
        "rounds": rounds,
        "checkpw": measure_checkpw(rounds, calls),
        "averify": measure_averify(rounds),
    }
    for call in ("checkpw", "averify"):
        on, off = result[call]["on"], result[call]["off"]
        result[call]["median_ratio"] = on["median_ms"] / off["median_ms"]
        result[call]["worst_ratio"] = on["worst_ms"] / off["worst_ms"]
    return result


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--calls", type=int, default=20, help="cost-4 checkpw calls per round and side")
    parser.add_argument("--json", action="store_true", help="print the figures as JSON, only")
    args = parser.parse_args()
    result = measure(args.rounds, args.calls)
    if args.json:
        print(json.dumps(result))
        return
    print(
        f"Python {sys.version.split()[0]}, {result['build']}, {result['cores']} cores, "
        f"load average {result['load_average']:.1f}, {args.rounds} rounds"
    )
    for call in ("checkpw", "averify"):
        r = result[call]
        print(
            f"cost-{CHEAP} {call}: on {r['on']['median_ms']:.2f} / {r['on']['worst_ms']:.2f} ms, "
            f"off {r['off']['median_ms']:.2f} / {r['off']['worst_ms']:.2f} ms (median / longest), "
            f"on / off {r['median_ratio']:.2f} / {r['worst_ratio']:.2f}"
        )


if __name__ == "__main__":
    main()
