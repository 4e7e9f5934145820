"""Runs one framework's own bcrypt tests against tavric's adapter, on the
interpreter that runs this file (scripts/framework-suites prepares it).

    python framework_suites.py FRAMEWORK SDIST WORK_DIR [extra test files...]

The framework's test files are taken from its sdist, the substitutions below
(and nothing else) are applied, and the tests run. Exits non-zero when a test
fails, errors or is skipped, when none ran, or when a substitution no longer
finds its text (the upstream file changed: the step must be looked at again).
"""

from __future__ import annotations

import re
import subprocess
import sys
import tarfile
import xml.etree.ElementTree as ElementTree
from pathlib import Path

# (file inside the sdist's tests folder, text, replacement, times it occurs)
DJANGO_SUBSTITUTIONS = [
    # Django's classes named in the tests' PASSWORD_HASHERS overrides.
    ("auth_tests/test_hashers.py", '"django.contrib.auth.hashers.BCryptPasswordHasher"',
     '"tavric.contrib.django.BCryptPasswordHasher"', 3),
    # Django's default PASSWORD_HASHERS, with its bcrypt classes' paths
    # replaced by tavric's.
    ("auth_tests/test_hashers.py", "from django.conf.global_settings import PASSWORD_HASHERS\n",
     "from django.conf.global_settings import PASSWORD_HASHERS as DJANGO_DEFAULT_HASHERS\n"
     "PASSWORD_HASHERS = [path.replace('django.contrib.auth.hashers.BCrypt', 'tavric.contrib.django.BCrypt')"
     " for path in DJANGO_DEFAULT_HASHERS]\n", 1),
    # The bcrypt classes the tests build directly.
    ("auth_tests/test_hashers.py", "    BCryptPasswordHasher,\n    BCryptSHA256PasswordHasher,\n", "", 1),
    ("auth_tests/test_hashers.py", "from django.test import SimpleTestCase\n",
     "from tavric.contrib.django import BCryptPasswordHasher, BCryptSHA256PasswordHasher\n"
     "from django.test import SimpleTestCase\n", 1),
    # The probe for a bcrypt backend, which the bcrypt tests are skipped
    # without: tavric is the backend.
    ("auth_tests/test_hashers.py", "    import bcrypt\n", "    import tavric as bcrypt\n", 1),
]

PWDLIB_SUBSTITUTIONS = [
    # pwdlib's bcrypt class, in each test module that uses it.
    ("hashers/test_bcrypt.py", "from pwdlib.hashers.bcrypt import BcryptHasher",
     "from tavric.contrib.pwdlib import BcryptHasher", 1),
    ("test_hash.py", "from pwdlib.hashers.bcrypt import BcryptHasher",
     "from tavric.contrib.pwdlib import BcryptHasher", 1),
    # The probe for the backend's version, which skips the long-password test
    # for a bcrypt before 5: tavric refuses passwords over 72 bytes, as 5 does.
    ("test_hash.py", 'int(version("bcrypt").split(".", 1)[0]) < 5', "False", 1),
]


def extract_tests(sdist: Path, work: Path, members: list[str]) -> Path:
    """The sdist's files under tests/ whose paths start with one of
    `members`, in a fresh folder; returns its tests folder."""
    with tarfile.open(sdist) as archive:
        top = archive.getnames()[0].split("/")[0]
        wanted = [m for m in archive.getmembers()
                  if m.isfile() and any(m.name.startswith(f"{top}/tests/{p}") for p in members)]
        archive.extractall(work, members=wanted, filter="data")
    return work / top / "tests"


def substitute(tests: Path, substitutions: list[tuple[str, str, str, int]]) -> None:
    for name, text, replacement, times in substitutions:
        path = tests / name
        source = path.read_text()
        if source.count(text) != times:
            sys.exit(f"{path}: expected {text!r} {times} time(s), found {source.count(text)}")
        path.write_text(source.replace(text, replacement))


def run_django(sdist: Path, work: Path) -> tuple[int, int]:
    tests = extract_tests(sdist, work, ["runtests.py", "test_sqlite.py", "urls.py", "auth_tests/"])
    substitute(tests, DJANGO_SUBSTITUTIONS)
    result = subprocess.run(
        [sys.executable, "runtests.py", "auth_tests.test_hashers", "-k", "bcrypt", "--parallel", "1", "-v", "2"],
        cwd=tests, capture_output=True, text=True,
    )
    output = result.stdout + result.stderr
    print(output)
    ran = re.search(r"^Ran (\d+) tests?", output, re.MULTILINE)
    total = int(ran.group(1)) if ran else 0
    # A skipped test did not run against tavric, so it counts as not passed.
    passed = total if result.returncode == 0 and re.search(r"^OK$", output, re.MULTILINE) else 0
    return passed, total


def run_pytest(sdist: Path, work: Path, files: list[str]) -> tuple[int, int]:
    tests = extract_tests(sdist, work, ["__init__.py", "conftest.py", "hashers/__init__.py", *files])
    substitute(tests, [s for s in PWDLIB_SUBSTITUTIONS if s[0] in files])
    report = work / "report.xml"
    subprocess.run(
        [sys.executable, "-m", "pytest", "-p", "no:cacheprovider", "-c", "/dev/null", "--rootdir", str(tests.parent),
         "-rfEs", f"--junitxml={report}", *files],
        cwd=tests,
    )
    suite = ElementTree.parse(report).getroot().find("testsuite")
    counts = {key: int(suite.get(key, 0)) for key in ("tests", "failures", "errors", "skipped")}
    return counts["tests"] - counts["failures"] - counts["errors"] - counts["skipped"], counts["tests"]


def main() -> None:
    framework, sdist, work, *files = sys.argv[1:]
    work_dir = Path(work)
    if framework == "django":
        passed, total = run_django(Path(sdist), work_dir)
    else:
        passed, total = run_pytest(Path(sdist), work_dir, files)
    print(f"{framework}: {passed} passed, {total - passed} failed")
    if total == 0 or passed != total:
        sys.exit(1)


if __name__ == "__main__":
    main()
