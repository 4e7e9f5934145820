"""Run inside the clean room after pip installed tavric from a folder of
wheels: passes only if pip took the expected wheel, and otherwise says which
one it took, or that it took none, and whether this interpreter and C library
accept the expected wheel's tags at all.

    chosen.py EXPECTED_WHEEL PIP_REPORT PIP_EXIT_STATUS
"""

import json
import os
import platform
import sys

from pip._vendor.packaging.tags import sys_tags
from pip._vendor.packaging.utils import parse_wheel_filename


def installed_file(report_path):
    try:
        with open(report_path) as report:
            items = json.load(report)["install"]
    except (OSError, ValueError, KeyError):
        return None
    urls = [item["download_info"]["url"] for item in items if item["metadata"]["name"] == "tavric"]
    return urls[0].rsplit("/", 1)[-1] if urls else None


def why_not(expected):
    wheel_tags = parse_wheel_filename(expected)[3]
    accepted = list(sys_tags())
    glibc = "glibc " + platform.libc_ver()[1]
    if wheel_tags & set(accepted):
        return f"this interpreter and {glibc} accept its tag, so another wheel ranked higher"
    newest = next((str(tag) for tag in accepted if "manylinux" in tag.platform), "none")
    return (
        f"pip here refuses its tag {', '.join(sorted(map(str, wheel_tags)))}: this interpreter and "
        f"{glibc} do not accept it (the best manylinux tag here is {newest})"
    )


def main(expected_path, report_path, pip_status):
    expected = os.path.basename(expected_path)
    chosen = installed_file(report_path) if pip_status == "0" else None
    if chosen == expected:
        print(f"pip chose {expected} by its tag")
        return 0
    took = f"pip installed {chosen}" if chosen else "pip installed no tavric wheel"
    print(f"{took}, not {expected}: {why_not(expected)}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
