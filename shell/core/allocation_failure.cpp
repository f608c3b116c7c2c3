// Exhausted memory ends the process at once with the size that failed,
// instead of unwinding through code that cannot handle it.
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

[[noreturn]] void out_of_memory(std::size_t size) {
  std::fprintf(stderr, "memory allocation of %zu bytes failed\n", size);
  std::abort();
}

void* allocate(std::size_t size) {
  // malloc may return null for zero bytes, which would look like failure, so one byte is asked for
  // instead.
  if (size == 0) size = 1;
  void* p = std::malloc(size);
  if (!p) out_of_memory(size);
  return p;
}

void* allocate_aligned(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 10 bytes
  // at alignment 16 become 16.
  void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
  if (!p) out_of_memory(size);
  return p;
}

}  // namespace

// Replacing the global plain and array forms, aligned or not, sends those allocations here, so
// exhausted memory aborts instead of throwing.
void* operator new(std::size_t size) {
  return allocate(size);
}
void* operator new[](std::size_t size) {
  return allocate(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
  return allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return allocate_aligned(size, a);
}
// Each delete form calls free, which releases memory from both malloc and aligned_alloc; the size
// and alignment arguments are not needed.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
