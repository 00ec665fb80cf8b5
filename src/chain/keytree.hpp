#pragma once
// Ordered set of distinct 64-bit keys in a B+-tree with wide nodes, for the
// chainer's sweep. A red-black tree of n keys costs about log2 n dependent
// memory accesses per search, most of them cache misses once the tree exceeds
// the caches; here a search reads a handful of nodes of four cache lines each
// (the keys of a node sit side by side and are scanned linearly), so the
// processor fetches the lines of a node in parallel and the upper levels stay
// in the cache.
//
// Layout: every key sits in a leaf; leaves are sorted, linked in both
// directions and never empty (except the lone leaf of an empty set). An inner
// node with c children holds c - 1 separators: child i holds the keys k with
// separator[i - 1] <= k < separator[i]. Separators come from splits and are
// never changed by deletions, so they need not be stored keys; the key ranges
// of the leaves always partition the 64-bit range in leaf order, which is what
// the neighbour queries rely on (no key of an earlier leaf is >= the start of
// a leaf's range).
//
// Deletion never merges nodes: a leaf that runs empty is unlinked and its
// range joins a neighbour's; an inner node left without children goes the
// same way. Nodes are made only by splits, one leaf at most per insertion, so
// the height stays logarithmic in the insertions. So that sparse nodes left by
// deletions cannot pile up, a deletion that leaves more than 16 +
// sparsefactor * size / leafkeys nodes in use rebuilds the tree from its keys
// with full leaves: with the sweep's widths at most about 70 bytes per key
// (plus 4 KB), against about 10 for a compact tree. (Tests lower the factor
// to rebuild often.)
//
// Space accounting: like the red-black dictionary, 16 bytes per stored key in
// dictspace::current and its peak, whatever the nodes really take.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/redblack.hpp"

namespace ostrelin::engine {

template <int leafkeys = 29, int innerchildren = 16, int sparsefactor = 8>
class Keytree {
  static_assert(leafkeys >= 2 && innerchildren >= 3, "nodes too small to split");
  static_assert(sparsefactor >= 2, "a compact tree must be within the bound");

 public:
  using Key = std::uint64_t;

  Keytree() { clear(); }
  Keytree(const Keytree &) = delete;
  Keytree &operator=(const Keytree &) = delete;
  // Releases all nodes at once; the stored keys leave the space accounting.
  ~Keytree() {
    dictspace::current -= size_ * dictspace::nodebytes;
    releasepool();
  }

  std::uint64_t size() const { return size_; }

  // Nodes in use, for tests of the space bound.
  std::uint64_t nodesinuse() const { return blocks_; }

  std::optional<Key> minimum() const {
    return size_ == 0 ? std::nullopt : std::optional<Key>(firstleaf_->keys[0]);
  }

  std::optional<Key> maximum() const {
    return size_ == 0 ? std::nullopt : std::optional<Key>(lastleaf_->keys[lastleaf_->count - 1]);
  }

  // The largest stored key <= key, or none.
  std::optional<Key> previousequal(Key key) const {
    const Leaf *leaf = findleaf(key);
    int pos = countnotabove(leaf, key);
    if (pos > 0) {
      return leaf->keys[pos - 1];
    }
    return lastof(leaf->prev);
  }

  // The smallest stored key > key, or none.
  std::optional<Key> nextgreater(Key key) const {
    const Leaf *leaf = findleaf(key);
    int pos = countnotabove(leaf, key);
    if (pos < static_cast<int>(leaf->count)) {
      return leaf->keys[pos];
    }
    return firstof(leaf->next);
  }

  // Inserts key unless it is stored. Result: true when inserted.
  bool insert(Key key) {
    return insertadmitted(key, [](std::optional<Key>) { return true; });
  }

  // One descent for the chainer's activation step: inserts key when it is not
  // stored and admit(below) is true, below being the largest stored key < key
  // (or none). Result: true when inserted; *successor (when given) then holds
  // the smallest stored key > key, or none.
  template <typename Admit>
  bool insertadmitted(Key key, Admit admit, std::optional<Key> *successor = nullptr) {
    Path path;
    Leaf *leaf = descend(key, path);
    int pos = countbelow(leaf, key);
    const int count = static_cast<int>(leaf->count);
    if (pos < count && leaf->keys[pos] == key) {
      return false;
    }
    if (!admit(pos > 0 ? std::optional<Key>(leaf->keys[pos - 1]) : lastof(leaf->prev))) {
      return false;
    }
    if (successor != nullptr) {
      *successor = pos < count ? std::optional<Key>(leaf->keys[pos]) : firstof(leaf->next);
    }
    insertinleaf(leaf, pos, key, path);
    return true;
  }

