"""The stubs and the package: mypy --strict accepts ordinary use and the
package's own sources, rejects misuse line by line, and stubtest finds the
stubs in agreement with the built module."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

pytest.importorskip(
    "mypy",
    exc_type=ImportError,
    reason="mypy is not importable here (scripts/setup installs mypy==1.18.2 where it can)",
)

TYPING = Path(__file__).parents[1] / "typing"
PACKAGE_ROOT = Path(__file__).parents[2] / "python"


def mypy(source, cwd):
    # No incremental cache: a result left from another build must not answer.
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", str(source)],
        capture_output=True,
        text=True,
        cwd=cwd,
        timeout=300,
    )


def test_usage_passes_strict_and_runs(tmp_path):
    result = mypy(TYPING / "usage.py", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "Success: no issues found in 1 source file" in result.stdout
    # The same file at run time, so the stubs promise nothing the module refuses.
    subprocess.run([sys.executable, str(TYPING / "usage.py")], check=True, timeout=120)


def test_package_passes_strict(tmp_path):
    # The sources, where the stubs stand for the native modules; the cache
    # goes to the test's own folder, not into the source tree.
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--no-incremental", "--cache-dir", str(tmp_path), "-p", "tavric"],
        capture_output=True,
        text=True,
        cwd=PACKAGE_ROOT,
        timeout=300,
    )
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.startswith("Success: no issues found"), result.stdout


def marked_misuse(source):
    """The misuse sample's marks, by line: the error codes mypy may give
    (releases file some misuses under different codes: `a|b`), and the text
    the message must carry where the code alone says little."""
    marks = {}
    for number, line in enumerate(source.read_text().splitlines(), start=1):
        if match := re.search(r'# E: ([a-z|-]+)(?: "([^"]+)")?$', line):
            marks[number] = (set(match.group(1).split("|")), match.group(2) or "")
    return marks


def test_misuse_is_rejected_on_each_marked_line(tmp_path):
    source = TYPING / "misuse.py"
    marks = marked_misuse(source)
    result = mypy(source, cwd=tmp_path)
    assert result.returncode == 1, result.stdout + result.stderr
    # The file name may hold a colon of its own (a Windows drive).
    errors = re.findall(r"^.+?\.py:(\d+): error: (.*)  \[([a-z-]+)\]$", result.stdout, re.MULTILINE)
    # One error on each marked line, and none elsewhere.
    assert marks and sorted(int(number) for number, _, _ in errors) == sorted(marks), result.stdout
    for number, message, code in errors:
        codes, text = marks[int(number)]
        assert code in codes and text in message, (number, message, code)


def test_stubs_agree_with_the_module(tmp_path):
    result = subprocess.run(
        [sys.executable, "-m", "mypy.stubtest", "tavric._tavric"],
        capture_output=True,
        text=True,
        cwd=tmp_path,
        timeout=300,
    )
    assert result.returncode == 0, result.stdout + result.stderr
