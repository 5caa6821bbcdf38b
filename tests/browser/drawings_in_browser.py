"""Every kind of drawing pelmor-run and pelmor-tree make, laid out by a real
browser: headless Chromium renders them all in one page (measure.js), and
each drawing fails on any text that runs into a line, a ring, a point, a
cell it is not written in, another text, or the edge of the drawing.

    python3 drawings_in_browser.py PELMOR_RUN PELMOR_TREE SOURCE_DIR [KEEP_DIR]

The drawings come from the real data sets of tests/fixtures/real (and
eHGDP, made from R's adegenet where it is installed), from data sets of 3 to
362 populations with random structure, and from the tree files of
pelmor-tree's fixtures; each in the default style and in the styles of
--font-size, --width and --layout. Chromium is found as $PELMOR_CHROMIUM or
on PATH; without it the test is skipped (exit 77). KEEP_DIR, if given, keeps
the drawings there.
"""
import concurrent.futures
import glob
import html
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

PELMOR_RUN, PELMOR_TREE, SOURCE = sys.argv[1:4]
KEEP = sys.argv[4] if len(sys.argv) > 4 else None
HERE = os.path.dirname(os.path.abspath(__file__))
EPSILON = 0.01  # pixels: boxes that only touch do not overlap

STYLES = {
    "": [],
    "slide": ["--font-size", "16", "--width", "900"],
    "cladogram": ["--layout", "cladogram"],
    "small": ["--font-size", "9", "--width", "400"],
}


