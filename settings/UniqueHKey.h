#pragma once

#include <windows.h>

#include <utility>

// Sole owner of one open registry key: closes it when it goes, on every path out.
class UniqueHKey {
 public:
  UniqueHKey() noexcept = default;
  explicit UniqueHKey(HKEY key) noexcept : m_key(key) {}
  ~UniqueHKey() { reset(); }

  UniqueHKey(const UniqueHKey&) = delete;
  UniqueHKey& operator=(const UniqueHKey&) = delete;

  UniqueHKey(UniqueHKey&& other) noexcept : m_key(std::exchange(other.m_key, nullptr)) {}
  UniqueHKey& operator=(UniqueHKey&& other) noexcept {
    if (this != &other) reset(std::exchange(other.m_key, nullptr));
    return *this;
  }

  HKEY get() const noexcept { return m_key; }
  explicit operator bool() const noexcept { return m_key != nullptr; }

  // For the out-parameter of RegOpenKeyExW and friends; drops what was held first.
  HKEY* put() noexcept {
    reset();
    return &m_key;
  }

  void reset(HKEY key = nullptr) noexcept {
    if (m_key) ::RegCloseKey(m_key);
    m_key = key;
  }

  HKEY release() noexcept { return std::exchange(m_key, nullptr); }

 private:
  HKEY m_key = nullptr;
};
