"""Hashing speed of two builds of tavric side by side: the development build
(the machine's compiler) against the shipped wheel (zig's clang and libc++),
each as a ratio to libxcrypt's crypt timed in the same process, so that the
machine's changing speed falls on both sides.

    python bench/toolchains.py BUILD_A_PYTHON BUILD_B_PYTHON [--rounds 5]

Each round runs both builds, in alternating order; a build's figure is its
best ratio over the rounds. Lower is faster.
"""

import argparse
import json
import pathlib
import subprocess

HERE = pathlib.Path(__file__).resolve().parent

# One measurement in the build's own interpreter: single hashes at costs 8
# and 10, a batch of four at cost 8 (the lanes), and a 32-byte kdf.
PROBE = """
import json, sys, tavric
sys.path.insert(0, %r)
from lanes import best, crypt_function
crypt = crypt_function()
salt = tavric.gensalt(4)[7:]
out = {}
for cost in (8, 10):
    setting = b"$2b$%%02d$" %% cost + salt
    assert crypt(b"benchmark", setting) == tavric.hashpw(b"benchmark", setting)
    ours, theirs = best([lambda: tavric.hashpw(b"benchmark", setting), lambda: crypt(b"benchmark", setting)], 3)
    out[f"hashpw cost {cost}"] = ours / theirs
setting = b"$2b$08$" + salt
batch, one = best([lambda: tavric.hashpw_many([b"benchmark"] * 4, [setting] * 4),
                   lambda: [crypt(b"benchmark", setting) for _ in range(4)]], 3)
out["hashpw_many 4 at cost 8"] = batch / one
kdf, single = best([lambda: tavric.kdf(b"benchmark", b"salt", 32, 16, ignore_few_rounds=True),
                    lambda: tavric.hashpw(b"benchmark", b"$2b$04$" + salt)], 3)
out["kdf 32 bytes, 16 rounds (per hashpw at cost 4)"] = kdf / single
out["module"] = tavric._tavric.__file__
print(json.dumps(out))
"""


def measure(python):
    result = subprocess.run([python, "-c", PROBE % str(HERE)], capture_output=True, text=True, check=True)
    return json.loads(result.stdout)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("builds", nargs=2, metavar="PYTHON")
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    best = [{}, {}]
    modules = ["", ""]
    for round_number in range(args.rounds):
        order = (0, 1) if round_number % 2 == 0 else (1, 0)
        for index in order:
            figures = measure(args.builds[index])
            modules[index] = figures.pop("module")
            for name, ratio in figures.items():
                best[index][name] = min(ratio, best[index].get(name, ratio))
    print(f"A: {args.builds[0]}\n   {modules[0]}\nB: {args.builds[1]}\n   {modules[1]}")
    print(f"{'ratio to crypt (best of %d rounds)' % args.rounds:50} {'A':>8} {'B':>8} {'B / A':>8}")
    for name in best[0]:
        a, b = best[0][name], best[1][name]
        print(f"{name:50} {a:8.3f} {b:8.3f} {b / a:8.3f}")


if __name__ == "__main__":
    main()
