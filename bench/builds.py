"""Two installs of tavric side by side, for a change that must not slow
anything down: the same single-thread calls timed in each interpreter by
turns, in alternating order, best of several rounds.

    .venv/bin/python bench/builds.py BEFORE_PYTHON AFTER_PYTHON [--rounds 7]

Each interpreter must have its own tavric installed (for example a venv with
the commit before the change). A round runs one child process per
interpreter; each child times every call a few times and prints its best.
"""

from __future__ import annotations

import argparse
import json
import subprocess
import sys

CHILD = r"""
import json, time
import tavric

def best(call, times=3):
    fastest = float("inf")
    for _ in range(times):
        start = time.perf_counter()
        call()
        fastest = min(fastest, time.perf_counter() - start)
    return fastest

password = b"correct horse battery staple"
settings = {cost: tavric.gensalt(cost) for cost in (8, 10)}
stored = tavric.hashpw(password, settings[10])
calls = {
    "hashpw_many, 4 pairs, cost 8": lambda: tavric.hashpw_many([password] * 4, [settings[8]] * 4),
    "hashpw_many, 1 pair, cost 8": lambda: tavric.hashpw_many([password], [settings[8]]),
    "checkpw, cost 10": lambda: tavric.checkpw(password, stored),
    "kdf, 64 rounds, 64 bytes": lambda: tavric.kdf(password, b"salt" * 4, 64, 64),
    "gensalt, 1000 calls": lambda: [tavric.gensalt() for _ in range(1000)],
}
print(json.dumps({name: best(call) for name, call in calls.items()}))
"""


def run(python: str) -> dict[str, float]:
    output = subprocess.run([python, "-c", CHILD], capture_output=True, text=True, check=True)
    return json.loads(output.stdout)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    best: dict[str, dict[str, float]] = {"before": {}, "after": {}}
    for turn in range(args.rounds):
        sides = ["before", "after"] if turn % 2 == 0 else ["after", "before"]
        for side in sides:
            for name, seconds in run(getattr(args, side)).items():
                best[side][name] = min(seconds, best[side].get(name, float("inf")))
    print(f"best of {args.rounds} rounds, by turns")
    print(f"{'call':32} {'before ms':>10} {'after ms':>10} {'after/before':>13}")
    for name, before in best["before"].items():
        after = best["after"][name]
        print(f"{name:32} {before * 1000:10.3f} {after * 1000:10.3f} {after / before:13.3f}")


if __name__ == "__main__":
    sys.exit(main())
