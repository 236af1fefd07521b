// A vector whose growth leaves the new elements unwritten (default-initialised: for numbers and
// plain records, no store at all), for buffers that a parallel loop fills next: the loop's
// threads then touch the buffer's pages first, rather than the one thread that grows it.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "numeric/memory.h"

template <class T>
struct unwritten_allocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = unwritten_allocator<U>;
    };
    unwritten_allocator() = default;
    template <class U>
    unwritten_allocator(const unwritten_allocator<U>&) noexcept
    {
    }
    // A large buffer is asked for on large pages, which its first touch then faults in a few
    // at a time.
    T* allocate(std::size_t n)
    {
        T* const p = std::allocator<T>::allocate(n);
        mem_advise_large_pages(p, n * sizeof(T));
        return p;
    }
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

template <class T>
using unwritten_vector = std::vector<T, unwritten_allocator<T>>;
