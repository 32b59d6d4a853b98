// The parameters of one file copy between the computer and a phone, and the progress context of a batch.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "Ostrana/ITavroCallback.h"
#include "Records/TavroBaseItem.h"

// Reported with every block of a copy; one context serves a whole batch.
struct ProgressCallbackParam {
  int m_iType = 0;   // first int of a report (the number of files of a batch)
  int m_iIndex = 0;  // second int (the 1-based number of the current file)
  const std::string* m_pText;  // text of a report; not owned
  float m_fOffset = 0.0f;      // added to the bytes copied of the current file
  float m_fScale = 1.0f;       // first float of a report, unchanged

  ProgressCallbackParam() : m_pText(&EmptyText()) {}
  static const std::string& EmptyText() {
    static const std::string empty;
    return empty;
  }
};

struct CopyFileParam {
  std::string m_strSrcPath;   // phone path to the computer, local path to the phone
  std::string m_strDstDir;    // phone folder of the target; empty when m_strDstName is the whole path
  std::string m_strDstName;   // target name in m_strDstDir, the whole phone path, or the local target
  int* m_pCancel = nullptr;   // the caller's flag; non-zero cancels
  ProgressCallbackParam* m_pProgressParam = nullptr;  // not owned
  boost::shared_ptr<IProgressCallback> m_pCallback;   // empty: no reports
  boost::shared_ptr<Tavro_MediaBase> m_pMedia;        // kept for the caller
};