def chromium():
    for candidate in (os.environ.get("PELMOR_CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if candidate and shutil.which(candidate):
            return shutil.which(candidate)
    return None


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, text=True, timeout=600, **kwargs)
    if done.returncode != 0:
        sys.exit("failed: {}\n{}{}".format(" ".join(command), done.stdout, done.stderr))
    return done


# A data file of n populations whose frequencies drift from a common
# ancestor down a random tree of populations, so that the trees have deep
# groups, shallow ones and runs of nearly equal distances where the support
# values crowd.
def structured_data(n, loci, seed):
    rng = random.Random(seed)
    words = ["Lake", "Upper", "Mill Creek", "Stony Point", "Saint-Jean-de-Luz", "Red Fen",
             "Montb\u00e9liard", "\u00c5sele", "N'Dama", "Gro\u00dfer Arber", "Borgou", "X"]
    names = []
    for k in range(n):
        word = rng.choice(words)
        names.append("{} {}".format(word, k + 1) if rng.random() < 0.8 else word[:3] + str(k + 1))
    text = "#P = ({})\n#M = 0\n".format(",".join(names))
    for locus in range(loci):
        alleles = rng.randint(2, 8)
        root = [rng.random() + 0.05 for _ in range(alleles)]
        populations = [root]
        while len(populations) < n:
            parent = populations.pop(rng.randrange(len(populations)))
            spread = rng.choice([0.01, 0.1, 0.5])
            for _ in range(2):
                populations.append([max(1e-3, x * (1 + spread * rng.gauss(0, 1))) for x in parent])
        text += "@L L{}\n#A = {}\n".format(locus + 1, alleles)
        for frequencies in populations:
            total = sum(frequencies)
            text += " ".join("{:.6f}".format(x / total) for x in frequencies[:-1])
            text += " {:.6f} {}\n".format(1 - sum(round(x / total, 6) for x in frequencies[:-1]), rng.randint(20, 200))
    return text


def ehgdp(work):
    """eHGDP (79 human populations, 678 loci) from adegenet, if R has it."""
    if not shutil.which("Rscript"):
        return None
    path = os.path.join(work, "ehgdp.dat")
    done = subprocess.run(["Rscript", os.path.join(SOURCE, "tests", "fixtures", "real", "ehgdp.R"), path],
                          capture_output=True, text=True, timeout=300)
    return path if done.returncode == 0 else None


def run_drawings(work, data, label, options):
    """Every drawing of a run; in a style, only the trees, which are all
    that the style changes."""
    out = os.path.join(work, label)
    run([PELMOR_RUN, "-q", "-d", "ds,da", "-t", "upgma,nj", "-b", "100", "-o", out] + options + [data])
    return sorted(glob.glob(os.path.join(out, "*_nj.svg" if options else "*.svg")) +
                  (glob.glob(os.path.join(out, "*_upgma.svg")) if options else []))


def tree_drawings(work):
    files = []
    trees = glob.glob(os.path.join(SOURCE, "tests", "pelmor-tree", "fixtures", "*", "*.tre"))
    trees += glob.glob(os.path.join(SOURCE, "tests", "export", "fixtures", "*", "*.tre"))
    for tree in sorted(trees):
        name = os.path.basename(tree)
        if not re.match(r"(std|da)(nj|upgma)\.tre$", name):
            continue
        folder = os.path.basename(os.path.dirname(tree))
        for style, options in STYLES.items():
            roots = [[]] if "upgma" in name else [[], ["--root", "midpoint"]]
            for root in roots:
                svg = os.path.join(work, "tree-{}-{}{}{}.svg".format(folder, name[:-4], "-" + style if style else "",
                                                                   "-midpoint" if root else ""))
                run([PELMOR_TREE, "--svg", svg] + root + options + [tree])
                files.append(svg)
    return files


def all_drawings(work):
    data_sets = [os.path.join(SOURCE, "data", "example.dat")]
    data_sets += sorted(glob.glob(os.path.join(SOURCE, "tests", "fixtures", "real", "*.dat")))
    extra = ehgdp(work)
    if extra:
        data_sets.append(extra)
    else:
        print("no R with adegenet: eHGDP left out")
    for n in (3, 4, 5, 8, 13, 25, 50, 100, 200, 362):
        path = os.path.join(work, "random{}.dat".format(n))
        with open(path, "w", encoding="utf-8") as f:
            f.write(structured_data(n, 12, seed=n))
        data_sets.append(path)
    # Four runs at a time: the runs spend most of their time waiting for
    # their files to reach the disk.
    runs = [(data, os.path.basename(data)[:-4] + ("-" + style if style else ""), options)
            for data in data_sets for style, options in STYLES.items()]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        drawn = list(pool.map(lambda run: run_drawings(work, *run), runs))
    return [name for names in drawn for name in names] + tree_drawings(work)


def measured(browser, work, files):
    drawings = {}
    for path in files:
        with open(path, encoding="utf-8") as f:
            drawings[os.path.relpath(path, work)] = f.read()
    page = os.path.join(work, "page.html")
    with open(os.path.join(HERE, "measure.js"), encoding="utf-8") as f:
        script = f.read()
    with open(page, "w", encoding="utf-8") as f:
        f.write("<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body><pre id=\"out\"></pre>"
                "<script>const DRAWINGS = " + json.dumps(drawings).replace("</", "<\\/") + ";\n"
                + script + "</script></body></html>\n")
    command = [browser, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
               "--disable-background-networking", "--disable-component-update", "--disable-sync",
               "--user-data-dir=" + os.path.join(work, "profile"), "--dump-dom", "file://" + page]
    if os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    done = subprocess.run(command, capture_output=True, text=True, timeout=600, stdin=subprocess.DEVNULL)
    found = re.search(r'<pre id="out">(.*?)</pre>', done.stdout, re.S)
    if not found or not found.group(1):
        sys.exit("the browser measured nothing:\n" + done.stderr[-3000:])
    return json.loads(html.unescape(found.group(1)))


def boxes_overlap(a, b):
    return a[0] < b[2] - EPSILON and b[0] < a[2] - EPSILON and a[1] < b[3] - EPSILON and b[1] < a[3] - EPSILON


def segment_meets_box(segment, box):
    """Does the stroke of a segment reach into the box? (Liang-Barsky clip
    of the segment against the box grown by half the stroke.)"""
    x1, y1, x2, y2, width = segment
    grow = width / 2 - EPSILON
    left, top, right, bottom = box[0] - grow, box[1] - grow, box[2] + grow, box[3] + grow
    start, end = 0.0, 1.0
    dx, dy = x2 - x1, y2 - y1
    for p, q in ((-dx, x1 - left), (dx, right - x1), (-dy, y1 - top), (dy, bottom - y1)):
        if p == 0:
            if q <= 0:
                return False
            continue
        t = q / p
        if p < 0:
            start = max(start, t)
        else:
            end = min(end, t)
        if start >= end:
            return False
    return True


def circle_meets_box(circle, box):
    cx, cy, r = circle
    nearest_x, nearest_y = min(max(cx, box[0]), box[2]), min(max(cy, box[1]), box[3])
    return (nearest_x - cx) ** 2 + (nearest_y - cy) ** 2 < (r - EPSILON) ** 2


def inside(box, rect):
    return box[0] >= rect[0] - EPSILON and box[2] <= rect[2] + EPSILON and \
        box[1] >= rect[1] - EPSILON and box[3] <= rect[3] + EPSILON


class Index:
    """Boxes by the cells of a coarse grid that they cover, so that a text
    is compared only with what lies near it."""
    CELL = 40.0

    def __init__(self):
        self.cells = {}

    def keys(self, box):
        for i in range(int(box[0] // self.CELL), int(box[2] // self.CELL) + 1):
            for j in range(int(box[1] // self.CELL), int(box[3] // self.CELL) + 1):
                yield i, j

    def add(self, box, item):
        for key in self.keys(box):
            self.cells.setdefault(key, []).append(item)

    def near(self, box):
        found = set()
        for key in self.keys(box):
            found.update(self.cells.get(key, ()))
        return found


def faults(drawing):
    if "error" in drawing:
        return ["not well-formed: " + drawing["error"]]
    found = []
    texts = drawing["texts"]
    boxes = [(t["left"], t["top"], t["right"], t["bottom"]) for t in texts]
    index = Index()
    for k, box in enumerate(boxes):
        index.add(box, ("text", k))
    for k, (x1, y1, x2, y2, width) in enumerate(drawing["segments"]):
        index.add((min(x1, x2) - width, min(y1, y2) - width, max(x1, x2) + width, max(y1, y2) + width), ("line", k))
    for k, (cx, cy, r) in enumerate(drawing["circles"]):
        index.add((cx - r, cy - r, cx + r, cy + r), ("circle", k))
    for k, rect in enumerate(drawing["rects"]):
        index.add(rect, ("rect", k))
    for k, (text, box) in enumerate(zip(texts, boxes)):
        name = repr(text["text"])
        if box[0] < -EPSILON or box[1] < -EPSILON or box[2] > drawing["width"] + EPSILON or \
                box[3] > drawing["height"] + EPSILON:
            found.append("{} leaves the drawing".format(name))
        crossed = ringed = edged = False
        for kind, other in sorted(index.near(box)):
            if kind == "text" and other > k and boxes_overlap(box, boxes[other]):
                found.append("{} and {} overlap".format(name, repr(texts[other]["text"])))
            elif kind == "line" and not crossed and segment_meets_box(drawing["segments"][other], box):
                crossed = True
                found.append("{} is crossed by a line".format(name))
            elif kind == "circle" and not ringed and circle_meets_box(drawing["circles"][other], box):
                ringed = True
                found.append("{} runs into a ring or a point".format(name))
            elif kind == "rect" and not edged:
                rect = drawing["rects"][other]
                if boxes_overlap(box, rect) and not inside(box, rect):
                    edged = True
                    found.append("{} runs over the edge of a cell".format(name))
    return found


def main():
    browser = chromium()
    if browser is None:
        print("no chromium: the drawings are not checked in a browser")
        return 77
    work = tempfile.mkdtemp(prefix="pelmor-browser-")
    try:
        started = time.monotonic()
        files = all_drawings(work)
        drawn = time.monotonic()
        results = measured(browser, work, files)
        print("{} drawings made in {:.0f} s, laid out by the browser in {:.0f} s".format(
            len(files), drawn - started, time.monotonic() - drawn))
        failed = 0
        for name in sorted(results):
            found = faults(results[name])
            texts = len(results[name].get("texts", []))
            if not texts:
                found.append("no text measured")
            if found:
                failed += 1
                print("{}: {} faults of {} texts: {}".format(name, len(found), texts, "; ".join(found[:8])))
        print("{} drawings laid out by the browser, {} with faults".format(len(results), failed))
        if len(results) != len(files):
            print("{} drawings made, {} measured".format(len(files), len(results)))
            return 1
        return 1 if failed else 0
    finally:
        if KEEP:
            shutil.rmtree(KEEP, ignore_errors=True)
            shutil.copytree(work, KEEP, ignore=shutil.ignore_patterns("profile"))
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
