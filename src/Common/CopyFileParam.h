// The records of one file copy between the computer and a phone, its per-copy callback and the progress
// context of a batch; both device libraries copy files with them.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "Ostrana/ITavroCallback.h"
#include "Records/TavroBaseItem.h"

// The argument of a copy's per-copy callback.
struct CallbackHelpParam {
  void* m_pOwner = nullptr;                // the object the callback serves; not owned
  std::string* m_pCallbackText = nullptr;  // a text the callback interprets; not owned
  float m_fProgress = 0.0f;                // fraction of the current file copied, set before each call
};

// Reported with every block of a copy; one context serves a whole batch.
struct ProgressCallbackParam {
  int m_iType = 0;             // first int of a report (the number of files of a batch)
  int m_iIndex = 0;            // second int (the 1-based number of the current file)
  std::string m_strName;       // the operation's token, such as "$Copying$"; copies do not read it
  const std::string* m_pText;  // text of a report; not owned
  float m_fOffset = 0.0f;      // added to the bytes copied of the current file
  float m_fScale = 1.0f;       // first float of a report, unchanged

  ProgressCallbackParam() : m_pText(&EmptyText()) {}
  static const std::string& EmptyText() {
    static const std::string empty;
    return empty;
  }
};

typedef void (*CopyCallbackFunc)(CallbackHelpParam*);

struct CopyFileParam {
  std::string m_strSrcPath;  // phone path to the computer, local path to the phone, local folder of a folder copy
  std::string m_strDstDir;   // phone folder of the target; empty when m_strDstName is the whole path
  std::string m_strDstName;  // target name in m_strDstDir, the whole phone path, or the local target
  int* m_pCancel = nullptr;  // the caller's flag; non-zero cancels
  ProgressCallbackParam* m_pProgressParam = nullptr;  // not owned
  boost::shared_ptr<IProgressCallback> m_pCallback;   // empty: no reports
  boost::shared_ptr<Tavro_MediaBase> m_pMedia;        // kept for the caller
  int m_iMediaType = 0;                               // MediaFileType of an Android upload ("Type")
  std::string m_strAlbumID;                           // album of an Android upload ("AlbumID")
  CopyCallbackFunc m_pfnCopyCallback = nullptr;       // per-copy callback of copies to the phone; null: none
  CallbackHelpParam m_callbackParam;                  // handed to m_pfnCopyCallback
};
