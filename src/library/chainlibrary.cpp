// The public chaining interface (ostrelin/chain.hpp) over the engine of the
// command line: the caller's fragments are checked and copied into the
// engine's records (or laid out in them by the caller through
// Fragmentrecords), sorted as the open-format run step sorts them, and
// chainfragments (chain/chainer.hpp) hands out the chains; indices are mapped
// back to the caller's order. Nothing of the engine leaks through: its types
// are converted here, so the public records stay as they are when the
// engine's widths change.
#include <cinttypes>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "chain/chaindef.hpp"
#include "chain/chainer.hpp"
#include "ostrelin/chain.hpp"
#include "runtime/error.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin {
namespace {

using Engineweight = decltype(engine::Fragment::weight);
using Engineminscore = decltype(engine::ChainSpec::minscore);
static_assert(MINWEIGHT == std::numeric_limits<Engineweight>::min() &&
                  MAXWEIGHT == std::numeric_limits<Engineweight>::max(),
              "the public weight range is the engine's");

template <typename T>
bool fits(std::int64_t value) {
  return value >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
         value <= static_cast<std::int64_t>(std::numeric_limits<T>::max());
}

template <typename... Args>
int fail(std::string &message, int code, const char *fmt, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, args...);
  message = text;
  return code;
}

// The checks the command line makes while reading its options: the kind and
// its parameters as its option parser admits them.
int checkspec(const ChainSpec &chainspec, std::string &message) {
  const auto kind = static_cast<std::uint32_t>(chainspec.chainkind);
  if (kind > static_cast<std::uint32_t>(Chainkind::LOCALPERCENT)) {
    return fail(message, -1, "chainkind = %" PRIu32 " not valid", kind);
  }
  if (chainspec.chainkind == Chainkind::LOCALBEST &&
      (chainspec.bestnumber < 1 || chainspec.bestnumber > 100)) {
    return fail(message, -1, "bestnumber %" PRIu32 " not in range [1,100]", chainspec.bestnumber);
  }
  if (chainspec.chainkind == Chainkind::LOCALPERCENT &&
      (chainspec.percentaway < 1 || chainspec.percentaway > 100)) {
    return fail(message, -1, "percentaway %" PRIu32 " not in range [1,100]", chainspec.percentaway);
  }
  if (!fits<Engineminscore>(chainspec.minscore)) {
    return fail(message, -1, "minscore %" PRId64 " out of range", chainspec.minscore);
  }
  return 0;
}

// The checks the command line makes while reading a line: intervals not
// reversed, a weight the engine's arithmetic holds.
int checkfragment(std::size_t i, const Fragment &f, std::string &message) {
  if (f.startpos1 > f.endpos1) {
    return fail(message, -1, "fragment %zu: startpos1 > endpos1", i);
  }
  if (f.startpos2 > f.endpos2) {
    return fail(message, -1, "fragment %zu: startpos2 > endpos2", i);
  }
  if (!fits<Engineweight>(f.weight)) {
    return fail(message, -1, "fragment %zu: weight %" PRId64 " out of range", i, f.weight);
  }
  return 0;
}

engine::ChainSpec enginechainspec(const ChainSpec &chainspec) {
  engine::ChainSpec enginespec;
  enginespec.chainkind = static_cast<std::uint32_t>(chainspec.chainkind);
  enginespec.maxgap = chainspec.maxgap;
  enginespec.minscore = static_cast<Engineminscore>(chainspec.minscore);
  enginespec.bestnumber = chainspec.bestnumber;
  enginespec.percentaway = chainspec.percentaway;
  return enginespec;
}

}  // namespace

// The engine's records in the caller's order, each carrying the caller's
// index in previousinchain through the sort; the first fragment refused, with
// its message, when some is.
struct Fragmentrecords::Records {
  std::vector<engine::Fragment> records;
  bool refused = false;
  std::string refusal;
};

Fragmentrecords::Fragmentrecords() : records_(std::make_unique<Records>()) {}
Fragmentrecords::~Fragmentrecords() = default;
// A moved-from object has no records until it is used again.
Fragmentrecords::Fragmentrecords(Fragmentrecords &&other) noexcept = default;
Fragmentrecords &Fragmentrecords::operator=(Fragmentrecords &&other) noexcept = default;

void Fragmentrecords::reserve(std::size_t n) {
  if (!records_) {
    records_ = std::make_unique<Records>();
  }
  records_->records.reserve(n);
}

std::size_t Fragmentrecords::size() const { return records_ ? records_->records.size() : 0; }

void Fragmentrecords::add(const Fragment &f) { add(std::span<const Fragment>(&f, 1)); }

void Fragmentrecords::add(std::span<const Fragment> fragments) {
  if (!records_) {
    records_ = std::make_unique<Records>();
  }
  Records &r = *records_;
  for (const Fragment &f : fragments) {
    const std::size_t i = r.records.size();
    if (!r.refused && checkfragment(i, f, r.refusal) != 0) {
      r.refused = true;
    }
    engine::Fragment e;
    e.startpos1 = f.startpos1;
    e.startpos2 = f.startpos2;
    e.endpos1 = f.endpos1;
    e.endpos2 = f.endpos2;
    e.previousinchain = static_cast<std::uint32_t>(i);  // the caller's index rides along the sort
    e.weight = static_cast<Engineweight>(f.weight);     // refused above when it does not fit
    r.records.push_back(e);
  }
}

