#pragma once
// The chainer: optimal chains of fragments in two dimensions. For every
// fragment it computes the best chain that ends with it, then selects the
// chains to report by the chain kind and hands each to the caller's processor.
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

#include "chain/chaindef.hpp"
#include "chain/sweepranks.hpp"
#include "runtime/error.hpp"

namespace ostrelin::engine {

// A non-owning reference to the caller's chain processor: any callable that
// takes (const Chain &) and returns int (0 go on, non-zero stop). The referenced
// callable must outlive the call of chainfragments.
class Chainprocessor {
 public:
  template <typename F,
            typename = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, Chainprocessor>>>
  Chainprocessor(F &&callable)  // NOLINT: implicit on purpose, like a function_ref
      : object_(const_cast<void *>(static_cast<const void *>(&callable))),
        call_([](void *object, const Chain &chain) -> int {
          return (*static_cast<std::remove_reference_t<F> *>(object))(chain);
        }) {}
  int operator()(const Chain &chain) const { return call_(object_, chain); }

 private:
  void *object_;
  int (*call_)(void *, const Chain &);
};

// Puts the fragments in the order the chainer needs: sorted by startpos2
// ascending, with one and the same sort wherever fragments are chained. A
// sorted array is left as it is. True when the fragments had to be sorted.
bool sortbystartpos2(std::span<Fragment> fragments);

// The sums of the positive weights and of the negated negative ones
// (narrowpriorities).
struct Weightsums {
  std::uint64_t positive = 0;
  std::uint64_t negative = 0;
  void add(std::int32_t weight) {
    if (weight >= 0) {
      positive += static_cast<std::uint64_t>(weight);
    } else {
      negative += static_cast<std::uint64_t>(-static_cast<std::int64_t>(weight));
    }
  }
};

// What the chainer would otherwise read every fragment for, gathered in the
// pass that finds the fragments already in start order: the number of
// neighbours that run colinear (the choice of the sweep's structure),
// chainendsum, the sums of the weights, and where asked for the census of
// the end coordinates the flat sweep's ranks take. known is false where the
// fragments had to be sorted: the chainer then reads them itself.
struct Startorderfacts {
  bool known = false;
  std::uint32_t colinear = 0;
  std::uint64_t endsum = 0;
  Weightsums sums;
  std::optional<Endcensus> census;
};

// Whether the chainer's sweep for the kind may take the census of the facts
// (the global kinds but GLOBALOVERLAPS).
inline bool takescensus(std::uint32_t chainkind) {
  return chainkind == GLOBAL || chainkind == GLOBALGAPCOSTS;
}

// sortbystartpos2, with the facts of the pass that checks the order; the
// census where takecensus is set (see takescensus).
bool sortbystartpos2(std::span<Fragment> fragments, Startorderfacts &facts,
                     bool takecensus = false);

// The facts of fragments already sorted by startpos2, without sorting: true
// with facts known, false (facts unknown) where they are not sorted or are
// none.
bool startorderfacts(std::span<const Fragment> fragments, Startorderfacts &facts,
                     bool takecensus = false);

// Chains the n fragments, which must be sorted by startpos2 ascending. Writes
// previousinchain of every fragment (n >= 2), and may write scores over the
// weights (Fragmentscores: a chain's weights are in Chain where asked), then
// calls processor(chain) for every reported chain, in ascending order of the
// index of its last fragment; chain's index array (a tracked block owned by the
// caller) is grown as needed and holds the indices first to last.
// Result: 0; -1 when the processor stopped with n >= 2, on an invalid chain
// kind or on a failure of the bounded dictionary (message in the buffer); -2
// when the processor stopped with n < 2. Progress goes to showverbose.
[[nodiscard]] int chainfragments(const ChainSpec &chainspec, Chain &chain, Fragment *fragments,
                                 std::uint32_t n, Chainprocessor processor,
                                 Showverbose showverbose);

// chainfragments on fragments of which facts (from sortbystartpos2) are known.
[[nodiscard]] int chainfragments(const ChainSpec &chainspec, Chain &chain, Fragment *fragments,
                                 std::uint32_t n, Chainprocessor processor, Showverbose showverbose,
                                 const Startorderfacts &facts);

// Where the sweep keeps its active end points: a flat prefix maximum over the
// ranks of the end points, or a staircase in a B+-tree; chosen: the flat one
// for the global kinds on fragments that run in colinear stretches, the
// staircase otherwise; flatwide: the flat one with 64-bit priorities
// whatever the weights (the flat one holds them in 32 bits where
// narrowpriorities allows). All give the same results.
enum class Sweepstructure { chosen, flat, flatwide, staircase };

// Whether the flat sweep may hold its priorities in 32 bits, less offset
// (which it sets): positive is the sum of the positive weights, negative that
// of the negated negative ones, gaps 0 for GLOBAL and chainendsum for the
// other kinds.
bool narrowpriorities(std::uint64_t positive, std::uint64_t negative, std::uint64_t gaps,
                      std::int64_t &offset);

// The scoring step of chainfragments for every kind but GLOBALOVERLAPS (n >=
// 2, sorted by startpos2): writes previousinchain of every fragment and the
// scores (in 32 bits over the weights where they fit, see Fragmentscores).
// endsum is chainendsum (0 for GLOBAL). Returns, for GLOBAL, a fragment of
// the largest score, and n for the other kinds.
std::uint32_t sweepfragments(const ChainSpec &chainspec, Fragment *fragments, std::uint32_t n,
                             std::uint64_t endsum, Sweepstructure structure,
                             Fragmentscores &scores);

// sweepfragments on fragments of which facts (from sortbystartpos2) are known.
std::uint32_t sweepfragments(const ChainSpec &chainspec, Fragment *fragments, std::uint32_t n,
                             std::uint64_t endsum, Sweepstructure structure, Fragmentscores &scores,
                             const Startorderfacts &facts);

// The indices 0 ... n-1 of the fragments sorted stably by endpos2, into the
// first n 32-bit cells of space (n 64-bit cells): by insertion where the end
// points are nearly sorted (fragments in start order), else as pairs
// (endpos2, index) sorted in space. The sweep's activation order.
void sortbyendpos2(const Fragment *fragments, std::uint64_t *space, std::uint32_t n);

// The L1 gap from fragment p to fragment i, for strict predecessors p of i.
inline std::int64_t lonegap(const Fragment &p, const Fragment &i) {
  return static_cast<std::int64_t>(i.startpos1 - p.endpos1) +
         static_cast<std::int64_t>(i.startpos2 - p.endpos2);
}

// The gaps of all kinds but GLOBAL, in 64 bits: from the origin to the start
// of f, and from the end of f to (E1, E2), the largest ends of the array,
// given as endsum = E1 + E2 (chainendsum).
inline std::int64_t initialgap(const Fragment &f) {
  return static_cast<std::int64_t>(f.startpos1) + f.startpos2;
}
std::uint64_t chainendsum(const Fragment *fragments, std::uint32_t n);
inline std::int64_t terminalgap(const Fragment &f, std::uint64_t endsum) {
  return static_cast<std::int64_t>(endsum) - f.endpos1 - f.endpos2;
}

}  // namespace ostrelin::engine
