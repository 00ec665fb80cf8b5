#pragma once
// Chaining fragments in two dimensions from a C++ program, without files: the
// engine of the ostrelin command line behind a small interface.
//
//   #include <ostrelin/chain.hpp>
//   std::vector<ostrelin::Fragment> fragments = {{0, 9, 0, 9, 10}, {20, 29, 20, 29, 10}};
//   std::vector<ostrelin::Chain> chains;
//   std::string message;
//   if (ostrelin::chainfragments(fragments, {}, chains, message) < 0) { /* message says why */ }
//
// The chains are those that `ostrelin` prints for the same fragments given in
// an open-format file with the same options: the same engine, the same order.
//
// Calls from several threads run at once: the engine's accounting of its
// memory, its open files and its message buffer belong to the calling thread,
// so no call waits for another. A handler may itself call chainfragments.
// Exhausted memory ends the process with a message on standard error, as in
// the command line.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace ostrelin {

// The kinds of chains, numbered as the command line's options select them:
// -global, -global gc, -global ov, -local, -local k, -local kb, -local kp.
enum class Chainkind : std::uint32_t {
  GLOBAL = 0,          // optimal global chains
  GLOBALGAPCOSTS = 1,  // global chains with gap costs in the L1 model
  GLOBALOVERLAPS = 2,  // global chains, overlaps between fragments allowed
  LOCALMAXSCORE = 3,   // local chains of maximal score
  LOCALMINSCORE = 4,   // local chains of score at least minscore
  LOCALBEST = 5,       // local chains with the bestnumber largest scores
  LOCALPERCENT = 6     // local chains at most percentaway percent below the best
};

// The kind and its parameters. minscore is used by LOCALMINSCORE, bestnumber
// (1..100) by LOCALBEST, percentaway (1..100) by LOCALPERCENT; maxgap > 0
// limits the width of a gap between consecutive fragments (in either
// dimension) for every kind.
struct ChainSpec {
  Chainkind chainkind = Chainkind::GLOBAL;
  std::uint32_t maxgap = 0;
  std::int64_t minscore = 0;
  std::uint32_t bestnumber = 0;
  std::uint32_t percentaway = 0;
};

// A fragment: the closed intervals [startpos1, endpos1] and [startpos2,
// endpos2] (0-based) with a weight, in the column order of an open-format line.
struct Fragment {
  std::uint32_t startpos1 = 0;
  std::uint32_t endpos1 = 0;
  std::uint32_t startpos2 = 0;
  std::uint32_t endpos2 = 0;
  std::int64_t weight = 0;
};

// The weights the engine holds (32-bit scores per fragment): chainfragments
// refuses a fragment whose weight lies outside [MINWEIGHT, MAXWEIGHT].
inline constexpr std::int64_t MINWEIGHT = -2147483647 - 1;
inline constexpr std::int64_t MAXWEIGHT = 2147483647;

// The weight the command line gives a fragment without a weight column:
// 3 * min(len1, len2) - max(len1, len2).
inline std::int64_t lengthweight(const Fragment &fragment) {
  const std::int64_t len1 = std::int64_t{fragment.endpos1} - fragment.startpos1 + 1;
  const std::int64_t len2 = std::int64_t{fragment.endpos2} - fragment.startpos2 + 1;
  return 3 * (len1 < len2 ? len1 : len2) - (len1 < len2 ? len2 : len1);
}

// One chain as handed to a handler: indices into the caller's fragments, first
// fragment of the chain first, and its score. The view is valid only during
// the call of the handler.
struct Chainview {
  std::span<const std::uint32_t> fragments;
  std::int64_t score = 0;
  std::size_t length() const { return fragments.size(); }
};

// One chain kept: indices into the caller's fragments, first to last, and its
// score.
struct Chain {
  std::vector<std::uint32_t> fragments;
  std::int64_t score = 0;
  std::size_t length() const { return fragments.size(); }
};

// Called once per chain in the order of their last fragments (the command
// line's order); returns true to go on, false to stop.
using Chainhandler = std::function<bool(const Chainview &)>;

// Chains the fragments (any order; they are chained sorted by startpos2 as the
// command line sorts them) and hands every reported chain to handler. Without
// fragments the handler gets one empty chain of score 0; with one fragment,
// that fragment whatever the kind. Result: 0 every chain handed out; 1 the
// handler stopped; -1 invalid fragments or parameters, -2 failure of the
// engine, each with the reason in message. An exception thrown by the handler
// ends the call, leaves nothing allocated, and reaches the caller.
[[nodiscard]] int chainfragments(std::span<const Fragment> fragments, const ChainSpec &chainspec,
                                 const Chainhandler &handler, std::string &message);

// The same, keeping every chain: chains is replaced by the reported chains.
[[nodiscard]] int chainfragments(std::span<const Fragment> fragments, const ChainSpec &chainspec,
                                 std::vector<Chain> &chains, std::string &message);

// Fragments written straight into the engine's own records as the caller
// makes them, for chaining without a second copy of a large set: add them
// one by one (the first added is index 0), then chain. A fragment chainfragments
// would refuse is refused by the chaining, with the same message. Move-only.
class Fragmentrecords {
 public:
  Fragmentrecords();
  ~Fragmentrecords();
  Fragmentrecords(Fragmentrecords &&other) noexcept;
  Fragmentrecords &operator=(Fragmentrecords &&other) noexcept;
  Fragmentrecords(const Fragmentrecords &) = delete;
  Fragmentrecords &operator=(const Fragmentrecords &) = delete;

  // Room for n fragments in all, written once when they are added.
  void reserve(std::size_t n);
  void add(const Fragment &fragment);
  // Several at once, as many calls of add would (cheaper for many).
  void add(std::span<const Fragment> fragments);
  std::size_t size() const;

 private:
  struct Records;
  std::unique_ptr<Records> records_;
  friend int chainfragments(Fragmentrecords &records, const ChainSpec &chainspec,
                            const Chainhandler &handler, std::string &message);
};

// chainfragments as above over the records, which the chaining uses up:
// they are sorted in place, and empty (their memory released) when it
// returns, whatever the result.
[[nodiscard]] int chainfragments(Fragmentrecords &records, const ChainSpec &chainspec,
                                 const Chainhandler &handler, std::string &message);
[[nodiscard]] int chainfragments(Fragmentrecords &records, const ChainSpec &chainspec,
                                 std::vector<Chain> &chains, std::string &message);

}  // namespace ostrelin
