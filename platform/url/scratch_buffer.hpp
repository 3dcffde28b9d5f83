#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace tesk::url::detail {

// Uninitialized room for `size` elements: on the stack up to N (hosts are short), on the heap
// beyond.
template <class T, std::size_t N>
class ScratchBuffer {
 public:
  explicit ScratchBuffer(std::size_t size) : heap_(size > N ? std::make_unique_for_overwrite<T[]>(size) : nullptr) {}
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;

  T* data() noexcept { return heap_ ? heap_.get() : stack_.data(); }

 private:
  std::array<T, N> stack_;
  std::unique_ptr<T[]> heap_;
};

}  // namespace tesk::url::detail
