from pathlib import Path

import pytest


def pytest_addoption(parser):
    parser.addoption("--site", type=Path, help="the built documentation site (scripts/docs builds it)")
    parser.addoption("--screenshots", type=Path, help="where the screenshots of its pages are left")


@pytest.fixture(scope="session")
def site(request):
    folder = request.config.getoption("--site")
    if folder is None:
        pytest.skip("checks a built site: scripts/docs builds one and runs these")
    return folder.resolve()


@pytest.fixture(scope="session")
def screenshots(request, tmp_path_factory):
    folder = request.config.getoption("--screenshots") or tmp_path_factory.mktemp("screenshots")
    folder.mkdir(parents=True, exist_ok=True)
    return folder
