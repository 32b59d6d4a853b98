// Root of the device record hierarchy, the media base, the shared enumerations and request items.
#pragma once

#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

enum Tavro_OperationType : int {
  Tavro_OperationType_None = 0,
  Tavro_OperationType_Add = 1,
  Tavro_OperationType_Modify = 2,
  Tavro_OperationType_Delete = 3,
};

enum Tavro_DevicePlatform : int {
  Tavro_DevicePlatform_Android = 1,
  Tavro_DevicePlatform_IOS = 2,
};

enum Tavro_FileType : int {
  Tavro_FileType_File = 1,
  Tavro_FileType_Directory = 2,
};

enum MediaFileType : int {
  MediaFileType_File = 1,
  MediaFileType_EBook = 2,
  MediaFileType_Photo = 3,
  MediaFileType_Video = 4,
  MediaFileType_Music = 5,
  MediaFileType_Ringtone = 6,
  MediaFileType_Apk = 7,
  MediaFileType_VoiceMemo = 8,
};

// Root of every device record. Records are owned by boost::shared_ptr and copied field by field.
class Tavro_BaseItem {
 public:
  virtual ~Tavro_BaseItem() = default;

  Tavro_OperationType Operator = Tavro_OperationType_None;
  int CanDelete = 1;
  int Exist = 0;
  std::string ID;
  std::string ShowName;
  std::string Param;
};

// Base of every media file record; each derived class sets its own MediaType.
class Tavro_MediaBase : public Tavro_BaseItem {
 public:
  std::string Path;
  unsigned long long Size = 0;
  MediaFileType MediaType = MediaFileType_File;
  std::string Extra;
};

// One item of a request list (delete, import, install, back up, copy).
struct CommonPathParam {
  std::string ID;
  std::string Path;
  std::string ImportPath;
  // The caller's value for the item; when read from JSON it points at ParamText.
  void* Param = nullptr;
  // Keeps the request's "Param" text alive for as long as the item lives.
  std::string ParamText;

  CommonPathParam() = default;
  CommonPathParam(const CommonPathParam& other) { *this = other; }
  CommonPathParam& operator=(const CommonPathParam& other) {
    ID = other.ID;
    Path = other.Path;
    ImportPath = other.ImportPath;
    ParamText = other.ParamText;
    Param = other.Param == &other.ParamText ? &ParamText : other.Param;
    return *this;
  }
  // True when the ID, Path or ImportPath holds a NUL, which would cut the path it names.
  bool HasNul() const {
    return ID.find('\0') != std::string::npos || Path.find('\0') != std::string::npos ||
           ImportPath.find('\0') != std::string::npos;
  }
};

typedef std::list<boost::shared_ptr<CommonPathParam>> CommonPathParamList;
