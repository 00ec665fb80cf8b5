// read_anchors, chain_anchors, chain_file and write_chains: the aligners'
// files through the library's readers, groups and writers
// (ostrelin/anchors.hpp), the chaining with the interpreter lock released.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "binding.hpp"
#include "docstrings.hpp"
#include "ostrelin/anchors.hpp"

namespace py = pybind11;

namespace ostrelinpy {
namespace {

// The library's results: -1 bad input (ValueError), -2 a failure of the
// system (OSError), with the library's message.
void raiseon(int rc, const std::string &message) {
  // Must run with the interpreter lock held, since the second branch sets Python's error
  // indicator; the callers therefore leave their unlocked block before calling it. A result of 0
  // falls through both tests and message is ignored.
  if (rc == -1) {
    throw py::value_error(message);
  }
  if (rc != 0) {
    // The error is first stored in the interpreter, then error_already_set picks it up from there
    // and carries it through C++ until pybind11 hands it back to Python.
    PyErr_SetString(PyExc_OSError, message.c_str());
    throw py::error_already_set();
  }
}

// The set is const and shared: each group chained from it holds its own reference, so Python may
// drop the Anchors object while its groups are still in use.
struct Pyanchors {
  std::shared_ptr<const ostrelin::Anchorset> set;
};

// A chained group: its anchors and its chains, kept with the set for the
// writers.
struct Pygroup {
  std::shared_ptr<const ostrelin::Anchorset> set;
  ostrelin::Anchorgroup group;
  std::vector<ostrelin::Chain> chains;        // indices into group.anchors
  // Kept because the "ostrelin" output format needs them; writechains passes a pointer to this
  // vector for the group it is writing.
  std::vector<ostrelin::Fragment> fragments;  // what the chains were computed from
  // Translated once while chaining. With group.anchors = {4, 7, 9}, a chain {0, 2} in chains
  // appears here as {4, 9}; both vectors have the same order and the same scores.
  std::vector<Pychain> pychains;              // indices into the set's anchors
};

// Builds one numpy column by applying field to each anchor in input order, so row i of every
// column made this way describes the same anchor. T is the element type Python sees.
template <typename T, typename F>
py::array_t<T> column(const ostrelin::Anchorset &set, F field) {
  py::array_t<T> out(static_cast<py::ssize_t>(set.anchors.size()));
  T *data = out.mutable_data();
  for (std::size_t i = 0; i < set.anchors.size(); i++) {
    data[i] = static_cast<T>(field(set.anchors[i]));
  }
  return out;
}

py::list names(const std::vector<ostrelin::Sequence> &sequences) {
  py::list out;
  for (const ostrelin::Sequence &s : sequences) {
    out.append(s.name);
  }
  return out;
}

// kind is read only after the parser has accepted the name; an unknown name leaves through the
// exception, which reaches Python as a ValueError.
ostrelin::Weightkind weightkind(const std::string &name) {
  ostrelin::Weightkind kind;
  if (!ostrelin::parseweightkind(name, kind)) {
    throw py::value_error(
        "weight must be \"natural\", \"length\", \"score\" or \"matches\", not \"" + name + "\"");
  }
  return kind;
}

// A sequence whose length the input does not give contributes the largest end position seen; the
// array itself does not tell the two cases apart.
py::array_t<std::uint64_t> lengths(const std::vector<ostrelin::Sequence> &sequences) {
  py::array_t<std::uint64_t> out(static_cast<py::ssize_t>(sequences.size()));
  for (std::size_t i = 0; i < sequences.size(); i++) {
    out.mutable_data()[i] = sequences[i].length;
  }
  return out;
}

// The weights the chaining gives the anchors (weight kind, factor), or None
// when the input lacks what they need.
py::object weights(const ostrelin::Anchorset &set, const std::string &kind) {
  ostrelin::Anchorchainspec anchorspec;
  anchorspec.weight = weightkind(kind);
  // One artificial group holding every anchor in input order. anchorfragments yields one fragment
  // per anchor of the group, so fragment i belongs to row i of the columns. Only the weights are
  // used below, not the positions.
  ostrelin::Anchorgroup all;
  all.anchors.resize(set.anchors.size());
  for (std::uint32_t i = 0; i < all.anchors.size(); i++) {
    all.anchors[i] = i;
  }
  std::vector<ostrelin::Fragment> fragments;
  std::string message;
  // Any failure here becomes None and its message is dropped. An unknown kind still raises,
  // because weightkind has already run.
  if (ostrelin::anchorfragments(set, all, anchorspec, fragments, message) != 0) {
    return py::none();
  }
  py::array_t<std::int64_t> out(static_cast<py::ssize_t>(fragments.size()));
  for (std::size_t i = 0; i < fragments.size(); i++) {
    out.mutable_data()[i] = fragments[i].weight;
  }
  return out;
}

// Gathers the anchors' fields into a dict of equally long numpy arrays, except that "weight" is
// None when the weights cannot be computed.
py::dict columns(const ostrelin::Anchorset &set) {
  using A = ostrelin::Anchor;
  py::dict d;
  d["target"] = column<std::uint32_t>(set, [](const A &a) { return a.target; });
  d["query"] = column<std::uint32_t>(set, [](const A &a) { return a.query; });
  py::list strands;
  for (const A &a : set.anchors) {
    strands.append(a.reverse ? "-" : "+");
  }
  // The strands go through a Python list because numpy's one-character text type "U1" has no plain
  // C++ element type to fill as column does.
  d["strand"] = py::module_::import("numpy").attr("array")(strands, "U1");
  d["tstart"] = column<std::uint32_t>(set, [](const A &a) { return a.tstart; });
  d["tend"] = column<std::uint32_t>(set, [](const A &a) { return a.tend; });
  d["qstart"] = column<std::uint32_t>(set, [](const A &a) { return a.qstart; });
  d["qend"] = column<std::uint32_t>(set, [](const A &a) { return a.qend; });
  d["matches"] = column<std::int64_t>(set, [](const A &a) { return a.matches; });
  d["score"] = column<std::int64_t>(set, [](const A &a) { return a.score; });
  d["weight"] = weights(set, "natural");
  d["line"] = column<std::uint64_t>(set, [](const A &a) { return a.lineno; });
  return d;
}

Pyanchors readanchors(const std::string &path, std::optional<std::string> format,
                      std::optional<std::string> sizes, bool mummer_c) {
  ostrelin::Readoptions options;
  // Without a format, options.from stays AUTO and the reader detects the format from the content.
  if (format && !ostrelin::parseanchorformat(*format, options.from)) {
    throw py::value_error(
        "format must be \"paf\", \"mummer\", \"coords\", \"blast\", \"lastz\" "
        "or \"maf\", not \"" +
        *format + "\"");
  }
  options.mummerforward = mummer_c;
  // Filled through a non-const pointer, then converted to a pointer to const on return, so nothing
  // changes the set through the Anchors object.
  auto set = std::make_shared<ostrelin::Anchorset>();
  std::string message;
  int rc = 0;
  {
    // Other Python threads run during the reading. This is allowed because the block works only on
    // C++ values already converted from the arguments; no Python object may be touched before the
    // closing brace.
    py::gil_scoped_release unlocked;
    // The sizes come first because the reader takes them from options. If they fail, the anchors
    // are not read and the message about the sizes file is the one raised.
    if (sizes) {
      rc = ostrelin::readsizes(*sizes, options.sizes, message);
    }
    if (rc == 0) {
      rc = ostrelin::readanchors(path, options, *set, message);
    }
  }
  raiseon(rc, message);
  return Pyanchors{std::move(set)};
}

// Turns a set into chained groups: keywords are checked while the lock is held, then each group
// gets its fragments, its chains and the chains' indices into the set. One failing group makes the
// whole call raise, and the groups already finished are discarded.
std::vector<Pygroup> chainanchors(const Pyanchors &anchors, const std::string &weight, bool across,
                                  const Chainkeywords &keywords) {
  ostrelin::Anchorchainspec anchorspec;
  anchorspec.chainspec = makespec(keywords);
  anchorspec.weight = weightkind(weight);
  if (keywords.wf) {
    anchorspec.weightfactor = *keywords.wf;
  }
  const ostrelin::Anchorset &set = *anchors.set;
  std::vector<Pygroup> groups;
  std::string message;
  int rc = 0;
  {
    py::gil_scoped_release unlocked;
    // The temporary vector lives until the loop ends, and the non-const reference lets each
    // group's anchor list be moved into its Pygroup instead of copied.
    for (ostrelin::Anchorgroup &g : ostrelin::groupanchors(set, across)) {
      Pygroup p{anchors.set, std::move(g), {}, {}, {}};
      // Fragments and chains are computed in two steps so that the fragments remain in p for the
      // writer.
      rc = ostrelin::anchorfragments(set, p.group, anchorspec, p.fragments, message);
      if (rc == 0) {
        rc = ostrelin::chainfragments(p.fragments, anchorspec.chainspec, p.chains, message);
      }
      if (rc != 0) {
        break;
      }
      for (const ostrelin::Chain &c : p.chains) {
        Pychain chain{std::vector<std::uint32_t>(c.fragments.size()), c.score};
        for (std::size_t k = 0; k < c.fragments.size(); k++) {
          // c.fragments[k] is a position within the group; looking it up in group.anchors gives
          // the index into the set, which also matches the row in the columns.
          chain.fragments[k] = p.group.anchors[c.fragments[k]];
        }
        p.pychains.push_back(std::move(chain));
      }
      groups.push_back(std::move(p));
    }
  }
  // After the fragments are built, -2 means the engine failed rather than a file, so it becomes a
  // RuntimeError before raiseon would turn it into an OSError.
  if (rc == -2) {
    throw std::runtime_error(message);
  }
  raiseon(rc, message);
  return groups;
}

// Collects the text of all groups in memory before any file is opened, so a group that cannot be
// written raises without touching an existing file at path.
py::object writechains(const std::vector<const Pygroup *> &groups, const std::string &format,
                       bool anchorlines, std::optional<std::string> path) {
  ostrelin::Writeoptions options;
  if (!ostrelin::parseoutputformat(format, options.format)) {
    throw py::value_error(
        "format must be \"paf\", \"chain\", \"bed\", \"bedpe\" or \"ostrelin\", "
        "not \"" +
        format + "\"");
  }
  options.anchors = anchorlines;
  std::string out, message;
  // Declared outside the loop so that the numbering of chains runs on from one group to the next
  // within a call; each new call starts again from 0.
  std::uint64_t chainid = 0;
  int rc = 0;
  {
    py::gil_scoped_release unlocked;
    for (const Pygroup *g : groups) {
      // Reset for each group, since the chains' indices refer to that group's own fragments.
      options.fragments = &g->fragments;
      rc = ostrelin::writechains(*g->set, g->group, g->chains, options, chainid, out, message);
      if (rc != 0) {
        break;
      }
    }
  }
  raiseon(rc, message);
  if (!path) {
    return py::str(out);
  }
  // Python's own open is used, so a path that cannot be opened raises Python's usual exception.
  // Mode "w" replaces an existing file.
  py::object file = py::module_::import("builtins").attr("open")(*path, "w");
  file.attr("write")(py::str(out));
  file.attr("close")();
  return py::none();
}

// The braces fill Chainkeywords by position, so this order must follow its declaration. Several
// neighbours share a type, such as minscore, best, percent and maxgap, and swapping two of them
// would still compile.
Chainkeywords keywordsof(std::string kind, bool gapcosts, bool overlaps,
                         std::optional<std::int64_t> minscore, std::optional<std::int64_t> best,
                         std::optional<std::int64_t> percent, std::optional<std::int64_t> maxgap,
                         std::optional<double> wf) {
  return Chainkeywords{std::move(kind), gapcosts, overlaps, minscore, best, percent, maxgap, wf};
}

}  // namespace

// Registers the two classes before the functions, so that the generated signatures can name the
// Python types. Neither class gets a constructor: objects come from the functions below.
void bindanchors(py::module_ &m) {
  py::class_<Pyanchors>(m, "Anchors", ostrelindoc::ANCHORS)
      .def_property_readonly(
          "format", [](const Pyanchors &a) { return ostrelin::anchorformatname(a.set->format); })
      .def_property_readonly("filename", [](const Pyanchors &a) { return a.set->filename; })
      .def_property_readonly("targets", [](const Pyanchors &a) { return names(a.set->targets); })
      .def_property_readonly("queries", [](const Pyanchors &a) { return names(a.set->queries); })
      .def_property_readonly("target_lengths",
                             [](const Pyanchors &a) { return lengths(a.set->targets); })
      .def_property_readonly("query_lengths",
                             [](const Pyanchors &a) { return lengths(a.set->queries); })
      .def(
          "columns", [](const Pyanchors &a) { return columns(*a.set); }, ostrelindoc::COLUMNS)
      .def(
          "weights",
          [](const Pyanchors &a, const std::string &kind) { return weights(*a.set, kind); },
          py::arg("kind") = "natural", ostrelindoc::WEIGHTS)
      .def("__len__", [](const Pyanchors &a) { return a.set->anchors.size(); })
      .def("__repr__", [](const Pyanchors &a) {
        return "Anchors(" + std::string(ostrelin::anchorformatname(a.set->format)) + ", " +
               std::to_string(a.set->anchors.size()) + " anchors, " +
               std::to_string(a.set->targets.size()) + " targets, " +
               std::to_string(a.set->queries.size()) + " queries)";
      });

  py::class_<Pygroup>(m, "Group", ostrelindoc::GROUP)
      .def_property_readonly("target",
                             [](const Pygroup &g) -> py::object {
                               // A group across pairs has no single target, query or strand, so
                               // these three properties are None for it.
                               if (g.group.across) return py::none();
                               return py::str(g.set->targets[g.group.target].name);
                             })
      .def_property_readonly("query",
                             [](const Pygroup &g) -> py::object {
                               if (g.group.across) return py::none();
                               return py::str(g.set->queries[g.group.query].name);
                             })
      .def_property_readonly("strand",
                             [](const Pygroup &g) -> py::object {
                               if (g.group.across) return py::none();
                               return py::str(g.group.reverse ? "-" : "+");
                             })
      .def_property_readonly("anchors",
                             [](const Pygroup &g) {
                               // Given no owner object, py::array_t copies the data; changing the
                               // array in Python leaves the group as it was.
                               return py::array_t<std::uint32_t>(
                                   static_cast<py::ssize_t>(g.group.anchors.size()),
                                   g.group.anchors.data());
                             })
      .def_property_readonly("chains", [](const Pygroup &g) { return g.pychains; })
      .def("__repr__", [](const Pygroup &g) {
        // Gives for example "Group(chr1, read7, -, 5 anchors, 2 chains)", or "Group(across, 5
        // anchors, 2 chains)".
        std::string where = g.group.across ? std::string("across")
                                           : g.set->targets[g.group.target].name + ", " +
                                                 g.set->queries[g.group.query].name + ", " +
                                                 (g.group.reverse ? "-" : "+");
        return "Group(" + where + ", " + std::to_string(g.group.anchors.size()) + " anchors, " +
               std::to_string(g.chains.size()) + " chains)";
      });

  m.def("read_anchors", &readanchors, py::arg("path"), py::arg("format") = py::none(),
        py::kw_only(), py::arg("sizes") = py::none(), py::arg("mummer_c") = false,
        ostrelindoc::READANCHORS);

  m.def(
      "chain_anchors",
      [](const Pyanchors &anchors, std::string weight, bool across, std::string kind, bool gapcosts,
         bool overlaps, std::optional<std::int64_t> minscore, std::optional<std::int64_t> best,
         std::optional<std::int64_t> percent, std::optional<std::int64_t> maxgap,
         std::optional<double> wf) {
        return chainanchors(
            anchors, weight, across,
            keywordsof(std::move(kind), gapcosts, overlaps, minscore, best, percent, maxgap, wf));
      },
      py::arg("anchors"), py::kw_only(), py::arg("weight") = "natural", py::arg("across") = false,
      py::arg("kind") = "global", py::arg("gapcosts") = false, py::arg("overlaps") = false,
      py::arg("minscore") = py::none(), py::arg("best") = py::none(),
      py::arg("percent") = py::none(), py::arg("maxgap") = py::none(), py::arg("wf") = py::none(),
      ostrelindoc::CHAINANCHORS);

  m.def(
      "chain_file",
      [](const std::string &path, std::optional<std::string> format,
         std::optional<std::string> sizes, bool mummer_c, std::string weight, bool across,
         std::string kind, bool gapcosts, bool overlaps, std::optional<std::int64_t> minscore,
         std::optional<std::int64_t> best, std::optional<std::int64_t> percent,
         std::optional<std::int64_t> maxgap, std::optional<double> wf) {
        const Chainkeywords keywords =
            keywordsof(std::move(kind), gapcosts, overlaps, minscore, best, percent, maxgap, wf);
        (void)makespec(keywords);  // bad keywords before the reading
        (void)weightkind(weight);
        // The temporary Anchors object ends with this statement, but the returned groups keep the
        // set alive through their own references.
        return chainanchors(readanchors(path, std::move(format), std::move(sizes), mummer_c),
                            weight, across, keywords);
      },
      py::arg("path"), py::arg("format") = py::none(), py::kw_only(), py::arg("sizes") = py::none(),
      py::arg("mummer_c") = false, py::arg("weight") = "natural", py::arg("across") = false,
      py::arg("kind") = "global", py::arg("gapcosts") = false, py::arg("overlaps") = false,
      py::arg("minscore") = py::none(), py::arg("best") = py::none(),
      py::arg("percent") = py::none(), py::arg("maxgap") = py::none(), py::arg("wf") = py::none(),
      ostrelindoc::CHAINFILE);

  // The groups arrive as pointers to the existing objects, so their anchors and chains are not
  // copied. Each is written with its own set, so one call may mix groups from different inputs.
  m.def(
      "write_chains",
      [](const std::vector<const Pygroup *> &groups, const std::string &format, bool anchors,
         std::optional<std::string> path) { return writechains(groups, format, anchors, path); },
      py::arg("groups"), py::arg("format") = "paf", py::kw_only(), py::arg("anchors") = false,
      py::arg("path") = py::none(), ostrelindoc::WRITECHAINS);
}

}  // namespace ostrelinpy
