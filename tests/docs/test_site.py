"""The documentation site as scripts/docs builds it: every internal link and
anchor resolves, and pages render with the theme's layout in a browser."""

import shutil
import subprocess
from html.parser import HTMLParser
from urllib.parse import unquote, urlsplit

import pytest
from PIL import Image


class _Page(HTMLParser):
    """The anchors a page offers and the links it follows."""

    def __init__(self, path):
        super().__init__()
        self.anchors = set()
        self.links = []
        self.feed(path.read_text())

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if attributes.get("id"):
            self.anchors.add(attributes["id"])
        if tag == "a" and attributes.get("name"):
            self.anchors.add(attributes["name"])
        self.links += [attributes[name] for name in ("href", "src") if attributes.get(name)]


def _broken_links(site):
    pages = {path: _Page(path) for path in site.rglob("*.html")}
    broken = []
    for path, page in pages.items():
        for link in page.links:
            parts = urlsplit(link)
            if parts.scheme or parts.netloc:
                continue  # outside the site
            target = (path.parent / unquote(parts.path)).resolve() if parts.path else path
            where = f"{path.relative_to(site)}: {link}"
            if site not in target.parents or not target.is_file():
                broken.append(f"{where}: no such file in the site")
            elif parts.fragment and target.suffix == ".html" and unquote(parts.fragment) not in pages[target].anchors:
                broken.append(f"{where}: no such anchor")
    return pages, broken


def test_internal_links_and_anchors_resolve(site):
    pages, broken = _broken_links(site)
    assert not broken, "\n".join(broken)
    # The landing page reaches every guide and the API reference.
    landing = {urlsplit(link).path for link in pages[site / "index.html"].links}
    assert {"hasher.html", "flask.html", "bench.html", "reference/tavric/index.html"} <= landing


def test_a_missing_page_or_anchor_is_reported(site, tmp_path):
    copy = tmp_path / "site"
    shutil.copytree(site, copy)
    (copy / "flask.html").unlink()
    hasher = copy / "hasher.html"
    hasher.write_text(hasher.read_text().replace('id="asyncio"', 'id="elsewhere"'))
    _, broken = _broken_links(copy)
    assert any(line.startswith("index.html: flask.html: no such file") for line in broken), broken
    assert any(line.endswith("hasher.html#asyncio: no such anchor") for line in broken), broken


# A desktop browser's window; the theme puts its navigation in a column of
# its own colour beside the text from this width on.
WINDOW = (1280, 1000)


def _screenshot(page, png, profile):
    chromium = shutil.which("chromium")
    assert chromium, "Debian's chromium package is not installed (scripts/docs installs it)"
    command = [
        chromium,
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--hide-scrollbars",
        f"--user-data-dir={profile}",
    ]
    command += [f"--window-size={WINDOW[0]},{WINDOW[1]}", f"--screenshot={png}", page.as_uri()]
    subprocess.run(command, check=True, capture_output=True, timeout=180)
    return Image.open(png).convert("RGB")


def _background(region):
    """The commonest colour of a region, and the share of it it covers."""
    count, colour = max(region.getcolors(region.width * region.height))
    return colour, count / (region.width * region.height)


def _rendering_faults(image):
    """What a screenshot shows wrong with a page of the site: no content, or
    no navigation column of its own colour, as without the theme."""
    width, height = image.size
    navigation = _background(image.crop((0, 0, width // 5, height)))
    text = _background(image.crop((width * 2 // 5, 0, width * 4 // 5, height)))
    faults = []
    if text[1] > 0.97:
        faults.append(f"the text column is nearly all {text[0]}: the page is empty")
    if navigation[0] == text[0]:
        faults.append(f"the navigation column has the text's background {text[0]}: the theme's stylesheet is missing")
    return faults


@pytest.mark.parametrize("page", ["index.html", "reference/tavric/index.html"])
def test_pages_render_with_the_theme(site, screenshots, tmp_path, page):
    png = screenshots / (page.replace("/", "-").removesuffix(".html") + ".png")
    assert _rendering_faults(_screenshot(site / page, png, tmp_path)) == []


def test_an_unstyled_or_empty_page_is_seen(site, tmp_path):
    copy = tmp_path / "site"
    shutil.copytree(site, copy)
    for sheet in (copy / "_static").rglob("*.css"):
        sheet.write_text("")
    unstyled = _rendering_faults(_screenshot(copy / "index.html", tmp_path / "unstyled.png", tmp_path / "profile"))
    assert any("stylesheet is missing" in fault for fault in unstyled), unstyled
    blank = copy / "blank.html"
    blank.write_text("<!doctype html><title>blank</title>")
    empty = _rendering_faults(_screenshot(blank, tmp_path / "blank.png", tmp_path / "profile"))
    assert any("the page is empty" in fault for fault in empty), empty
