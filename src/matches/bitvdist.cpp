#include "matches/bitvdist.hpp"

#include <cstring>

#include "index/alphabet.hpp"
#include "runtime/error.hpp"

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

// One pattern of up to 32 (Word = 32 bits) or 64 (64 bits) symbols in one
// word: table has been filled by getEqs from the pattern, so every code that
// no pattern symbol sets reads 0. Every text symbol is one column of the
// dynamic program, whose top row grows by one per column (global alignment).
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

// One 64-bit block step. hin is the horizontal delta entering the block at
// its first row (+1, 0 or -1); the result is the delta leaving it at row
// `topshift` of the block.
inline int advanceblock(std::uint64_t &vp, std::uint64_t &vn, std::uint64_t eq, int hin,
                        std::uint32_t topshift) {
  const std::uint64_t hinneg = hin < 0 ? 1 : 0;
  const std::uint64_t hinpos = hin > 0 ? 1 : 0;
  std::uint64_t xv = eq | vn;
  std::uint64_t x = eq | hinneg;  // a -1 from below acts like a match in row 0
  std::uint64_t xh = (((x & vp) + vp) ^ vp) | x;
  std::uint64_t hp = vn | ~(xh | vp);
  std::uint64_t hn = vp & xh;
  int hout = static_cast<int>((hp >> topshift) & 1) - static_cast<int>((hn >> topshift) & 1);
  hp = (hp << 1) | hinpos;  // the entering delta fills row 0
  hn = (hn << 1) | hinneg;
  vp = hn | ~(xv | hp);
  vn = hp & xv;
  return hout;
}

// Patterns of more than 64 symbols in 64-bit blocks. Bits above the last
// pattern row of the last block only see carries from below and never feed
// back, so they need no masking.
std::uint32_t evaluatedistanceoflongstrings(Bitvdist *bv, std::uint32_t alphasize,
                                            const std::uint8_t *pattern, std::uint32_t m,
                                            const std::uint8_t *text, std::uint32_t n) {
  const std::uint32_t numofblocks = (m - 1) / BITVBLOCKBITS + 1;
  if (numofblocks > bv->maxblocks || alphasize + 1 > bv->eqrows) {
    notsupposedtooccur();  // initbitvdist was given a smaller maxlength
  }
  bv->numofblocks = numofblocks;
  const std::uint32_t rows = alphasize + 1;
  std::uint64_t *eq = bv->eqspace;
  std::memset(eq, 0, sizeof(std::uint64_t) * rows * numofblocks);
  for (std::uint32_t i = 0; i < m; i++) {
    std::uint8_t c = pattern[i];
    if (c == SEPARATOR) notsupposedtooccur();
    if (isregularcode(c, alphasize)) {
      eq[c * numofblocks + i / BITVBLOCKBITS] |= std::uint64_t(1) << (i % BITVBLOCKBITS);
    }
  }
  std::uint64_t *vp = bv->vp, *vn = bv->vn;
  for (std::uint32_t b = 0; b < numofblocks; b++) {
    vp[b] = ~std::uint64_t(0);
    vn[b] = 0;
  }
  const std::uint32_t last = numofblocks - 1;
  const std::uint32_t lasttop = (m - 1) % BITVBLOCKBITS;
  std::uint32_t score = m;
  for (std::uint32_t j = 0; j < n; j++) {
    std::uint8_t c = text[j];
    if (c == SEPARATOR) separatorinlongtext();
    // codes without a row (wildcard, undefined) read the zero row
    const std::uint64_t *eqrow = eq + (c < alphasize ? c : alphasize) * numofblocks;
    int h = 1;  // the top row grows by one in every column
    for (std::uint32_t b = 0; b < last; b++) {
      h = advanceblock(vp[b], vn[b], eqrow[b], h, BITVBLOCKBITS - 1);
    }
    h = advanceblock(vp[last], vn[last], eqrow[last], h, lasttop);
    score += static_cast<std::uint32_t>(h);
  }
  return score;
}

}  // namespace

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
    bv->allocatedblocks.resize(2 * blocks);
    bv->vp = bv->allocatedblocks.get();
    bv->vn = bv->vp + blocks;
  } else {
    bv->vp = bv->innervp;
    bv->vn = bv->innervn;
  }
  if (rows * blocks > BITVINNEREQ) {
    bv->allocatedeq.resize(rows * blocks);
    bv->eqspace = bv->allocatedeq.get();
  } else {
    bv->eqspace = bv->innereq;
  }
}

void freebitvdist(Bitvdist *bv) {
  bv->allocatedblocks.reset();
  bv->allocatedeq.reset();
  bv->vp = bv->vn = nullptr;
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
  // The shorter string is the pattern; on equal lengths v.
  const std::uint8_t *pattern = v, *text = u;
  std::uint32_t m = vlen, n = ulen;
  if (ulen < vlen) {
    pattern = u;
    text = v;
    m = ulen;
    n = vlen;
  }
  if (m <= 32) {
    getEqs(bv->eqshort, alphasize, pattern, m);
    return evaluatedistanceofshortstrings(bv->eqshort, m, text, n);
  }
  if (m <= 64) {
    getEqs(bv->eqmedium, alphasize, pattern, m);
    return evaluatedistanceofshortstrings(bv->eqmedium, m, text, n);
  }
  return evaluatedistanceoflongstrings(bv, alphasize, pattern, m, text, n);
}
