#pragma once
// Ordered dictionary of key pointers in a red-black tree. The tree never copies
// or owns keys, only its nodes. The comparison is a callable cmp(a, b) returning
// <0, 0 or >0; it is a template parameter so that the chainer's hot loop
// inlines it. Every operation is O(log n).
//
// A dictionary is a root pointer (null when empty); operations that change the
// tree take the root by reference.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <source_location>

#include "runtime/error.hpp"

namespace ostrelin::engine {

// Node space accounting of the thread's run: the bytes held by dictionary
// nodes and their peak, counted as 16 bytes per node whatever the node's
// real size.
namespace dictspace {
inline constexpr std::uint32_t nodebytes = 16;
inline thread_local std::uint64_t current = 0;
inline thread_local std::uint64_t peak = 0;
}  // namespace dictspace

inline std::uint64_t dictspacepeak() { return dictspace::peak; }

template <typename Key>
struct Dictnode {
  Key *key;
  Dictnode *link[2];  // link[0] left (smaller keys), link[1] right (larger keys)
  bool red;
};

template <typename Key>
using Dictionary = Dictnode<Key> *;

namespace dictdetail {
// The height of a red-black tree is at most 2 log2(n + 1), so 32-bit counts of
// nodes never need more than 64 levels; the stack has room to spare.
inline constexpr int maxdepth = 128;

// Nodes come from a pool per thread and key type (a dictionary is used on
// the thread that made it): chunks of nodes carved in order (so that nodes
// inserted one after the other sit side by side in memory) and a free list of
// released nodes. Chunks are not released while the process runs, not even at
// exit: the first slot of each chunk points to the chunk before, so that every
// node stays reachable from the pool (leak checkers at exit then see the
// tracked blocks that hang off the allocator's own dictionary). When a thread
// ends, its chunks are freed if none of their nodes is in use, and otherwise
// handed to the process-wide list of retired chunks, where they stay
// reachable. The space accounting above is unaffected: 16 bytes per node in
// use.
template <typename Key>
struct Nodepool {
  Dictnode<Key> *freelist;
  Dictnode<Key> *next;  // unused part of the newest chunk
  Dictnode<Key> *limit;
  void *lastchunk;
  std::size_t chunknodes;
  std::uint64_t inuse;
};

template <typename Key>
inline thread_local Nodepool<Key> nodepool{nullptr, nullptr, nullptr, nullptr, 256, 0};

inline std::mutex retiredlock;
inline void *retiredchunks = nullptr;

// Made on the thread's first chunk of a key type; its destruction at the end
// of the thread settles that thread's chunks. The pool itself has no
// destructor, so that the hot path reads it without a guard.
template <typename Key>
struct Poolretirer {
  ~Poolretirer() {
    Nodepool<Key> &pool = nodepool<Key>;
    if (pool.lastchunk == nullptr) {
      return;
    }
    if (pool.inuse == 0) {
      for (void *chunk = pool.lastchunk; chunk != nullptr;) {
        void *before = *static_cast<void **>(chunk);
        std::free(chunk);
        chunk = before;
      }
    } else {
      void *first = pool.lastchunk;
      while (*static_cast<void **>(first) != nullptr) {
        first = *static_cast<void **>(first);
      }
      std::lock_guard<std::mutex> guard(retiredlock);
      *static_cast<void **>(first) = retiredchunks;
      retiredchunks = pool.lastchunk;
    }
    pool = Nodepool<Key>{nullptr, nullptr, nullptr, nullptr, 256, 0};
  }
};

[[noreturn]] inline void nodeallocationfailure(
    std::source_location loc = std::source_location::current()) {
  fatalerrorhere({"malloc(%lu bytes) failed: %s\n", loc},
                 static_cast<unsigned long>(dictspace::nodebytes), std::strerror(errno));
}

template <typename Key>
Dictnode<Key> *newnode(Key *key) {
  Nodepool<Key> &pool = nodepool<Key>;
  Dictnode<Key> *node = pool.freelist;
  if (node != nullptr) {
    pool.freelist = node->link[0];
  } else {
    if (pool.next == pool.limit) {
      static thread_local Poolretirer<Key> retirer;  // made once per thread
      (void)retirer;
      void *chunk = std::malloc((pool.chunknodes + 1) * sizeof(Dictnode<Key>));
      if (chunk == nullptr) {
        nodeallocationfailure();
      }
      *static_cast<void **>(chunk) = pool.lastchunk;
      pool.lastchunk = chunk;
      pool.next = static_cast<Dictnode<Key> *>(chunk) + 1;
      pool.limit = pool.next + pool.chunknodes;
      pool.chunknodes = std::min<std::size_t>(2 * pool.chunknodes, std::size_t{1} << 16);
    }
    node = pool.next++;
  }
  node->key = key;
  node->link[0] = node->link[1] = nullptr;
  node->red = true;
  pool.inuse++;
  dictspace::current += dictspace::nodebytes;
  if (dictspace::current > dictspace::peak) {
    dictspace::peak = dictspace::current;
  }
  return node;
}

template <typename Key>
void freenode(Dictnode<Key> *node) {
  Nodepool<Key> &pool = nodepool<Key>;
  dictspace::current -= dictspace::nodebytes;
  pool.inuse--;
  node->link[0] = pool.freelist;
  pool.freelist = node;
}

template <typename Key>
bool isred(const Dictnode<Key> *node) {
  return node != nullptr && node->red;
}

// Hangs a new red node for key below the last node of the recorded descent
// path (pa[0] is a pseudo-parent whose left child is the root) and restores
// the red-black rules: while the parent is red, recolour (red uncle) or rotate
// (black uncle).
template <typename Key>
void attachandrepair(Key *key, Dictnode<Key> **pa, unsigned char *da, int k,
                     Dictionary<Key> &root) {
  using Node = Dictnode<Key>;
  Node *n = newnode(key);
  pa[k - 1]->link[da[k - 1]] = n;
  while (k >= 3 && pa[k - 1]->red) {
    unsigned char side = da[k - 2];  // side of the parent below the grandparent
    Node *uncle = pa[k - 2]->link[!side];
    if (isred(uncle)) {
      pa[k - 1]->red = uncle->red = false;
      pa[k - 2]->red = true;
      k -= 2;
      continue;
    }
    Node *y;
    if (da[k - 1] == side) {
      y = pa[k - 1];
    } else {  // inner grandchild: rotate it up to the parent's place first
      Node *x = pa[k - 1];
      y = x->link[!side];
      x->link[!side] = y->link[side];
      y->link[side] = x;
      pa[k - 2]->link[side] = y;
    }
    Node *x = pa[k - 2];
    x->red = true;
    y->red = false;
    x->link[side] = y->link[!side];
    y->link[!side] = x;
    pa[k - 3]->link[da[k - 3]] = y;
    break;
  }
  root = pa[0]->link[0];
  root->red = false;
}

// After a black node was removed: the path pa[0..k-1] (pa[j]->link[da[j]] is
// pa[j + 1], pa[0] the pseudo-parent of the root) leads to the subtree that
// is one black node short. Recolours and rotates upwards until the black
// heights agree again.
template <typename Key>
void rebalanceafterdelete(Dictnode<Key> **pa, unsigned char *da, int k) {
  using Node = Dictnode<Key>;
  for (;;) {
    Node *x = pa[k - 1]->link[da[k - 1]];
    if (isred(x)) {
      x->red = false;
      break;
    }
    if (k < 2) {
      break;
    }
    unsigned char side = da[k - 1];  // x hangs on this side of its parent
    Node *w = pa[k - 1]->link[!side];
    if (w->red) {  // red sibling: rotate it above the parent
      w->red = false;
      pa[k - 1]->red = true;
      pa[k - 1]->link[!side] = w->link[side];
      w->link[side] = pa[k - 1];
      pa[k - 2]->link[da[k - 2]] = w;
      pa[k] = pa[k - 1];
      da[k] = side;
      pa[k - 1] = w;
      k++;
      w = pa[k - 1]->link[!side];
    }
    if (!isred(w->link[0]) && !isred(w->link[1])) {
      w->red = true;
    } else {
      if (!isred(w->link[!side])) {
        Node *y = w->link[side];
        y->red = false;
        w->red = true;
        w->link[side] = y->link[!side];
        y->link[!side] = w;
        w = pa[k - 1]->link[!side] = y;
      }
      w->red = pa[k - 1]->red;
      pa[k - 1]->red = false;
      w->link[!side]->red = false;
      pa[k - 1]->link[!side] = w->link[side];
      w->link[side] = pa[k - 1];
      pa[k - 2]->link[da[k - 2]] = w;
      break;
    }
    k--;
  }
}

}  // namespace dictdetail

// Inserts key unless an equal key is stored. Returns the key now stored under
// that value: the new key (created = true) or the present one (created = false).
template <typename Key, typename Compare>
Key *dictinsert(Key *key, bool &created, Dictionary<Key> &root, Compare cmp) {
  using Node = Dictnode<Key>;
  Node head{nullptr, {root, nullptr}, false};  // pseudo-parent of the root
  Node *pa[dictdetail::maxdepth];
  unsigned char da[dictdetail::maxdepth];
  int k = 0;
  pa[k] = &head;
  da[k++] = 0;
  for (Node *p = root; p != nullptr;) {
    int c = cmp(key, p->key);
    if (c == 0) {
      created = false;
      return p->key;
    }
    unsigned char dir = c > 0;
    pa[k] = p;
    da[k++] = dir;
    p = p->link[dir];
  }
  dictdetail::attachandrepair(key, pa, da, k, root);
  created = true;
  return key;
}

template <typename Key, typename Compare>
Key *dictfind(const Key *key, Dictionary<Key> root, Compare cmp) {
  for (Dictnode<Key> *p = root; p != nullptr;) {
    int c = cmp(key, p->key);
    if (c == 0) {
      return p->key;
    }
    p = p->link[c > 0];
  }
  return nullptr;
}

// Removes the node whose key equals key: 0, or -1 when there is none. The key
// itself is not released.
template <typename Key, typename Compare>
int dictdelete(const Key *key, Dictionary<Key> &root, Compare cmp) {
  using Node = Dictnode<Key>;
  Node head{nullptr, {root, nullptr}, false};
  Node *pa[dictdetail::maxdepth];
  unsigned char da[dictdetail::maxdepth];
  int k = 0;
  Node *p = &head;
  int c = -1;  // the root hangs left of the pseudo-parent
  while (c != 0) {
    unsigned char dir = c > 0;
    pa[k] = p;
    da[k++] = dir;
    p = p->link[dir];
    if (p == nullptr) {
      return -1;
    }
    c = cmp(key, p->key);
  }
  // p is the node to remove; splice it out or replace it by its successor.
  if (p->link[1] == nullptr) {
    pa[k - 1]->link[da[k - 1]] = p->link[0];
  } else {
    Node *r = p->link[1];
    if (r->link[0] == nullptr) {
      r->link[0] = p->link[0];
      bool t = r->red;
      r->red = p->red;
      p->red = t;
      pa[k - 1]->link[da[k - 1]] = r;
      da[k] = 1;
      pa[k++] = r;
    } else {
      Node *s;
      int j = k++;
      for (;;) {
        da[k] = 0;
        pa[k++] = r;
        s = r->link[0];
        if (s->link[0] == nullptr) {
          break;
        }
        r = s;
      }
      da[j] = 1;
      pa[j] = s;
      pa[j - 1]->link[da[j - 1]] = s;
      s->link[0] = p->link[0];
      r->link[0] = s->link[1];
      s->link[1] = p->link[1];
      bool t = s->red;
      s->red = p->red;
      p->red = t;
    }
  }
  // Removing a black node leaves one path short of a black node: repair upwards.
  if (!p->red) {
    dictdetail::rebalanceafterdelete(pa, da, k);
  }
  dictdetail::freenode(p);
  root = head.link[0];
  return 0;
}

template <typename Key>
Key *dictminimum(Dictionary<Key> root) {
  if (root == nullptr) {
    return nullptr;
  }
  while (root->link[0] != nullptr) {
    root = root->link[0];
  }
  return root->key;
}

template <typename Key>
Key *dictmaximum(Dictionary<Key> root) {
  if (root == nullptr) {
    return nullptr;
  }
  while (root->link[1] != nullptr) {
    root = root->link[1];
  }
  return root->key;
}

// The largest stored key that is less than or equal to key, or null.
template <typename Key, typename Compare>
Key *dictpreviousequal(const Key *key, Dictionary<Key> root, Compare cmp) {
  Key *found = nullptr;
  for (Dictnode<Key> *p = root; p != nullptr;) {
    int c = cmp(key, p->key);
    if (c == 0) {
      return p->key;
    }
    if (c < 0) {
      p = p->link[0];
    } else {
      found = p->key;
      p = p->link[1];
    }
  }
  return found;
}

// The smallest stored key that is strictly greater than key, or null.
template <typename Key, typename Compare>
Key *dictnextgreater(const Key *key, Dictionary<Key> root, Compare cmp) {
  Key *found = nullptr;
  for (Dictnode<Key> *p = root; p != nullptr;) {
    int c = cmp(key, p->key);
    if (c == 0) {
      return p->link[1] != nullptr ? dictminimum(p->link[1]) : found;
    }
    if (c < 0) {
      found = p->key;
      p = p->link[0];
    } else {
      p = p->link[1];
    }
  }
  return found;
}

namespace dictdetail {
template <typename Key, typename Visitor>
int walk(Dictnode<Key> *node, Visitor &visit, unsigned long depth) {
  if (node->link[0] == nullptr && node->link[1] == nullptr) {
    return visit(node->key, 3, depth) != 0 ? -1 : 0;
  }
  if (visit(node->key, 0, depth) != 0) {
    return -1;
  }
  if (node->link[0] != nullptr && walk(node->link[0], visit, depth + 1) != 0) {
    return -1;
  }
  if (visit(node->key, 1, depth) != 0) {
    return -1;
  }
  if (node->link[1] != nullptr && walk(node->link[1], visit, depth + 1) != 0) {
    return -1;
  }
  return visit(node->key, 2, depth) != 0 ? -1 : 0;
}
}  // namespace dictdetail

// Calls visit(key, kind, depth): kind 0 before the left subtree of an inner
// node, 1 between its subtrees, 2 after the right one, 3 for a leaf. Acting on
// kinds 1 and 3 only sees the keys in ascending order. 0, or -1 as soon as the
// visitor returns non-zero.
template <typename Key, typename Visitor>
int dictwalk(Dictionary<Key> root, Visitor visit) {
  return root == nullptr ? 0 : dictdetail::walk(root, visit, 0);
}

// Releases every node, and with a release function every key as well.
template <typename Key, typename Release>
void dictdestroy(Dictionary<Key> &root, Release release) {
  // Iterative: rotate left children up so that no recursion depth is needed.
  Dictnode<Key> *p = root;
  while (p != nullptr) {
    if (p->link[0] != nullptr) {
      Dictnode<Key> *l = p->link[0];
      p->link[0] = l->link[1];
      l->link[1] = p;
      p = l;
    } else {
      Dictnode<Key> *next = p->link[1];
      release(p->key);
      dictdetail::freenode(p);
      p = next;
    }
  }
  root = nullptr;
}

template <typename Key>
void dictdestroy(Dictionary<Key> &root) {
  dictdestroy(root, [](Key *) {});
}

// Bounded dictionary: keeps the maxsize largest distinct keys seen. It owns
// its nodes (not the keys): the destructor releases them.
template <typename Key>
struct Dictmaxsize {
  std::uint32_t currentsize = 0;
  std::uint32_t maxsize = 0;
  Key *lastcompared = nullptr;  // the smallest key stored
  Dictionary<Key> root = nullptr;
  Key *lastinserted = nullptr;
  Key *lastdeleted = nullptr;

