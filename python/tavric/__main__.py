"""Runs the command line: python -m tavric --help."""

import io
import sys

from ._cli import main

if __name__ == "__main__":
    # Lines end in \n on Windows too: what is printed is read back by
    # programs, and a POSIX shell there (Git Bash's $(...)) would keep the
    # \r of \r\n at the end of a hash.
    for stream in (sys.stdout, sys.stderr):
        if isinstance(stream, io.TextIOWrapper):
            stream.reconfigure(newline="\n")
    sys.exit(main())
