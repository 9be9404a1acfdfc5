// "Pause Alarms Until": asks for the date whose first alarm rings again.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "framework/Framework.h"

class CPauseDlg : public fw::CDialog {
 public:
  // today: the local date (days since 1970-01-01); the picker offers tomorrow to a year on and
  // starts at tomorrow.
  CPauseDlg(fw::CWnd* parent, std::int64_t today);

  BOOL OnInitDialog() override;
  void OnOK() override;

  // After OK: the date chosen.
  std::optional<std::int64_t> Chosen() const { return m_chosen; }

 private:
  std::int64_t m_today;
  std::optional<std::int64_t> m_chosen;
};
