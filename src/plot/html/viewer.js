// The interactive dot plot of ostrelin-plot. The page holds two script
// elements written by the program (src/plot/htmlplot.cpp):
//   #ostrelin-meta  JSON: title, subtitle, count of fragments, extents, the
//                   byte sizes of the packed columns, the chains as
//                   [number, score as text, length], the sequences of each
//                   dimension as [name, offset, length] (empty without names)
//   #ostrelin-data  base64 of the packed columns, LEB128 integers in order:
//                   0 startpos1 deltas, 1 zigzag changes of the diagonal
//                   startpos2 - startpos1, 2 endpos1 - startpos1, 3 zigzag of
//                   (endpos2 - startpos2) - (endpos1 - startpos1), 4 zigzag of
//                   weight - (endpos1 - startpos1 + 1), 5 reverse-strand bits
//                   (empty: all forward), 6 per chain its count of fragments
//                   and their indices as deltas.
// Fragments are sorted by startpos1, so those of a range of dimension 1 are
// found by binary search. Everything is drawn on a canvas: when more than
// EXACTLIMIT fragments are in view they are counted into pixel cells (binned),
// otherwise each is drawn as a segment. The same drawing code writes the SVG
// export through a small recording context.
(function () {
  'use strict';

  const EXACTLIMIT = 6000;  // most fragments drawn one by one (stroking costs ~2 us each)
  const FORWARD = '#1f4e9c', REVERSE = '#2e9e44';
  const PALETTE = ['#d62728', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2', '#bcbd22', '#17becf',
    '#7f0000', '#ff1493', '#b8860b'];
  const LEGENDLIMIT = 500;  // chains listed one by one; the others share an entry
  const MARGIN = {left: 86, right: 30, top: 62, bottom: 54};  // room for sequence names
  const MINSPAN = 10;  // bases: the deepest zoom

  const meta = JSON.parse(document.getElementById('ostrelin-meta').textContent);

  // ---- decoding ---------------------------------------------------------
  function decodebase64(text) {
    if (typeof Uint8Array.fromBase64 === 'function') {
      return Uint8Array.fromBase64(text);
    }
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes;
  }

  // A reader of LEB128 integers from bytes[start..end); values up to 2^53
  // stay exact (multiplication instead of 32-bit shifts).
  function varints(bytes, start) {
    let p = start;
    return {
      next() {
        let b = bytes[p++];
        if (b < 128) {
          return b;
        }
        let v = b & 127, scale = 128;
        do {
          b = bytes[p++];
          v += (b & 127) * scale;
          scale *= 128;
        } while (b >= 128);
        return v;
      },
      position() {
        return p;
      },
    };
  }
  const unzigzag = (u) => (u % 2 === 0 ? u / 2 : -(u + 1) / 2);

  const n = meta.count;
  const S1 = new Uint32Array(n), E1 = new Uint32Array(n), S2 = new Uint32Array(n),
    E2 = new Uint32Array(n);
  const W = new Float64Array(n), REV = new Uint8Array(n), CHAINOF = new Int32Array(n).fill(-1);
  let maxlength1 = 0;
  const chains = [];
  (function decode() {
    const bytes = decodebase64(document.getElementById('ostrelin-data').textContent.trim());
    const starts = [0];
    for (const size of meta.columns) {
      starts.push(starts[starts.length - 1] + size);
    }
    const c0 = varints(bytes, starts[0]), c1 = varints(bytes, starts[1]),
      c2 = varints(bytes, starts[2]), c3 = varints(bytes, starts[3]),
      c4 = varints(bytes, starts[4]);
    let start1 = 0, diagonal = 0;
    for (let i = 0; i < n; i++) {
      start1 += c0.next();
      diagonal += unzigzag(c1.next());
      const length1 = c2.next();
      const length2 = length1 + unzigzag(c3.next());
      S1[i] = start1;
      E1[i] = start1 + length1;
      S2[i] = start1 + diagonal;
      E2[i] = start1 + diagonal + length2;
      W[i] = length1 + 1 + unzigzag(c4.next());
      if (length1 > maxlength1) {
        maxlength1 = length1;
      }
    }
    if (meta.columns[5] > 0) {
      for (let i = 0; i < n; i++) {
        REV[i] = (bytes[starts[5] + (i >> 3)] >> (i & 7)) & 1;
      }
    }
    const c6 = varints(bytes, starts[6]);
    meta.chains.forEach(([number, score, length], k) => {
      const count = c6.next();
      const members = new Uint32Array(count);
      let index = 0;
      let low1 = Infinity, high1 = -Infinity, low2 = Infinity, high2 = -Infinity;
      for (let j = 0; j < count; j++) {
        index += c6.next();
        members[j] = index;
        if (CHAINOF[index] < 0) {
          CHAINOF[index] = k;
        }
        low1 = Math.min(low1, S1[index]);
        high1 = Math.max(high1, E1[index] + 1);
        low2 = Math.min(low2, S2[index]);
        high2 = Math.max(high2, E2[index] + 1);
      }
      const box = [low1, high1, low2, high2];
      chains.push({number, score, length, members, box, hidden: false, colour: '#000'});
    });
  })();

  // Colours by rank of score: the best chains get the palette's distinct colours.
  const ranked = chains.slice().sort((a, b) => {
    const d = BigInt(b.score) - BigInt(a.score);
    return d > 0n ? 1 : d < 0n ? -1 : a.number - b.number;
  });
  ranked.forEach((chain, r) => {
    chain.colour = PALETTE[r % PALETTE.length];
  });

  // The overview grid for wide views of many fragments: GRID x GRID cells
  // over the whole plot, the count of fragments per strand whose midpoint
  // falls into each, kept for the occupied cells only (cell index = row *
  // GRID + column). Fragments longer than a cell are listed apart and binned
  // one by one. With related genomes most fragments share few cells (10^6
  // generated fragments occupy about 180,000), so a view of the whole plot
  // costs the occupied cells rather than all fragments.
  const GRIDBITS = 11, GRID = 1 << GRIDBITS;
  const overview = (function buildoverview() {
    if (n < 200000) {
      return null;
    }
    const width1 = meta.extent1 / GRID, width2 = meta.extent2 / GRID;
    const forward = new Uint32Array(GRID * GRID);
    const reverse = meta.columns[5] > 0 ? new Uint32Array(GRID * GRID) : null;
    const long = [];
    for (let i = 0; i < n; i++) {
      const a1 = S1[i] / width1, b1 = (E1[i] + 1) / width1;
      const a2 = S2[i] / width2, b2 = (E2[i] + 1) / width2;
      if (b1 - a1 > 1 || b2 - a2 > 1) {
        long.push(i);
        continue;
      }
      const cell = Math.min(GRID - 1, ((a2 + b2) * 0.5) | 0) * GRID + Math.min(GRID - 1, ((a1 + b1) * 0.5) | 0);
      (REV[i] ? reverse : forward)[cell]++;
    }
    let occupied = 0;
    for (let c = 0; c < GRID * GRID; c++) {
      if (forward[c] !== 0 || (reverse !== null && reverse[c] !== 0)) {
        occupied++;
      }
    }
    const cells = new Uint32Array(occupied);
    const f = new Uint32Array(occupied), r = reverse !== null ? new Uint32Array(occupied) : null;
    for (let c = 0, k = 0; c < GRID * GRID; c++) {
      if (forward[c] !== 0 || (reverse !== null && reverse[c] !== 0)) {
        cells[k] = c;
        f[k] = forward[c];
        if (r !== null) {
          r[k] = reverse[c];
        }
        k++;
      }
    }
    return {cells, forward: f, reverse: r, width1, width2, long: Uint32Array.from(long)};
  })();

  // ---- the page -----------------------------------------------------------
  const root = document.getElementById('ostrelin-plot');
  function element(tag, className, parent, text) {
    const e = document.createElement(tag);
    if (className) {
      e.className = className;
    }
    if (text !== undefined) {
      e.textContent = text;
    }
    if (parent) {
      parent.appendChild(e);
    }
    return e;
  }
  const main = element('div', 'ost-main', root);
  const toolbar = element('div', 'ost-toolbar', main);
  const panbutton = element('button', 'ost-mode ost-active', toolbar, 'Pan');
  const boxbutton = element('button', 'ost-mode', toolbar, 'Box zoom');
  const resetbutton = element('button', '', toolbar, 'Reset');
  const svgbutton = element('button', '', toolbar, 'Export SVG');
  const pngbutton = element('button', '', toolbar, 'Export PNG');
  const status = element('span', 'ost-status', toolbar);
  panbutton.title = 'drag to pan (shift+drag: box zoom)';
  boxbutton.title = 'drag a box to zoom into it';
  resetbutton.title = 'show everything (key r)';
  const stage = element('div', 'ost-stage', main);
  const canvas = element('canvas', 'ost-canvas', stage);
  const overlay = element('canvas', 'ost-overlay', stage);
  const tip = element('div', 'ost-tip', stage);
  const side = element('div', 'ost-side', root);
  element('h1', '', side, meta.title);
  if (meta.subtitle) {
    element('div', 'ost-subtitle', side, 'chains: ' + meta.subtitle);
  }
  element('div', 'ost-count', side, n.toLocaleString('en-US') + ' fragment' + (n === 1 ? '' : 's'));
  const strands = element('ul', 'ost-strands', side);
  for (const [label, colour] of [['forward strand', FORWARD], ['reverse strand', REVERSE]]) {
    const li = element('li', '', strands);
    element('span', 'ost-swatch', li).style.background = colour;
    li.appendChild(document.createTextNode(label));
  }
  const help = element('details', 'ost-help', side);
  element('summary', '', help, 'how to use');
  element('div', '', help,
    'wheel: zoom at the pointer · drag: pan · shift+drag or Box zoom: zoom into a box · ' +
    'double-click: zoom in · r or Reset: everything · hover: the fragment under the pointer · ' +
    'click a chain below: hide or show it');

  let legend = null;
  if (chains.length > 0) {
    const head = element('div', 'ost-chainhead', side);
    element('span', '', head, chains.length + ' chain' + (chains.length === 1 ? '' : 's'));
    const showall = element('button', '', head, 'all');
    const hideall = element('button', '', head, 'none');
    legend = element('ul', 'ost-chains', side);
    const entries = [];
    const listed = ranked.slice(0, LEGENDLIMIT);
    for (const chain of listed) {
      const li = element('li', '', legend);
      li.dataset.chain = String(chain.number);
      element('span', 'ost-swatch', li).style.background = chain.colour;
      li.appendChild(document.createTextNode(
        'chain ' + chain.number + ' · score ' + chain.score + ' · ' + chain.length +
        ' fragment' + (chain.length === 1 ? '' : 's')));
      li.addEventListener('click', () => {
        chain.hidden = !chain.hidden;
        li.classList.toggle('ost-hidden', chain.hidden);
        redraw();
      });
      entries.push([li, [chain]]);
    }
    if (ranked.length > LEGENDLIMIT) {
      const rest = ranked.slice(LEGENDLIMIT);
      const li = element('li', 'ost-rest', legend,
        '… ' + rest.length + ' more chains (lower scores)');
      li.addEventListener('click', () => {
        const hide = !rest[0].hidden;
        rest.forEach((c) => (c.hidden = hide));
        li.classList.toggle('ost-hidden', hide);
        redraw();
      });
      entries.push([li, rest]);
    }
    const setall = (hidden) => {
      chains.forEach((c) => (c.hidden = hidden));
      entries.forEach(([li]) => li.classList.toggle('ost-hidden', hidden));
      redraw();
    };
    showall.addEventListener('click', () => setall(false));
    hideall.addEventListener('click', () => setall(true));
  }

  // ---- view and coordinates -------------------------------------------------
  // The view: [x0, x1) of dimension 1 across, [y0, y1) of dimension 2 up.
  const full = {x0: 0, x1: meta.extent1, y0: 0, y1: meta.extent2};
  let view = Object.assign({}, full);
  let width = 0, height = 0;  // CSS pixels of the canvas
  const plot = {left: MARGIN.left, top: MARGIN.top, width: 1, height: 1};
  const px = (p) => plot.left + (p - view.x0) * plot.width / (view.x1 - view.x0);
  const py = (p) => plot.top + plot.height - (p - view.y0) * plot.height / (view.y1 - view.y0);
  const datax = (x) => view.x0 + (x - plot.left) * (view.x1 - view.x0) / plot.width;
  const datay = (y) => view.y0 + (plot.top + plot.height - y) * (view.y1 - view.y0) / plot.height;

  // Keeps a view inside sensible bounds: spans at least MINSPAN, at most
  // four times the extent, and not entirely away from the data.
  function clampview(v) {
    for (const [a, b, extent] of [['x0', 'x1', full.x1], ['y0', 'y1', full.y1]]) {
      let span = Math.min(Math.max(v[b] - v[a], MINSPAN), 4 * extent);
      let centre = (v[a] + v[b]) / 2;
      centre = Math.min(Math.max(centre, -extent), 2 * extent);
      v[a] = centre - span / 2;
      v[b] = centre + span / 2;
    }
    return v;
  }

  function resize() {
    const dpr = window.devicePixelRatio || 1;
    width = stage.clientWidth;
    height = stage.clientHeight;
    for (const c of [canvas, overlay]) {
      c.width = Math.max(1, Math.round(width * dpr));
      c.height = Math.max(1, Math.round(height * dpr));
    }
    plot.width = Math.max(1, width - MARGIN.left - MARGIN.right);
    plot.height = Math.max(1, height - MARGIN.top - MARGIN.bottom);
  }

  // ---- axis ticks -------------------------------------------------------------
  // A step of 1, 2 or 5 times a power of ten giving ticks about `pixels` apart.
  function tickstep(span, length, pixels) {
    const raw = span / Math.max(1, length / pixels);
    const magnitude = Math.pow(10, Math.floor(Math.log10(raw)));
    for (const m of [1, 2, 5, 10]) {
      if (m * magnitude >= raw) {
        return Math.max(1, m * magnitude);
      }
    }
    return Math.max(1, 10 * magnitude);
  }
  // Labels in bp, kb or Mb by the largest position in view, with as many
  // decimals as the step needs.
  function ticklabels(lo, hi, length, pixels) {
    const step = tickstep(hi - lo, length, pixels);
    const top = Math.max(Math.abs(lo), Math.abs(hi));
    const [unit, name] = top >= 1e6 ? [1e6, 'Mb'] : top >= 1e3 ? [1e3, 'kb'] : [1, 'bp'];
    const decimals = Math.max(0, Math.ceil(Math.log10(unit / step) - 1e-9));
    const ticks = [];
    for (let v = Math.ceil(lo / step) * step; v <= hi; v += step) {
      ticks.push([v, v === 0 ? '0' : (v / unit).toFixed(decimals) + ' ' + name]);
    }
    return ticks;
  }

  // ---- drawing ----------------------------------------------------------------
  let visible = new Uint32Array(0), nvisible = 0;  // indices of the fragments in view
  let mode = 'exact';
  let lastticks = {x: [], y: []};
  const density = document.createElement('canvas');  // binned fragments, one cell a pixel
  let image = null;  // its pixels
  let forwardcounts = new Uint32Array(0), reversecounts = new Uint32Array(0);

  // The first index whose startpos1 is at least p.
  function lowerbound(p) {
    let lo = 0, hi = n;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (S1[mid] < p) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  // The indices [first, last) of the fragments that may reach into the view
  // (by dimension 1 alone).
  function candidates() {
    return [lowerbound(view.x0 - maxlength1 - 1), lowerbound(view.x1)];
  }

  // Collects the fragments that reach into the view.
  function collect() {
    if (visible.length < n) {
      visible = new Uint32Array(n);
    }
    const x0 = view.x0, y0 = view.y0, y1 = view.y1;
    const [first, last] = candidates();
    let count = 0;
    for (let i = first; i < last; i++) {
      if (E1[i] + 1 > x0 && E2[i] + 1 > y0 && S2[i] < y1) {
        visible[count++] = i;
      }
    }
    nvisible = count;
  }

  // Segment ends of fragment i in pixels: start to end on the forward
  // strand, descending on the reverse one.
  function ends(i) {
    const xa = px(S1[i]), xb = px(E1[i] + 1);
    return REV[i] ? [xa, py(E2[i] + 1), xb, py(S2[i])] : [xa, py(S2[i]), xb, py(E2[i] + 1)];
  }

  // The mapping of positions to pixels as x = ax + p * kx, y = ay - p * ky,
  // for the hot loops.
  function mapping() {
    const kx = plot.width / (view.x1 - view.x0), ky = plot.height / (view.y1 - view.y0);
    return {kx, ky, ax: plot.left - view.x0 * kx, ay: plot.top + plot.height + view.y0 * ky};
  }

  function drawexact(ctx) {
    const {kx, ky, ax, ay} = mapping();
    for (const reverse of [0, 1]) {
      ctx.beginPath();
      ctx.strokeStyle = reverse ? REVERSE : FORWARD;
      ctx.lineWidth = 1.5;
      ctx.lineCap = 'butt';  // round caps cost twice the time
      for (let k = 0; k < nvisible; k++) {
        const i = visible[k];
        if (REV[i] !== reverse) {
          continue;
        }
        const xa = ax + S1[i] * kx;
        let xb = ax + (E1[i] + 1) * kx;
        const ylow = ay - S2[i] * ky, yhigh = ay - (E2[i] + 1) * ky;
        const ya = reverse ? yhigh : ylow;
        let yb = reverse ? ylow : yhigh;
        if (xb - xa < 1 && ylow - yhigh < 1) {
          xb = xa + 1;  // at least a dot
          yb = reverse ? ya + 1 : ya - 1;
        }
        ctx.moveTo(xa, ya);
        ctx.lineTo(xb, yb);
      }
      ctx.stroke();
    }
  }

  // Counts every fragment in view (and their number into nvisible) into the
  // pixel cells it crosses (its
  // midpoint's cell when it is shorter than a pixel), then shades each cell by
  // the logarithm of its count in the colour of its majority strand.
  function bin() {
    const w = Math.max(1, Math.round(plot.width)), h = Math.max(1, Math.round(plot.height));
    if (forwardcounts.length !== w * h) {
      forwardcounts = new Uint32Array(w * h);
      reversecounts = new Uint32Array(w * h);
    } else {
      forwardcounts.fill(0);
      reversecounts.fill(0);
    }
    const kx = w / (view.x1 - view.x0), ky = h / (view.y1 - view.y0);
    const x0 = view.x0, y0 = view.y0, y1 = view.y1;
    // One fragment into the cells it crosses.
    const binone = (i) => {
      const counts = REV[i] ? reversecounts : forwardcounts;
      const xa = (S1[i] - x0) * kx, xb = (E1[i] + 1 - x0) * kx;
      const ylow = (y1 - S2[i]) * ky, yhigh = (y1 - E2[i] - 1) * ky;
      if (xb - xa < 1 && ylow - yhigh < 1) {  // the usual case at low zoom
        const cx = ((xa + xb) * 0.5) | 0, cy = ((ylow + yhigh) * 0.5) | 0;
        if (cx >= 0 && cx < w && cy >= 0 && cy < h) {
          counts[cy * w + cx]++;
        }
        return;
      }
      const steps = Math.min(4096, Math.ceil(Math.max(xb - xa, ylow - yhigh)));
      const ya = REV[i] ? yhigh : ylow, yb = REV[i] ? ylow : yhigh;
      const dx = (xb - xa) / steps, dy = (yb - ya) / steps;
      for (let s = 0; s < steps; s++) {
        const cx = (xa + (s + 0.5) * dx) | 0, cy = (ya + (s + 0.5) * dy) | 0;
        if (cx >= 0 && cx < w && cy >= 0 && cy < h) {
          counts[cy * w + cx]++;
        }
      }
    };
    const inview = (i) => E1[i] + 1 > x0 && S1[i] < view.x1 && E2[i] + 1 > y0 && S2[i] < y1;
    let count = 0;
    if (overview !== null && (view.x1 - x0) / w >= 1.25 * overview.width1 &&
      (y1 - y0) / h >= 1.25 * overview.width2) {
      // Wide views: the occupied cells of the overview grid, each at its
      // centre, then the fragments longer than a cell one by one.
      const {cells, forward, reverse, width1, width2} = overview;
      for (let k = 0; k < cells.length; k++) {
        const p1 = ((cells[k] & (GRID - 1)) + 0.5) * width1, p2 = ((cells[k] >>> GRIDBITS) + 0.5) * width2;
        if (p1 < x0 || p1 >= view.x1 || p2 <= y0 || p2 > y1) {
          continue;
        }
        const c = ((y1 - p2) * ky | 0) * w + ((p1 - x0) * kx | 0);
        forwardcounts[c] += forward[k];
        if (reverse !== null) {
          reversecounts[c] += reverse[k];
          count += reverse[k];
        }
        count += forward[k];
      }
      for (const i of overview.long) {
        if (inview(i)) {
          count++;
          binone(i);
        }
      }
    } else {
      const [first, last] = candidates();
      for (let i = first; i < last; i++) {
        if (E1[i] + 1 > x0 && E2[i] + 1 > y0 && S2[i] < y1) {
          count++;
          binone(i);
        }
      }
    }
    nvisible = count;
    let most = 1;
    for (let c = 0; c < w * h; c++) {
      const t = forwardcounts[c] + reversecounts[c];
      if (t > most) {
        most = t;
      }
    }
    if (density.width !== w || density.height !== h || image === null) {
      density.width = w;
      density.height = h;
      image = density.getContext('2d').createImageData(w, h);
    }
    // Whole pixels at once (RGBA in memory: little-endian 0xAABBGGRR); the
    // opacity of the usual small counts from a table.
    const pixels = new Uint32Array(image.data.buffer);
    pixels.fill(0);
    const scale = 1 / Math.log(1 + most);
    const alpha = (count) => (90 + 165 * Math.log(1 + count) * scale) & 255;
    const table = new Uint32Array(Math.min(most, 1024) + 1);
    for (let count = 1; count < table.length; count++) {
      table[count] = alpha(count) << 24;
    }
    const forward = 0x9c4e1f, reverse = 0x449e2e;
    for (let c = 0; c < w * h; c++) {
      const f = forwardcounts[c], r = reversecounts[c];
      const t = f + r;
      if (t === 0) {
        continue;
      }
      pixels[c] = ((t < table.length ? table[t] : alpha(t) << 24) | (f >= r ? forward : reverse)) >>> 0;
    }
    density.getContext('2d').putImageData(image, 0, 0);
  }
  function drawbinned(ctx) {
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(density, plot.left, plot.top, plot.width, plot.height);
  }

  // The first position in the sorted members (fragment indices) of an index
  // at least i.
  function memberbound(members, i) {
    let lo = 0, hi = members.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (members[mid] < i) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }

  // Chains as lines through their fragments in order, only the stretch in
  // view (members are in the order of startpos1) with one fragment beyond
  // either end. A chain runs monotonously in both dimensions, so the members
  // whose starts lie within half a pixel of the last point drawn can be
  // skipped as a block, found by galloping search: a chain of 10^6 fragments
  // across the whole plot costs a few thousand steps, not 10^6.
  function drawchains(ctx) {
    const {kx, ky, ax, ay} = mapping();
    const firstindex = lowerbound(view.x0 - maxlength1 - 1), endindex = lowerbound(view.x1);
    ctx.lineWidth = 2.5;
    ctx.lineJoin = 'bevel';
    ctx.lineCap = 'butt';
    ctx.globalAlpha = 0.85;
    for (let c = ranked.length - 1; c >= 0; c--) {  // the best on top
      const chain = ranked[c];
      const box = chain.box;
      if (chain.hidden || box[1] < view.x0 || box[0] > view.x1 || box[3] < view.y0 ||
        box[2] > view.y1) {
        continue;
      }
      const members = chain.members;
      const from = Math.max(0, memberbound(members, firstindex) - 1);
      const to = Math.min(members.length, memberbound(members, endindex) + 1);
      ctx.beginPath();
      ctx.strokeStyle = chain.colour;
      let lastx = 0, lasty = 0;
      const near = (i) => Math.abs(ax + S1[i] * kx - lastx) < 0.5 &&
        Math.abs(ay - (REV[i] ? E2[i] + 1 : S2[i]) * ky - lasty) < 0.5;
      let points = 0;
      for (let j = from; j < to;) {
        const i = members[j];
        const xa = ax + S1[i] * kx, xb = ax + (E1[i] + 1) * kx;
        const ylow = ay - S2[i] * ky, yhigh = ay - (E2[i] + 1) * ky;
        const ya = REV[i] ? yhigh : ylow, yb = REV[i] ? ylow : yhigh;
        if (j === from) {
          ctx.moveTo(xa, ya);
        } else {
          ctx.lineTo(xa, ya);
        }
        ctx.lineTo(xb, yb);
        points += 2;
        lastx = xb, lasty = yb;
        // The last member after j whose start is still near the point drawn.
        let good = j, step = 1;
        while (good + step < to && near(members[good + step])) {
          good += step;
          step *= 2;
        }
        for (step >>= 1; step >= 1; step >>= 1) {
          if (good + step < to && near(members[good + step])) {
            good += step;
          }
        }
        j = good > j + 1 ? good : j + 1;
      }
      if (points === 2) {
        ctx.lineTo(lastx + 0.5, lasty);
      }
      ctx.stroke();
    }
    ctx.globalAlpha = 1;
  }

  // Boundaries of the sequences of each dimension and their names along the
  // axes, where the input names them.
  function drawsequences(ctx) {
    ctx.save();
    ctx.strokeStyle = '#888';
    ctx.lineWidth = 1;
    ctx.setLineDash([4, 3]);
    ctx.beginPath();
    for (const [, offset] of meta.sequences1) {
      if (offset > view.x0 && offset < view.x1) {
        ctx.moveTo(px(offset), plot.top);
        ctx.lineTo(px(offset), plot.top + plot.height);
      }
    }
    for (const [, offset] of meta.sequences2) {
      if (offset > view.y0 && offset < view.y1) {
        ctx.moveTo(plot.left, py(offset));
        ctx.lineTo(plot.left + plot.width, py(offset));
      }
    }
    ctx.stroke();
    ctx.setLineDash([]);
    ctx.fillStyle = '#444';
    ctx.font = '11px sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'bottom';
    for (const [name, offset, length] of meta.sequences1) {
      const a = Math.max(px(offset), plot.left), b = Math.min(px(offset + length), plot.left + plot.width);
      if (b - a > ctx.measureText(name).width + 4) {
        ctx.fillText(name, (a + b) / 2, plot.top - 2);
      }
    }
    for (const [name, offset, length] of meta.sequences2) {
      const a = Math.min(py(offset), plot.top + plot.height), b = Math.max(py(offset + length), plot.top);
      if (a - b > ctx.measureText(name).width + 4) {
        ctx.save();
        ctx.translate(plot.left + plot.width + 4, (a + b) / 2);
        ctx.rotate(Math.PI / 2);
        ctx.fillText(name, 0, 0);
        ctx.restore();
      }
    }
    ctx.restore();
  }

  function drawaxes(ctx) {
    const xticks = ticklabels(view.x0, view.x1, plot.width, 110);
    const yticks = ticklabels(view.y0, view.y1, plot.height, 60);
    lastticks = {x: xticks.map((t) => t[1]), y: yticks.map((t) => t[1])};
    ctx.strokeStyle = '#e6e6e6';
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (const [v] of xticks) {
      ctx.moveTo(Math.round(px(v)) + 0.5, plot.top);
      ctx.lineTo(Math.round(px(v)) + 0.5, plot.top + plot.height);
    }
    for (const [v] of yticks) {
      ctx.moveTo(plot.left, Math.round(py(v)) + 0.5);
      ctx.lineTo(plot.left + plot.width, Math.round(py(v)) + 0.5);
    }
    ctx.stroke();
    ctx.fillStyle = '#333';
    ctx.font = '12px sans-serif';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    for (const [v, label] of xticks) {
      ctx.fillText(label, px(v), plot.top + plot.height + 6);
    }
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    for (const [v, label] of yticks) {
      ctx.fillText(label, plot.left - 6, py(v));
    }
    ctx.textAlign = 'center';
    ctx.textBaseline = 'bottom';
    ctx.fillText('dimension 1', plot.left + plot.width / 2, plot.top + plot.height + 44);
    ctx.save();
    ctx.translate(16, plot.top + plot.height / 2);
    ctx.rotate(-Math.PI / 2);
    ctx.textBaseline = 'top';
    ctx.fillText('dimension 2', 0, 0);
    ctx.restore();
    ctx.strokeStyle = '#666';
    ctx.strokeRect(plot.left, plot.top, plot.width, plot.height);
  }

  function drawtitle(ctx) {
    ctx.fillStyle = '#111';
    ctx.font = 'bold 15px sans-serif';
    ctx.textAlign = 'left';
    ctx.textBaseline = 'alphabetic';
    ctx.fillText(meta.title, plot.left, 20);
    ctx.font = '12px sans-serif';
    ctx.fillStyle = '#555';
    const what = mode === 'exact' ? 'each fragment a segment' : 'binned into pixel cells';
    ctx.fillText(nvisible.toLocaleString('en-US') + ' of ' + n.toLocaleString('en-US') +
      ' fragments in view, ' + what, plot.left, 38);
  }

  // Draws the whole picture onto ctx (the canvas, or the SVG recorder).
  function paint(ctx) {
    ctx.fillStyle = '#fff';
    ctx.fillRect(0, 0, width, height);
    drawaxes(ctx);
    ctx.save();
    ctx.beginPath();
    ctx.rect(plot.left, plot.top, plot.width, plot.height);
    ctx.clip();
    if (mode === 'exact') {
      drawexact(ctx);
    } else {
      drawbinned(ctx);
    }
    drawchains(ctx);
    ctx.restore();
    drawsequences(ctx);
    drawtitle(ctx);
  }

  // One frame: the fragments in view binned or collected, the canvas
  // repainted. Returns its time in milliseconds.
  function draw() {
    const begin = performance.now();
    const [first, last] = candidates();
    mode = 'exact';
    if (last - first > EXACTLIMIT) {
      bin();
      mode = nvisible > EXACTLIMIT ? 'binned' : 'exact';
    }
    if (mode === 'exact') {
      collect();
    }
    const ctx = canvas.getContext('2d');
    const dpr = canvas.width / Math.max(1, width);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    paint(ctx);
    const took = performance.now() - begin;
    status.textContent = mode + ' · ' + took.toFixed(0) + ' ms';
    return took;
  }
  let pending = false;
  function redraw() {
    if (!pending) {
      pending = true;
      requestAnimationFrame(() => {
        pending = false;
        draw();
        drawoverlay();
      });
    }
  }

  // ---- overlay: hover and zoom box ----------------------------------------------
  let hovered = -1;
  let box = null;  // [x, y, x, y] in pixels while a zoom box is dragged

  function drawoverlay() {
    const ctx = overlay.getContext('2d');
    const dpr = overlay.width / Math.max(1, width);
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, width, height);
    if (hovered >= 0) {
      const [xa, ya, xb, yb] = ends(hovered);
      ctx.strokeStyle = '#000';
      ctx.lineWidth = 3;
      ctx.lineCap = 'round';
      ctx.beginPath();
      ctx.moveTo(xa, ya);
      ctx.lineTo(Math.abs(xb - xa) < 1 ? xa + 1 : xb, Math.abs(yb - ya) < 1 ? ya - 1 : yb);
      ctx.stroke();
    }
    if (box) {
      ctx.fillStyle = 'rgba(31, 78, 156, 0.12)';
      ctx.strokeStyle = '#1f4e9c';
      ctx.lineWidth = 1;
      const [xa, ya, xb, yb] = box;
      ctx.fillRect(Math.min(xa, xb), Math.min(ya, yb), Math.abs(xb - xa), Math.abs(yb - ya));
      ctx.strokeRect(Math.min(xa, xb), Math.min(ya, yb), Math.abs(xb - xa), Math.abs(yb - ya));
    }
  }

  // The fragment nearest to pixel (x, y), at most 5 pixels away, or -1.
  function fragmentat(x, y) {
    const reach = 5;
    const {kx, ky, ax, ay} = mapping();
    let best = -1, bestdistance = reach * reach;
    const [first, last] = candidates();
    for (let i = first; i < last; i++) {
      const xa = ax + S1[i] * kx, xb = ax + (E1[i] + 1) * kx;
      if (x < xa - reach || x > xb + reach) {
        continue;
      }
      const ylow = ay - S2[i] * ky, yhigh = ay - (E2[i] + 1) * ky;
      if (y < yhigh - reach || y > ylow + reach) {
        continue;
      }
      const ya = REV[i] ? yhigh : ylow, yb = REV[i] ? ylow : yhigh;
      const dx = xb - xa, dy = yb - ya;
      const length = dx * dx + dy * dy;
      const t = length > 0 ? Math.min(1, Math.max(0, ((x - xa) * dx + (y - ya) * dy) / length)) : 0;
      const ex = xa + t * dx - x, ey = ya + t * dy - y;
      const distance = ex * ex + ey * ey;
      if (distance <= bestdistance) {
        best = i;
        bestdistance = distance;
      }
    }
    return best;
  }

  // Where a position lies: the sequence's name and the position in it.
  function locate(p, sequences) {
    for (const [name, offset, length] of sequences) {
      if (p >= offset && p < offset + length) {
        return [name, p - offset];
      }
    }
    return [null, p];
  }
  function interval(a, b, sequences) {
    const [name, start] = locate(a, sequences);
    const text = start.toLocaleString('en-US') + '..' + (start + b - a).toLocaleString('en-US');
    return name === null ? text : name + ':' + text;
  }
  function describe(i) {
    const lines = [
      'dimension 1: ' + interval(S1[i], E1[i], meta.sequences1),
      'dimension 2: ' + interval(S2[i], E2[i], meta.sequences2),
      'strand: ' + (REV[i] ? 'reverse' : 'forward') + ' · weight: ' + W[i],
    ];
    const c = CHAINOF[i];
    lines.push(c < 0 ? 'in no chain' :
      'chain ' + chains[c].number + ' (score ' + chains[c].score + ')');
    return lines.join('\n');
  }

  function showtip(x, y) {
    const i = x >= plot.left && x <= plot.left + plot.width && y >= plot.top &&
      y <= plot.top + plot.height ? fragmentat(x, y) : -1;
    if (i !== hovered) {
      hovered = i;
      drawoverlay();
    }
    if (i < 0) {
      tip.style.display = 'none';
      return;
    }
    tip.textContent = describe(i);
    tip.style.display = 'block';
    const left = x + 14 + tip.offsetWidth > width ? x - 14 - tip.offsetWidth : x + 14;
    const top = y + 14 + tip.offsetHeight > height ? y - 14 - tip.offsetHeight : y + 14;
    tip.style.left = Math.max(0, left) + 'px';
    tip.style.top = Math.max(0, top) + 'px';
  }

  // ---- interaction ----------------------------------------------------------------
  function setview(v) {
    view = clampview(v);
    hovered = -1;
    tip.style.display = 'none';
    redraw();
  }
  function zoomat(x, y, factor) {
    const inside = x >= plot.left && x <= plot.left + plot.width && y >= plot.top &&
      y <= plot.top + plot.height;
    const cx = inside ? datax(x) : (view.x0 + view.x1) / 2;
    const cy = inside ? datay(y) : (view.y0 + view.y1) / 2;
    setview({
      x0: cx - (cx - view.x0) * factor, x1: cx + (view.x1 - cx) * factor,
      y0: cy - (cy - view.y0) * factor, y1: cy + (view.y1 - cy) * factor,
    });
  }
  function reset() {
    setview(Object.assign({}, full));
  }

  let boxmode = false;
  let drag = null;  // {x, y, view, box}
  const local = (event) => {
    const r = overlay.getBoundingClientRect();
    return [event.clientX - r.left, event.clientY - r.top];
  };
  overlay.addEventListener('wheel', (event) => {
    event.preventDefault();
    const [x, y] = local(event);
    const delta = event.deltaMode === 1 ? event.deltaY * 33 : event.deltaY;
    zoomat(x, y, Math.pow(1.0015, Math.max(-500, Math.min(500, delta))));
  }, {passive: false});
  overlay.addEventListener('mousedown', (event) => {
    if (event.button !== 0) {
      return;
    }
    const [x, y] = local(event);
    drag = {x, y, view: Object.assign({}, view), box: boxmode || event.shiftKey};
    event.preventDefault();
  });
  window.addEventListener('mousemove', (event) => {
    const [x, y] = local(event);
    if (!drag) {
      showtip(x, y);
      return;
    }
    if (drag.box) {
      box = [drag.x, drag.y, x, y];
      drawoverlay();
      return;
    }
    const v = drag.view;
    const dx = (x - drag.x) * (v.x1 - v.x0) / plot.width;
    const dy = (y - drag.y) * (v.y1 - v.y0) / plot.height;
    setview({x0: v.x0 - dx, x1: v.x1 - dx, y0: v.y0 + dy, y1: v.y1 + dy});
  });
  window.addEventListener('mouseup', (event) => {
    if (!drag) {
      return;
    }
    const [x, y] = local(event);
    if (drag.box && Math.abs(x - drag.x) > 3 && Math.abs(y - drag.y) > 3) {
      const xa = Math.max(plot.left, Math.min(x, drag.x)), xb = Math.min(plot.left + plot.width, Math.max(x, drag.x));
      const ya = Math.max(plot.top, Math.min(y, drag.y)), yb = Math.min(plot.top + plot.height, Math.max(y, drag.y));
      if (xb > xa && yb > ya) {
        setview({x0: datax(xa), x1: datax(xb), y0: datay(yb), y1: datay(ya)});
      }
    }
    drag = null;
    box = null;
    drawoverlay();
  });
  overlay.addEventListener('mouseleave', () => {
    if (!drag) {
      hovered = -1;
      tip.style.display = 'none';
      drawoverlay();
    }
  });
  overlay.addEventListener('dblclick', (event) => {
    const [x, y] = local(event);
    zoomat(x, y, 0.5);
  });
  window.addEventListener('keydown', (event) => {
    if (event.key === 'r' || event.key === 'R') {
      reset();
    } else if (event.key === '+' || event.key === '=') {
      zoomat(-1, -1, 0.5);
    } else if (event.key === '-') {
      zoomat(-1, -1, 2);
    }
  });
  const setmode = (box) => {
    boxmode = box;
    panbutton.classList.toggle('ost-active', !box);
    boxbutton.classList.toggle('ost-active', box);
    overlay.style.cursor = box ? 'crosshair' : 'grab';
  };
  panbutton.addEventListener('click', () => setmode(false));
  boxbutton.addEventListener('click', () => setmode(true));
  resetbutton.addEventListener('click', reset);
  setmode(false);

  // ---- export -----------------------------------------------------------------------
  // Records the canvas calls of paint() as SVG elements: paths, rectangles,
  // text (with translate/rotate), clipping and images.
  function svgrecorder() {
    const out = [];
    const escape = (s) => String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;')
      .replace(/>/g, '&gt;').replace(/"/g, '&quot;');
    const f = (v) => (Math.round(v * 10) / 10).toString();
    let path = [];
    let clips = 0;
    const stack = [];
    let state = {transform: '', opened: 0, dash: []};
    const ctx = {
      fillStyle: '#000', strokeStyle: '#000', lineWidth: 1, lineCap: 'butt', lineJoin: 'miter',
      globalAlpha: 1, font: '10px sans-serif', textAlign: 'start', textBaseline: 'alphabetic',
      imageSmoothingEnabled: true,
      save() {
        stack.push(state);
        state = {transform: state.transform, opened: 0, dash: state.dash};
      },
      restore() {
        for (; state.opened > 0; state.opened--) {
          out.push('</g>');
        }
        state = stack.pop();
      },
      translate(x, y) {
        state.transform += 'translate(' + f(x) + ' ' + f(y) + ')';
      },
      rotate(a) {
        state.transform += 'rotate(' + f(a * 180 / Math.PI) + ')';
      },
      setTransform() {},
      setLineDash(d) {
        state.dash = d;
      },
      beginPath() {
        path = [];
      },
      moveTo(x, y) {
        path.push('M' + f(x) + ' ' + f(y));
      },
      lineTo(x, y) {
        path.push('L' + f(x) + ' ' + f(y));
      },
      rect(x, y, w, h) {
        path.push('M' + f(x) + ' ' + f(y) + 'h' + f(w) + 'v' + f(h) + 'h' + f(-w) + 'z');
      },
      clip() {
        clips++;
        out.push('<clipPath id="c' + clips + '"><path d="' + path.join('') + '"/></clipPath>');
        out.push('<g clip-path="url(#c' + clips + ')">');
        state.opened++;
      },
      stroke() {
        if (path.length === 0) {
          return;
        }
        out.push('<path fill="none" stroke="' + ctx.strokeStyle + '" stroke-width="' +
          ctx.lineWidth + '" stroke-linecap="' + ctx.lineCap + '" stroke-linejoin="' +
          ctx.lineJoin + '"' + (ctx.globalAlpha < 1 ? ' stroke-opacity="' + ctx.globalAlpha + '"' : '') +
          (state.dash.length ? ' stroke-dasharray="' + state.dash.join(' ') + '"' : '') +
          ' d="' + path.join('') + '"/>');
      },
      fillRect(x, y, w, h) {
        out.push('<rect x="' + f(x) + '" y="' + f(y) + '" width="' + f(w) + '" height="' + f(h) +
          '" fill="' + ctx.fillStyle + '"/>');
      },
      strokeRect(x, y, w, h) {
        out.push('<rect x="' + f(x) + '" y="' + f(y) + '" width="' + f(w) + '" height="' + f(h) +
          '" fill="none" stroke="' + ctx.strokeStyle + '"/>');
      },
      measureText(text) {
        const m = canvas.getContext('2d');
        m.font = ctx.font;
        return m.measureText(text);
      },
      fillText(text, x, y) {
        const anchor = {center: 'middle', right: 'end', end: 'end'}[ctx.textAlign] || 'start';
        const baseline = {top: 'hanging', middle: 'central', bottom: 'text-after-edge'}[ctx.textBaseline] || 'auto';
        const [, weight, size] = /^(bold )?(\d+)px/.exec(ctx.font) || [];
        out.push('<text' + (state.transform ? ' transform="' + state.transform + '"' : '') +
          ' x="' + f(x) + '" y="' + f(y) + '" font-family="sans-serif" font-size="' + (size || 10) +
          '"' + (weight ? ' font-weight="bold"' : '') + ' text-anchor="' + anchor +
          '" dominant-baseline="' + baseline + '" fill="' + ctx.fillStyle + '">' + escape(text) +
          '</text>');
      },
      drawImage(image, x, y, w, h) {
        out.push('<image x="' + f(x) + '" y="' + f(y) + '" width="' + f(w) + '" height="' + f(h) +
          '" preserveAspectRatio="none" style="image-rendering:pixelated" href="' +
          image.toDataURL('image/png') + '"/>');
      },
    };
    return {
      ctx,
      document() {
        return '<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" ' +
          'width="' + width + '" height="' + height + '" viewBox="0 0 ' + width + ' ' + height +
          '">\n<title>' + escape(meta.title) + '</title>\n' + out.join('\n') + '\n</svg>\n';
      },
    };
  }
  function exportsvg() {
    const recorder = svgrecorder();
    paint(recorder.ctx);
    return recorder.document();
  }
  const basename = (meta.title.split('/').pop() || 'dotplot').replace(/\.[^.]*$/, '') || 'dotplot';
  function download(blob, name) {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }
  svgbutton.addEventListener('click', () => {
    download(new Blob([exportsvg()], {type: 'image/svg+xml'}), basename + '.svg');
  });
  pngbutton.addEventListener('click', () => {
    canvas.toBlob((blob) => download(blob, basename + '.png'), 'image/png');
  });

  // ---- start ------------------------------------------------------------------------
  resize();
  draw();
  new ResizeObserver(() => {
    resize();
    draw();
    drawoverlay();
  }).observe(stage);

  // For scripts (the browser tests and the benchmark) and the curious.
  window.ostrelinplot = {
    count: n,
    readyms: performance.now(),
    fullview: Object.assign({}, full),
    draw,
    reset: () => {
      view = Object.assign({}, full);
      return draw();
    },
    view: () => Object.assign({}, view),
    setview: (x0, x1, y0, y1) => {
      view = clampview({x0, x1, y0, y1});
      return draw();
    },
    mode: () => mode,
    ticks: () => lastticks,
    plotarea: () => Object.assign({}, plot),
    // Canvas pixel of a position pair (dimension 1, dimension 2).
    topixel: (p1, p2) => [px(p1), py(p2)],
    fragment: (i) => ({startpos1: S1[i], endpos1: E1[i], startpos2: S2[i], endpos2: E2[i],
      weight: W[i], reverse: REV[i] === 1, chain: CHAINOF[i]}),
    chains: () => chains.map((c) => ({number: c.number, score: c.score, colour: c.colour,
      hidden: c.hidden})),
    exportsvg,
  };
})();
