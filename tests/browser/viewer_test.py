#!/usr/bin/python3
"""The HTML dot plot of ostrelin-plot in headless Chromium (Selenium).

    viewer_test.py <ostrelin> <ostrelin-plot> <genfragments> <sourcedir> <workdir>

Writes the H. pylori example with its local chains as a page, and a set of
50,000 generated fragments, then checks in the browser with the network
switched off: the page loads with no console error and no request; the canvas
is drawn; a wheel zoom changes the axis ticks and Reset brings them back; a box
zoom narrows the view; hovering a known fragment shows its coordinates, strand,
weight and chain; clicking a chain in the legend removes its pixels and a second
click brings them back; the SVG and PNG exports are well-formed; minimap2's PAF
(two query sequences, reverse alignments) shows both strands and gives positions
within the named sequences; a large set is binned at full view and drawn
exactly when zoomed in. A screenshot of the example is left
in the work folder (view.png). Exit code 77 (skipped) when Chromium, its driver
or Selenium is missing.
"""
import atexit
import base64
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
    from selenium.webdriver.common.by import By
except ImportError:
    print("skipped: python3-selenium is not installed")
    sys.exit(77)

CHROMIUM, DRIVER = shutil.which("chromium"), shutil.which("chromedriver")
if CHROMIUM is None or DRIVER is None:
    print("skipped: chromium or chromium-driver is not installed")
    sys.exit(77)

ostrelin, plot, genfragments, source, work = map(os.path.abspath, sys.argv[1:6])
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def run(*args, stdout=None):
    subprocess.run(args, check=True, stdout=stdout)


# The pages: -o with .html, and -format html to standard output (the same bytes).
example = os.path.join(work, "hpylori_mums.txt")
shutil.copy(os.path.join(source, "examples", "hpylori_mums.txt"), example)
chains = os.path.join(work, "hpylori_mums.local")
with open(chains, "w") as out:
    run(ostrelin, "-local", "500", example, stdout=out)
page = os.path.join(work, "view.html")
os.chdir(work)
run(plot, "-chains", "hpylori_mums.local", "-o", "view.html", "hpylori_mums.txt")
with open("stdout.html", "w") as out:
    run(plot, "-chains", "hpylori_mums.local", "-format", "html", "hpylori_mums.txt", stdout=out)
check(open("stdout.html", "rb").read() == open(page, "rb").read(),
      "-format html on standard output differs from -o view.html")
# Edge cases of the packing: a negative weight (no weight column, lengths 10
# and 40), positions near 2^32, a fragment in a chain and one in none; and a
# page without any fragment. (A chain fragment missing from the fragment file
# is refused by ostrelin-plot.)
with open("edge.txt", "w") as out:
    out.write("0 9 0 39\n50 59 50 59 10\n100 120 100 110\n"
              "4294967200 4294967294 4000000000 4000000094 7\n")
with open("edge.chains", "w") as out:
    out.write("# chain 7: length 3 score -12\n0 9 0 39 -10\n50 59 50 59 10\n"
              "4294967200 4294967294 4000000000 4000000094 7\n")
run(plot, "-chains", "edge.chains", "-o", "edge.html", "edge.txt")
html = open(page).read()
assert '"sequences1":[],"sequences2":[]' in html
with open("names.html", "w") as out:
    out.write(html.replace('"sequences1":[],"sequences2":[]',
                           '"sequences1":[["first",0,30000],["second",30000,39853]],'
                           '"sequences2":[["one",0,25000],["two",25000,42309]]'))
