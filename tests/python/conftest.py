import os
import shutil
import subprocess
import sys
import sysconfig
import textwrap
from pathlib import Path

import pytest

FREE_THREADED = bool(sysconfig.get_config_var("Py_GIL_DISABLED"))

free_threaded_only = pytest.mark.skipif(not FREE_THREADED, reason="needs the free-threaded build")
gil_build_only = pytest.mark.skipif(FREE_THREADED, reason="needs the standard (GIL) build")


def _under_wine():
    if sys.platform != "win32":
        return False
    import ctypes

    return hasattr(ctypes.WinDLL("ntdll"), "wine_get_version")


def import_numpy():
    """numpy, or a skip where it is not installed or cannot load."""
    if _under_wine():
        # Its import calls a function wine lacks, which ends the process.
        pytest.skip("numpy's Windows wheel does not load under wine (ucrtbase.crealf is not implemented)")
    return pytest.importorskip("numpy")


def run_python(code, env=None, check=True, timeout=120):
    """Runs code in a fresh interpreter of the same build, for faults that
    must not touch the test process."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=full_env,
        timeout=timeout,
    )
    if check and result.returncode != 0:
        raise AssertionError(f"subprocess failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result


SHIMS = Path(__file__).parents[1] / "shims"


def compile_shim(name, folder, flags=()):
    """Compiles tests/shims/<name>.c into a library for LD_PRELOAD in
    folder; None where the machine has no C compiler."""
    compiler = next(filter(None, map(shutil.which, ["cc", "gcc", "clang"])), None)
    if compiler is None:
        return None
    library = Path(folder) / f"{name}.so"
    subprocess.run(
        [compiler, "-shared", "-fPIC", "-O1", *flags, "-o", library, SHIMS / f"{name}.c", "-ldl"], check=True
    )
    return library


def build_shim(tmp_path_factory, name, flags=()):
    """compile_shim into a fresh temporary folder; skips where the shims
    cannot be built or loaded."""
    if sys.platform != "linux":
        pytest.skip("LD_PRELOAD shims need the Linux dynamic loader")
    library = compile_shim(name, tmp_path_factory.mktemp(name), flags)
    if library is None:
        pytest.skip("needs a C compiler")
    return str(library)


def preload(library):
    # Keeps what is already preloaded (a sanitizer runtime must stay first).
    return " ".join(filter(None, [os.environ.get("LD_PRELOAD"), library]))
