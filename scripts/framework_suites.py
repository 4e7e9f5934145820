"""Runs one framework's own bcrypt tests against tavric's adapter, on the
interpreter that runs this file (scripts/framework-suites prepares it).

    python framework_suites.py FRAMEWORK SDIST WORK_DIR [extra test files...]

The framework's test files are taken from its sdist, the substitutions below
(and nothing else) are applied, and the tests run. Exits non-zero when a test
fails, errors or is skipped (but for passlib's generic tests that do not
apply to a handler, listed below), when none ran, or when a substitution no longer
finds its text (the upstream file changed: the step must be looked at again).
"""

from __future__ import annotations

import os
import re
import subprocess
import sys
import tarfile
import xml.etree.ElementTree as ElementTree
from dataclasses import dataclass
from pathlib import Path

# (file inside the sdist's tests folder, text, replacement, times it occurs)
DJANGO_SUBSTITUTIONS = [
    # Django's classes named in the tests' PASSWORD_HASHERS overrides.
    (
        "auth_tests/test_hashers.py",
        '"django.contrib.auth.hashers.BCryptPasswordHasher"',
        '"tavric.contrib.django.BCryptPasswordHasher"',
        3,
    ),
    # Django's default PASSWORD_HASHERS, with its bcrypt classes' paths
    # replaced by tavric's.
    (
        "auth_tests/test_hashers.py",
        "from django.conf.global_settings import PASSWORD_HASHERS\n",
        "from django.conf.global_settings import PASSWORD_HASHERS as DJANGO_DEFAULT_HASHERS\n"
        "PASSWORD_HASHERS = [path.replace('django.contrib.auth.hashers.BCrypt', 'tavric.contrib.django.BCrypt')"
        " for path in DJANGO_DEFAULT_HASHERS]\n",
        1,
    ),
    # The bcrypt classes the tests build directly.
    ("auth_tests/test_hashers.py", "    BCryptPasswordHasher,\n    BCryptSHA256PasswordHasher,\n", "", 1),
    (
        "auth_tests/test_hashers.py",
        "from django.test import SimpleTestCase\n",
        "from tavric.contrib.django import BCryptPasswordHasher, BCryptSHA256PasswordHasher\n"
        "from django.test import SimpleTestCase\n",
        1,
    ),
    # The probe for a bcrypt backend, which the bcrypt tests are skipped
    # without: tavric is the backend.
    ("auth_tests/test_hashers.py", "    import bcrypt\n", "    import tavric as bcrypt\n", 1),
]

PWDLIB_SUBSTITUTIONS = [
    # pwdlib's bcrypt class, in each test module that uses it.
    (
        "hashers/test_bcrypt.py",
        "from pwdlib.hashers.bcrypt import BcryptHasher",
        "from tavric.contrib.pwdlib import BcryptHasher",
        1,
    ),
    (
        "test_hash.py",
        "from pwdlib.hashers.bcrypt import BcryptHasher",
        "from tavric.contrib.pwdlib import BcryptHasher",
        1,
    ),
    # The probe for the backend's version, which skips the long-password test
    # for a bcrypt before 5: tavric refuses passwords over 72 bytes, as 5 does.
    ("test_hash.py", 'int(version("bcrypt").split(".", 1)[0]) < 5', "False", 1),
]

PASSLIB_SUBSTITUTIONS = [
    # passlib's bcrypt and bcrypt_sha256 classes, wherever the tests name them
    # (`hash` is the module they take both from; one test imports bcrypt_sha256
    # in a fresh interpreter).
    ("conftest.py", "from passlib.handlers.bcrypt import bcrypt\n", "from tavric.contrib.passlib import bcrypt\n", 1),
    ("test_handlers_bcrypt.py", "from passlib import hash\n", "from tavric.contrib import passlib as hash\n", 1),
    (
        "test_handlers_bcrypt.py",
        "from passlib.handlers.bcrypt import bcrypt as bcrypt_handler\n",
        "from tavric.contrib.passlib import bcrypt as bcrypt_handler\n",
        1,
    ),
    (
        "test_handlers_bcrypt.py",
        "        from passlib.hash import bcrypt\n",
        "        from tavric.contrib.passlib import bcrypt\n",
        1,
    ),
    (
        "test_handlers_bcrypt.py",
        '"from passlib.hash import bcrypt_sha256\\n"',
        '"from tavric.contrib.passlib import bcrypt_sha256\\n"',
        1,
    ),
    # The backend the test cases select: tavric's handlers have one, "tavric".
    ("test_handlers_bcrypt.py", 'create_backend_case("bcrypt")', 'create_backend_case("tavric")', 2),
    # The bcrypt module the tests import to cross-check hashes: tavric.
    ("test_handlers_bcrypt.py", "\nimport bcrypt\n", "\nimport tavric as bcrypt\n", 1),
]

