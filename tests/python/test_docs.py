"""The Python examples of the README and docs/ run as written: each file's
blocks in order, in one namespace, and an expression whose line ends in a
comment that starts with a value (`# True`, `# False, as slowly as...`)
gives that value. The names the prose leaves to the reader (the attempt at
login, where a new hash is saved...) are given below, per file."""

import ast
import asyncio
import inspect
import os
import re
from pathlib import Path

import pytest

import tavric

ROOT = Path(__file__).parents[2]
PYTHON_BLOCK = re.compile(r"^```python\n(.*?)^```$", re.MULTILINE | re.DOTALL)
DOCUMENTS = [path for path in [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]
             if PYTHON_BLOCK.search(path.read_text())]
SHOWN_VALUE = re.compile(r"#\s*(True|False|None|-?\d+|b?\"[^\"]*\"|b?'[^']*')(?![\w.])")

PASSWORD = "correct horse battery staple"


def _reader_names(document):
    saved = []
    names = {"attempt": PASSWORD, "password": PASSWORD, "save": saved.append,
             "load_secret": lambda name: os.urandom(32)}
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
        comment = lines[statement.end_lineno - 1][statement.end_col_offset:].strip()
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
