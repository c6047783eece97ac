#!/usr/bin/env python3
"""Loads a report page in headless Chromium and checks, from the DOM it
dumps, what a reader would notice broken:

  check-report.py PAGE.html PAGE.expect

PAGE.expect holds key=value lines (tests/browser/make-pages.sh writes them):
  kind=replay|diff
  roots=N     replay: the correlation roots the replay's summary counts
  listed=N    replay: the roots listed when the rest are only counted
  cut=BYTES   replay: the alarms listed are cut at so many bytes of data, and the page says so
  root=CSN    replay: a root, and search=CSN an alarm masked under it
  text=TEXT   replay: text from an alarm that must show as text
  outcome.CSN=CLASSES  replay: searching CSN answers with these outcome
              classes (masked, masks-others, handed-back, not-masked,
              discarded, level-changed, engine-full, not-handed-back,
              not-in-input, beyond-page), and TEXT of outcome-text.CSN=TEXT
              in its answer
  screens=1   replay: drawn at 480 and 1400 px wide, no wider than the
              window, charts at the width shown (their text unscaled), the
              "read" line seen under "handed back"; a screenshot of each
              (PAGE-480.png, PAGE-1400.png) kept beside the page
  rows=N      diff: the changed records, changed=N the alarms they are of
  class.WORD=N diff: the alarms the diff counts in that class

Every page must be drawn (data-ready on <body>) with no script error
(data-errors). Without Chromium the check is skipped (exit 77), unless
FMC_REQUIRE_BROWSER is set: then it fails.
"""

import html.parser
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import urllib.parse

SKIP = 77
LOAD_SECONDS = 60
VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source", "track", "wbr"}


class Node:
    def __init__(self, tag, attrs, parent):
        self.tag, self.attrs, self.parent = tag, dict(attrs), parent
        self.children, self.text = [], []

    def classes(self):
        return (self.attrs.get("class") or "").split()

    def walk(self):
        yield self
        for child in self.children:
            yield from child.walk()

    def find_all(self, tag, cls=None):
        return [n for n in self.walk() if n.tag == tag and (cls is None or cls in n.classes())]

    def all_text(self):
        return "".join(n for node in self.walk() for n in node.text)


class Tree(html.parser.HTMLParser):
    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.root = Node("#document", [], None)
        self.current = self.root
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        node = Node(tag, attrs, self.current)
        self.current.children.append(node)
        if tag not in VOID:
            self.current = node

    def handle_endtag(self, tag):
        node = self.current
        while node is not self.root and node.tag != tag:
            node = node.parent
        if node is not self.root:
            self.current = node.parent

    def handle_data(self, data):
        self.current.text.append(data)