  // Inserts key, which the caller knows to be greater than every stored key:
  // the descent follows the last children without comparisons.
  void insertmaximum(Key key) {
    Path path;
    void *node = root_;
    for (int level = height_; level > 0; level--) {
      Inner *inner = static_cast<Inner *>(node);
      path.index[level] = static_cast<int>(inner->count) - 1;
      path.node[level] = inner;
      node = inner->child[inner->count - 1];
    }
    Leaf *leaf = static_cast<Leaf *>(node);
    insertinleaf(leaf, static_cast<int>(leaf->count), key, path);
  }

  // Removes key. Result: true when it was stored.
  bool erase(Key key) {
    const bool found = eraseone(key);
    compactifsparse();
    return found;
  }

  // Removes the stored keys above key in ascending order for as long as
  // remove(k) is true; key need not be stored. Result: the number removed.
  template <typename Remove>
  std::uint64_t erasegreaterwhile(Key key, Remove remove) {
    const std::uint64_t removed = eraserun(key, remove);
    compactifsparse();
    return removed;
  }

  // Structural check for tests: keys sorted within and across leaves, the
  // separators bounding every subtree, all leaves at one depth, no empty leaf
  // in a non-empty set, the leaf links and the size consistent.
  bool isvalid() const {
    std::uint64_t counted = 0;
    const Leaf *previous = nullptr;
    if (!checknode(root_, height_, std::nullopt, std::nullopt, counted, previous)) {
      return false;
    }
    return counted == size_ && previous == lastleaf_ && firstleaf_->prev == nullptr &&
           lastleaf_->next == nullptr;
  }

 private:
  // erase without the compaction.
  bool eraseone(Key key) {
    Path path;
    Leaf *leaf = descend(key, path);
    int pos = countbelow(leaf, key);
    if (pos == static_cast<int>(leaf->count) || leaf->keys[pos] != key) {
      return false;
    }
    removeinleaf(leaf, pos, 1);
    if (leaf->count == 0 && height_ > 0) {
      removeleaf(leaf, path);
    }
    return true;
  }

  // erasegreaterwhile without the compaction.
  template <typename Remove>
  std::uint64_t eraserun(Key key, Remove remove) {
    std::uint64_t removed = 0;
    for (;;) {
      Leaf *leaf = findleaf(key);
      int pos = countnotabove(leaf, key);
      while (true) {
        const int count = static_cast<int>(leaf->count);
        if (pos == count) {  // the run goes on in the next leaf
          leaf = leaf->next;
          pos = 0;
          if (leaf == nullptr) {
            return removed;
          }
          continue;
        }
        int end = pos;
        while (end < count && remove(leaf->keys[end])) {
          end++;
        }
        if (end == pos) {
          return removed;
        }
        if (pos == 0 && end == count) {
          // The whole leaf goes: all but its last key in place, the last one
          // with the path that unlinks the leaf; then search afresh.
          Key last = leaf->keys[count - 1];
          removeinleaf(leaf, 0, count - 1);
          eraseone(last);
          removed += count;
          break;
        }
        removeinleaf(leaf, pos, end - pos);
        removed += end - pos;
        if (end < count) {
          return removed;
        }
      }
    }
  }

  // Both node kinds fit one pool block; with the default widths a node is
  // exactly four cache lines.
  struct Leaf {
    std::uint32_t count;
    Leaf *prev;
    Leaf *next;
    Key keys[leafkeys];
  };
  struct Inner {
    std::uint32_t count;  // children
    Key separator[innerchildren - 1];
    void *child[innerchildren];
  };
  static constexpr std::size_t blockbytes =
      ((sizeof(Leaf) > sizeof(Inner) ? sizeof(Leaf) : sizeof(Inner)) + 63) / 64 * 64;

  // The inner nodes of a descent, indexed by level (leaves are level 0), and
  // the index of the child taken at each.
  static constexpr int maxheight = 64;
  struct Path {
    Inner *node[maxheight];
    int index[maxheight];
  };

