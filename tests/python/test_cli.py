"""python -m tavric, run as a user would: in a child process, the password
piped in or typed at a terminal."""

import contextlib
import os
import pathlib
import re
import select
import signal
import subprocess
import sys
import time

import pytest

import tavric

PROG = "python -m tavric"


def cli(*args, stdin=b""):
    return subprocess.run([sys.executable, "-m", "tavric", *args], input=stdin, capture_output=True, timeout=120)


def one_error_line(result):
    """The stderr of a refused input: exit status 2 and a single error line."""
    assert result.returncode == 2, result
    lines = result.stderr.decode().splitlines()
    assert len(lines) == 1 and lines[0].startswith(f"{PROG}: error: "), lines
    return lines[0].removeprefix(f"{PROG}: error: ")


@pytest.mark.parametrize(
    "stdin, password",
    [
        (b"hunter2\n", b"hunter2"),
        (b"hunter2", b"hunter2"),
        (b"hunter2\r\n", b"hunter2"),
        (b"two words \nsecond line\n", b"two words "),
        (b"\n", b""),
        ("pässwörd\n".encode(), "pässwörd".encode()),
        (b"\xff\xfe raw\n", b"\xff\xfe raw"),
    ],
)
def test_hash_reads_one_line_of_piped_input(stdin, password):
    result = cli("hash", "--rounds", "4", stdin=stdin)
    assert result.returncode == 0 and result.stderr == b""
    stored = result.stdout.removesuffix(b"\n")
    assert tavric.checkpw(password, stored)


@pytest.mark.parametrize(
    "options, start",
    [([], b"$2b$12$"), (["--rounds", "4"], b"$2b$04$"), (["--prefix", "2a", "--rounds", "5"], b"$2a$05$")],
)
def test_hash_and_gensalt_options(options, start):
    hashed = cli("hash", *options, stdin=b"pw\n")
    setting = cli("gensalt", *options)
    assert hashed.returncode == setting.returncode == 0
    assert re.fullmatch(re.escape(start) + rb"[./A-Za-z0-9]{53}\n", hashed.stdout)
    assert re.fullmatch(re.escape(start) + rb"[./A-Za-z0-9]{22}\n", setting.stdout)
    assert tavric.checkpw(b"pw", hashed.stdout.strip())


STORED = tavric.hashpw(b"s3cret", tavric.gensalt(4))


@pytest.mark.parametrize("label", [b"2b", b"2a", b"2y", b"2x"])
@pytest.mark.parametrize("password, status, word", [(b"s3cret\n", 0, b"match\n"), (b"s3cret!\n", 1, b"no match\n")])
def test_check_exit_status(label, password, status, word):
    stored = b"$" + label + STORED[3:]
    result = cli("check", stored.decode(), stdin=password)
    assert (result.returncode, result.stdout, result.stderr) == (status, word, b"")


@pytest.mark.parametrize(
    "args, stdin, message",
    [
        (["check", "$2b$04$tooshort"], b"pw\n", "HASH must be 60 characters long, not 15"),
        (["check", STORED[:29].decode()], b"pw\n", "HASH must be 60 characters long, not 29"),
        (["check", "$2q$" + STORED[4:].decode()], b"pw\n", "HASH is not a bcrypt hash"),
        (["check", "$2b$03$" + STORED[7:].decode()], b"pw\n", "HASH is not a bcrypt hash"),
        (["check", STORED.decode()], b"x" * 73 + b"\n", "password is longer than 72 bytes"),
        (["hash", "--rounds", "4"], b"x" * 73 + b"\n", "password is longer than 72 bytes"),
        (["hash", "--rounds", "4"], b"", "no password on standard input"),
        (["kdf", "--salt", "salt"], b"\n", "the password and the salt must not be empty"),
        (["kdf", "--salt", ""], b"pw\n", "the password and the salt must not be empty"),
    ],
)
def test_bad_input_is_one_error_line(args, stdin, message):
    result = cli(*args, stdin=stdin)
    assert one_error_line(result).startswith(message)
    assert result.stdout == b""


def test_long_password_passes_at_72_bytes():
    result = cli("hash", "--rounds", "4", stdin=b"x" * 72 + b"\n")
    assert result.returncode == 0 and tavric.checkpw(b"x" * 72, result.stdout.strip())