def chromium():
    for name in (os.environ.get("FMC_CHROMIUM"), "chromium", "chromium-browser"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


def load(browser, page, fragment="", width=None, screenshot=None):
    """The DOM of the page once drawn, parsed; or, with `screenshot`, a PNG of it there."""
    url = "file://" + urllib.parse.quote(os.path.abspath(page)) + fragment
    size = ["--window-size=%d,%d" % (width, 2400 if screenshot else 900), "--allow-file-access-from-files"] if width else []
    output = ["--screenshot=" + screenshot] if screenshot else ["--dump-dom"]
    with tempfile.TemporaryDirectory(prefix="fmc-chromium-") as profile:
        # A session of its own, so that a hung browser goes with all its processes.
        browser_run = subprocess.Popen(
            [browser, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--hide-scrollbars",
             "--user-data-dir=" + profile, "--virtual-time-budget=15000"] + size + output + [url],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
        try:
            dom, errors = browser_run.communicate(timeout=LOAD_SECONDS)
        except subprocess.TimeoutExpired:
            os.killpg(browser_run.pid, signal.SIGKILL)
            browser_run.communicate()
            # A dialog (alert) stops a headless page for good.
            raise Failure("%s did not finish loading in %d s: did a script open a dialog?" % (url, LOAD_SECONDS))
    if screenshot:
        check(browser_run.returncode == 0 and os.path.getsize(screenshot) > 0,
              "chromium took no screenshot of %s (exit %d): %s" % (url, browser_run.returncode, errors[-2000:]))
        return None
    if browser_run.returncode != 0 or "<body" not in dom:
        raise Failure("chromium could not load %s (exit %d): %s" % (url, browser_run.returncode, errors[-2000:]))
    return Tree(dom).root


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def body(tree, what):
    found = tree.find_all("body")
    check(found, what + ": no <body> in the DOM")
    attrs = found[0].attrs
    check(not attrs.get("data-errors"), what + ": script error: " + str(attrs.get("data-errors")))
    check(attrs.get("data-ready") == "1", what + ": the page was never drawn (no data-ready)")


def figure(tree, name):
    for node in tree.find_all("td"):
        if node.attrs.get("data-figure") == name:
            return int(node.attrs["data-value"])
    raise Failure("the summary shows no figure " + name)


def check_replay(browser, page, expect):
    tree = load(browser, page)
    body(tree, page)
    roots = int(expect["roots"])
    check(figure(tree, "roots") == roots, "the summary shows %d roots, the replay counted %d" % (figure(tree, "roots"), roots))
    listed = tree.find_all("details", "root")
    rest = tree.find_all("p", "rest")
    counted = int(rest[0].attrs["data-roots"]) if rest else 0
    check(len(listed) + counted == roots, "the forest holds %d roots listed and %d counted, not %d" % (len(listed), counted, roots))
    if "listed" in expect:
        check(len(listed) == int(expect["listed"]), "%d roots listed, not %d" % (len(listed), int(expect["listed"])))
        check(rest, "the roots not listed are not counted on the page")
    if "cut" in expect:
        cut = tree.find_all("p", "cut")
        check(cut and cut[0].attrs.get("data-bytes") == expect["cut"],
              "the page does not say that its alarms are cut at %s bytes" % expect["cut"])
        check(rest, "the roots past the cut are not counted on the page")
    if "text" in expect:
        texts = [n for n in tree.walk() if expect["text"] in "".join(n.text)]
        check(texts and texts[0].tag not in ("script",), "the alarm text %r does not show as text" % expect["text"])
        check(not any(s.all_text().strip() == "alert(1)" for s in tree.find_all("script")),
              "alarm text was run as a script")
    check(len(tree.find_all("svg")) >= 3, "the charts were not drawn")
    check_outcomes(browser, page, expect)
    if expect.get("screens"):
        check_screens(browser, page, "#search=" + expect["search"] if "search" in expect else "")
    if "search" not in expect:
        return

    # A search by CSN shows that alarm's root, open, with the alarm marked.
    searched = load(browser, page, "#search=" + expect["search"])
    body(searched, page + "#search=" + expect["search"])
    shown = [n for n in searched.find_all("details", "root") if "hidden" not in n.attrs]
    check(len(shown) == 1, "searching csn %s shows %d roots, not 1" % (expect["search"], len(shown)))
    check(shown[0].attrs.get("data-csn") == expect["root"],
          "searching csn %s shows root %s, not %s" % (expect["search"], shown[0].attrs.get("data-csn"), expect["root"]))
    check("open" in shown[0].attrs, "the root of csn %s is not open" % expect["search"])
    hits = [r for r in shown[0].find_all("tr", "hit") if r.attrs.get("data-csn") == expect["search"]]
    check(hits, "csn %s is not marked under its root" % expect["search"])

    # A search in the address that is not valid percent-encoding is searched
    # for as it is written.
    for literal in ("%", "%E0%A4%A", "NE%3D1%ZZ"):
        fragment = "#search=" + literal
        broken = load(browser, page, fragment)
        body(broken, page + fragment)
        status = [n for n in broken.walk() if n.attrs.get("id") == "search-status"]
        check(status and '"%s"' % literal in status[0].all_text(),
              "%s is not searched for as text: the page says %r" % (fragment, status[0].all_text() if status else None))


def check_outcomes(browser, page, expect):
    """Searching a CSN answers with its outcome, whether or not its root is listed."""
    for key in sorted(k for k in expect if k.startswith("outcome.")):
        csn = key.split(".", 1)[1]
        tree = load(browser, page, "#search=" + csn)
        body(tree, page + "#search=" + csn)
        answers = [n for n in tree.walk() if n.attrs.get("id") == "search-answer"]
        check(answers and "hidden" not in answers[0].attrs, "searching csn %s shows no answer" % csn)
        answer = answers[0]
        got = set((answer.attrs.get("data-outcomes") or "").split())
        want = set(expect[key].split())
        check(got == want, "searching csn %s answers %s, not %s: %r" % (csn, sorted(got), sorted(want), answer.all_text()))
        classes = {row.attrs.get("data-outcome") for row in answer.find_all("tr")}
        check(want <= classes, "the answer for csn %s has no row for %s" % (csn, sorted(want - classes)))
        if "outcome-text." + csn in expect:
            check(expect["outcome-text." + csn] in answer.all_text(),
                  "the answer for csn %s does not say %r: %r" % (csn, expect["outcome-text." + csn], answer.all_text()))
        status = [n for n in tree.walk() if n.attrs.get("id") == "search-status"]
        check(status and "in no root listed" not in status[0].all_text(),
              "searching csn %s says %r" % (csn, status[0].all_text() if status else None))


def png_width(path):
    with open(path, "rb") as png:
        head = png.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", path + " is not a PNG")
    return int.from_bytes(head[16:20], "big")


# Chromium's window is never narrower than 500 px: the page is shown in a
# frame of the width checked, and the frame's DOM, once drawn, copied into
# the page around it for --dump-dom to see.
FRAME = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>body { margin: 0; } iframe { border: 0; display: block; }</style></head>
<body><iframe id="framed" src="%(src)s" style="width: %(width)dpx; height: 2400px"></iframe><div id="copy"></div>
<script>
document.getElementById('framed').addEventListener('load', function () {
  var inner = document.getElementById('framed').contentDocument.body;
  var copy = document.getElementById('copy');
  for (var i = 0; i < inner.attributes.length; ++i) copy.setAttribute(inner.attributes[i].name, inner.attributes[i].value);
  copy.innerHTML = inner.innerHTML;
  document.body.setAttribute('data-copied', '1');
});
</script></body></html>
"""


def framed(browser, page, width, fragment="", screenshot=None):
    frame = os.path.splitext(page)[0] + "-frame-%d.html" % width
    with open(frame, "w") as out:
        out.write(FRAME % {"src": urllib.parse.quote(os.path.basename(page)) + fragment, "width": width})
    tree = load(browser, frame, width=width + 40, screenshot=screenshot)
    if screenshot:
        return None
    copies = [n for n in tree.walk() if n.attrs.get("id") == "copy"]
    check(copies and copies[0].attrs.get("data-ready") == "1", "%s: the page in its frame was never drawn" % frame)
    check(not copies[0].attrs.get("data-errors"), "%s: script error: %s" % (frame, copies[0].attrs.get("data-errors")))
    return copies[0]


def check_screens(browser, page, fragment):
    """Readable from 480 px up: nothing wider than the window, charts drawn at their width;
    shown with the search in `fragment` answered."""
    for width in (480, 1400):
        tree = framed(browser, page, width, fragment)
        what = "%s at %d px" % (page, width)
        attrs = tree.attrs
        window, scroll = int(attrs["data-window-width"]), int(attrs["data-scroll-width"])
        check(window == width, "%s: the window is %d px wide" % (what, window))
        check(scroll <= window, "%s: the page is %d px wide, wider than its window" % (what, scroll))
        for chart in tree.find_all("svg"):
            drawn = int(chart.attrs.get("width", "0"))
            check(0 < drawn <= window, "%s: a chart drawn %s px wide is scaled to fit" % (what, chart.attrs.get("width")))
        areas = [n for n in tree.find_all("polygon") if "area" in n.classes()]
        dashed = [n for n in tree.find_all("polyline") if n.attrs.get("data-series") == "handed back"]
        check(areas and dashed and dashed[0].attrs.get("stroke-dasharray"),
              "%s: the \"read\" line is not seen under \"handed back\" (no area, or a solid line over it)" % what)
        shot = os.path.splitext(page)[0] + "-%d.png" % width
        if os.path.exists(shot):
            os.remove(shot)
        framed(browser, page, width, fragment, screenshot=shot)
        check(png_width(shot) == width + 40, "%s: the screenshot is %d px wide" % (shot, png_width(shot)))


def check_diff(browser, page, expect):
    tree = load(browser, page)
    body(tree, page)
    rows = tree.find_all("tr", "change")
    check(len(rows) == int(expect["rows"]), "%d changed records shown, the diff printed %s" % (len(rows), expect["rows"]))
    counts = [n for n in tree.walk() if n.attrs.get("id") == "changed-count"]
    check(counts and counts[0].attrs.get("data-value") == expect["changed"],
          "the page does not say that %s alarms change" % expect["changed"])
    heads = [n.all_text() for n in tree.find_all("th")]
    check("kind" in heads and "NE" in heads, "the changed records have no kind and NE columns: %r" % heads)
    classes = {k[len("class."):]: v for k, v in expect.items() if k.startswith("class.")}
    check(classes, "the diff printed no count per class")
    for word, count in classes.items():
        shown = [n for n in tree.walk() if n.attrs.get("data-class-alarms") == word]
        check(shown and shown[0].attrs.get("data-value") == count,
              "the page counts %s alarms of class %s, the diff printed %s" % (
                  shown[0].attrs.get("data-value") if shown else None, word, count))

    # A class chosen in the address lists its alarms alone, as many as the diff counts.
    for word, count in classes.items():
        if count == "0":
            continue
        fragment = "#class=" + word
        chosen = load(browser, page, fragment)
        body(chosen, page + fragment)
        shown = [r for r in chosen.find_all("tr", "change") if "hidden" not in r.attrs]
        check(all(r.attrs.get("data-class") == word for r in shown), "%s shows records of other classes" % fragment)
        alarms = {r.attrs.get("data-csn") for r in shown}
        check(len(alarms) == int(count), "%s lists %d alarms, the diff counts %s" % (fragment, len(alarms), count))
        tabs = [b for b in chosen.find_all("button") if b.attrs.get("data-tab") == word]
        check(tabs and tabs[0].attrs.get("aria-selected") == "true", "%s does not mark its tab as chosen" % fragment)

    # Each sort orders the records by its key, an alarm's records together.
    def kind_key(kind):
        return [int(n) for n in kind.split("/")] if kind else []
    order = {w: i for i, w in enumerate(["now-discarded", "now-handed-back", "now-unmasked", "now-masked", "roots",
                                         "level", "group", "clear", "timing", "other"])}
    keys = {"csn": lambda r: int(r.attrs["data-csn"]),
            "kind": lambda r: (kind_key(r.attrs.get("data-kind")), int(r.attrs["data-csn"])),
            "ne": lambda r: (r.attrs.get("data-ne") or "", int(r.attrs["data-csn"])),
            "class": lambda r: (order[r.attrs["data-class"]], int(r.attrs["data-csn"]))}
    for name, key in keys.items():
        fragment = "#class=all&sort=" + name
        sorted_page = load(browser, page, fragment)
        body(sorted_page, page + fragment)
        listed = [key(r) for r in sorted_page.find_all("tr", "change")]
        check(listed == sorted(listed), "%s does not list the records by %s" % (fragment, name))
        select = [n for n in sorted_page.walk() if n.attrs.get("id") == "sort"]
        check(select, "the page has no sort")


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    page, expect_file = sys.argv[1:]
    with open(expect_file) as lines:
        expect = dict(line.rstrip("\n").split("=", 1) for line in lines if "=" in line)
    browser = chromium()
    if not browser:
        if os.environ.get("FMC_REQUIRE_BROWSER"):
            print("FMC_REQUIRE_BROWSER is set but chromium is not installed (scripts/install-deps.sh)", file=sys.stderr)
            return 1
        print("skipped: chromium is not installed (scripts/install-deps.sh installs it)")
        return SKIP
    try:
        if expect.get("kind") == "diff":
            check_diff(browser, page, expect)
        else:
            check_replay(browser, page, expect)
    except Failure as failure:
        print("%s: %s" % (page, failure), file=sys.stderr)
        return 1
    print("%s: drawn, as expected" % page)
    return 0


if __name__ == "__main__":
    sys.exit(main())
