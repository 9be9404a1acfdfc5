// An owned kernel handle.
#pragma once

#include <windows.h>

#include <utility>

namespace standin {

// Owns one Win32 handle and closes it once, in the destructor or when a move assignment replaces
// it; a move leaves the source empty.
class Handle {
 public:
  Handle() noexcept = default;
  // CreateFile reports failure as INVALID_HANDLE_VALUE, other calls as null; both are held as
  // null.
  explicit Handle(HANDLE h) noexcept : m_h(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~Handle() {
    if (m_h) CloseHandle(m_h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : m_h(std::exchange(other.m_h, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      if (m_h) CloseHandle(m_h);
      m_h = std::exchange(other.m_h, nullptr);
    }
    return *this;
  }

  explicit operator bool() const noexcept { return m_h != nullptr; }
  HANDLE get() const noexcept { return m_h; }

 private:
  HANDLE m_h = nullptr;
};

}  // namespace standin
