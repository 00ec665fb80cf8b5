// The Python module `ostrelin`: chains of fragments held in numpy arrays,
// computed by the library's public interface (ostrelin/chain.hpp) with the
// interpreter lock released. The module reads the arrays into the library's
// fragment records, turns the keywords into a ChainSpec, and hands back the
// chains; the chaining itself, its order and its checks are the library's.
#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "binding.hpp"
#include "docstrings.hpp"
#include "ostrelin/chain.hpp"

namespace py = pybind11;

namespace {

// An argument numpy turns into an array (an array as it is, a list converted):
// shown in signatures as numpy.typing.ArrayLike.
struct Arraylike {
  py::array array;
};

}  // namespace

namespace pybind11::detail {
// This specialisation has to be visible before the module's functions are defined with Arraylike
// parameters; otherwise pybind11 would take Arraylike for a class that needs registering.
template <>
struct type_caster<Arraylike> {
  // The macro supplies the member `value` that load() fills, and the name shown in signatures.
  PYBIND11_TYPE_CASTER(Arraylike, const_name("numpy.typing.ArrayLike"));
  bool load(handle source, bool) {
    value.array = py::array::ensure(source);
    if (!value.array) {
      // A caster reports failure through its return value alone, on which pybind11 tries another
      // overload or raises TypeError; a Python error left pending would surface at some unrelated
      // later call.
      PyErr_Clear();
      return false;
    }
    return true;
  }
};
}  // namespace pybind11::detail

namespace ostrelinpy {
namespace {

// The text is cut at 255 characters, for example when a record dtype has a long description. The
// arguments go through C varargs, so their types must match the format exactly and strings must be
// passed as c_str().
template <typename... Args>
std::string format(const char *fmt, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, fmt, args...);
  return text;
}

// A column argument: a one-dimensional integer array in native byte order
// (other byte orders are converted, the only copy made here).
struct Column {
  py::array array;
  // Not owned: the callers pass string literals, which outlive every column.
  const char *name;
};

// The checks run in a fixed order: dimensions first, then emptiness, then the dtype. A scalar has
// 0 dimensions and is refused, an empty one-dimensional array of any dtype is accepted, and
// booleans are refused because their kind is 'b'. After this, a column's kind is 'i' or 'u', on
// which bytype() relies.
Column makecolumn(py::array array, const char *name) {
  if (array.ndim() != 1) {
    throw py::value_error(format("%s must be one-dimensional, not of %zd dimensions", name,
                                 static_cast<std::ptrdiff_t>(array.ndim())));
  }
  const char kind = array.dtype().kind();
  if (array.size() == 0) {
    array = py::array_t<std::uint32_t>(0);  // [] is a float array to numpy
  } else if (kind != 'i' && kind != 'u') {
    throw py::type_error(format("%s must be an array of integers, not of dtype %s", name,
                                std::string(py::str(array.dtype())).c_str()));
  }
  if (!array.dtype().attr("isnative").cast<bool>()) {
    // astype with the native variant of the same dtype swaps the bytes into a new array; kind and
    // item size stay the same, so the kind tested above still holds.
    array = array.attr("astype")(array.dtype().attr("newbyteorder")("="));
  }
  return Column{std::move(array), name};
}

// Calls f with a value of the column's element type, to select the typed loop.
template <typename F>
void bytype(const Column &column, F &&f) {
  // makecolumn() lets through only kinds 'i' and 'u', so whatever is not signed is unsigned. The
  // zero passed to f carries nothing but its type.
  const bool issigned = column.array.dtype().kind() == 'i';
  switch (column.array.itemsize()) {
    case 1:
      return issigned ? f(std::int8_t{}) : f(std::uint8_t{});
    case 2:
      return issigned ? f(std::int16_t{}) : f(std::uint16_t{});
    case 4:
      return issigned ? f(std::int32_t{}) : f(std::uint32_t{});
    case 8:
      return issigned ? f(std::int64_t{}) : f(std::uint64_t{});
    default:
      throw py::type_error(format("%s: integers of %zd bytes are not supported", column.name,
                                  static_cast<std::ptrdiff_t>(column.array.itemsize())));
  }
}

// Reads one column through its strides into a field of every fragment, as far
// as the first value the field cannot hold; returns that index (or n) and
// the value.
template <typename Field>
std::size_t readcolumn(const Column &column, Field Fragmentfield(ostrelin::Fragment &),
                       std::span<ostrelin::Fragment> fragments, std::int64_t &badvalue,
                       bool &toolarge) {
  // The size of the span stands for "no bad value", so callers can compare the result with other
  // columns' results by a plain minimum.
  std::size_t bad = fragments.size();
  bytype(column, [&](auto zero) {
    using T = decltype(zero);
    const auto *base = static_cast<const char *>(column.array.data());
    // The stride is in bytes and may be negative, as in a reversed view, where data() points at
    // the first logical element. The index is therefore cast to a signed type before the
    // multiplication.
    const auto stride = column.array.strides(0);
    for (std::size_t i = 0; i < fragments.size(); i++) {
      T value;
      // An element may lie at an unaligned address, for example in a packed record, so it is
      // copied out rather than read through a typed pointer.
      std::memcpy(&value, base + static_cast<std::ptrdiff_t>(i) * stride, sizeof value);
      if (!std::in_range<std::remove_reference_t<Field>>(value)) {
        // A too large value may be a uint64 beyond int64, so it is not kept and badvalue becomes
        // 0; a negative one always fits. For an int64 field only uint64 values above 2**63 - 1 can
        // end up here.
        toolarge = std::cmp_greater(value, 0);
        badvalue = toolarge ? 0 : static_cast<std::int64_t>(value);
        bad = i;
        return;
      }
      Fragmentfield(fragments[i]) = static_cast<std::remove_reference_t<Field>>(value);
    }
  });
  return bad;
}

}  // namespace

