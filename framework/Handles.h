// Owned Win32 handles: one small move-only owner per kind of handle, closed in its destructor.
#pragma once

#include <windows.h>

#include <utility>

namespace fw {

// Traits give the handle type, its "none" values and how it is closed.
template <class Traits>
class UniqueHandle {
 public:
  using pointer = typename Traits::pointer;

  UniqueHandle() noexcept = default;
  explicit UniqueHandle(pointer handle) noexcept : m_handle(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : m_handle(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueHandle() { reset(); }

  pointer get() const noexcept { return m_handle; }
  explicit operator bool() const noexcept { return Traits::IsValid(m_handle); }

  // Gives up ownership without closing.
  pointer release() noexcept { return std::exchange(m_handle, Traits::Invalid()); }

  void reset(pointer handle = Traits::Invalid()) noexcept {
    pointer old = std::exchange(m_handle, handle);
    if (Traits::IsValid(old) && old != handle) Traits::Close(old);
  }

  // For APIs that hand a new handle back through an out-parameter: closes the current one first.
  pointer* put() noexcept {
    reset();
    return &m_handle;
  }

 private:
  pointer m_handle = Traits::Invalid();
};

struct KernelHandleTraits {
  using pointer = HANDLE;
  static pointer Invalid() noexcept { return nullptr; }
  // Some kernel calls answer INVALID_HANDLE_VALUE, others null: neither is closed.
  static bool IsValid(pointer h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(pointer h) noexcept { ::CloseHandle(h); }
};

struct IconTraits {
  using pointer = HICON;
  static pointer Invalid() noexcept { return nullptr; }
  static bool IsValid(pointer h) noexcept { return h != nullptr; }
  static void Close(pointer h) noexcept { ::DestroyIcon(h); }
};

struct MenuTraits {
  using pointer = HMENU;
  static pointer Invalid() noexcept { return nullptr; }
  static bool IsValid(pointer h) noexcept { return h != nullptr; }
  static void Close(pointer h) noexcept { ::DestroyMenu(h); }
};

template <class Handle>
struct GdiObjectTraits {
  using pointer = Handle;
  static pointer Invalid() noexcept { return nullptr; }
  static bool IsValid(pointer h) noexcept { return h != nullptr; }
  static void Close(pointer h) noexcept { ::DeleteObject(h); }
};

struct AcceleratorTraits {
  using pointer = HACCEL;
  static pointer Invalid() noexcept { return nullptr; }
  static bool IsValid(pointer h) noexcept { return h != nullptr; }
  static void Close(pointer h) noexcept { ::DestroyAcceleratorTable(h); }
};

using UniqueKernelHandle = UniqueHandle<KernelHandleTraits>;
using UniqueIcon = UniqueHandle<IconTraits>;
using UniqueMenu = UniqueHandle<MenuTraits>;
using UniqueGdiObject = UniqueHandle<GdiObjectTraits<HGDIOBJ>>;
using UniqueFont = UniqueHandle<GdiObjectTraits<HFONT>>;
using UniqueBitmap = UniqueHandle<GdiObjectTraits<HBITMAP>>;
using UniqueBrush = UniqueHandle<GdiObjectTraits<HBRUSH>>;
// Tables made with CreateAcceleratorTable; those loaded from resources need no owner.
using UniqueAccel = UniqueHandle<AcceleratorTraits>;

}  // namespace fw
