#include "matches/echomatch.hpp"

#include <cstdarg>
#include <cstring>

#include "index/multiseq.hpp"

namespace {

// The line is formatted into a buffer and written with one call; a line that
// does not fit (only with absurd column widths) is written piece by piece.
// Integers are converted by hand (printf's "%*ld": blanks on the left up to
// the width, never truncated), floating-point values by snprintf.
class Linebuffer {
 public:
  __attribute__((format(printf, 2, 3))) void add(const char *fmt, ...) {
    if (overflow_) return;
    va_list ap;
    va_start(ap, fmt);
    int written = std::vsnprintf(text_ + length_, sizeof(text_) - length_, fmt, ap);
    va_end(ap);
    if (written < 0 || static_cast<std::size_t>(written) >= sizeof(text_) - length_) {
      overflow_ = true;
    } else {
      length_ += static_cast<std::size_t>(written);
    }
  }
  void addtext(const char *text) {
    std::size_t len = std::strlen(text);
    if (overflow_ || len >= sizeof(text_) - length_) {
      overflow_ = true;
      return;
    }
    std::memcpy(text_ + length_, text, len);
    length_ += len;
  }
  // prefix, then value right-aligned in at least width characters
  void addinteger(const char *prefix, std::uint32_t width, std::int64_t value) {
    addtext(prefix);
    char digits[24];
    std::size_t ndigits = 0;
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
      digits[ndigits++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude > 0);
    if (value < 0) digits[ndigits++] = '-';
    std::size_t pad = width > ndigits ? width - ndigits : 0;
    if (overflow_ || pad + ndigits >= sizeof(text_) - length_) {
      overflow_ = true;
      return;
    }
    std::memset(text_ + length_, ' ', pad);
    length_ += pad;
    while (ndigits > 0) text_[length_++] = digits[--ndigits];
  }
  bool overflow() const { return overflow_; }
  const char *text() const { return text_; }
  std::size_t length() const { return length_; }

 private:
  char text_[512];
  std::size_t length_ = 0;
  bool overflow_ = false;
};

class Streamwriter {
 public:
  explicit Streamwriter(FILE *stream) : stream_(stream) {}
  __attribute__((format(printf, 2, 3))) void add(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stream_, fmt, ap);
    va_end(ap);
  }
  void addtext(const char *text) { std::fputs(text, stream_); }
  void addinteger(const char *prefix, std::uint32_t width, std::int64_t value) {
    std::fprintf(stream_, "%s%*lld", prefix, static_cast<int>(width),
                 static_cast<long long>(value));
  }

 private:
  FILE *stream_;
};

// One instance: the absolute position, or three blanks, the sequence number
// and the relative position.
template <typename Out>
void addinstance(Out &out, bool absolute, std::uint32_t position, std::uint32_t seqnum,
                 std::uint32_t relpos, std::uint32_t widthpos, std::uint32_t widthseqnum) {
  if (absolute) {
    out.addinteger(" ", widthpos, position);
  } else {
    out.addinteger("    ", widthseqnum, seqnum);
    out.addinteger(" ", widthpos, relpos);
  }
}

char modecharacter(std::uint32_t flag) {
  if (istranslatedmatch(flag)) {
    return static_cast<char>('F' + ((flag & MATCHFRAMEBITA) ? 2 : 0) +
                             ((flag & MATCHFRAMEBITB) ? 1 : 0));
  }
  return (flag & MATCHPALINDROMIC) ? 'P' : 'D';
}

template <typename Out>
void formatmatchline(Out &out, const Matchdisplay &display, const StoreMatch &match) {
  const Columnwidths &cw = display.columnwidths;
  const bool absolute = (display.showmode & SHOWABSOLUTE) != 0;
  out.addinteger("", cw.widthlength, match.length1);
  addinstance(out, absolute, match.position1, match.seqnum1, match.relpos1, cw.widthpos1,
              cw.widthseqnum1);
  char mode[] = "   D ";
  mode[3] = modecharacter(match.flag);
  out.addtext(mode);
  out.addinteger("", cw.widthlength, match.length2);
  addinstance(out, absolute, match.position2, match.seqnum2, match.relpos2, cw.widthpos2,
              cw.widthseqnum2);
  out.addinteger(" ", 3, match.distance);
  // Values from 1e-99 on print a two-digit exponent; the extra blank lines
  // them up with the three-digit exponents below. The test is on the value,
  // so 9.999e-100, printed as 1.00e-99, gets none.
  if (match.evalue >= 1e-99 || match.evalue == 0.0) {
    out.addtext(" ");
  }
  out.add("   %.2e", match.evalue);
  if (!(display.showmode & SHOWNOSCORE)) {
    out.addinteger(" ", cw.widthlength + 1, matchscore(match));
  }
  if (!(display.showmode & SHOWNOIDENTITY)) {
    double identity = matchidentity(match);
    // lines values below 100 up with "100.00"; again a test on the value
    if (identity < 100.0) {
      out.addtext(" ");
    }
    out.add("   %.2f", identity);
  }
  out.addtext("\n");
}

}  // namespace

int echomatch(FILE *stream, const Matchdisplay &display, const StoreMatch &match) {
  Linebuffer line;
  formatmatchline(line, display, match);
  if (!line.overflow()) {
    std::fwrite(line.text(), 1, line.length(), stream);
  } else {
    Streamwriter writer(stream);
    formatmatchline(writer, display, match);
  }
  return 0;
}

int immediatelyechothematch(Matchdisplay *echoinfo, const Multiseq *, const Multiseq *,
                            const StoreMatch *match) {
  return echomatch(echoinfo->outfp, *echoinfo, *match);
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
