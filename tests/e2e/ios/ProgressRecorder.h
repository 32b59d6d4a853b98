// The probe's progress sink: every report of one call as a JSON array, and a cancel flag it can set.
#pragma once

#include <json/json.h>

#include "Ostrana/ITavroCallback.h"

class CRecordProgress : public IProgressCallback {
 public:
  // With a flag, sets it to 1 with the cancelAt-th report.
  explicit CRecordProgress(int* cancel = nullptr, int cancelAt = -1) : m_pCancel(cancel), m_nCancelAt(cancelAt) {}
  int OnProgress(int kind, int step, const char* text, float first, float second) override {
    Json::Value report(Json::arrayValue);
    report.append(kind);
    report.append(step);
    report.append(text);
    report.append(first);
    report.append(second);
    m_reports.append(report);
    if (m_pCancel && static_cast<int>(m_reports.size()) == m_nCancelAt)
      *m_pCancel = 1;
    return 0;
  }
  Json::Value m_reports{Json::arrayValue};

 private:
  int* m_pCancel;
  int m_nCancelAt;
};