# Reverse strands as a strand-aware input gives them: the example's page with
# a strand bit set for every fragment from index 400 on (the packed columns
# decoded, the bit column put in place, encoded again).
meta = json.loads(re.search(r'id="ostrelin-meta">(.*?)</script>', html).group(1))
data = re.search(r'id="ostrelin-data">(.*?)</script>', html).group(1)
packed = base64.b64decode(data)
start6 = sum(meta["columns"][:6])
bits = bytearray((meta["count"] + 7) // 8)
for i in range(400, meta["count"]):
    bits[i // 8] |= 1 << (i % 8)
meta["columns"][5] = len(bits)
reversed_html = html.replace(data, base64.b64encode(packed[:start6] + bytes(bits) + packed[start6:]).decode())
reversed_html = re.sub(r'(id="ostrelin-meta">)(.*?)(</script>)',
                       lambda m: m.group(1) + json.dumps(meta, separators=(",", ":")) + m.group(3),
                       reversed_html)
with open("strands.html", "w") as out:
    out.write(reversed_html)
# An aligner's output: minimap2's PAF of the J99 slice and a reverse-complemented
# piece of it against 26695 (two query sequences, two reverse alignments).
paf = os.path.join(source, "tests", "anchors", "fixtures", "hpylori.paf")
run(plot, "-o", "paf.html", paf)
open("empty.txt", "w").close()
run(plot, "-format", "html", "-o", "empty.out", "empty.txt")  # -format over the name
os.replace("empty.out", "empty.html")
run(genfragments, "50000", "many.txt", stdout=subprocess.DEVNULL)
run(plot, "-o", "many.html", "many.txt")
manybytes = os.path.getsize("many.html")
check(manybytes < 50000 * 20, f"many.html has {manybytes} bytes for 50000 fragments")

options = webdriver.ChromeOptions()
options.binary_location = CHROMIUM
profile = tempfile.mkdtemp(prefix="ostrelin-chromium-")
atexit.register(shutil.rmtree, profile, ignore_errors=True)  # also if chromium fails to start
for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--window-size=1100,760", "--force-device-scale-factor=1"]:
    options.add_argument(flag)
options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
driver = webdriver.Chrome(service=Service(DRIVER), options=options)

# Counts the canvas pixels that are a tint of the colour (hex; the colour laid
# over white with an opacity of at least 0.3, as lines are drawn antialiased and
# chains half transparent), or all pixels that are not white. The canvas is
# copied first so that the page's own canvas is never read back.
COUNT = """
const canvas = document.querySelector('canvas.ost-canvas');
const copy = document.createElement('canvas');
copy.width = canvas.width;
copy.height = canvas.height;
const cctx = copy.getContext('2d', {willReadFrequently: true});
cctx.drawImage(canvas, 0, 0);
const data = cctx.getImageData(0, 0, copy.width, copy.height).data;
const want = arguments[0];
const c = want === null ? null : [1, 3, 5].map((k) => 255 - parseInt(want.substr(k, 2), 16));
let count = 0;
for (let o = 0; o < data.length; o += 4) {
  const d = [255 - data[o], 255 - data[o + 1], 255 - data[o + 2]];
  if (c === null) {
    if (d[0] + d[1] + d[2] > 0) count++;
    continue;
  }
  const big = c.indexOf(Math.max(...c));
  const a = d[big] / c[big];
  if (a >= 0.3 && a <= 1.05 && [0, 1, 2].every((k) => Math.abs(d[k] - a * c[k]) <= 12)) count++;
}
return count;
"""


def pixels(colour=None):
    return driver.execute_script(COUNT, colour)


def settle():
    # Redraws wait for an animation frame; two frames pass before this returns.
    driver.execute_async_script(
        "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));")


def load(name):
    driver.get("file://" + os.path.join(work, name))
    driver.execute_script("return window.ostrelinplot.count")
    settle()


try:
    driver.execute_cdp_cmd("Network.enable", {})
    driver.execute_cdp_cmd("Network.emulateNetworkConditions", {
        "offline": True, "latency": 0, "downloadThroughput": 0, "uploadThroughput": 0})
    load("view.html")
    errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
    check(not errors, f"console messages on load: {errors}")
    requests = driver.execute_script("return performance.getEntriesByType('resource').length")
    check(requests == 0, f"{requests} requests made by the page")
    check(driver.execute_script("return ostrelinplot.count") == 989, "989 fragments decoded")
    # The first two lines of the example: "182 203 16 37 22" in no chain,
    # "237 344 71 178 108" the first of chain 0.
    first = driver.execute_script("return [ostrelinplot.fragment(0), ostrelinplot.fragment(1)]")
    check(first == [{"startpos1": 182, "endpos1": 203, "startpos2": 16, "endpos2": 37,
                     "weight": 22, "reverse": False, "chain": -1},
                    {"startpos1": 237, "endpos1": 344, "startpos2": 71, "endpos2": 178,
                     "weight": 108, "reverse": False, "chain": 0}],
          f"first fragments decoded as {first}")
    drawn = pixels()
    check(drawn > 5000, f"canvas nearly blank: {drawn} pixels drawn")
    check(pixels("#1f4e9c") > 300, "no fragment pixels in the forward colour")
    check(driver.execute_script("return ostrelinplot.mode()") == "exact", "989 fragments not drawn exactly")

    overlay = driver.find_element(By.CSS_SELECTOR, "canvas.ost-overlay")
    fullticks = driver.execute_script("return ostrelinplot.ticks()")
    fullview = driver.execute_script("return ostrelinplot.view()")
    # Wheel zoom: up zooms in around the pointer; the ticks become finer.
    for _ in range(3):
        ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(overlay, 0, 0), 0, -400).perform()
    settle()
    zoomed = driver.execute_script("return ostrelinplot.view()")
    zoomticks = driver.execute_script("return ostrelinplot.ticks()")
    check(zoomed["x1"] - zoomed["x0"] < (fullview["x1"] - fullview["x0"]) / 2,
          f"wheel zoom did not narrow the view: {fullview} -> {zoomed}")
    check(zoomticks != fullticks, f"ticks unchanged by the zoom: {fullticks}")
    check(all(t == "0" or t.endswith((" kb", " bp", " Mb")) for t in zoomticks["x"] + zoomticks["y"]),
          f"ticks without units: {zoomticks}")
    driver.find_element(By.XPATH, "//button[text()='Reset']").click()
    settle()
    check(driver.execute_script("return ostrelinplot.ticks()") == fullticks, "Reset did not restore the ticks")

    # Box zoom: shift+drag over the middle quarter of the plot area.
    area = driver.execute_script("return ostrelinplot.plotarea()")
    size = overlay.size
    centre = (size["width"] / 2, size["height"] / 2)
    def offset(x, y):  # Selenium offsets count from the element's centre
        return int(x - centre[0]), int(y - centre[1])
    x0, y0 = offset(area["left"] + area["width"] * 0.25, area["top"] + area["height"] * 0.25)
    x1, y1 = offset(area["left"] + area["width"] * 0.5, area["top"] + area["height"] * 0.5)
    driver.find_element(By.XPATH, "//button[text()='Box zoom']").click()
    ActionChains(driver).move_to_element_with_offset(overlay, x0, y0).click_and_hold() \
        .move_to_element_with_offset(overlay, x1, y1).release().perform()
    settle()
    boxed = driver.execute_script("return ostrelinplot.view()")
    span = fullview["x1"] - fullview["x0"]
    check(abs((boxed["x1"] - boxed["x0"]) - span / 4) < span / 40, f"box zoom gave {boxed}")
    driver.find_element(By.XPATH, "//button[text()='Pan']").click()

    # Pan by dragging: the view moves by the dragged distance, its span stays.
    before = driver.execute_script("return ostrelinplot.view()")
    ActionChains(driver).move_to_element_with_offset(overlay, 0, 0).click_and_hold() \
        .move_by_offset(100, 0).release().perform()
    settle()
    after = driver.execute_script("return ostrelinplot.view()")
    moved = (before["x0"] - after["x0"]) / (before["x1"] - before["x0"]) * area["width"]
    check(abs(moved - 100) < 3 and abs((after["x1"] - after["x0"]) - (before["x1"] - before["x0"])) < 1e-6,
          f"dragging by 100 px moved the view by {moved:.1f} px")

    # Hover over the second fragment, zoomed in so it stands alone.
    driver.execute_script("ostrelinplot.setview(200, 400, 40, 240)")
    x, y = driver.execute_script("return ostrelinplot.topixel(291, 125)")
    ActionChains(driver).move_to_element_with_offset(overlay, *offset(x, y)).perform()
    tip = driver.find_element(By.CSS_SELECTOR, ".ost-tip")
    text = tip.text
    check(tip.is_displayed() and "dimension 1: 237..344" in text and "dimension 2: 71..178" in text
          and "strand: forward" in text and "weight: 108" in text and "chain 0 (score 4949)" in text,
          f"hover text: {text!r}")
    ActionChains(driver).move_to_element_with_offset(overlay, *offset(5, 5)).perform()

    # Hiding chain 0 (the best: the first colour) removes its pixels.
    driver.find_element(By.XPATH, "//button[text()='Reset']").click()
    settle()
    colours = {c["number"]: c["colour"] for c in driver.execute_script("return ostrelinplot.chains()")}
    shown = pixels(colours[0])
    other = pixels(colours[3])
    check(shown > 100 and other > 10, f"chain pixels before hiding: {shown}, {other}")
    entry = driver.find_element(By.CSS_SELECTOR, ".ost-chains li[data-chain='0']")
    entry.click()
    settle()
    check(pixels(colours[0]) == 0, f"chain 0 hidden but {pixels(colours[0])} of its pixels left")
    check(pixels(colours[3]) == other, "hiding chain 0 changed chain 3")
    entry.click()
    settle()
    check(pixels(colours[0]) == shown, "chain 0 not shown again")

    # The SVG export of the current view.
    svg = driver.execute_script("return ostrelinplot.exportsvg()")
    try:
        tree = ET.fromstring(svg)
        texts = [t.text for t in tree.iter("{http://www.w3.org/2000/svg}text")]
        check(all(t in texts for t in fullticks["x"]), "SVG export lacks the tick labels")
        check(colours[0] in svg, "SVG export lacks chain 0")
    except ET.ParseError as error:
        check(False, f"SVG export not well-formed: {error}")

    # The PNG export: the canvas as a PNG file (nothing on it taints it).
    png = driver.execute_async_script(
        "const done = arguments[0]; document.querySelector('canvas.ost-canvas').toBlob("
        "(blob) => blob.arrayBuffer().then((b) => done([blob.type, blob.size, "
        "Array.from(new Uint8Array(b, 0, 8))])), 'image/png');")
    check(png[0] == "image/png" and png[1] > 5000 and png[2] == [137, 80, 78, 71, 13, 10, 26, 10],
          f"PNG export: {png}")

    # The screenshot: the whole example with the tooltip of a fragment of chain 3.
    driver.find_element(By.XPATH, "//button[text()='Reset']").click()
    settle()
    middle = driver.execute_script(
        "for (let i = 0; i < ostrelinplot.count; i++) { const f = ostrelinplot.fragment(i); "
        "if (f.chain === 3 && f.startpos1 > 60000) return [(f.startpos1 + f.endpos1 + 1) / 2, "
        "(f.startpos2 + f.endpos2 + 1) / 2]; } return [0, 0];")
    x, y = driver.execute_script("return ostrelinplot.topixel(arguments[0], arguments[1])", *middle)
    ActionChains(driver).move_to_element_with_offset(overlay, *offset(x, y)).perform()
    driver.save_screenshot(os.path.join(work, "view.png"))

    # Sequence names as a multi-sequence input gives them: the example's page
    # with its dimensions split into two named sequences each.
    load("names.html")
    overlay = driver.find_element(By.CSS_SELECTOR, "canvas.ost-overlay")
    driver.execute_script("ostrelinplot.setview(200, 400, 40, 240)")
    x, y = driver.execute_script("return ostrelinplot.topixel(291, 125)")
    ActionChains(driver).move_to_element_with_offset(overlay, *offset(x, y)).perform()
    text = driver.find_element(By.CSS_SELECTOR, ".ost-tip").text
    check("dimension 1: first:237..344" in text and "dimension 2: one:71..178" in text,
          f"hover text with names: {text!r}")
    driver.execute_script("ostrelinplot.reset()")
    last = driver.execute_script("return ostrelinplot.fragment(ostrelinplot.count - 1)")
    x, y = driver.execute_script("return ostrelinplot.topixel(arguments[0], arguments[1])",
                                 (last["startpos1"] + last["endpos1"] + 1) / 2,
                                 (last["startpos2"] + last["endpos2"] + 1) / 2)
    ActionChains(driver).move_to_element_with_offset(overlay, *offset(x, y)).perform()
    text = driver.find_element(By.CSS_SELECTOR, ".ost-tip").text
    want = f"dimension 1: second:{last['startpos1'] - 30000:,}..{last['endpos1'] - 30000:,}"
    check(want in text, f"hover text in the second sequence: {text!r}, wanted {want!r}")
    svg = driver.execute_script("return ostrelinplot.exportsvg()")
    check(">first</text>" in svg and ">second</text>" in svg and ">one</text>" in svg and
          'stroke-dasharray="4 3"' in svg, "sequence names or boundaries not drawn")
    ActionChains(driver).move_to_element_with_offset(overlay, *offset(5, 5)).perform()

    load("strands.html")
    overlay = driver.find_element(By.CSS_SELECTOR, "canvas.ost-overlay")
    check(pixels("#2e9e44") > 100 and pixels("#1f4e9c") > 100, "reverse and forward strands not both drawn")
    check(driver.execute_script("return ostrelinplot.fragment(400).reverse && !ostrelinplot.fragment(399).reverse"),
          "strand bits not decoded")
    f = driver.execute_script("return ostrelinplot.fragment(500)")
    driver.execute_script("ostrelinplot.setview(arguments[0] - 100, arguments[0] + 100, arguments[1] - 100, "
                          "arguments[1] + 100)", (f["startpos1"] + f["endpos1"] + 1) / 2,
                          (f["startpos2"] + f["endpos2"] + 1) / 2)
    x, y = driver.execute_script("return ostrelinplot.topixel(arguments[0], arguments[1])",
                                 (f["startpos1"] + f["endpos1"] + 1) / 2, (f["startpos2"] + f["endpos2"] + 1) / 2)
    ActionChains(driver).move_to_element_with_offset(overlay, *offset(x, y)).perform()
    text = driver.find_element(By.CSS_SELECTOR, ".ost-tip").text
    check(f"dimension 1: {f['startpos1']:,}..{f['endpos1']:,}" in text and "strand: reverse" in text,
          f"hover text of a reverse fragment: {text!r}")
    ActionChains(driver).move_to_element_with_offset(overlay, *offset(5, 5)).perform()

    # The PAF page: both strands drawn, names and positions within the
    # sequences under the pointer ("J99_rc_20000_32000 12000 6161 11993 -
    # H_pylori26695_Bslice 69860 19863 25690 ...": 0-based, half-open).
    load("paf.html")
    overlay = driver.find_element(By.CSS_SELECTOR, "canvas.ost-overlay")
    check(driver.execute_script("return ostrelinplot.count") == 10, "10 PAF lines, not 10 fragments")
    check(pixels("#2e9e44") > 100 and pixels("#1f4e9c") > 100, "PAF: both strands not drawn")
    f = driver.execute_script(
        "for (let i = 0; i < ostrelinplot.count; i++) { const f = ostrelinplot.fragment(i); "
        "if (f.reverse && f.startpos1 === 19863) return f; } return null;")
    check(f is not None and f["endpos1"] == 25689 and f["endpos2"] - f["startpos2"] == 11992 - 6161,
          f"reverse PAF line decoded as {f}")
    if f is not None:
        middle = ((f["startpos1"] + f["endpos1"] + 1) / 2, (f["startpos2"] + f["endpos2"] + 1) / 2)
        driver.execute_script("ostrelinplot.setview(arguments[0] - 2000, arguments[0] + 2000, "
                              "arguments[1] - 2000, arguments[1] + 2000)", *middle)
        x, y = driver.execute_script("return ostrelinplot.topixel(arguments[0], arguments[1])", *middle)
        ActionChains(driver).move_to_element_with_offset(overlay, *offset(x, y)).perform()
        text = driver.find_element(By.CSS_SELECTOR, ".ost-tip").text
        check("dimension 1: H_pylori26695_Bslice:19,863..25,689" in text and
              "dimension 2: J99_rc_20000_32000:6,161..11,992" in text and "strand: reverse" in text,
              f"hover text of a reverse PAF line: {text!r}")
        ActionChains(driver).move_to_element_with_offset(overlay, *offset(5, 5)).perform()
    driver.execute_script("ostrelinplot.reset()")
    svg = driver.execute_script("return ostrelinplot.exportsvg()")
    check(">H_pyloriJ99_Bslice</text>" in svg and 'stroke-dasharray="4 3"' in svg,
          "PAF: sequence name or boundary not drawn")
    errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
    check(not errors, f"console messages: {errors}")

    load("edge.html")
    edge = driver.execute_script("return [0, 1, 2, 3].map((i) => ostrelinplot.fragment(i))")
    check(edge == [
        {"startpos1": 0, "endpos1": 9, "startpos2": 0, "endpos2": 39, "weight": -10, "reverse": False, "chain": 0},
        {"startpos1": 50, "endpos1": 59, "startpos2": 50, "endpos2": 59, "weight": 10, "reverse": False, "chain": 0},
        {"startpos1": 100, "endpos1": 120, "startpos2": 100, "endpos2": 110, "weight": 12, "reverse": False,
         "chain": -1},
        {"startpos1": 4294967200, "endpos1": 4294967294, "startpos2": 4000000000, "endpos2": 4000000094,
         "weight": 7, "reverse": False, "chain": 0}], f"edge fragments decoded as {edge}")
    check(driver.execute_script("return ostrelinplot.chains()")[0]["score"] == "-12", "chain score -12")
    load("empty.html")
    check(driver.execute_script("return ostrelinplot.count") == 0, "empty page has fragments")
    check(pixels() > 1000, "empty page draws no axes")

    # 50,000 fragments: binned at full view, exact when zoomed in; every
    # fragment decoded as written.
    load("many.html")
    decoded = driver.execute_script(
        "const f = []; for (let i = 0; i < ostrelinplot.count; i++) { const g = ostrelinplot.fragment(i); "
        "f.push([g.startpos1, g.endpos1, g.startpos2, g.endpos2, g.weight]); } return f;")
    written = sorted(tuple(int(v) for v in line.split()) for line in open("many.txt") if not line.startswith("#"))
    check(sorted(map(tuple, decoded)) == written, "the 50000 fragments not decoded as written")
    check(driver.execute_script("return ostrelinplot.mode()") == "binned", "50000 fragments not binned")
    check(pixels() > 5000, "binned picture nearly blank")
    check(driver.execute_script("return ostrelinplot.count") == 50000, "50000 fragments decoded")
    view = driver.execute_script("return ostrelinplot.view()")
    driver.execute_script("ostrelinplot.setview(arguments[0], arguments[0] + 200000, arguments[1], "
                          "arguments[1] + 200000)", view["x1"] / 2, view["y1"] / 2)
    check(driver.execute_script("return ostrelinplot.mode()") == "exact", "zoomed-in view not exact")
    errors = [e for e in driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
    check(not errors, f"console messages: {errors}")
finally:
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)

if failures:
    sys.exit(1)
print("HTML dot plot: loads offline without console errors, draws, zooms, pans, hovers, "
      "hides chains, exports SVG; screenshot in", os.path.join(work, "view.png"))
