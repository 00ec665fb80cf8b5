#include "matches/echomatch.hpp"

#include <span>

#include "index/multiseq.hpp"

namespace ostrelin::engine {

namespace {

// One instance: the absolute position, or three blanks, the sequence number
// and the relative position.
void addinstance(Outputbuffer &out, bool absolute, std::uint32_t position, std::uint32_t seqnum,
                 std::uint32_t relpos, std::uint32_t widthpos, std::uint32_t widthseqnum) {
  if (absolute) {
    out.literal(" ");
    out.paddednumber(widthpos, position);
  } else {
    out.literal("    ");
    out.paddednumber(widthseqnum, seqnum);
    out.literal(" ");
    out.paddednumber(widthpos, relpos);
  }
}

char modecharacter(std::uint32_t flag) {
  if (istranslatedmatch(flag)) {
    return static_cast<char>('F' + ((flag & MATCHFRAMEBITA) ? 2 : 0) +
                             ((flag & MATCHFRAMEBITB) ? 1 : 0));
  }
  return (flag & MATCHPALINDROMIC) ? 'P' : 'D';
}

}  // namespace

void echomatch(Outputbuffer &out, const Matchdisplay &display, const StoreMatch &match) {
  const Columnwidths &cw = display.columnwidths;
  const bool absolute = (display.showmode & SHOWABSOLUTE) != 0;
  out.paddednumber(cw.widthlength, match.length1);
  addinstance(out, absolute, match.position1, match.seqnum1, match.relpos1, cw.widthpos1,
              cw.widthseqnum1);
  char mode[] = "   D ";
  mode[3] = modecharacter(match.flag);
  out.literal(mode);
  out.paddednumber(cw.widthlength, match.length2);
  addinstance(out, absolute, match.position2, match.seqnum2, match.relpos2, cw.widthpos2,
              cw.widthseqnum2);
  out.literal(" ");
  out.paddednumber(3, match.distance);
  // Values from 1e-99 on print a two-digit exponent; the extra blank lines
  // them up with the three-digit exponents below. The test is on the value,
  // so 9.999e-100, printed as 1.00e-99, gets none.
  if (match.evalue >= 1e-99 || match.evalue == 0.0) {
    out.literal(" ");
  }
  out.formatted("   %.2e", match.evalue);
  if (!(display.showmode & SHOWNOSCORE)) {
    out.literal(" ");
    out.paddednumber(cw.widthlength + 1, matchscore(match));
  }
  if (!(display.showmode & SHOWNOIDENTITY)) {
    double identity = matchidentity(match);
    // lines values below 100 up with "100.00"; again a test on the value
    if (identity < 100.0) {
      out.literal(" ");
    }
    out.formatted("   %.2f", identity);
  }
  out.literal("\n");
}

int echomatch(FILE *stream, const Matchdisplay &display, const StoreMatch &match) {
  // One line on the stack, written with one call (a line that does not fit,
  // only with absurd column widths, goes out in pieces).
  char line[512];
  Outputbuffer out(stream, std::span<char>(line));
  echomatch(out, display, match);
  return 0;
}

std::uint32_t decimaldigits(std::uint32_t v) {
  std::uint32_t digits = 1;
  while (v >= 10) {
    v /= 10;
    digits++;
  }
  return digits;
}

void setdbcolumnwidths(Columnwidths &columnwidths, const Multiseq &dbmultiseq) {
  // Unsigned arithmetic as in the index: the database part ends one before
  // the query part (if any) and the last position is totallength - 1.
  std::uint32_t x = dbmultiseq.totallength - 1 - dbmultiseq.totalquerylength;
  std::uint32_t n = dbmultiseq.numofsequences - dbmultiseq.numofquerysequences;
  // A match is much shorter than the database: lengths get one digit less
  // than positions from 100 on, and never more than 5.
  if (x <= 999) {
    columnwidths.widthlength = 2;
  } else if (x <= 9999) {
    columnwidths.widthlength = 3;
  } else if (x <= 99999) {
    columnwidths.widthlength = 4;
  } else {
    columnwidths.widthlength = 5;
  }
  columnwidths.widthpos1 = columnwidths.widthpos2 = decimaldigits(x);
  columnwidths.widthseqnum1 = columnwidths.widthseqnum2 = decimaldigits(n);
}

void setquerycolumnwidths(Columnwidths &columnwidths, const Multiseq &querymultiseq) {
  columnwidths.widthpos2 = decimaldigits(querymultiseq.totallength);
  columnwidths.widthseqnum2 = decimaldigits(querymultiseq.numofsequences);
}

}  // namespace ostrelin::engine
