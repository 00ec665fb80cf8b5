#pragma once
// The owner of one table of a sequence set or an index: a memory map of the
// table's file, a tracked block built in memory, or a view of memory that
// someone else owns. The owner knows which it holds, so releasing never has
// to guess; the table reads as a `T *` wherever a pointer is expected.
#include <cstdint>
#include <source_location>
#include <utility>

#include "runtime/error.hpp"
#include "runtime/memorymap.hpp"
#include "runtime/spacemanagement.hpp"

namespace ostrelin::engine {

template <typename T>
class Ownedtable {
 public:
  Ownedtable() = default;
  Ownedtable(const Ownedtable &) = delete;
  Ownedtable &operator=(const Ownedtable &) = delete;
  Ownedtable(Ownedtable &&other) noexcept
      : map_(std::move(other.map_)),
        block_(std::move(other.block_)),
        view_(std::exchange(other.view_, nullptr)) {}
  Ownedtable &operator=(Ownedtable &&other) noexcept {
    if (this != &other) {
      (void)reset();
      map_ = std::move(other.map_);
      block_ = std::move(other.block_);
      view_ = std::exchange(other.view_, nullptr);
    }
    return *this;
  }
  ~Ownedtable() { (void)reset(); }

  T *get() const { return view_ != nullptr ? view_ : block_.get(); }
  operator T *() const { return get(); }  // NOLINT: reads like the plain table pointer
  bool ismapped() const { return map_.get() != nullptr; }
  bool isborrowed() const { return view_ != nullptr && map_.get() == nullptr; }

  // Takes over a mapping of the table's file (the previous table is released).
  void adopt(Mappedfile &&map) {
    (void)reset();
    map_ = std::move(map);
    view_ = static_cast<T *>(map_.get());
  }
  // Takes over a tracked block of numofcells cells, all in use.
  void adopt(Tracked<T> &&block, std::uint32_t numofcells) {
    (void)reset();
    block_.space = std::move(block);
    block_.allocated = block_.nextfree = numofcells;
  }
  // Refers to memory owned elsewhere; nothing is released for it.
  void borrow(T *view) {
    (void)reset();
    view_ = view;
  }
  // The growable tracked block of a table built in memory; only for a table
  // that holds no mapping or view.
  Trackedarray<T> &tracked() {
    if (view_ != nullptr) {
      notsupposedtooccur();
    }
    return block_;
  }
  // Gives up a tracked block without releasing it (null for other tables).
  T *release() {
    view_ = nullptr;
    if (map_.get() != nullptr) {
      notsupposedtooccur();
    }
    T *block = block_.space.release();
    block_.allocated = block_.nextfree = 0;
    return block;
  }
  // Releases what is held: 0, or the negative result of a failed unmapping
  // (message in the buffer). The owner is empty afterwards in either case.
  [[nodiscard]] int reset(std::source_location loc = std::source_location::current()) {
    int rc = 0;
    if (map_.get() != nullptr) {
      rc = map_.unmap(loc);
    }
    block_.reset(loc);
    view_ = nullptr;
    return rc;
  }

 private:
  Mappedfile map_;
  Trackedarray<T> block_;
  T *view_ = nullptr;  // the mapping's base or a borrowed view
};

}  // namespace ostrelin::engine