  // Number of keys of the leaf below key, and not above key. Linear and
  // branch-free in the loop body: the loads of one leaf are independent, so
  // its cache lines are fetched together.
  static int countbelow(const Leaf *leaf, Key key) {
    int pos = 0;
    for (std::uint32_t j = 0; j < leaf->count; j++) {
      pos += leaf->keys[j] < key;
    }
    return pos;
  }
  static int countnotabove(const Leaf *leaf, Key key) {
    int pos = 0;
    for (std::uint32_t j = 0; j < leaf->count; j++) {
      pos += leaf->keys[j] <= key;
    }
    return pos;
  }

  // The child of inner whose key range holds key.
  static int childindex(const Inner *inner, Key key) {
    int index = 0;
    for (std::uint32_t j = 0; j + 1 < inner->count; j++) {
      index += inner->separator[j] <= key;
    }
    return index;
  }

  static std::optional<Key> lastof(const Leaf *leaf) {
    return leaf == nullptr ? std::nullopt : std::optional<Key>(leaf->keys[leaf->count - 1]);
  }
  static std::optional<Key> firstof(const Leaf *leaf) {
    return leaf == nullptr ? std::nullopt : std::optional<Key>(leaf->keys[0]);
  }

  const Leaf *findleaf(Key key) const {
    const void *node = root_;
    for (int level = height_; level > 0; level--) {
      const Inner *inner = static_cast<const Inner *>(node);
      node = inner->child[childindex(inner, key)];
    }
    return static_cast<const Leaf *>(node);
  }
  Leaf *findleaf(Key key) { return const_cast<Leaf *>(std::as_const(*this).findleaf(key)); }

  Leaf *descend(Key key, Path &path) {
    void *node = root_;
    for (int level = height_; level > 0; level--) {
      Inner *inner = static_cast<Inner *>(node);
      int index = childindex(inner, key);
      path.node[level] = inner;
      path.index[level] = index;
      node = inner->child[index];
    }
    return static_cast<Leaf *>(node);
  }

  // Pool of node blocks: chunks carved in order, released blocks on a free
  // list (linked through their first word).
  void *newblock() {
    if (freelist_ != nullptr) {
      void *block = freelist_;
      freelist_ = *static_cast<void **>(block);
      blocks_++;
      return block;
    }
    if (next_ == limit_) {
      std::size_t bytes = chunkblocks_ * blockbytes;
      std::unique_ptr<char[], Chunkrelease> chunk(
          static_cast<char *>(std::aligned_alloc(64, bytes)));
      if (chunk == nullptr) {
        fatalerrorhere("malloc(%lu bytes) failed\n", static_cast<unsigned long>(bytes));
      }
      next_ = chunk.get();
      limit_ = next_ + bytes;
      chunks_.push_back(std::move(chunk));
      if (chunkblocks_ < 4096) {
        chunkblocks_ *= 2;
      }
    }
    void *block = next_;
    next_ += blockbytes;
    blocks_++;
    return block;
  }
  void freeblock(void *block) {
    *static_cast<void **>(block) = freelist_;
    freelist_ = block;
    blocks_--;
  }

  // Returns every chunk to the system; the tree is left without nodes.
  void releasepool() {
    chunks_.clear();
    freelist_ = nullptr;
    next_ = limit_ = nullptr;
    chunkblocks_ = 16;
    blocks_ = 0;
  }

  // The rebuild after deletions (see the top of the file): the keys go into
  // a fresh pool in ascending order, which fills every leaf but the last. The
  // space accounting ends where it was and its peak is unchanged.
  void compactifsparse() {
    if (blocks_ <= 16 + sparsefactor * size_ / leafkeys) {
      return;
    }
    std::vector<Key> keys;
    keys.reserve(size_);
    for (const Leaf *leaf = firstleaf_; leaf != nullptr; leaf = leaf->next) {
      keys.insert(keys.end(), leaf->keys, leaf->keys + leaf->count);
    }
    dictspace::current -= size_ * dictspace::nodebytes;  // back with the insertions
    size_ = 0;
    releasepool();
    clear();
    for (Key key : keys) {
      insertmaximum(key);
    }
  }