@pytest.mark.parametrize(
    "args, complaint",
    [
        (["hash", "--rounds", "3"], b"argument --rounds: must be 4 to 31, not 3"),
        (["gensalt", "--rounds", "32"], b"argument --rounds: must be 4 to 31, not 32"),
        (["gensalt", "--rounds", "twelve"], b"argument --rounds: not a whole number: 'twelve'"),
        (["hash", "--prefix", "2y"], b"argument --prefix: invalid choice: '2y'"),
        (["kdf"], b"one of the arguments --salt --salt-hex is required"),
        (["kdf", "--salt", "a", "--salt-hex", "61"], b"argument --salt-hex: not allowed with argument --salt"),
        (["kdf", "--salt-hex", "xyz"], b"argument --salt-hex: not hexadecimal: 'xyz'"),
        (["kdf", "--salt", "s", "--length", "513"], b"argument --length: must be 1 to 512, not 513"),
        (["kdf", "--salt", "s", "--rounds", "0"], b"argument --rounds: must be 1 to 4294967295, not 0"),
        (["calibrate"], b"the following arguments are required: --target-ms"),
        (["calibrate", "--target-ms", "-5"], b"argument --target-ms: must be more than 0, not -5"),
        (["check"], b"the following arguments are required: HASH"),
        ([], b"the following arguments are required: COMMAND"),
    ],
)
def test_usage_errors_exit_2(args, complaint):
    result = cli(*args, stdin=b"pw\n")
    assert result.returncode == 2 and result.stdout == b""
    assert result.stderr.startswith(b"usage: " + PROG.encode())
    assert complaint in result.stderr


@pytest.mark.parametrize("command", ["hash", "check", "gensalt", "kdf", "calibrate"])
def test_help_for_each_command(command):
    result = cli(command, "--help")
    assert result.returncode == 0
    assert result.stdout.startswith(f"usage: {PROG} {command} ".encode())


@pytest.mark.parametrize(
    "options, salt, length, rounds",
    [
        (["--salt", "NaCl"], b"NaCl", 32, 100),
        (["--salt-hex", "4e61436c"], b"NaCl", 32, 100),
        (["--salt", "sält", "--length", "512", "--rounds", "50"], "sält".encode(), 512, 50),
        (["--salt-hex", "00ff", "--length", "1", "--rounds", "60"], b"\x00\xff", 1, 60),
    ],
)
def test_kdf_prints_the_key_in_hex(options, salt, length, rounds):
    result = cli("kdf", *options, stdin=b"passphrase\n")
    assert result.returncode == 0 and result.stderr == b""
    assert result.stdout == tavric.kdf(b"passphrase", salt, length, rounds).hex().encode() + b"\n"


def test_kdf_warns_on_few_rounds_and_still_answers():
    result = cli("kdf", "--salt", "s", "--rounds", "10", stdin=b"pw\n")
    assert result.returncode == 0
    assert result.stdout == tavric.kdf(b"pw", b"s", 32, 10, ignore_few_rounds=True).hex().encode() + b"\n"
    warning = result.stderr.decode().splitlines()
    assert len(warning) == 1 and warning[0].startswith(f"{PROG}: warning: ") and "10 round" in warning[0]


LINE = re.compile(r"cost +(\d+): +(\d+\.\d) ms \((measured|estimated)\)")


def calibration(*args):
    result = cli("calibrate", *args)
    lines = result.stderr.decode().splitlines()
    assert lines[0].startswith("timing one hash per cost"), lines
    rows = [LINE.fullmatch(line) for line in lines[1:]]
    assert all(rows), lines
    return result, [(int(m[1]), float(m[2]), m[3]) for m in rows]


@pytest.mark.parametrize(
    "target, limit",
    [
        ("4", "2000"),  # measures a few cheap costs
        ("60000", "3"),  # a minute per hash: timed up to 3 ms, estimated beyond
    ],
)
def test_calibrate_recommends_the_first_cost_reaching_the_target(target, limit):
    result, rows = calibration("--target-ms", target, "--measure-limit-ms", limit)
    assert result.returncode == 0
    recommended = int(result.stdout)
    costs = [cost for cost, _, _ in rows]
    assert costs == list(range(4, recommended + 1))
    # Consistent with its own figures: the last reaches the target, none before
    # it (0.05 ms of slack: a time just under the target prints as the target).
    assert rows[-1][1] >= float(target) - 0.05
    assert all(took < float(target) + 0.05 for _, took, _ in rows[:-1])
    assert rows[0][2] == "measured"
    # Timed while the doubled previous time stays within the limit, doubled
    # beyond it (0.2 ms of slack for the printed rounding).
    for (_, before, _), (_, took, how) in zip(rows, rows[1:]):
        if how == "estimated":
            assert 2 * before > float(limit) - 0.2 and abs(took - 2 * before) <= 0.2
        else:
            assert 2 * before <= float(limit) + 0.2


