"""The documentation site: Sphinx over the Markdown pages of this folder
(MyST), with the Furo theme, and an API reference that sphinx-autoapi reads
from the package's sources and stubs without importing it. scripts/docs
builds it, warnings as errors."""

import tomllib
from pathlib import Path

ROOT = Path(__file__).parents[1]

project = "tavric"
release = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]["version"]

extensions = ["myst_parser", "autoapi.extension"]
# The pages are Markdown; the API reference's, which autoapi writes, are
# reStructuredText.
source_suffix = {".md": "markdown", ".rst": "restructuredtext"}

# GitHub's anchors for headings, which the pages link to (#the-72-byte-rule).
myst_heading_anchors = 4

autoapi_dirs = [str(ROOT / "python" / "tavric")]
# Written under docs/ while the site builds (Sphinx reads pages only from
# here), and removed after.
autoapi_root = "reference"
autoapi_options = ["members", "undoc-members", "show-inheritance", "show-module-summary", "imported-members"]
autoapi_keep_files = False
autoapi_add_toctree_entry = False

html_theme = "furo"
html_title = f"tavric {release}"

# The package's docstrings are plain text, not reStructuredText: `name` is
# code, and an indented block after a line that ends in a colon is code too.
default_role = "code"


def _literal_blocks(app, what, name, obj, options, lines):
    for at, line in enumerate(lines[:-2]):
        if line.endswith(":") and not line.endswith("::") and not lines[at + 1] and lines[at + 2].startswith(" "):
            lines[at] = line + ":"


def setup(app):
    app.connect("autodoc-process-docstring", _literal_blocks)
