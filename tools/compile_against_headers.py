"""Compiles the extension modules' sources again with another interpreter's
headers in place of the ones a build was configured with, optionally with
macros added, warnings as errors; nothing is written.

    compile_against_headers.py COMPILE_COMMANDS CONFIGURED_INCLUDE NEW_INCLUDE... [-D NAME=VALUE]...

Only the commands that include the configured headers (the sources that see
Python.h) are run. Exits non-zero when any of them fails.
"""

import argparse
import json
import shlex
import subprocess
import sys


def rewritten(arguments, configured, new_includes, macros):
    out = []
    for argument in arguments:
        if argument == configured:
            out.extend(new_includes[0:1])
            for extra in new_includes[1:]:
                out.extend(["-isystem", extra])
        else:
            out.append(argument)
    # The object goes nowhere, and with it the dependency file.
    cleaned = []
    skip = False
    for argument in out:
        if skip:
            skip = False
            continue
        if argument in ("-o", "-MF", "-MT"):
            skip = True
            continue
        if argument == "-MD":
            continue
        cleaned.append(argument)
    return cleaned + ["-Werror"] + [f"-D{macro}" for macro in macros] + ["-o", "/dev/null"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("compile_commands")
    parser.add_argument("configured_include")
    parser.add_argument("new_includes", nargs="+")
    parser.add_argument("-D", dest="macros", action="append", default=[])
    options = parser.parse_args()
    with open(options.compile_commands) as file:
        entries = json.load(file)
    compiled = failed = 0
    for entry in entries:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        if options.configured_include not in arguments:
            continue
        command = rewritten(arguments, options.configured_include, options.new_includes, options.macros)
        result = subprocess.run(command, cwd=entry["directory"], capture_output=True, text=True)
        compiled += 1
        if result.returncode != 0:
            failed += 1
            print(f"FAILED {entry['file']}\n{result.stderr}", file=sys.stderr)
    print(f"{compiled} sources compiled, {failed} failed")
    sys.exit(1 if failed or not compiled else 0)


if __name__ == "__main__":
    main()