def test_calibrate_refuses_a_target_no_cost_reaches():
    result = cli("calibrate", "--target-ms", "1e15", "--measure-limit-ms", "3")
    lines = result.stderr.decode().splitlines()
    assert result.returncode == 2 and result.stdout == b""
    assert [int(LINE.fullmatch(line)[1]) for line in lines[1:-1]] == list(range(4, 32))
    assert lines[-1] == f"{PROG}: error: no cost up to 31 takes 1e+15 ms on this machine"


@pytest.mark.skipif(not hasattr(os, "openpty"), reason="needs a pseudo-terminal")
def test_typed_password_is_not_echoed():
    # The child gets the pseudo-terminal as its controlling terminal, so
    # getpass takes the terminal path (echo off) rather than the pipe path.
    launcher = (
        "import fcntl, os, sys, termios; os.setsid(); fcntl.ioctl(0, termios.TIOCSCTTY, 0); "
        "os.execv(sys.executable, [sys.executable, '-m', 'tavric', 'hash', '--rounds', '4'])"
    )
    try:
        controller, terminal = os.openpty()
    except OSError as error:
        # A chroot without devpts mounted on /dev/pts has no terminal to give.
        pytest.fail(f"cannot open a pseudo-terminal ({error}); is devpts mounted on /dev/pts?")
    child = subprocess.Popen(
        [sys.executable, "-c", launcher], stdin=terminal, stdout=subprocess.PIPE, stderr=subprocess.PIPE
    )
    os.close(terminal)
    screen = b""
    try:
        while b"Password: " not in screen:  # typing before the prompt would be echoed
            assert select.select([controller], [], [], 30)[0], screen
            screen += os.read(controller, 1024)
        os.write(controller, "tïped secret\n".encode())
        out, err = child.communicate(timeout=60)
        try:
            while select.select([controller], [], [], 0.2)[0]:
                screen += os.read(controller, 1024)
        except OSError:  # EIO once the child has gone and the terminal closed
            pass
    finally:
        os.close(controller)
        if child.poll() is None:
            child.kill()
    assert child.returncode == 0, err
    assert b"secret" not in screen
    assert tavric.checkpw("tïped secret".encode(), out.strip())


def cli_with_streams(args, stdin, stdout):
    """The command with standard input "closed" or fed `stdin`, and standard
    output "closed", "full" (/dev/full), "broken" (a pipe whose reader has
    gone) or captured ("pipe"); standard error captured."""
    command = [sys.executable, "-m", "tavric", *args]
    redirections = " ".join(
        text for text, wanted in [("<&-", stdin == "closed"), (">&-", stdout == "closed")] if wanted
    )
    if redirections:
        command = ["sh", "-c", f'"$0" "$@" {redirections}', *command]
    feed = {"stdin": subprocess.DEVNULL} if stdin == "closed" else {"input": stdin}
    with contextlib.ExitStack() as cleanup:
        if stdout == "full":
            target = cleanup.enter_context(open("/dev/full", "wb"))
        elif stdout == "broken":
            read, target = os.pipe()
            os.close(read)
            cleanup.callback(os.close, target)
        else:
            target = subprocess.DEVNULL if stdout == "closed" else subprocess.PIPE
        return subprocess.run(command, stdout=target, stderr=subprocess.PIPE, timeout=120, **feed)


COST_4 = STORED.decode()


# wine shows a Windows program the host's /dev as Z:\dev, so the check is by
# platform, not by path.
needs_unix_devices = pytest.mark.skipif(
    sys.platform == "win32" or not os.path.exists("/dev/full"), reason="needs sh, /dev/full and /dev/zero"
)


@needs_unix_devices
@pytest.mark.parametrize(
    "args, stdin, stdout, message",
    [
        (["check", COST_4], b"s3cret\n", "broken", "cannot write to standard output: Broken pipe"),
        (["check", COST_4], b"s3cret\n", "full", "cannot write to standard output: No space left on device"),
        (["check", COST_4], b"s3cret\n", "closed", "standard output is closed: nowhere to print the result"),
        (["gensalt"], b"", "broken", "cannot write to standard output: Broken pipe"),
        (["hash", "--rounds", "4"], b"pw\n", "full", "cannot write to standard output: No space left on device"),
        (["kdf", "--salt", "s"], b"pw\n", "broken", "cannot write to standard output: Broken pipe"),
        (["check", COST_4], "closed", "pipe", "standard input is closed: no password to read"),
        (["hash", "--rounds", "4"], "closed", "pipe", "standard input is closed: no password to read"),
        (["kdf", "--salt", "s"], "closed", "pipe", "standard input is closed: no password to read"),
    ],
)
def test_failures_to_read_or_write_are_status_2(args, stdin, stdout, message):
    # Status 1 would say "no match": whatever else fails is 2, in one line.
    result = cli_with_streams(args, stdin, stdout)
    assert one_error_line(result) == message
    assert result.stdout in (None, b"")