# passlib's generic handler tests that do not apply to bcrypt_sha256 (one
# label, no forbidden characters, no truncation...): they skip for passlib's
# own handler too. Any other skip fails the step.
PASSLIB_INAPPLICABLE = {
    f"bcrypt_sha256_bcrypt_test.{name}"
    for name in (
        "test_30_HasManyIdents",
        "test_64_forbidden_chars",
        "test_71_alternates",
        "test_71_parsehash_results",
        "test_73_unidentified",
        "test_disable_and_enable",
        "test_has_many_idents_using",
        "test_secret_with_truncate_size",
    )
}


def extract_tests(sdist: Path, work: Path, members: list[str]) -> Path:
    """The sdist's files under tests/ whose paths start with one of
    `members`, in a fresh folder; returns its tests folder."""
    with tarfile.open(sdist) as archive:
        top = archive.getnames()[0].split("/")[0]
        wanted = [
            m
            for m in archive.getmembers()
            if m.isfile() and any(m.name.startswith(f"{top}/tests/{p}") for p in members)
        ]
        archive.extractall(work, members=wanted, filter="data")
    return work / top / "tests"


def substitute(tests: Path, substitutions: list[tuple[str, str, str, int]]) -> None:
    for name, text, replacement, times in substitutions:
        path = tests / name
        source = path.read_text()
        if source.count(text) != times:
            sys.exit(f"{path}: expected {text!r} {times} time(s), found {source.count(text)}")
        path.write_text(source.replace(text, replacement))


@dataclass
class Tally:
    passed: int = 0
    failed: int = 0
    inapplicable: int = 0


def run_django(sdist: Path, work: Path) -> Tally:
    tests = extract_tests(sdist, work, ["runtests.py", "test_sqlite.py", "urls.py", "auth_tests/"])
    substitute(tests, DJANGO_SUBSTITUTIONS)
    result = subprocess.run(
        [sys.executable, "runtests.py", "auth_tests.test_hashers", "-k", "bcrypt", "--parallel", "1", "-v", "2"],
        cwd=tests,
        capture_output=True,
        text=True,
    )
    output = result.stdout + result.stderr
    print(output)
    ran = re.search(r"^Ran (\d+) tests?", output, re.MULTILINE)
    total = int(ran.group(1)) if ran else 0
    # A skipped test did not run against tavric ("OK (skipped=1)"), so it
    # counts as failed.
    if result.returncode == 0 and re.search(r"^OK$", output, re.MULTILINE):
        return Tally(passed=total)
    return Tally(failed=max(total, 1))


def run_pytest(
    sdist: Path,
    work: Path,
    files: list[str],
    support: list[str],
    substitutions: list[tuple[str, str, str, int]],
    inapplicable: set[str],
) -> Tally:
    tests = extract_tests(sdist, work, [*support, *files])
    substitute(tests, [s for s in substitutions if s[0] in files or s[0] in support])
    report = work / "report.xml"
    subprocess.run(
        [
            sys.executable,
            "-m",
            "pytest",
            "-p",
            "no:cacheprovider",
            "-c",
            "/dev/null",
            "--rootdir",
            str(tests.parent),
            "-rfEs",
            f"--junitxml={report}",
            *(f"tests/{name}" for name in files),
        ],
        cwd=tests.parent,
    )
    if not report.exists():  # pytest stopped before running anything
        return Tally()
    tally = Tally()
    for case in ElementTree.parse(report).getroot().iter("testcase"):
        name = f"{case.get('classname', '').rpartition('.')[2]}.{case.get('name')}"
        if case.find("failure") is not None or case.find("error") is not None:
            tally.failed += 1
        elif case.find("skipped") is not None:
            # A skip the list does not explain did not run against tavric.
            if name in inapplicable:
                tally.inapplicable += 1
            else:
                tally.failed += 1
        else:
            tally.passed += 1
    return tally


def main() -> None:
    framework, sdist, work, *files = sys.argv[1:]
    work_dir = Path(work)
    if framework == "django":
        tally = run_django(Path(sdist), work_dir)
    elif framework == "pwdlib":
        tally = run_pytest(
            Path(sdist),
            work_dir,
            files,
            ["__init__.py", "conftest.py", "hashers/__init__.py"],
            PWDLIB_SUBSTITUTIONS,
            set(),
        )
    else:
        # The full mode adds the first revision's $2$ vectors and the
        # padding-bit checks.
        os.environ["PASSLIB_TEST_MODE"] = "full"
        tally = run_pytest(
            Path(sdist),
            work_dir,
            files,
            ["__init__.py", "conftest.py", "utils.py", "utils_.py", "test_handlers.py"],
            PASSLIB_SUBSTITUTIONS,
            PASSLIB_INAPPLICABLE,
        )
    skipped = f", {tally.inapplicable} skipped" if tally.inapplicable else ""
    print(f"{framework}: {tally.passed} passed, {tally.failed} failed{skipped}")
    if tally.passed == 0 or tally.failed:
        sys.exit(1)


if __name__ == "__main__":
    main()
