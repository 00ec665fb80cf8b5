#include "matches/bitvdist.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

#include "index/alphabet.hpp"
#include "runtime/error.hpp"

namespace ostrelin::engine {

namespace {

// A pattern code takes part in matches when it is a regular symbol.
inline bool isregularcode(std::uint8_t c, std::uint32_t alphasize) {
  return c < alphasize && c < WILDCARD;
}

template <typename Word>
void fillEqs(Word *table, std::uint32_t alphasize, const std::uint8_t *pattern, std::uint32_t m) {
  constexpr std::uint32_t wordbits = 8 * sizeof(Word);
  std::memset(table, 0, sizeof(Word) * alphasize);
  if (m > wordbits) m = wordbits;
  for (std::uint32_t i = 0; i < m; i++) {
    std::uint8_t c = pattern[i];
    if (c == SEPARATOR) notsupposedtooccur();
    if (isregularcode(c, alphasize)) table[c] |= Word(1) << i;
  }
}

[[noreturn]] void separatorinshorttext() {
  fatalerror("programming error: cannot align sequence containing separators\n");
}

[[noreturn]] void separatorinlongtext() {
  fatalerror("programming error: cannot align sequences containing separators\n");
}

// One pattern of up to 32, 64 or 128 symbols in one word of that many bits
// (the 128-bit addition carries across its halves in hardware): table has been filled by getEqs
// from the pattern, so every code that no pattern symbol sets reads 0. Every text symbol is one
// column of the dynamic program, whose top row grows by one per column (global alignment).
template <typename Word>
std::uint32_t evaluatedistanceofshortstrings(const Word *table, std::uint32_t m,
                                             const std::uint8_t *text, std::uint32_t n) {
  constexpr std::uint32_t wordbits = 8 * sizeof(Word);
  if (m > wordbits) {
    fatalerror("programming error: evaluatedistanceofshortstrings cannot handle ulen = %lu\n",
               static_cast<unsigned long>(m));
  }
  const Word topbit = Word(1) << (m - 1);
  Word vp = ~Word(0), vn = 0;
  std::uint32_t score = m;
  for (std::uint32_t j = 0; j < n; j++) {
    std::uint8_t c = text[j];
    if (c == SEPARATOR) separatorinshorttext();
    Word eq = table[c];
    // Xh: positions where a diagonal match or a negative vertical delta
    // lets the horizontal delta drop; the addition carries match runs upward.
    Word xh = (((eq & vp) + vp) ^ vp) | eq;
    Word hp = vn | ~(xh | vp);  // horizontal delta +1
    Word hn = vp & xh;          // horizontal delta -1
    if (hp & topbit) {
      score++;
    } else if (hn & topbit) {
      score--;
    }
    hp = (hp << 1) | 1;  // the top row grows by one in every column
    hn <<= 1;
    Word xv = eq | vn;
    vp = hn | ~(xv | hp);  // vertical delta +1
    vn = hp & xv;          // vertical delta -1
  }
  return score;
}

// A horizontal delta between two blocks as two 0/1 words: pos = 1 for +1,
// neg = 1 for -1, both 0 for 0. Kept as words so that the delta leaving one
// block is the bit that enters the next without any conversion.
struct Hdelta {
  std::uint64_t pos, neg;
};

// One 64-bit block step: h enters the block at its first row and is
// replaced by the delta leaving it at row `topshift`.
inline void advanceblock(std::uint64_t &vp, std::uint64_t &vn, std::uint64_t eq, Hdelta &h,
                         std::uint32_t topshift) {
  std::uint64_t xv = eq | vn;
  std::uint64_t x = eq | h.neg;  // a -1 from below acts like a match in row 0
  std::uint64_t xh = (((x & vp) + vp) ^ vp) | x;
  std::uint64_t hp = vn | ~(xh | vp);
  std::uint64_t hn = vp & xh;
  std::uint64_t outpos = (hp >> topshift) & 1;
  std::uint64_t outneg = (hn >> topshift) & 1;
  hp = (hp << 1) | h.pos;  // the entering delta fills row 0
  hn = (hn << 1) | h.neg;
  vp = hn | ~(xv | hp);
  vn = hp & xv;
  h.pos = outpos;
  h.neg = outneg;
}

// The score change of a delta, modulo 2^32 (for 32-bit scores).
inline std::uint32_t deltavalue(const Hdelta &h) {
  return static_cast<std::uint32_t>(h.pos) - static_cast<std::uint32_t>(h.neg);
}

// Fills the block Eq table for a pattern of more than 128 symbols: row c
// holds Eq[c] of every block, row alphasize stays zero. Returns the number
// of blocks. Bits above the last pattern row of the last block are never
// set; whatever the computation leaves there only sees carries from below
// and never feeds back, so it needs no masking.
std::uint32_t prepareblocks(Bitvdist *bv, std::uint32_t alphasize, const std::uint8_t *pattern,
                            std::uint32_t m) {
  const std::uint32_t numofblocks = (m - 1) / BITVBLOCKBITS + 1;
  if (numofblocks > bv->maxblocks || alphasize + 1 > bv->eqrows) {
    notsupposedtooccur();  // initbitvdist was given a smaller maxlength
  }
  bv->numofblocks = numofblocks;
  std::uint64_t *eq = bv->eqspace;
  std::memset(eq, 0, sizeof(std::uint64_t) * (alphasize + 1) * numofblocks);
  for (std::uint32_t i = 0; i < m; i++) {
    std::uint8_t c = pattern[i];
    if (c == SEPARATOR) notsupposedtooccur();
    if (isregularcode(c, alphasize)) {
      eq[c * numofblocks + i / BITVBLOCKBITS] |= std::uint64_t(1) << (i % BITVBLOCKBITS);
    }
  }
  return numofblocks;
}

// The row of Eq words for text symbol c; codes without a row (wildcard,
// undefined) read the zero row.
inline const std::uint64_t *eqrowof(const Bitvdist *bv, std::uint32_t alphasize, std::uint8_t c) {
  if (c == SEPARATOR) separatorinlongtext();
  return bv->eqspace + (c < alphasize ? c : alphasize) * bv->numofblocks;
}

// Every block in every column.
std::uint32_t fullblockdistance(Bitvdist *bv, std::uint32_t alphasize, std::uint32_t m,
                                const std::uint8_t *text, std::uint32_t n) {
  const std::uint32_t numofblocks = bv->numofblocks;
  std::uint64_t *vp = bv->vp, *vn = bv->vn;
  for (std::uint32_t b = 0; b < numofblocks; b++) {
    vp[b] = ~std::uint64_t(0);
    vn[b] = 0;
  }
  const std::uint32_t last = numofblocks - 1;
  const std::uint32_t lasttop = (m - 1) % BITVBLOCKBITS;
  std::uint32_t score = m;
  // Four text columns at a time, as a wavefront: in step t column k works
  // on block t - k, which needs block t - k of column k - 1 (done in step
  // t - 1) and block t - k - 1 of column k (done in step t - 1). The four
  // block steps of one wavefront step are independent, so their carry
  // chains overlap instead of running one after another.
  constexpr std::uint32_t WAVE = 4;
  std::uint32_t j = 0;
  for (; j + WAVE <= n; j += WAVE) {
    const std::uint64_t *rows[WAVE];
    Hdelta h[WAVE];
    for (std::uint32_t k = 0; k < WAVE; k++) {
      rows[k] = eqrowof(bv, alphasize, text[j + k]);
      h[k] = {1, 0};  // the top row grows by one in every column
    }
    for (std::uint32_t t = 0; t < numofblocks + WAVE - 1; t++) {
      if (t >= WAVE - 1 && t + 1 < numofblocks) {
        // steady state: four full blocks, none of them the last
        const std::uint32_t b = t;
        advanceblock(vp[b], vn[b], rows[0][b], h[0], BITVBLOCKBITS - 1);
        advanceblock(vp[b - 1], vn[b - 1], rows[1][b - 1], h[1], BITVBLOCKBITS - 1);
        advanceblock(vp[b - 2], vn[b - 2], rows[2][b - 2], h[2], BITVBLOCKBITS - 1);
        advanceblock(vp[b - 3], vn[b - 3], rows[3][b - 3], h[3], BITVBLOCKBITS - 1);
        continue;
      }
      // the edges of the wavefront
      for (std::uint32_t k = 0; k < WAVE; k++) {
        if (t < k || t - k > last) continue;
        const std::uint32_t b = t - k;
        advanceblock(vp[b], vn[b], rows[k][b], h[k], b == last ? lasttop : BITVBLOCKBITS - 1);
        if (b == last) score += deltavalue(h[k]);
      }
    }
  }
  for (; j < n; j++) {
    const std::uint64_t *eqrow = eqrowof(bv, alphasize, text[j]);
    Hdelta h = {1, 0};
    for (std::uint32_t b = 0; b < last; b++) {
      advanceblock(vp[b], vn[b], eqrow[b], h, BITVBLOCKBITS - 1);
    }
    advanceblock(vp[last], vn[last], eqrow[last], h, lasttop);
    score += deltavalue(h);
  }
  return score;
}

// A pass under threshold k (m <= n, k >= n - m) that computes, in every
// column, only the run of blocks [firstblock, lastblock] that can hold a
// cell of an alignment of cost at most k:
//  - the diagonal band: a cell (i, j) of such an alignment satisfies
//    |j - i| + |(n - m) - (j - i)| <= k, i.e. lies on the diagonals j - i
//    from -a to n - m + a, a = (k - (n - m)) / 2;
//  - the values: a block whose cells all exceed k is dropped at either end
//    (a cell of block b is at least its bottom value minus the rows below
//    it), and a block is added below only while the bottom value is at most
//    k + 1 (a cell below can then still be at most k).
// Cells outside the run are replaced by upper bounds: above the first block
// the boundary row grows by one per column (hin = +1), and a block added
// below starts as its upper neighbour's bottom value plus one per row (VP
// all ones). The recurrence keeps every computed value at or above the true
// one and every delta in {-1, 0, +1}, and every cell of an optimal
// alignment of cost at most k is computed, with its exact value, since its
// predecessors on the alignment are. Hence a complete result of at most k
// is the distance, and anything else means the distance exceeds k.
struct Bandresult {
  std::uint64_t value;   // complete: the bottom value (the distance when <= k)
                         // stopped: the least possible value in the last column
  std::uint64_t column;  // the last column computed
  bool complete;
};

Bandresult bandedblockdistance(Bitvdist *bv, std::uint32_t alphasize, std::uint32_t m,
                               const std::uint8_t *text, std::uint32_t n, std::uint64_t k) {
  const std::uint32_t numofblocks = bv->numofblocks;
  const std::uint32_t last = numofblocks - 1;
  const std::uint32_t lasttop = (m - 1) % BITVBLOCKBITS;
  const std::uint64_t delta = n - m;
  const std::uint64_t a = (k - delta) / 2;
  std::uint64_t *vp = bv->vp, *vn = bv->vn, *score = bv->blockscore;
  // rows of block b (1-based rows: block b holds rows 64b + 1 .. 64b + 64)
  auto rowsin = [&](std::uint32_t b) -> std::uint64_t {
    return b == last ? m - std::uint64_t(BITVBLOCKBITS) * last : BITVBLOCKBITS;
  };
  auto blockofrow = [](std::uint64_t row) {
    return static_cast<std::uint32_t>((row - 1) / BITVBLOCKBITS);
  };
  // least value any cell of block b can have
  auto leastinblock = [&](std::uint32_t b) {
    std::uint64_t below = rowsin(b) - 1;
    return score[b] > below ? score[b] - below : 0;
  };
  auto topshift = [&](std::uint32_t b) { return b == last ? lasttop : BITVBLOCKBITS - 1; };
  // Column 0: D(i, 0) = i in block 0; further blocks are added as needed.
  std::uint32_t firstblock = 0, lastblock = 0;
  vp[0] = ~std::uint64_t(0);
  vn[0] = 0;
  score[0] = rowsin(0);
  for (std::uint64_t j = 1; j <= n; j++) {
    const std::uint64_t *eqrow = eqrowof(bv, alphasize, text[j - 1]);
    const std::uint32_t bandlast = blockofrow(std::min<std::uint64_t>(m, j + a));
    Hdelta h = {1, 0};
    for (std::uint32_t b = firstblock; b < lastblock; b++) {
      advanceblock(vp[b], vn[b], eqrow[b], h, BITVBLOCKBITS - 1);
      score[b] = score[b] + h.pos - h.neg;
    }
    advanceblock(vp[lastblock], vn[lastblock], eqrow[lastblock], h, topshift(lastblock));
    score[lastblock] = score[lastblock] + h.pos - h.neg;
    // Add blocks below while a cell there can still be at most k; each
    // starts from its upper neighbour's bottom value of the previous column.
    while (lastblock < bandlast && score[lastblock] <= k + 1) {
      const std::uint64_t previous = score[lastblock] - h.pos + h.neg;
      lastblock++;
      vp[lastblock] = ~std::uint64_t(0);
      vn[lastblock] = 0;
      score[lastblock] = previous + rowsin(lastblock);
      advanceblock(vp[lastblock], vn[lastblock], eqrow[lastblock], h, topshift(lastblock));
      score[lastblock] = score[lastblock] + h.pos - h.neg;
    }
    // Drop blocks whose cells all exceed k, from below and from above; the
    // band's upper edge for the next column drops blocks from above too.
    while (lastblock > firstblock && leastinblock(lastblock) > k) lastblock--;
    const std::uint64_t nextrowlo = j + 1 > delta + a ? j + 1 - delta - a : 1;
    if (nextrowlo > m || blockofrow(nextrowlo) > lastblock) {
      return {k + 1, j, false};
    }
    while (firstblock < lastblock &&
           (leastinblock(firstblock) > k || blockofrow(nextrowlo) > firstblock)) {
      firstblock++;
    }
    if (firstblock == lastblock && leastinblock(lastblock) > k) {
      return {leastinblock(lastblock), j, false};
    }
  }
  if (lastblock != last) return {k + 1, n, false};
  return {score[last], n, true};
}

// Patterns of more than 128 symbols (m <= n): banded passes while the band
// is narrow compared with the pattern, then the full computation. A pass
// that fails tells how large the distance is: a complete pass gives an
// upper bound (the next pass with that threshold succeeds), a stopped one
// the growth so far, extrapolated to the whole text (the threshold at least
// doubles then), so there are few passes.
std::uint32_t evaluatedistanceoflongstrings(Bitvdist *bv, std::uint32_t alphasize,
                                            const std::uint8_t *pattern, std::uint32_t m,
                                            const std::uint8_t *text, std::uint32_t n) {
  const std::uint32_t numofblocks = prepareblocks(bv, alphasize, pattern, m);
  const std::uint64_t delta = n - m;
  std::uint64_t k = delta + BITVBLOCKBITS;
  for (;;) {
    // blocks per column of this band: its height k + 1 spans at most this many
    std::uint64_t bandblocks = (k + 1) / BITVBLOCKBITS + 2;
    if (3 * bandblocks >= numofblocks) break;
    Bandresult r = bandedblockdistance(bv, alphasize, m, text, n, k);
    if (r.complete) {
      if (r.value <= k) return static_cast<std::uint32_t>(r.value);
      k = r.value;
    } else {
      // the least value is a loose lower bound: aim half as high again, so
      // that one more pass (or the full computation) usually suffices
      auto estimate =
          static_cast<std::uint64_t>(1.5 * static_cast<double>(r.value) * static_cast<double>(n) /
                                     static_cast<double>(r.column));
      k = std::max(2 * k, estimate);
    }
  }
  return fullblockdistance(bv, alphasize, m, text, n);
}

// The shorter string is the pattern (of length m), the other the text (of
// length n); on equal lengths v is the pattern.
struct Patterntext {
  const std::uint8_t *pattern;
  std::uint32_t m;
  const std::uint8_t *text;
  std::uint32_t n;
};

Patterntext choosepattern(const std::uint8_t *u, std::uint32_t ulen, const std::uint8_t *v,
                          std::uint32_t vlen) {
  return ulen < vlen ? Patterntext{u, ulen, v, vlen} : Patterntext{v, vlen, u, ulen};
}

}  // namespace

std::optional<std::uint32_t> bitvdistancewithin(Bitvdist *bv, std::uint32_t alphasize,
                                                const std::uint8_t *u, std::uint32_t ulen,
                                                const std::uint8_t *v, std::uint32_t vlen,
                                                std::uint32_t k) {
  const auto [pattern, m, text, n] = choosepattern(u, ulen, v, vlen);
  std::uint32_t d;
  if (m <= 128 || k < n - m) {
    d = bitvdistance(bv, alphasize, u, ulen, v, vlen);  // at least n - m anyway
  } else {
    prepareblocks(bv, alphasize, pattern, m);
    Bandresult r = bandedblockdistance(bv, alphasize, m, text, n, k);
    if (!r.complete || r.value > k) return std::nullopt;
    d = static_cast<std::uint32_t>(r.value);
  }
  if (d > k) return std::nullopt;
  return d;
}

void getEqs(std::uint32_t *table, std::uint32_t alphasize, const std::uint8_t *pattern,
            std::uint32_t m) {
  fillEqs(table, alphasize, pattern, m);
}

void getEqs(std::uint64_t *table, std::uint32_t alphasize, const std::uint8_t *pattern,
            std::uint32_t m) {
  fillEqs(table, alphasize, pattern, m);
}

void initbitvdist(Bitvdist *bv, std::uint32_t alphasize, std::uint32_t maxlength) {
  freebitvdist(bv);
  std::uint32_t blocks = maxlength <= BITVBLOCKBITS ? 1 : (maxlength - 1) / BITVBLOCKBITS + 1;
  std::uint32_t rows = alphasize + 1;
  bv->maxblocks = blocks;
  bv->eqrows = rows;
  bv->numofblocks = 0;
  if (blocks > BITVINNERBLOCKS) {
    bv->allocatedblocks.resize(3 * blocks);
    bv->vp = bv->allocatedblocks.get();
    bv->vn = bv->vp + blocks;
    bv->blockscore = bv->vn + blocks;
  } else {
    bv->vp = bv->innervp;
    bv->vn = bv->innervn;
    bv->blockscore = bv->innerscore;
  }
  const std::uint64_t eqwords = std::uint64_t(rows) * blocks;
  if (eqwords > 0xFFFFFFFFU) notsupposedtooccur();  // beyond any 32-bit sequence
  if (eqwords > BITVINNEREQ) {
    bv->allocatedeq.resize(static_cast<std::uint32_t>(eqwords));
    bv->eqspace = bv->allocatedeq.get();
  } else {
    bv->eqspace = bv->innereq;
  }
}

void freebitvdist(Bitvdist *bv) {
  bv->allocatedblocks.reset();
  bv->allocatedeq.reset();
  bv->vp = bv->vn = bv->blockscore = nullptr;
  bv->eqspace = nullptr;
  bv->maxblocks = 0;
  bv->eqrows = 0;
  bv->numofblocks = 0;
}

std::uint32_t bitvdistance(Bitvdist *bv, std::uint32_t alphasize, const std::uint8_t *u,
                           std::uint32_t ulen, const std::uint8_t *v, std::uint32_t vlen) {
  if (ulen == 0) return vlen;
  if (vlen == 0) return ulen;
  if (ulen == 1 && vlen == 1) {
    return (u[0] == v[0] && u[0] < WILDCARD) ? 0 : 1;
  }
  const auto [pattern, m, text, n] = choosepattern(u, ulen, v, vlen);
  if (m <= 32) {
    getEqs(bv->eqshort, alphasize, pattern, m);
    return evaluatedistanceofshortstrings(bv->eqshort, m, text, n);
  }
  if (m <= 64) {
    getEqs(bv->eqmedium, alphasize, pattern, m);
    return evaluatedistanceofshortstrings(bv->eqmedium, m, text, n);
  }
  if (m <= 128) {
    fillEqs(bv->eqlong, alphasize, pattern, m);
    return evaluatedistanceofshortstrings(bv->eqlong, m, text, n);
  }
  return evaluatedistanceoflongstrings(bv, alphasize, pattern, m, text, n);
}

}  // namespace ostrelin::engine
