#include "matchfile/threadchain.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "matches/bitvdist.hpp"
#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

// One gap between consecutive matches of a chain: the two stretch lengths,
// the gap's place in the chain and where its stretches start.
struct Threadgap {
  std::uint32_t gap1;
  std::uint32_t gap2;
  std::uint32_t gapnumber;
  const std::uint8_t *stretchstart1;
  const std::uint8_t *stretchstart2;
};

std::uint32_t absolutedistance(const StoreMatch &match) {
  return static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(match.distance)));
}

// The sequences of the second instance: the query when the match says so.
const Multiseq *secondmultiseq(const ThreadInfo &info, const StoreMatch &match) {
  return (match.flag & MATCHQUERY) != 0 ? info.querymultiseq : info.dbmultiseq;
}

// The length of the stretch from the end of the previous instance to the
// start of the next one; an overlap (the next one starts before the previous
// one ends, possible when chains may overlap) is an empty stretch.
std::uint32_t gaplength(std::uint32_t previousposition, std::uint32_t previouslength,
                        std::uint32_t nextposition) {
  std::uint64_t previousend = std::uint64_t{previousposition} + previouslength;
  return nextposition > previousend ? static_cast<std::uint32_t>(nextposition - previousend) : 0;
}

// 0 when the instance [position, position + length) lies inside sequence
// seqnum of multiseq; otherwise -2 with a message naming the match, since
// threading reads the sequences between the matches of a chain.
int checkinstance(const Multiseq *multiseq, const StoreMatch &match, const char *instance,
                  std::uint32_t seqnum, std::uint32_t position, std::uint32_t length) {
  if (multiseq == nullptr || multiseq->tistab == nullptr) {
    return reporterror(-2,
                       "cannot thread match %lu: the sequences of its %s instance are not loaded",
                       static_cast<unsigned long>(match.matchidnumber), instance);
  }
  if (seqnum >= multiseq->numofsequences) {
    return reporterror(-2,
                       "cannot thread match %lu: its %s instance lies in sequence %lu, "
                       "but there are only %lu sequences",
                       static_cast<unsigned long>(match.matchidnumber), instance,
                       static_cast<unsigned long>(seqnum),
                       static_cast<unsigned long>(multiseq->numofsequences));
  }
  std::uint32_t start = seqnum == 0 ? 0 : multiseq->ssptab[seqnum - 1] + 1;
  std::uint64_t end = std::uint64_t{getsequenceend(*multiseq, seqnum)} + 1;  // exclusive
  if (position < start || std::uint64_t{position} + length > end) {
    return reporterror(-2,
                       "cannot thread match %lu: its %s instance (relative position %lu, "
                       "length %lu) reaches past the end of sequence %lu (length %lu)",
                       static_cast<unsigned long>(match.matchidnumber), instance,
                       static_cast<unsigned long>(position >= start ? position - start : 0),
                       static_cast<unsigned long>(length), static_cast<unsigned long>(seqnum),
                       static_cast<unsigned long>(end - start));
  }
  return 0;
}

int checkmatch(const ThreadInfo &info, const StoreMatch &match) {
  int rc =
      checkinstance(info.dbmultiseq, match, "first", match.seqnum1, match.position1, match.length1);
  if (rc == 0) {
    rc = checkinstance(secondmultiseq(info, match), match, "second", match.seqnum2, match.position2,
                       match.length2);
  }
  return rc;
}

int echo(ThreadInfo &info, const StoreMatch &match) {
  const EchoDescriptor &descriptor = *info.echodescriptor;
  return descriptor.echo(match);
}

// Length and distance thresholds of a chain of one match: true when it stays.
bool keepsinglematch(const ChainOptions &options, const StoreMatch &match) {
  if ((options.minlen1 != 0 && match.length1 < options.minlen1) ||
      (options.minlen2 != 0 && match.length2 < options.minlen2)) {
    return false;
  }
  if (match.distance > 0) {
    auto distance = static_cast<std::uint32_t>(match.distance);
    if ((options.maxerror1 != 0 && (options.maxerror1 * match.length1) / 100 < distance) ||
        (options.maxerror2 != 0 && (options.maxerror2 * match.length2) / 100 < distance)) {
      return false;
    }
  }
  return true;
}

// The error allowance of one dimension left for the gaps, after the matches'
// own distances; false (the chain is dropped) when those already exceed it.
bool allowance(ThreadInfo &info, std::uint32_t maxerror, std::uint32_t totallength,
               const char *dimension, std::uint32_t *allowederrors) {
  *allowederrors = 0;
  if (maxerror == 0) {
    return true;
  }
  std::uint32_t allowed = (maxerror * totallength) / 100;
  if (allowed < info.totalmatchdistance) {
    if (!info.chainoptions->silent) {
      std::printf("# totalmatchdistance = %lu > %lu = allowederrors%s\n",
                  static_cast<unsigned long>(info.totalmatchdistance),
                  static_cast<unsigned long>(allowed), dimension);
    }
    return false;
  }
  *allowederrors = allowed - info.totalmatchdistance;
  return true;
}