namespace {

// The chains of records checked and put in the order the command line chains
// them (sorted by startpos2 with the same sort when some fragment has a larger
// startpos2 than the next), handed to handler with the caller's indices.
int chainrecords(std::vector<engine::Fragment> &records, const ChainSpec &chainspec,
                 const Chainhandler &handler, std::string &message) {
  (void)engine::sortbystartpos2(records);
  // origin[i]: the caller's index of record i (the engine overwrites
  // previousinchain).
  const auto n = static_cast<std::uint32_t>(records.size());
  std::vector<std::uint32_t> origin;
  origin.reserve(n);
  for (std::uint32_t i = 0; i < n; i++) {
    origin.push_back(records[i].previousinchain);
  }
  const engine::ChainSpec enginespec = enginechainspec(chainspec);

  // The handler sees the caller's indices. A stop or an exception of the
  // handler makes the processor stop the engine, which then cleans up; the
  // exception is thrown again once the engine has returned.
  std::vector<std::uint32_t> indices;
  bool stopped = false;
  std::exception_ptr thrown;
  auto processor = [&](const engine::Chain &chain) -> int {
    indices.resize(chain.chainlength);
    for (std::uint32_t k = 0; k < chain.chainlength; k++) {
      indices[k] = origin[chain.chainedfragments[k]];
    }
    try {
      if (!handler(Chainview{indices, static_cast<std::int64_t>(chain.chainscore)})) {
        stopped = true;
      }
    } catch (...) {
      thrown = std::current_exception();
    }
    return stopped || thrown ? 1 : 0;
  };
  int rc;
  {
    engine::Chain chain;  // owns the engine's tracked index array, released here
    rc = engine::chainfragments(enginespec, chain, records.data(), n, processor, nullptr);
  }
  if (thrown) {
    std::rethrow_exception(thrown);
  }
  if (stopped) {
    return 1;
  }
  if (rc < 0) {
    message = engine::errormessagebuffer();
    while (!message.empty() && message.back() == '\n') {
      message.pop_back();
    }
    return -2;
  }
  return 0;
}

}  // namespace

int chainfragments(Fragmentrecords &records, const ChainSpec &chainspec,
                   const Chainhandler &handler, std::string &message) {
  // Used up whatever happens: the records go when this returns or throws.
  std::unique_ptr<Fragmentrecords::Records> taken = std::move(records.records_);
  if (!taken) {
    taken = std::make_unique<Fragmentrecords::Records>();
  }
  int rc = checkspec(chainspec, message);
  if (rc != 0) {
    return rc;
  }
  // The fragment count stands for "no predecessor" and must itself be a position.
  if (taken->records.size() > std::numeric_limits<std::uint32_t>::max()) {
    return fail(message, -1, "%zu fragments: more than %" PRIu32, taken->records.size(),
                std::numeric_limits<std::uint32_t>::max());
  }
  if (taken->refused) {
    message = taken->refusal;
    return -1;
  }
  return chainrecords(taken->records, chainspec, handler, message);
}

int chainfragments(std::span<const Fragment> fragments, const ChainSpec &chainspec,
                   const Chainhandler &handler, std::string &message) {
  int rc = checkspec(chainspec, message);
  if (rc != 0) {
    return rc;
  }
  if (fragments.size() > std::numeric_limits<std::uint32_t>::max()) {
    return fail(message, -1, "%zu fragments: more than %" PRIu32, fragments.size(),
                std::numeric_limits<std::uint32_t>::max());
  }
  for (std::size_t i = 0; i < fragments.size(); i++) {
    if ((rc = checkfragment(i, fragments[i], message)) != 0) {
      return rc;
    }
  }
  Fragmentrecords records;
  records.reserve(fragments.size());
  for (const Fragment &f : fragments) {
    records.add(f);
  }
  return chainfragments(records, chainspec, handler, message);
}

namespace {
// Every chain handed out, kept.
template <typename Fragments>
int keepchains(Fragments &fragments, const ChainSpec &chainspec, std::vector<Chain> &chains,
               std::string &message) {
  std::vector<Chain> result;
  const int rc = chainfragments(
      fragments, chainspec,
      [&](const Chainview &view) {
        result.push_back(Chain{{view.fragments.begin(), view.fragments.end()}, view.score});
        return true;
      },
      message);
  if (rc == 0) {
    chains = std::move(result);
  }
  return rc;
}
}  // namespace

int chainfragments(Fragmentrecords &records, const ChainSpec &chainspec, std::vector<Chain> &chains,
                   std::string &message) {
  return keepchains(records, chainspec, chains, message);
}

int chainfragments(std::span<const Fragment> fragments, const ChainSpec &chainspec,
                   std::vector<Chain> &chains, std::string &message) {
  return keepchains(fragments, chainspec, chains, message);
}

}  // namespace ostrelin