@needs_unix_devices
def test_endless_input_is_refused():
    with open("/dev/zero", "rb") as zeros:
        result = subprocess.run(
            [sys.executable, "-m", "tavric", "check", COST_4], stdin=zeros, capture_output=True, timeout=120
        )
    assert one_error_line(result) == "the password is longer than 4096 bytes"


@pytest.mark.parametrize(
    "line, accepted",
    [
        (b"k" * 4096 + b"\n", True),
        (b"k" * 4096 + b"\r\n", True),
        (b"k" * 4096, True),
        (b"k" * 4097 + b"\n", False),
        (b"k" * 4097, False),
        (b"k" * 4096 + b"\rk\n", False),
    ],
)
def test_the_password_line_is_bounded(line, accepted):
    result = cli("kdf", "--salt", "s", "--rounds", "50", stdin=line)
    if accepted:
        assert result.returncode == 0, result.stderr
        assert result.stdout == tavric.kdf(b"k" * 4096, b"s", 32, 50).hex().encode() + b"\n"
    else:
        assert one_error_line(result) == "the password is longer than 4096 bytes"


def test_a_fault_is_status_2_without_a_traceback(tmp_path_factory):
    from conftest import build_shim, preload

    shim = build_shim(tmp_path_factory, "getrandom")
    result = subprocess.run(
        [sys.executable, "-m", "tavric", "gensalt"],
        capture_output=True,
        timeout=120,
        env={**os.environ, "LD_PRELOAD": preload(shim), "TAVRIC_SHIM": "zero"},
    )
    assert result.returncode == 2 and result.stdout == b""
    # The module's own report of the fault comes first.
    *report, last = result.stderr.decode().splitlines()
    assert any("panicked at src/lib/gensalt.cpp" in line for line in report)
    assert last.startswith(f"{PROG}: error: internal fault: ") and "Traceback" not in result.stderr.decode()


def test_running_out_of_memory_is_status_2():
    pytest.importorskip("_testcapi")
    # The next allocation after the setting is asked for fails: the module's
    # result object.
    launcher = """
import sys, _testcapi
from tavric import _cli

def failing_gensalt(*args, real=_cli.gensalt):
    _testcapi.set_nomemory(0, 1)
    try:
        return real(*args)
    finally:
        _testcapi.remove_mem_hooks()

_cli.gensalt = failing_gensalt
sys.exit(_cli.main(["gensalt"]))
"""
    result = subprocess.run([sys.executable, "-c", launcher], capture_output=True, timeout=120)
    assert one_error_line(result) == "out of memory"


# Long enough that a computation which ignored Ctrl-C until it ended would
# outlast the wait below many times over.
LONG_RUNNING = [
    ["hash", "--rounds", "22"],
    ["check", "$2b$22$" + COST_4[7:]],
    ["kdf", "--salt", "s", "--rounds", "1000000"],
]


@pytest.mark.skipif(
    sys.platform != "linux" or not os.path.isdir("/proc/self/fdinfo"),
    reason="watches the child's read in Linux's /proc",
)
@pytest.mark.parametrize("args", LONG_RUNNING, ids=["hash", "check", "kdf"])
def test_ctrl_c_stops_a_long_computation(tmp_path, args):
    password = tmp_path / "password"
    password.write_bytes(b"pw\n")
    # A child keeps an ignored SIGINT (a run under nohup or in a background
    # job has it so), and Python then leaves Ctrl-C ignored, rightly. A
    # handler here is reset to the default in the child, which Python turns
    # into KeyboardInterrupt.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        with open(password, "rb") as stdin:
            child = subprocess.Popen(
                [sys.executable, "-m", "tavric", *args], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE
            )
    finally:
        signal.signal(signal.SIGINT, previous)
    try:
        # Once the password is read, the computation starts.
        fdinfo = pathlib.Path(f"/proc/{child.pid}/fdinfo/0")
        deadline = time.monotonic() + 120
        while re.search(rb"^pos:\s+0$", fdinfo.read_bytes(), re.MULTILINE):
            assert time.monotonic() < deadline and child.poll() is None
            time.sleep(0.05)
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=30)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 130 and out == b""