// Contradictory keywords are refused before any value is stored. wf is only validated here and is
// not part of the returned spec: checkfragments() applies it to the weights.
ostrelin::ChainSpec makespec(const Chainkeywords &k) {
  ostrelin::ChainSpec chainspec;
  const bool global = k.kind == "global";
  if (!global && k.kind != "local") {
    throw py::value_error("kind must be \"global\" or \"local\", not \"" + k.kind + "\"");
  }
  const int thresholds = k.minscore.has_value() + k.best.has_value() + k.percent.has_value();
  if (global) {
    if (thresholds > 0) {
      throw py::value_error("minscore, best and percent need kind=\"local\"");
    }
    if (k.gapcosts && k.overlaps) {
      throw py::value_error("gapcosts and overlaps exclude each other");
    }
    chainspec.chainkind = k.gapcosts   ? ostrelin::Chainkind::GLOBALGAPCOSTS
                          : k.overlaps ? ostrelin::Chainkind::GLOBALOVERLAPS
                                       : ostrelin::Chainkind::GLOBAL;
  } else {
    if (k.gapcosts || k.overlaps) {
      throw py::value_error("gapcosts and overlaps need kind=\"global\"");
    }
    if (thresholds > 1) {
      throw py::value_error("minscore, best and percent exclude each other");
    }
    // Stays in force when no threshold is given; at most one of the branches below replaces it,
    // since more than one threshold has been refused.
    chainspec.chainkind = ostrelin::Chainkind::LOCALMAXSCORE;
    if (k.minscore) {
      if (*k.minscore < 1 || *k.minscore > std::numeric_limits<std::int32_t>::max()) {
        throw py::value_error(format("minscore must be in [1, %" PRId32 "], not %" PRId64,
                                     std::numeric_limits<std::int32_t>::max(), *k.minscore));
      }
      chainspec.chainkind = ostrelin::Chainkind::LOCALMINSCORE;
      chainspec.minscore = *k.minscore;
    }
    // Both tuples must have the same type to share one list, so the field is a pointer to member.
    // The value stays 64 bits wide until its range is checked; narrowing first would let 2**32 + 5
    // pass as 5.
    for (auto [value, name, chainkind, field] :
         {std::tuple{k.best, "best", ostrelin::Chainkind::LOCALBEST,
                     &ostrelin::ChainSpec::bestnumber},
          std::tuple{k.percent, "percent", ostrelin::Chainkind::LOCALPERCENT,
                     &ostrelin::ChainSpec::percentaway}}) {
      if (value) {
        if (*value < 1 || *value > 100) {
          throw py::value_error(format("%s must be in [1, 100], not %" PRId64, name, *value));
        }
        chainspec.chainkind = chainkind;
        chainspec.*field = static_cast<std::uint32_t>(*value);
      }
    }
  }
  if (k.maxgap) {
    if (*k.maxgap < 1 || *k.maxgap > std::numeric_limits<std::uint32_t>::max()) {
      throw py::value_error(format("maxgap must be in [1, %" PRIu32 "], not %" PRId64,
                                   std::numeric_limits<std::uint32_t>::max(), *k.maxgap));
    }
    chainspec.maxgap = static_cast<std::uint32_t>(*k.maxgap);
  }
  if (k.wf) {
    // Written as a negated comparison so that NaN, for which every comparison is false, is refused
    // too; infinity needs the second test.
    if (!(*k.wf > 0.0) || !std::isfinite(*k.wf)) {
      throw py::value_error(format("wf must be a positive number, not %g", *k.wf));
    }
    if (chainspec.chainkind == ostrelin::Chainkind::GLOBAL) {
      throw py::value_error("wf needs kind=\"local\", gapcosts=True or overlaps=True");
    }
  }
  return chainspec;
}

