// The query files of -q and the cluster settings of -dbcluster.
#include "searchopt/parsequery.hpp"

#include <cstdio>
#include <cstring>

#include "runtime/spacemanagement.hpp"
#include "searchopt/wordrules.hpp"

namespace ostrelin::engine {

namespace {

// A percentage argument of -dbcluster: a non-negative number up to 100.
int scanpercentage(const char *word, const char *which, const char *option, std::uint8_t *value) {
  long readvalue;
  if (scannumber(word, option, Numbersign::nonnegative, &readvalue) != 0) {
    return -1;
  }
  // The limit is checked before the value is narrowed to eight bits; without it 300 would be
  // stored as 44.
  if (readvalue > 100) {
    return reporterror(-1, "%s argument \"%s\" of option %s must be percentage in range [0,100]",
                       which, word, option);
  }
  *value = static_cast<std::uint8_t>(readvalue);
  return 0;
}

}  // namespace

// Words are taken up to the next option-like word or the last word. A word
// beginning with "(" is the substring specification of the one file read so
// far (a later one replaces it); every other word is a file name.
int parsequery(SearchParameters &params, int argc, const char *const *argv, int i,
               const char *option) {
  if (!argumentavailable(argc, argv, i)) {
    return missingargument(option);
  }
  const char *specword = nullptr;
  while (argumentavailable(argc, argv, i)) {
    i++;
    const char *word = argv[i];
    if (word[0] == '(') {
      // Exactly one file must have been read. A specification in front of the first file finds 0
      // and one after a second file finds 2, and both are refused.
      if (params.numofqueryfiles != 1) {
        return reporterror(-1,
                           "incorrect argument \"%s\" to option %s: subequence specification can "
                           "only follow first filename",
                           word, option);
      }
      long start, end;
      if (!scanpair(word, &start, &end)) {
        return reporterror(-1,
                           "incorrect argument \"%s\" to option %s: subequence specification  "
                           "must be of form (seqstart,seqend)",
                           word, option);
      }
      if (start < 0 || end < 0) {
        return reporterror(-1, "illegal negative number %ld in subequence specification",
                           start < 0 ? start : end);
      }
      // The separate mark is needed because (0,0) is a pair that passes the checks above, so the
      // numbers alone cannot tell whether a specification was given.
      params.substringspec = 1;
      params.substringstart = static_cast<std::uint32_t>(start);
      params.substringend = static_cast<std::uint32_t>(end);
      // Kept for the message after the loop, when word may already have moved on to a later file.
      specword = word;
    } else {
      // Tested before the store, so the index stays inside queryfiles and the count never exceeds
      // the array's limit.
      if (params.numofqueryfiles >= MAXNUMBEROFQUERYFILES) {
        return reporterror(-1, "maximal number of queryfiles is %lu",
                           static_cast<unsigned long>(MAXNUMBEROFQUERYFILES));
      }
      params.queryfiles[params.numofqueryfiles++] = trackedcopy(word);
    }
  }
  // Catches what the loop cannot see in time: in "a (1,5) b" the specification is accepted while
  // the count is 1, and only then does b raise it to 2.
  if (params.substringspec != 0 && params.numofqueryfiles > 1) {
    return reporterror(-1,
                       "incorrect argument \"%s\" to option %s: if subequence specification is "
                       "used, then only one query sequence is allowed",
                       specword, option);
  }
  if (params.numofqueryfiles == 0) {
    return reporterror(-1, "option %s requires at least one argument", option);
  }
  return i;
}

// Handles the arguments by position: two mandatory percentages, then a prefix, then a size pair,
// where the pair requires the prefix. i is a local copy, so the caller's position changes only
// when it takes over the returned value.
int parsedbcluster(Clusterparams &cluster, int argc, const char *const *argv, int i,
                   const char *option) {
  const char *const which[] = {"first", "second"};
  // Runs parallel to the names in which: the first word goes to the smaller length's percentage,
  // the second to the larger one's.
  std::uint8_t *percentages[] = {&cluster.dbclpercsmallerlength, &cluster.dbclperclargerlength};
  for (int w = 0; w < 2; w++) {
    if (!argumentavailable(argc, argv, i)) {
      return missingargument(option);
    }
    i++;
    if (scanpercentage(argv[i], which[w], option, percentages[w]) != 0) {
      return -1;
    }
  }
  // Set once both percentages are valid. The optional arguments below may still fail, so the mark
  // alone does not prove that the whole option was accepted.
  cluster.dbclusterdefined = 1;
  if (!argumentavailable(argc, argv, i)) {
    return i;
  }
  i++;
  // Without this test a size pair typed in third place would be taken as the file name prefix.
  if (argv[i][0] == '(') {
    return reporterror(-1,
                       "the specification of minimal and maximal cluster sizes requires the "
                       "specification of a file prefix as third argument");
  }
  cluster.dbclusterfilenameprefix = trackedcopy(argv[i]);
  if (!argumentavailable(argc, argv, i)) {
    return i;
  }
  i++;
  long minsize, maxsize;
  if (!scanpair(argv[i], &minsize, &maxsize)) {
    return reporterror(-1,
                       "incorrect fourth argument \"%s\" to option %s: cluster size specification "
                       "must be of the form (dbclminsize,dbclmaxsize)",
                       argv[i], option);
  }
  if (minsize < 1) {
    return reporterror(-1, "%s number in clustersize specification must not be %s", "first",
                       "< (Scaninteger) 1");
  }
  if (maxsize < 0) {
    return reporterror(-1, "%s number in clustersize specification must not be %s", "second",
                       "< 0");
  }
  // A maximum of 0 is exempt from the comparison, so (2,0) is accepted while (3,2) is refused.
  if (maxsize != 0 && maxsize < minsize) {
    return reporterror(-1,
                       "second number in clustersize specification must not be smaller than "
                       "first number");
  }
  cluster.dbclminsize = static_cast<std::uint32_t>(minsize);
  cluster.dbclmaxsize = static_cast<std::uint32_t>(maxsize);
  return i;
}

}  // namespace ostrelin::engine
