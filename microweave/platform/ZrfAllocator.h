// A standard-container allocator over the engine's platform table: tables
// kept in a ZrfVector take their memory from the table's allocate and free
// entries, so a host (or a test) that replaces them sees every block. A
// refused block throws std::bad_alloc; the engine's builders catch it and
// answer their memory code, so it never leaves the library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <type_traits>
#include <vector>

#include "microweave/platform/ZrfCommon.h"

template <class T>
struct ZrfAllocator {
  using value_type = T;
  using propagate_on_container_copy_assignment = std::true_type;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  using is_always_equal = std::false_type;

  // Without a table (a container not yet given one) the platform's own
  // functions serve.
  const ZRF_COMMON* zrf = nullptr;

  ZrfAllocator() = default;
  explicit ZrfAllocator(const ZRF_COMMON* table) : zrf(table) {}
  template <class U>
  ZrfAllocator(const ZrfAllocator<U>& other) : zrf(other.zrf) {}  // NOLINT: rebinding keeps the table

  T* allocate(std::size_t n) {
    // The table's sizes are int32.
    if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) / sizeof(T)) throw std::bad_alloc();
    const auto bytes = static_cast<std::int32_t>(n == 0 ? 1 : n * sizeof(T));
    void* p = zrf != nullptr && zrf->Malloc != nullptr ? zrf->Malloc(bytes) : IRAC_ZRF_malloc(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) {
    if (zrf != nullptr && zrf->Free != nullptr)
      zrf->Free(p);
    else
      IRAC_ZRF_free(p);
  }
  template <class U>
  bool operator==(const ZrfAllocator<U>& other) const {
    return zrf == other.zrf;
  }
  template <class U>
  bool operator!=(const ZrfAllocator<U>& other) const {
    return zrf != other.zrf;
  }
};

template <class T>
using ZrfVector = std::vector<T, ZrfAllocator<T>>;