namespace {

// The fields of ostrelin::Fragment as a numpy record, so that columns taken
// from one array of this dtype are chained where they lie.
py::dtype fragmentdtype() {
  // numpy packs this record without padding: the offsets are 0, 4, 8, 12 and 16, the size 24.
  // Should the layout of ostrelin::Fragment differ, inplace() returns false and the columns are
  // copied instead.
  return py::dtype::from_args(
      py::eval("[('start1', '=u4'), ('end1', '=u4'), ('start2', '=u4'), ('end2', '=u4'), "
               "('weight', '=i8')]"));
}

// The columns are the fields of one array of fragment_dtype (in order, native,
// aligned): the library reads them in place.
bool inplace(const std::vector<Column> &columns, std::size_t n) {
  // Without a weight column the weights are derived from the lengths and need memory to be written
  // to, so the caller's array cannot serve.
  if (columns.size() != 5) {
    return false;
  }
  const auto *base = static_cast<const char *>(columns[0].array.data());
  const std::size_t offsets[] = {
      offsetof(ostrelin::Fragment, startpos1), offsetof(ostrelin::Fragment, endpos1),
      offsetof(ostrelin::Fragment, startpos2), offsetof(ostrelin::Fragment, endpos2),
      offsetof(ostrelin::Fragment, weight)};
  for (std::size_t c = 0; c < 5; c++) {
    const py::array &a = columns[c].array;
    const py::ssize_t itemsize = c < 4 ? 4 : 8;
    const char kind = c < 4 ? 'u' : 'i';
    // The stride counts only from two elements on, because with one it is never used to step.
    // Empty columns fail here: makecolumn() made them uint32, and the weight must be signed and 8
    // bytes wide.
    if (a.dtype().kind() != kind || a.itemsize() != itemsize ||
        static_cast<const char *>(a.data()) != base + offsets[c] ||
        (n > 1 && a.strides(0) != static_cast<py::ssize_t>(sizeof(ostrelin::Fragment)))) {
      return false;
    }
  }
  // A buffer can start at an odd address even when all offsets match, and reading it as Fragment
  // objects would then be undefined.
  return reinterpret_cast<std::uintptr_t>(base) % alignof(ostrelin::Fragment) == 0;
}

// The checks of the command line's reader, with the index of the first
// fragment that fails one: intervals not reversed, weights (derived from the
// lengths without a weight column, scaled by wf) that the engine holds.
// The weights are stored into copy when there is one.
void checkfragments(std::span<const ostrelin::Fragment> fragments, std::size_t limit,
                    bool hasweight, std::optional<double> wf, std::vector<ostrelin::Fragment> *copy,
                    std::string &message) {
  // Only fragments below limit have all their fields filled when a column held an unreadable
  // value, so nothing from limit on is looked at.
  for (std::size_t i = 0; i < limit; i++) {
    const ostrelin::Fragment &f = fragments[i];
    if (f.startpos1 > f.endpos1) {
      message = format("fragment %zu: start1 > end1 (%" PRIu32 " > %" PRIu32 ")", i, f.startpos1,
                       f.endpos1);
      return;
    }
    if (f.startpos2 > f.endpos2) {
      message = format("fragment %zu: start2 > end2 (%" PRIu32 " > %" PRIu32 ")", i, f.startpos2,
                       f.endpos2);
      return;
    }
    std::int64_t weight = hasweight ? f.weight : ostrelin::lengthweight(f);
    if (wf) {
      // Truncation is toward zero: 0.5 * -3 = -1.5 becomes -1. Casting a double beyond int64 is
      // undefined, so from 1e18 on, which is still below 2**63, the largest int64 stands in and
      // fails the range test that follows.
      const double scaled = std::trunc(*wf * static_cast<double>(weight));
      weight = std::fabs(scaled) < 1e18 ? static_cast<std::int64_t>(scaled)
                                        : std::numeric_limits<std::int64_t>::max();
    }
    if (!std::in_range<std::int32_t>(weight)) {
      message = format("fragment %zu: weight %" PRId64 " out of range", i, weight);
      return;
    }
    if (copy != nullptr) {
      (*copy)[i].weight = weight;
    }
  }
}

// Keywords are checked first, then the columns' shape and dtype, then their lengths, and only then
// their values. The order of the columns vector is fixed, as inplace() and the reads below address
// it by index 0 to 4.
std::vector<Pychain> chainarrays(py::array start1, py::array end1, py::array start2, py::array end2,
                                 std::optional<py::array> weight, const Chainkeywords &keywords) {
  const ostrelin::ChainSpec chainspec = makespec(keywords);
  std::vector<Column> columns;
  columns.push_back(makecolumn(std::move(start1), "start1"));
  columns.push_back(makecolumn(std::move(end1), "end1"));
  columns.push_back(makecolumn(std::move(start2), "start2"));
  columns.push_back(makecolumn(std::move(end2), "end2"));
  if (weight) {
    // Moving the array out leaves the optional itself engaged, so the later tests of `weight`
    // still tell whether a weight column was given.
    columns.push_back(makecolumn(std::move(*weight), "weight"));
  }
  const auto n = static_cast<std::size_t>(columns[0].array.size());
  for (const Column &c : columns) {
    if (static_cast<std::size_t>(c.array.size()) != n) {
      throw py::value_error(
          format("%s has %zd elements, %s has %zu: the arrays must be of equal "
                 "length",
                 c.name, static_cast<std::ptrdiff_t>(c.array.size()), columns[0].name, n));
    }
  }

  // Declared outside the block so that errors found without the lock can be raised as Python
  // exceptions after it, when the lock is held again.
  std::vector<Pychain> result;
  std::string message;
  int rc = 0;
  {
    // The arrays stay referenced by `columns`, so numpy cannot resize them
    // while they are read without the lock.
    py::gil_scoped_release unlocked;
    std::vector<ostrelin::Fragment> copy;
    std::span<const ostrelin::Fragment> fragments;
    std::size_t bad = n;
    // wf changes the weights, which must not be written into the caller's array, so it forces the
    // copy.
    const bool noncopy = inplace(columns, n) && !keywords.wf;
    if (noncopy) {
      fragments = {static_cast<const ostrelin::Fragment *>(columns[0].array.data()), n};
    } else {
      copy.resize(n);
      // The span points into copy's storage, so copy must not be resized after this.
      fragments = copy;
      std::int64_t badvalue = 0;
      bool toolarge = false;
      const Column *badcolumn = nullptr;
      auto read = [&](const Column &c, auto field) {
        std::int64_t value = 0;
        bool large = false;
        const std::size_t at = readcolumn(c, field, std::span(copy), value, large);
        // Keeps the smallest index over all columns. The comparison is strict, so when two columns
        // are bad in the same fragment, the one read first is named: start1 before end2.
        if (at < bad) {
          bad = at, badvalue = value, toolarge = large, badcolumn = &c;
        }
      };
      // The plus turns the lambda into a function pointer, from which readcolumn() can deduce
      // Field; a lambda object would not match its parameter.
      read(
          columns[0], +[](ostrelin::Fragment &f) -> std::uint32_t & { return f.startpos1; });
      read(
          columns[1], +[](ostrelin::Fragment &f) -> std::uint32_t & { return f.endpos1; });
      read(
          columns[2], +[](ostrelin::Fragment &f) -> std::uint32_t & { return f.startpos2; });
      read(
          columns[3], +[](ostrelin::Fragment &f) -> std::uint32_t & { return f.endpos2; });
      if (weight) {
        read(
            columns[4], +[](ostrelin::Fragment &f) -> std::int64_t & { return f.weight; });
      }
      if (badcolumn != nullptr) {
        message = toolarge ? format("fragment %zu: %s too large", bad, badcolumn->name)
                           : format("fragment %zu: %s is negative (%" PRId64 ")", bad,
                                    badcolumn->name, badvalue);
      }
    }
    std::string checked;
    checkfragments(fragments, bad, weight.has_value(), keywords.wf, noncopy ? nullptr : &copy,
                   checked);
    // A failed check concerns a fragment before `bad`, so it replaces the message about the
    // column. With end1 negative in fragment 3 and fragment 1 reversed, fragment 1 is reported.
    if (!checked.empty()) {
      message = checked;
    }
    if (message.empty()) {
      rc = ostrelin::chainfragments(
          fragments, chainspec,
          [&](const ostrelin::Chainview &view) {
            // Copies the indices into a plain C++ object; no Python object may be created here, as
            // the lock is not held.
            result.push_back(Pychain{{view.fragments.begin(), view.fragments.end()}, view.score});
            return true;
          },
          message);
    }
  }
  if (rc == -2) {
    throw std::runtime_error(message);  // a failure of the engine, not of the input
  }
  if (!message.empty()) {
    throw py::value_error(message);
  }
  return result;
}

}  // namespace
}  // namespace ostrelinpy

