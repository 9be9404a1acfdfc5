#pragma once

#include <stdexcept>
#include <string>

// The program's one exception: a wide message, with its UTF-8 form as what().
class wruntime_error : public std::runtime_error {
 public:
  explicit wruntime_error(const std::wstring& message);
  wruntime_error(const wruntime_error& other);
  wruntime_error& operator=(const wruntime_error& other) = default;

  const std::wstring& wwhat() const noexcept { return m_message; }

 private:
  std::wstring m_message;
};