  Dictmaxsize() = default;
  Dictmaxsize(const Dictmaxsize &) = delete;
  Dictmaxsize &operator=(const Dictmaxsize &) = delete;
  ~Dictmaxsize() { dictdestroy(root); }
};

// Empties dict and bounds it to maxsize keys.
template <typename Key>
void initDictmaxsize(Dictmaxsize<Key> &dict, std::uint32_t maxsize) {
  dictdestroy(dict.root);
  dict.currentsize = 0;
  dict.maxsize = maxsize;
  dict.lastcompared = dict.lastinserted = dict.lastdeleted = nullptr;
}

int reportdictmaxsizefailure();  // "insertDictmaxsize: deletion failed", -2

template <typename Key, typename Compare>
[[nodiscard]] int insertDictmaxsize(Dictmaxsize<Key> &dict, Compare cmp, Key *key) {
  bool created;
  if (dict.currentsize < dict.maxsize) {
    if (dict.root == nullptr || cmp(key, dict.lastcompared) < 0) {
      dict.lastcompared = key;  // smaller than every stored key, so it is new
    }
    dictinsert(key, created, dict.root, cmp);
    if (created) {
      dict.currentsize++;
      dict.lastinserted = key;
    }
    return 0;
  }
  if (cmp(dict.lastcompared, key) < 0) {
    dictinsert(key, created, dict.root, cmp);
    if (created) {
      dict.lastinserted = key;
      Key *smallest = dict.lastcompared;
      if (dictdelete(smallest, dict.root, cmp) != 0) {
        return reportdictmaxsizefailure();
      }
      dict.lastdeleted = smallest;
      dict.lastcompared = dictminimum(dict.root);
    }
  }
  return 0;
}

}  // namespace ostrelin::engine