  // The empty set: one empty leaf as the root.
  void clear() {
    Leaf *leaf = static_cast<Leaf *>(newblock());
    leaf->count = 0;
    leaf->prev = leaf->next = nullptr;
    root_ = leaf;
    height_ = 0;
    firstleaf_ = lastleaf_ = leaf;
  }

  // Puts key at position pos of the leaf reached by path, splitting it when
  // full. A full last leaf that gets a new maximum keeps its keys and the new
  // leaf starts with the key alone, so that ascending insertions fill leaves.
  void insertinleaf(Leaf *leaf, int pos, Key key, Path &path) {
    size_++;
    dictspace::current += dictspace::nodebytes;
    if (dictspace::current > dictspace::peak) {
      dictspace::peak = dictspace::current;
    }
    const int count = static_cast<int>(leaf->count);
    if (count < leafkeys) {
      std::memmove(leaf->keys + pos + 1, leaf->keys + pos, (count - pos) * sizeof(Key));
      leaf->keys[pos] = key;
      leaf->count++;
      return;
    }
    Key all[leafkeys + 1];
    std::memcpy(all, leaf->keys, pos * sizeof(Key));
    all[pos] = key;
    std::memcpy(all + pos + 1, leaf->keys + pos, (count - pos) * sizeof(Key));
    const int left = (pos == count && leaf->next == nullptr) ? count : (count + 1) / 2;
    Leaf *right = static_cast<Leaf *>(newblock());
    std::memcpy(leaf->keys, all, left * sizeof(Key));
    std::memcpy(right->keys, all + left, (count + 1 - left) * sizeof(Key));
    leaf->count = static_cast<std::uint32_t>(left);
    right->count = static_cast<std::uint32_t>(count + 1 - left);
    right->prev = leaf;
    right->next = leaf->next;
    if (leaf->next != nullptr) {
      leaf->next->prev = right;
    } else {
      lastleaf_ = right;
    }
    leaf->next = right;
    insertchild(1, right->keys[0], right, path);
  }

  // Hangs child, whose keys are >= separator, right of the node that the path
  // took at level - 1; splits full inner nodes upwards and grows a new root
  // when the old one splits. As for leaves, a full node on the right edge of
  // the tree that gets a new last child hands on only that child.
  void insertchild(int level, Key separator, void *child, Path &path) {
    while (level <= height_) {
      Inner *inner = path.node[level];
      const int at = path.index[level] + 1;  // index of the new child
      const int count = static_cast<int>(inner->count);
      if (count < innerchildren) {
        std::memmove(inner->separator + at, inner->separator + at - 1, (count - at) * sizeof(Key));
        std::memmove(inner->child + at + 1, inner->child + at, (count - at) * sizeof(void *));
        inner->separator[at - 1] = separator;
        inner->child[at] = child;
        inner->count++;
        return;
      }
      Key seps[innerchildren];
      void *children[innerchildren + 1];
      std::memcpy(seps, inner->separator, (at - 1) * sizeof(Key));
      seps[at - 1] = separator;
      std::memcpy(seps + at, inner->separator + at - 1, (count - at) * sizeof(Key));
      std::memcpy(children, inner->child, at * sizeof(void *));
      children[at] = child;
      std::memcpy(children + at + 1, inner->child + at, (count - at) * sizeof(void *));
      bool rightedge = at == count;
      for (int up = level + 1; up <= height_ && rightedge; up++) {
        rightedge = path.index[up] + 1 == static_cast<int>(path.node[up]->count);
      }
      const int left = rightedge ? count : (count + 1) / 2;  // children kept
      Inner *right = static_cast<Inner *>(newblock());
      std::memcpy(inner->separator, seps, (left - 1) * sizeof(Key));
      std::memcpy(inner->child, children, left * sizeof(void *));
      inner->count = static_cast<std::uint32_t>(left);
      std::memcpy(right->separator, seps + left, (count - left) * sizeof(Key));
      std::memcpy(right->child, children + left, (count + 1 - left) * sizeof(void *));
      right->count = static_cast<std::uint32_t>(count + 1 - left);
      separator = seps[left - 1];
      child = right;
      level++;
    }
    // The root split: a new root above the two halves.
    if (height_ + 1 >= maxheight) {
      fatalerror("keytree.hpp: tree too high\n");
    }
    Inner *root = static_cast<Inner *>(newblock());
    root->count = 2;
    root->separator[0] = separator;
    root->child[0] = root_;
    root->child[1] = child;
    root_ = root;
    height_++;
  }