double ratio(std::uint32_t numerator, std::uint32_t denominator) {
  return static_cast<double>(numerator) / static_cast<double>(denominator);
}

// The sums over the k - 1 gaps of a chain and the matches before them.
struct Gapsums {
  std::uint32_t totalmatchlength1 = 0, totalmatchlength2 = 0;
  std::uint32_t totalgap1 = 0, totalgap2 = 0, totalgaplengthdiff = 0;
};

// Measure: the stretches from the start of the first match to the end of the
// last, reported one dimension after the other; false (the chain is dropped)
// at the first one shorter than its minimum thread length.
bool measurestretches(ThreadInfo &info, const StoreMatch &first, const StoreMatch &last) {
  const ChainOptions &options = *info.chainoptions;
  const struct {
    const char *name;
    std::uint32_t firstposition, endposition, minlen;
    std::uint32_t *stretch;
  } dimensions[2] = {
      {"1", first.position1, last.position1 + last.length1, options.minlen1, &info.stretch1},
      {"2", first.position2, last.position2 + last.length2, options.minlen2, &info.stretch2}};
  for (const auto &d : dimensions) {
    std::uint32_t stretch = d.endposition > d.firstposition ? d.endposition - d.firstposition : 0;
    *d.stretch = stretch;
    if (!options.silent) {
      std::printf(
          "# stretch%s=%lu %lu (%lu)\n", d.name, static_cast<unsigned long>(d.firstposition),
          static_cast<unsigned long>(d.endposition - 1), static_cast<unsigned long>(stretch));
    }
    if (d.minlen != 0 && stretch < d.minlen) {
      if (!options.silent) {
        std::printf("# stretch%s = %lu < %lu = userdefinedminthreadlength%s\n", d.name,
                    static_cast<unsigned long>(stretch), static_cast<unsigned long>(d.minlen),
                    d.name);
      }
      return false;
    }
  }
  return true;
}

// Measure: checks every match against its sequences and consecutive matches
// against each other, fills one Threadgap per gap and sums lengths, gaps and
// distances (the total match distance and longest gap into info); 0, or the
// code of the first failed check.
int measuregaps(ThreadInfo &info, const Chain &chain, Threadgap *gaps, Gapsums *sums) {
  const StoreMatch *matches = info.matches;
  const std::uint32_t *index = chain.chainedfragments.get();
  const StoreMatch &first = matches[index[0]];
  info.totalmatchdistance = absolutedistance(first);
  info.maxgaplength = 0;
  int rc = checkmatch(info, first);
  if (rc != 0) {
    return rc;
  }
  for (std::uint32_t i = 1; i < chain.chainlength; i++) {
    const StoreMatch &previous = matches[index[i - 1]];
    const StoreMatch &next = matches[index[i]];
    info.totalmatchdistance += absolutedistance(next);
    const std::uint32_t seqnums[2][2] = {{previous.seqnum1, next.seqnum1},
                                         {previous.seqnum2, next.seqnum2}};
    for (const auto &pair : seqnums) {
      if (pair[0] != pair[1]) {
        return reporterror(
            -2, "chain consists of matches which occur in different sequences %lu and %lu",
            static_cast<unsigned long>(pair[0]), static_cast<unsigned long>(pair[1]));
      }
    }
    if ((rc = checkmatch(info, next)) != 0) {
      return rc;
    }
    sums->totalmatchlength1 += previous.length1;
    sums->totalmatchlength2 += previous.length2;
    Threadgap &gap = gaps[i - 1];
    gap.gap1 = gaplength(previous.position1, previous.length1, next.position1);
    gap.gap2 = gaplength(previous.position2, previous.length2, next.position2);
    sums->totalgap1 += gap.gap1;
    sums->totalgap2 += gap.gap2;
    sums->totalgaplengthdiff += gap.gap1 > gap.gap2 ? gap.gap1 - gap.gap2 : gap.gap2 - gap.gap1;
    info.maxgaplength = std::max(info.maxgaplength, std::min(gap.gap1, gap.gap2));
    gap.gapnumber = i - 1;
    // An empty stretch is never read; its start stays the end of the previous
    // instance, which lies inside the sequence (or just behind it).
    gap.stretchstart1 = info.dbmultiseq->tistab + previous.position1 + previous.length1;
    gap.stretchstart2 =
        secondmultiseq(info, previous)->tistab + previous.position2 + previous.length2;
  }
  return 0;
}

