#!/usr/bin/python3
"""The HTML dot plot at scale: file size, load time and frame times in headless
Chromium (Debian's chromium, chromium-driver and python3-selenium).

    /usr/bin/python3 bench/htmlplotbench.py --build build [--count 1000000] [--runs 3]

Generates COUNT fragments (tools/genfragments), chains them (ostrelin -global),
writes the page (ostrelin-plot -chains ... -o f.html) and reports:
  - bytes of the page and per fragment, and the CPU time of ostrelin-plot;
  - load: from the start of navigation to the end of the first drawn frame
    (decoding the packed columns included), best of RUNS loads;
  - frames: a scripted walk of zooms (x2 steps from the whole plot down to
    1/1024 of it, around the centre) with five pans of 10% at each zoom level;
    each frame is the redraw (fragments in view binned or collected, the
    canvas painted) and one pixel read back, which waits for the painting.
    Per level: the page's main-thread CPU time per frame (DevTools
    Performance.getMetrics ThreadTime, less sensitive to a loaded machine)
    and the wall time, median and maximum;
  - hover: the time to find the fragment under the pointer at full view.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
parser.add_argument("--build", default="build", help="build folder (default: build)")
parser.add_argument("--count", type=int, default=1000000, help="fragments (default 10^6)")
parser.add_argument("--runs", type=int, default=3, help="loads measured (default 3)")
parser.add_argument("--folder", default=None, help="work folder (default: a temporary one)")
args = parser.parse_args()

build = os.path.abspath(args.build)
folder = os.path.abspath(args.folder or tempfile.mkdtemp(prefix="htmlplotbench-"))
os.makedirs(folder, exist_ok=True)
os.chdir(folder)


def run(*command, stdout=subprocess.DEVNULL):
    subprocess.run(command, check=True, stdout=stdout)


run(os.path.join(build, "genfragments"), str(args.count), "f.txt")
with open("f.chains", "w") as out:
    run(os.path.join(build, "ostrelin"), "-global", "f.txt", stdout=out)
before = resource.getrusage(resource.RUSAGE_CHILDREN)
run(os.path.join(build, "ostrelin-plot"), "-chains", "f.chains", "-o", "f.html", "f.txt")
after = resource.getrusage(resource.RUSAGE_CHILDREN)
cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
size = os.path.getsize("f.html")
print(f"fragments: {args.count}")
print(f"page: {size} bytes, {size / args.count:.2f} bytes per fragment; ostrelin-plot CPU {cpu:.2f} s")

options = webdriver.ChromeOptions()
options.binary_location = shutil.which("chromium")
profile = tempfile.mkdtemp(prefix="htmlplotbench-chromium-")
for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + profile, "--window-size=1100,760", "--force-device-scale-factor=1"]:
    options.add_argument(flag)
driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
driver.set_script_timeout(600)

# One zoom level of the walk: five views panned by 10% steps, each drawn and
# its canvas read back (one pixel) so that the painting is done, not only
# recorded. Returns the wall time of each frame and the mode drawn.
LEVEL = """
const [level] = arguments;
const plot = window.ostrelinplot;
const full = plot.fullview;
const canvas = document.querySelector('canvas.ost-canvas');
const span1 = (full.x1 - full.x0) / Math.pow(2, level), span2 = (full.y1 - full.y0) / Math.pow(2, level);
const c1 = (full.x0 + full.x1) / 2, c2 = (full.y0 + full.y1) / 2;
const walls = [];
for (let step = -2; step <= 2; step++) {
  const x0 = c1 - span1 / 2 + step * span1 / 10, y0 = c2 - span2 / 2 + step * span2 / 10;
  const begin = performance.now();
  plot.setview(x0, x0 + span1, y0, y0 + span2);
  canvas.getContext('2d').getImageData(0, 0, 1, 1);
  walls.push(performance.now() - begin);
}
return [walls, plot.mode()];
"""

HOVER = """
const plot = window.ostrelinplot;
plot.reset();
const area = plot.plotarea();
const canvas = document.querySelector('canvas.ost-overlay');
const r = canvas.getBoundingClientRect();
const walls = [];
for (let k = 0; k < 5; k++) {
  const begin = performance.now();
  canvas.dispatchEvent(new MouseEvent('mousemove', {bubbles: true,
    clientX: r.left + area.left + area.width * (0.2 + 0.15 * k),
    clientY: r.top + area.top + area.height * (0.8 - 0.15 * k)}));
  walls.push(performance.now() - begin);
}
return walls;
"""


def threadtime():
    """CPU seconds of the page's main thread so far."""
    metrics = driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]
    return {m["name"]: m["value"] for m in metrics}["ThreadTime"]


try:
    driver.execute_cdp_cmd("Performance.enable", {})
    loads, loadcpu = [], []
    for _ in range(args.runs):
        driver.get("about:blank")
        start = threadtime()
        driver.get("file://" + os.path.join(folder, "f.html"))
        loads.append(driver.execute_script("return window.ostrelinplot.readyms"))
        loadcpu.append((threadtime() - start) * 1000)
    print(f"load to first frame: wall best {min(loads):.0f} ms (all {', '.join(f'{v:.0f}' for v in loads)}); "
          f"main-thread CPU best {min(loadcpu):.0f} ms")
    rows = []
    for level in range(11):
        start = threadtime()
        walls, mode = driver.execute_script(LEVEL, level)
        rows.append((level, mode, (threadtime() - start) * 1000 / len(walls), statistics.median(walls), max(walls)))
    print("zoom 2^-k | drawn  | CPU per frame | wall median | wall max")
    for level, mode, cpu, median, most in rows:
        print(f"{level:9d} | {mode:6s} | {cpu:10.1f} ms | {median:8.1f} ms | {most:5.1f} ms")
    cpus = [r[2] for r in rows]
    walls = [r[3] for r in rows]
    print(f"frames: CPU per frame median {statistics.median(cpus):.1f} ms, max {max(cpus):.1f} ms; "
          f"wall median {statistics.median(walls):.1f} ms, max {max(r[4] for r in rows):.1f} ms")
    start = threadtime()
    hovers = driver.execute_script(HOVER)
    print(f"hover at full view: CPU {(threadtime() - start) * 1000 / len(hovers):.1f} ms per move "
          f"(with the reset), wall median {statistics.median(hovers):.1f} ms")
finally:
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)
    if args.folder is None:
        shutil.rmtree(folder, ignore_errors=True)