  // Removes number keys from position pos of the leaf.
  void removeinleaf(Leaf *leaf, int pos, int number) {
    std::memmove(leaf->keys + pos, leaf->keys + pos + number,
                 (leaf->count - pos - number) * sizeof(Key));
    leaf->count -= static_cast<std::uint32_t>(number);
    size_ -= static_cast<std::uint64_t>(number);
    dictspace::current -= static_cast<std::uint64_t>(number) * dictspace::nodebytes;
  }

  // Unlinks the empty leaf reached by path and removes it from its parent; an
  // inner node left without children is removed from its parent in turn. The
  // range of a removed child joins its left neighbour's (or, for the first
  // child, its right neighbour's). A root with a single child hands over to it.
  void removeleaf(Leaf *leaf, Path &path) {
    if (leaf->prev != nullptr) {
      leaf->prev->next = leaf->next;
    } else {
      firstleaf_ = leaf->next;
    }
    if (leaf->next != nullptr) {
      leaf->next->prev = leaf->prev;
    } else {
      lastleaf_ = leaf->prev;
    }
    freeblock(leaf);
    int level = 1;
    while (true) {
      Inner *inner = path.node[level];
      const int at = path.index[level];
      const int count = static_cast<int>(inner->count);
      if (count > 1) {
        const int sep = at > 0 ? at - 1 : 0;
        std::memmove(inner->separator + sep, inner->separator + sep + 1,
                     (count - 2 - sep) * sizeof(Key));
        std::memmove(inner->child + at, inner->child + at + 1, (count - 1 - at) * sizeof(void *));
        inner->count--;
        break;
      }
      freeblock(inner);
      if (level == height_) {  // the root went: the set is empty
        clear();
        return;
      }
      level++;
    }
    while (height_ > 0 && static_cast<Inner *>(root_)->count == 1) {
      Inner *root = static_cast<Inner *>(root_);
      root_ = root->child[0];
      freeblock(root);
      height_--;
    }
  }

  bool checknode(const void *node, int level, std::optional<Key> low, std::optional<Key> high,
                 std::uint64_t &counted, const Leaf *&previous) const {
    if (level == 0) {
      const Leaf *leaf = static_cast<const Leaf *>(node);
      if ((leaf->count == 0 && height_ > 0) || leaf->count > leafkeys || leaf->prev != previous ||
          (previous != nullptr && previous->next != leaf) ||
          (previous == nullptr && leaf != firstleaf_)) {
        return false;
      }
      for (std::uint32_t j = 0; j < leaf->count; j++) {
        Key k = leaf->keys[j];
        if ((low && k < *low) || (high && k >= *high) || (j > 0 && leaf->keys[j - 1] >= k) ||
            (j == 0 && previous != nullptr && previous->keys[previous->count - 1] >= k)) {
          return false;
        }
      }
      counted += leaf->count;
      previous = leaf;
      return true;
    }
    const Inner *inner = static_cast<const Inner *>(node);
    if (inner->count == 0 || inner->count > innerchildren ||
        (level == height_ && inner->count < 2)) {
      return false;
    }
    for (std::uint32_t j = 0; j < inner->count; j++) {
      std::optional<Key> l = j == 0 ? low : std::optional<Key>(inner->separator[j - 1]);
      std::optional<Key> h = j + 1 == inner->count ? high : std::optional<Key>(inner->separator[j]);
      if ((l && h && *l >= *h) || !checknode(inner->child[j], level - 1, l, h, counted, previous)) {
        return false;
      }
    }
    return true;
  }

  void *root_ = nullptr;
  int height_ = 0;  // levels of inner nodes
  Leaf *firstleaf_ = nullptr;
  Leaf *lastleaf_ = nullptr;
  std::uint64_t size_ = 0;
  // The owner of one chunk of the pool (from aligned_alloc).
  struct Chunkrelease {
    void operator()(char *chunk) const { std::free(chunk); }
  };
  std::vector<std::unique_ptr<char[], Chunkrelease>> chunks_;
  void *freelist_ = nullptr;
  char *next_ = nullptr;  // unused part of the newest chunk
  char *limit_ = nullptr;
  std::size_t chunkblocks_ = 16;
  std::uint64_t blocks_ = 0;  // nodes in use
};

}  // namespace ostrelin::engine