using namespace ostrelinpy;

PYBIND11_MODULE(ostrelin, m) {
  // An interpreter of the same version but without numpy (another python3 on
  // PATH that reads the same user site) gets told which one the module is for.
  try {
    // Done before anything else because the dtype and array calls below need numpy.
    py::module_::import("numpy");
  } catch (py::error_already_set &e) {
    // Replaces numpy's import error by one naming the running interpreter; the exception thrown
    // next picks up the error set here.
    PyErr_SetString(PyExc_ImportError,
                    ("ostrelin needs numpy, which " +
                     py::module_::import("sys").attr("executable").cast<std::string>() +
                     " lacks; the module was built for " OSTRELIN_PYTHON_EXECUTABLE)
                        .c_str());
    throw py::error_already_set();
  }
  m.doc() = ostrelindoc::MODULE;
  m.attr("__version__") = OSTRELIN_VERSION;
  m.attr("fragment_dtype") = fragmentdtype();

  py::class_<Pychain>(m, "Chain", ostrelindoc::CHAIN)
      .def_readonly("score", &Pychain::score, ostrelindoc::CHAINSCORE)
      .def_property_readonly(
          "indices",
          [](py::object self) {
            auto &chain = self.cast<Pychain &>();
            // Passing self as the base makes the array borrow the vector's memory and hold a
            // reference to the chain, so the indices remain valid after the caller drops the
            // chain. Each access builds a new view.
            py::array_t<std::uint32_t> view(static_cast<py::ssize_t>(chain.fragments.size()),
                                            chain.fragments.data(), self);
            // pybind11 marks an array writeable when its base is not itself an array, so the flag
            // is cleared by hand; otherwise Python code could alter the chain.
            py::detail::array_proxy(view.ptr())->flags &=
                ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
            return view;
          },
          ostrelindoc::CHAININDICES)
      .def("__len__", [](const Pychain &chain) { return chain.fragments.size(); })
      .def("__repr__", [](const Pychain &chain) {
        std::string text = "Chain(score=" + std::to_string(chain.score) + ", indices=[";
        for (std::size_t k = 0; k < chain.fragments.size(); k++) {
          // Up to 10 indices are shown in full. With 12, the first 8 are followed by "(3 more)"
          // and the last one: 8 + 3 + 1 = 12.
          if (k == 8 && chain.fragments.size() > 10) {
            text += ", ... (" + std::to_string(chain.fragments.size() - 9) + " more)";
            text += ", " + std::to_string(chain.fragments.back());
            break;
          }
          text += (k > 0 ? ", " : "") + std::to_string(chain.fragments[k]);
        }
        return text + "])";
      });

  // Everything after weight is keyword-only. A weight of None becomes an empty optional before
  // Arraylike's caster sees it, so it is not converted into an array.
  m.def(
      "chain",
      [](Arraylike start1, Arraylike end1, Arraylike start2, Arraylike end2,
         std::optional<Arraylike> weight, std::string kind, bool gapcosts, bool overlaps,
         std::optional<std::int64_t> minscore, std::optional<std::int64_t> best,
         std::optional<std::int64_t> percent, std::optional<std::int64_t> maxgap,
         std::optional<double> wf) {
        std::optional<py::array> weightarray;
        if (weight) {
          weightarray = std::move(weight->array);
        }
        // Chainkeywords is filled by position, and minscore, best, percent and maxgap share one
        // type, as do the two flags; a swapped pair would compile without complaint.
        return chainarrays(std::move(start1.array), std::move(end1.array), std::move(start2.array),
                           std::move(end2.array), std::move(weightarray),
                           Chainkeywords{std::move(kind), gapcosts, overlaps, minscore, best,
                                         percent, maxgap, wf});
      },
      py::arg("start1"), py::arg("end1"), py::arg("start2"), py::arg("end2"),
      py::arg("weight") = py::none(), py::kw_only(), py::arg("kind") = "global",
      py::arg("gapcosts") = false, py::arg("overlaps") = false, py::arg("minscore") = py::none(),
      py::arg("best") = py::none(), py::arg("percent") = py::none(), py::arg("maxgap") = py::none(),
      py::arg("wf") = py::none(), ostrelindoc::CHAINFUNCTION);

  // Runs after Chain is registered, so signatures generated from here on can show that class by
  // its Python name.
  bindanchors(m);
}
