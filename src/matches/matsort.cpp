#include "matches/matsort.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

namespace {

// Integer keys compare as unsigned values.
int compareunsigned(std::uint32_t a, std::uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int cmpla(const StoreMatch *a, const StoreMatch *b) {
  return compareunsigned(a->length1, b->length1);
}
int cmpld(const StoreMatch *a, const StoreMatch *b) {
  return compareunsigned(b->length1, a->length1);
}
int cmpia(const StoreMatch *a, const StoreMatch *b) {
  return compareunsigned(a->position1, b->position1);
}
int cmpid(const StoreMatch *a, const StoreMatch *b) {
  return compareunsigned(b->position1, a->position1);
}
int cmpja(const StoreMatch *a, const StoreMatch *b) {
  return compareunsigned(a->position2, b->position2);
}
int cmpjd(const StoreMatch *a, const StoreMatch *b) {
  return compareunsigned(b->position2, a->position2);
}

// E-values: equal gives 0; a NaN on either side makes "ea" answer negative
// and "ed" positive, whatever the order of the arguments.
int cmpea(const StoreMatch *a, const StoreMatch *b) {
  if (a->evalue == b->evalue) return 0;
  if (std::isnan(a->evalue) || std::isnan(b->evalue)) return -1;
  return a->evalue < b->evalue ? -1 : 1;
}
int cmped(const StoreMatch *a, const StoreMatch *b) {
  if (a->evalue == b->evalue) return 0;
  if (std::isnan(a->evalue) || std::isnan(b->evalue)) return 1;
  return a->evalue > b->evalue ? -1 : 1;
}

// Scores: equal signed scores give 0, otherwise the absolute values decide.
// On equal absolute values (opposite signs) "sa" keeps the first argument
// first and "sd" puts the second first.
std::int64_t absscore(const StoreMatch *m) {
  std::int64_t s = matchscore(*m);
  return s < 0 ? -s : s;
}
int cmpsa(const StoreMatch *a, const StoreMatch *b) {
  if (matchscore(*a) == matchscore(*b)) return 0;
  return absscore(a) <= absscore(b) ? -1 : 1;
}
int cmpsd(const StoreMatch *a, const StoreMatch *b) {
  if (matchscore(*a) == matchscore(*b)) return 0;
  return absscore(a) > absscore(b) ? -1 : 1;
}

// Identities: equal gives 0, otherwise the absolute values decide.
int cmpida(const StoreMatch *a, const StoreMatch *b) {
  double ia = matchidentity(*a), ib = matchidentity(*b);
  if (ia == ib) return 0;
  return std::fabs(ia) < std::fabs(ib) ? -1 : 1;
}
int cmpidd(const StoreMatch *a, const StoreMatch *b) {
  double ia = matchidentity(*a), ib = matchidentity(*b);
  if (ia == ib) return 0;
  return std::fabs(ia) > std::fabs(ib) ? -1 : 1;
}

using Matchcompare = int (*)(const StoreMatch *, const StoreMatch *);

struct Sortmode {
  const char *name;
  const char *description;
  Matchcompare compare;
};

// The fixed table; a mode's number is its position.
constexpr Sortmode sortmodes[NUMOFSORTMODES] = {
    {"la", "ascending order of length", cmpla},
    {"ld", "descending order of length", cmpld},
    {"ia", "ascending order of first position", cmpia},
    {"id", "descending order of first position", cmpid},
    {"ja", "ascending order of second position", cmpja},
    {"jd", "descending order of second position", cmpjd},
    {"ea", "ascending order of Evalue", cmpea},
    {"ed", "descending order of Evalue", cmped},
    {"sa", "ascending order of score", cmpsa},
    {"sd", "descending order of score", cmpsd},
    {"ida", "ascending order of identity", cmpida},
    {"idd", "descending order of identity", cmpidd},
};

[[noreturn]] void sortmodenotallowed(std::uint32_t sortmode) {
  fatalerror("sortmode = %lu not allowed\n", static_cast<unsigned long>(sortmode));
}

// qsort adapters, one per mode, generated from the table.
template <std::uint32_t mode>
int qsortcompare(const void *a, const void *b) {
  return sortmodes[mode].compare(static_cast<const StoreMatch *>(a),
                                 static_cast<const StoreMatch *>(b));
}
template <std::uint32_t... modes>
constexpr auto makeqsortcompares(std::integer_sequence<std::uint32_t, modes...>) {
  using Qsortcompare = int (*)(const void *, const void *);
  return std::array<Qsortcompare, sizeof...(modes)>{qsortcompare<modes>...};
}

}  // namespace

int comparestorematches(std::uint32_t sortmode, const StoreMatch *a, const StoreMatch *b) {
  if (sortmode >= NUMOFSORTMODES) sortmodenotallowed(sortmode);
  return sortmodes[sortmode].compare(a, b);
}

void sortmatchesbymode(StoreMatch *matches, std::uint32_t n, std::uint32_t sortmode) {
  static constexpr auto compares =
      makeqsortcompares(std::make_integer_sequence<std::uint32_t, NUMOFSORTMODES>{});
  if (sortmode >= NUMOFSORTMODES) sortmodenotallowed(sortmode);
  if (n > 1) {
    std::qsort(matches, n, sizeof(StoreMatch), compares[sortmode]);
  }
}

int sortmodenumber(const char *name) {
  for (std::uint32_t i = 0; i < NUMOFSORTMODES; i++) {
    if (std::strcmp(name, sortmodes[i].name) == 0) return static_cast<int>(i);
  }
  return -1;
}

const char *sortmodelist() {
  static const std::string list = [] {
    std::string s;
    for (std::uint32_t i = 0; i < NUMOFSORTMODES; i++) {
      if (i > 0) s += ", ";
      s += sortmodes[i].name;
    }
    return s;
  }();
  return list.c_str();
}

const char *sortmodehelp() {
  static const std::string help = [] {
    std::string s = "sort the matches, additional argument is mode";
    for (std::uint32_t i = 0; i < NUMOFSORTMODES; i++) {
      s += '\n';
      s += sortmodes[i].name;
      s += ": ";
      s += sortmodes[i].description;
    }
    return s;
  }();
  return help.c_str();
}

const char *sortmodename(std::uint32_t sortmode) {
  if (sortmode >= NUMOFSORTMODES) sortmodenotallowed(sortmode);
  return sortmodes[sortmode].name;
}

const char *sortmodedescription(std::uint32_t sortmode) {
  if (sortmode >= NUMOFSORTMODES) sortmodenotallowed(sortmode);
  return sortmodes[sortmode].description;
}

namespace {

// Ranges of at most this many entries are finished by insertion sort.
constexpr std::uint32_t SMALLRANGE = 10;
// The explicit stack of pending ranges grows by this many entries.
constexpr std::uint32_t STACKINCREMENT = 128;

struct Pendingrange {
  std::uint32_t left, right;  // closed range of the array
};

// Sorts keys arr[0..n-1] ascending under less(a, b) (not stable): quicksort
// with a median-of-three pivot whose pending ranges live on a tracked stack,
// larger part pushed and smaller part continued, so the stack stays at most
// log2(n) entries deep; insertion sort finishes small ranges.
template <typename T, typename Less>
void iterativequicksort(T *arr, std::uint32_t n, Less less) {
  if (n < 2) return;
  Trackedarray<Pendingrange> stack;
  std::uint32_t left = 0, right = n - 1;
  for (;;) {
    if (right - left + 1 <= SMALLRANGE) {
      for (std::uint32_t i = left + 1; i <= right; i++) {
        T value = arr[i];
        std::uint32_t j = i;
        while (j > left && less(value, arr[j - 1])) {
          arr[j] = arr[j - 1];
          j--;
        }
        arr[j] = value;
      }
      if (stack.empty()) break;
      stack.nextfree--;
      left = stack[stack.nextfree].left;
      right = stack[stack.nextfree].right;
      continue;
    }
    // Median of three moved to arr[left]; arr[left+1..right] partitioned
    // by Hoare's scheme around it.
    std::uint32_t mid = left + (right - left) / 2;
    if (less(arr[mid], arr[left])) std::swap(arr[mid], arr[left]);
    if (less(arr[right], arr[left])) std::swap(arr[right], arr[left]);
    if (less(arr[right], arr[mid])) std::swap(arr[right], arr[mid]);
    // now arr[left] <= arr[mid] <= arr[right]; the pivot goes to left
    std::swap(arr[left], arr[mid]);
    T pivot = arr[left];
    std::uint32_t i = left, j = right + 1;
    for (;;) {
      do i++;
      while (less(arr[i], pivot));  // stops at right at the latest
      do j--;
      while (less(pivot, arr[j]));  // stops at left at the latest
      if (i >= j) break;
      std::swap(arr[i], arr[j]);
    }
    std::swap(arr[left], arr[j]);
    // arr[left..j-1] <= pivot = arr[j] <= arr[j+1..right]
    Pendingrange small, large;
    bool leftempty = j == left, rightempty = j == right;
    if (leftempty || rightempty) {
      // only one side remains; it is at least one shorter than before
      if (leftempty) {
        left = j + 1;
      } else {
        right = j - 1;
      }
      continue;
    }
    if (j - left < right - j) {
      small = {left, j - 1};
      large = {j + 1, right};
    } else {
      small = {j + 1, right};
      large = {left, j - 1};
    }
    stack.append(STACKINCREMENT) = large;
    left = small.left;
    right = small.right;
  }
}

}  // namespace

int matsort(std::uint32_t *indices, const StoreMatch *matches, std::uint32_t n,
            std::uint32_t numofbuckets) {
  if (n == 0) return 0;
  // Counting sort on seqnum1: counts, running sums, then a backward walk so
  // that matches with the same seqnum1 keep their order of storage.
  for (std::uint32_t i = 0; i < n; i++) {
    if (matches[i].seqnum1 >= numofbuckets) notsupposedtooccur();  // caller broke the bound
  }
  {
    Tracked<std::uint32_t> counters(numofbuckets);  // released before the runs are sorted
    std::memset(counters.get(), 0, sizeof(std::uint32_t) * numofbuckets);
    for (std::uint32_t i = 0; i < n; i++) counters[matches[i].seqnum1]++;
    for (std::uint32_t b = 1; b < numofbuckets; b++) counters[b] += counters[b - 1];
    for (std::uint32_t i = n; i > 0; i--) {
      std::uint32_t bucket = matches[i - 1].seqnum1;
      indices[--counters[bucket]] = i - 1;
    }
  }
  // Each maximal run of equal seqnum1 is ordered by seqnum2.
  auto byseqnum2 = [matches](std::uint32_t a, std::uint32_t b) {
    return matches[a].seqnum2 < matches[b].seqnum2;
  };
  std::uint32_t runstart = 0;
  for (std::uint32_t i = 1; i <= n; i++) {
    if (i == n || matches[indices[i]].seqnum1 != matches[indices[runstart]].seqnum1) {
      if (i - runstart > 1) iterativequicksort(indices + runstart, i - runstart, byseqnum2);
      runstart = i;
    }
  }
  return 0;
}

}  // namespace ostrelin::engine