// Report: the sums of a chain of k matches that passed its allowances.
void reportsums(const ThreadInfo &info, const Gapsums &sums, std::uint32_t k) {
  const std::uint32_t all1 = sums.totalmatchlength1 + sums.totalgap1;
  const std::uint32_t all2 = sums.totalmatchlength2 + sums.totalgap2;
  const struct {
    const char *name;
    std::uint32_t value;
  } counts[] = {{"totalmatchdistance", info.totalmatchdistance},
                {"allowederrors1", info.allowederrors1},
                {"allowederrors2", info.allowederrors2},
                {"totalmatchlength1", sums.totalmatchlength1},
                {"totalmatchlength2", sums.totalmatchlength2},
                {"totalgap1", sums.totalgap1},
                {"totalgap2", sums.totalgap2}};
  for (const auto &c : counts) {
    std::printf("# %s = %lu\n", c.name, static_cast<unsigned long>(c.value));
  }
  std::printf("# average gap1 = %.2f\n", ratio(sums.totalgap1, k - 1));
  std::printf("# average gap2 = %.2f\n", ratio(sums.totalgap2, k - 1));
  std::printf("# totalgaplengthdiff = %lu\n", static_cast<unsigned long>(sums.totalgaplengthdiff));
  std::printf("# errorrate1 = %.2f\n", ratio(sums.totalgap1, all1));
  std::printf("# errorrate2 = %.2f\n", ratio(sums.totalgap2, all2));
  std::printf("# minerrorrate1 = %.5f\n", ratio(sums.totalgaplengthdiff, all1));
  std::printf("# minerrorrate2 = %.5f\n", ratio(sums.totalgaplengthdiff, all2));
}

// Close: the edit distances of the gaps, shortest first, summed into
// *sumgapdistance; false (the chain is dropped) as soon as the sum exceeds an
// allowance.
bool closegaps(const ThreadInfo &info, std::span<Threadgap> gaps, std::uint32_t *sumgapdistance) {
  const ChainOptions &options = *info.chainoptions;
  std::sort(gaps.begin(), gaps.end(), [](const Threadgap &a, const Threadgap &b) {
    return a.gap1 + a.gap2 < b.gap1 + b.gap2;
  });
  // The allowance is a limit whenever a maximum error rate was given, also
  // when the matches used it up exactly (then no gap may have an error).
  const struct {
    bool limit;
    std::uint32_t allowed;
    const char *name;
  } tests[2] = {{options.maxerror1 != 0, info.allowederrors1, "1"},
                {options.maxerror2 != 0, info.allowederrors2, "2"}};
  *sumgapdistance = 0;
  Bitvdist bitvdist;
  initbitvdist(&bitvdist, info.alphasize, info.maxgaplength);
  for (std::size_t j = 0; j < gaps.size(); j++) {
    const Threadgap &gap = gaps[j];
    *sumgapdistance += bitvdistance(&bitvdist, info.alphasize, gap.stretchstart1, gap.gap1,
                                    gap.stretchstart2, gap.gap2);
    for (const auto &t : tests) {
      if (t.limit && *sumgapdistance > t.allowed) {
        if (!options.silent) {
          std::printf("# sumgapdistance=%lu > %lu = allowederrors%s (after %lu of %lu gaps)\n",
                      static_cast<unsigned long>(*sumgapdistance),
                      static_cast<unsigned long>(t.allowed), t.name, static_cast<unsigned long>(j),
                      static_cast<unsigned long>(gaps.size()));
        }
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int threadchain(ThreadInfo &info, const Chain &chain) {
  const ChainOptions &options = *info.chainoptions;
  const std::uint32_t k = chain.chainlength;
  const StoreMatch *matches = info.matches;
  const std::uint32_t *index = chain.chainedfragments.get();
  if (k == 0) {
    return 0;
  }
  if (k == 1) {
    const StoreMatch &match = matches[index[0]];
    if (!keepsinglematch(options, match)) {
      return 0;
    }
    return echo(info, match) != 0 ? -1 : 0;
  }
  const StoreMatch &first = matches[index[0]];
  if (!options.silent) {
    std::printf("# chain of length %lu with score %ld\n", static_cast<unsigned long>(k),
                static_cast<long>(chain.chainscore));
  }
  if (!measurestretches(info, first, matches[index[k - 1]])) {
    return 0;
  }
  std::uint32_t sumgapdistance = 0;
  {
    Tracked<Threadgap> gaps(k - 1);
    Gapsums sums;
    if (int rc = measuregaps(info, chain, gaps.get(), &sums); rc != 0) {
      return rc;
    }
    if (!allowance(info, options.maxerror1, sums.totalmatchlength1 + sums.totalgap1, "1",
                   &info.allowederrors1) ||
        !allowance(info, options.maxerror2, sums.totalmatchlength2 + sums.totalgap2, "2",
                   &info.allowederrors2)) {
      return 0;
    }
    if (!options.silent) {
      reportsums(info, sums, k);
    }
    if (!closegaps(info, std::span<Threadgap>(gaps.get(), k - 1), &sumgapdistance)) {
      return 0;
    }
  }
  if (!options.silent) {
    std::printf("# sumgapdistance=%lu\n", static_cast<unsigned long>(sumgapdistance));
  }
  StoreMatch supermatch = first;
  supermatch.matchidnumber = info.threadnumber++;
  supermatch.distance = static_cast<std::int32_t>(sumgapdistance + info.totalmatchdistance);
  supermatch.length1 = info.stretch1;
  supermatch.length2 = info.stretch2;
  supermatch.evalue = 0.0;
  return echo(info, supermatch) != 0 ? -3 : 0;
}

}  // namespace ostrelin::engine
