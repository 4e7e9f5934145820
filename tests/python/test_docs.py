"""The examples of the README and docs/ run as written. Python: each file's
blocks in order, in one namespace, and an expression whose line ends in a
comment that starts with a value (`# True`, `# False, as slowly as...`)
gives that value. Console transcripts: each command prints what is shown. The names the prose leaves to the reader (the attempt at
login, where a new hash is saved...) are given below, per file."""

import ast
import asyncio
import inspect
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import tavric

ROOT = Path(__file__).parents[2]
PYTHON_BLOCK = re.compile(r"^```python\n(.*?)^```$", re.MULTILINE | re.DOTALL)


def documents_with(block: re.Pattern[str]) -> list[Path]:
    """The README and the docs that hold such a block."""
    return [
        path for path in [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))] if block.search(path.read_text())
    ]


DOCUMENTS = documents_with(PYTHON_BLOCK)
SHOWN_VALUE = re.compile(r"#\s*(True|False|None|-?\d+|b?\"[^\"]*\"|b?'[^']*')(?![\w.])")

PASSWORD = "correct horse battery staple"


def _reader_names(document):
    saved = []
    names = {
        "attempt": PASSWORD,
        "password": PASSWORD,
        "save": saved.append,
        "load_secret": lambda name: os.urandom(32),
    }
    if document == "concurrency.md":
        # The thread examples call checkpw on bytes.
        names.update(attempt=PASSWORD.encode(), stored=tavric.hashpw(PASSWORD.encode(), tavric.gensalt(4)))
    if document == "passlib.md":
        # A hash stored before the move, at a lower cost: the login upgrades it.
        names.update(stored=tavric.hashpw(PASSWORD.encode(), tavric.gensalt(4)).decode())
    return names


def _check_shown_values(source, namespace):
    """Evaluates again each expression statement whose comment shows a value."""
    lines = source.splitlines()
    for statement in ast.parse(source).body:
        if not isinstance(statement, ast.Expr):
            continue
        comment = lines[statement.end_lineno - 1][statement.end_col_offset :].strip()
        shown = SHOWN_VALUE.match(comment)
        if shown:
            value = eval(compile(ast.Expression(statement.value), "<doc>", "eval"), namespace)
            assert value == ast.literal_eval(shown.group(1)), ast.unparse(statement)


def _run(source, namespace):
    code = compile(source, "<doc>", "exec", flags=ast.PyCF_ALLOW_TOP_LEVEL_AWAIT)
    result = eval(code, namespace)
    if inspect.iscoroutine(result):
        asyncio.run(result)


@pytest.mark.parametrize("document", DOCUMENTS, ids=lambda path: path.name)
def test_python_examples_run_as_shown(document):
    blocks = PYTHON_BLOCK.findall(document.read_text())
    namespace = {"__name__": "__doc_example__", **_reader_names(document.name)}
    for block in blocks:
        try:
            _run(block, namespace)
        except ModuleNotFoundError as missing:
            # A framework's example runs where the framework is installed
            # (scripts/framework-suites runs this file there too).
            pytest.skip(f"{document.name} needs {missing.name}")
        _check_shown_values(block, namespace)


# The console transcripts: each command runs in a terminal of its own, with
# `python` this interpreter; at a `Password:` prompt it types what cli.md says
# was typed. A bcrypt hash in the output may be any (a fresh salt each time),
# and calibrate's timings and the number of costs it times are the machine's.
CONSOLE_BLOCK = re.compile(r"^```console\n(.*?)^```$", re.MULTILINE | re.DOTALL)
CONSOLE_DOCUMENTS = documents_with(CONSOLE_BLOCK)
SHOWN_HASH = re.compile(r"\\\$2[abxy]\\\$\d\d\\\$[./A-Za-z0-9]{53}")


def _transcripts(text):
    """(command, the lines shown after it) for each `$ ` line."""
    for block in CONSOLE_BLOCK.findall(text):
        for part in re.split(r"^\$ ", block, flags=re.MULTILINE)[1:]:
            command, *shown = part.rstrip("\n").split("\n")
            yield command, shown


def _in_terminal(command, folder):
    import pty  # not on Windows

    # setsid -c makes the new terminal the command's own, as getpass needs;
    # the process is started without forking this threaded one in Python.
    terminal, side = pty.openpty()
    env = {**os.environ, "PATH": f"{folder}{os.pathsep}{os.environ['PATH']}"}
    process = subprocess.Popen(["setsid", "-c", "bash", "-c", command], stdin=side, stdout=side, stderr=side, env=env)
    os.close(side)
    output = b""
    while True:
        try:
            chunk = os.read(terminal, 4096)
        except OSError:  # the terminal closed with the command
            break
        if not chunk:
            break
        output += chunk
        if output.endswith(b"Password: "):
            os.write(terminal, PASSWORD.encode() + b"\n")
    process.wait(timeout=60)
    os.close(terminal)
    return [line.rstrip() for line in output.decode().replace("\r\n", "\n").rstrip("\n").split("\n")]


def _pattern(shown_line, any_number):
    pattern = SHOWN_HASH.sub(lambda _: "\\$2[abxy]\\$\\d\\d\\$[./A-Za-z0-9]{53}", re.escape(shown_line))
    # Padding narrows as a number widens (a 1000 ms hash on a slow build).
    return re.sub(r"(?:\\ )*\d+(?:\\\.\d+)?", r" *[\\d.]+", pattern) if any_number else pattern


@pytest.mark.skipif(not hasattr(os, "openpty"), reason="runs each command in bash on a pseudo-terminal")
@pytest.mark.parametrize("document", CONSOLE_DOCUMENTS, ids=lambda path: path.name)
def test_console_examples_print_as_shown(document, tmp_path):
    python = tmp_path / "python"
    python.write_text(f'#!/bin/sh\nexec "{sys.executable}" "$@"\n')
    python.chmod(0o755)
    for command, shown in _transcripts(document.read_text()):
        printed = _in_terminal(command, tmp_path)
        if " calibrate " in f"{command} ":
            # Each line printed is one of the shown lines' kind.
            patterns = [_pattern(line, any_number=True) for line in shown]
            assert all(any(re.fullmatch(p, line) for p in patterns) for line in printed), (command, printed)
        else:
            assert len(printed) == len(shown), (command, printed)
            for line, shown_line in zip(printed, shown):
                assert re.fullmatch(_pattern(shown_line, any_number=False), line), (command, line, shown_line)
