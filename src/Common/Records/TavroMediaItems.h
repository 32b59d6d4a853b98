// Media file and album records: photos, music, ringtones, videos, e-books, files, voice memos.
#pragma once

#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Records/TavroBaseItem.h"

// An album of photos, music, videos or e-books; ID is the album id, ShowName its name.
class Tavro_PhotoAlbum : public Tavro_BaseItem {
 public:
  Tavro_PhotoAlbum() { CanDelete = 0; }

  int Count = 0;
  int CanImport = 1;
  int CanDeleteChild = 1;
};

class Tavro_PhotoInfo : public Tavro_MediaBase {
 public:
  Tavro_PhotoInfo() { MediaType = MediaFileType_Photo; }

  std::string CreateTime;
  std::string ModifyTime;
  int Width = 0;
  int Height = 0;
  int Orientation = 0;  // EXIF orientation 1..8
  double Duration = 0.0;
};

class Tavro_MusicInfo : public Tavro_MediaBase {
 public:
  Tavro_MusicInfo() { MediaType = MediaFileType_Music; }

  std::string Album;
  std::string Artist;
  int Duration = 0;
  int AudioType = 0;  // ringtones only
};

class Tavro_RingtoneInfo : public Tavro_MusicInfo {
 public:
  Tavro_RingtoneInfo() { MediaType = MediaFileType_Ringtone; }
};

class Tavro_VideoInfo : public Tavro_MediaBase {
 public:
  Tavro_VideoInfo() { MediaType = MediaFileType_Video; }

  std::string CreateTime;
  std::string ModifyTime;
  int Duration = 0;
};

class Tavro_EBook : public Tavro_MediaBase {
 public:
  Tavro_EBook() { MediaType = MediaFileType_EBook; }

  std::string ModifyTime;
};

class Tavro_FileInfo : public Tavro_MediaBase {
 public:
  Tavro_FileInfo() { MediaType = MediaFileType_File; }

  std::string ModifyTime;
  Tavro_FileType FileType = Tavro_FileType_File;
};

// ShowName is the recording's label, Path its path on the phone.
class TavroVoiceMemo : public Tavro_MediaBase {
 public:
  TavroVoiceMemo() { MediaType = MediaFileType_VoiceMemo; }

  int Entity = 0;
  int Version = 0;
  double Date = 0.0;  // seconds since 2001-01-01 00:00:00
  double Duration = 0.0;
  std::string LocalPath;
};

typedef std::list<boost::shared_ptr<Tavro_PhotoAlbum>> Tavro_PhotoAlbumList;
typedef std::list<boost::shared_ptr<Tavro_PhotoInfo>> Tavro_PhotoInfoList;
typedef std::list<boost::shared_ptr<Tavro_MusicInfo>> Tavro_MusicInfoList;
typedef std::list<boost::shared_ptr<Tavro_RingtoneInfo>> Tavro_RingtoneInfoList;
typedef std::list<boost::shared_ptr<Tavro_VideoInfo>> Tavro_VideoInfoList;
typedef std::list<boost::shared_ptr<Tavro_EBook>> Tavro_EBookList;
typedef std::list<boost::shared_ptr<Tavro_FileInfo>> Tavro_FileInfoList;
typedef std::list<boost::shared_ptr<TavroVoiceMemo>> TavroVoiceMemoList;
