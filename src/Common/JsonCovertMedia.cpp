// CJsonConvert for media records: albums, photos, ringtones, music, videos, e-books, files, voice memos.
#include <cmath>
#include <limits>

#include "AppUtility.h"
#include "JsonCovert.h"
#include "JsonCovertHelp.h"
#include "TimeCovert.h"

using namespace zu;

namespace {

// Turns media records into JSON text and JSON text back into records. The Write lambdas are
// generic over the writer `o`, and where a kind has both a record and a list overload, the two
// share one lambda and so give the same keys. Each read overload passes JsonReadRecord a function
// that fills one record through the lenient getters, where a missing key becomes 0 or an empty
// string. Writers and readers do not cover the same keys, so a record need not survive a round
// trip whole.
const auto WriteAlbum = [](const Tavro_PhotoAlbum& a, auto& o) {
  o.Member("AlbumID", a.ID);
  o.Member("AlbumName", a.ShowName);
  o.Member("CanDeleteAlbum", a.CanDelete);
  o.Member("CanDeleteChild", a.CanDeleteChild);
  o.Member("CanImport", a.CanImport);
  o.Member("Count", a.Count);
};

// The keys every media file object starts from.
const auto WriteMediaBase = [](const Tavro_MediaBase& m, auto& o) {
  o.Member("ID", m.ID);
  o.Member("Path", m.Path);
  o.Member("ShowName", m.ShowName);
  // The cast makes the size a real, which CJsonTextWriter prints as 1024.0 for 1024; whole sizes
  // stay exact up to 2^53.
  o.Member("Size", static_cast<double>(m.Size));
};

const auto WritePhoto = [](const Tavro_PhotoInfo& p, auto& o) {
  // The base keys come first, so CreateTime follows Size out of byte order; CJsonTextWriter then
  // sorts the object when it ends.
  WriteMediaBase(p, o);
  o.Member("CreateTime", p.CreateTime);
  o.Member("Duration", p.Duration);
  o.Member("Exist", p.Exist);
  o.Member("Height", p.Height);
  o.Member("ModifyTime", p.ModifyTime);
  o.Member("Width", p.Width);
  // Orientation itself is not written: 6 becomes Rotation 90, while a value other than 1, 3, 6 or
  // 8 adds no key at all, which a consumer can tell apart from Rotation 0.
  switch (p.Orientation) {
    case 1:
      o.Member("Rotation", 0);
      break;
    case 3:
      o.Member("Rotation", 180);
      break;
    case 6:
      o.Member("Rotation", 90);
      break;
    case 8:
      o.Member("Rotation", 270);
      break;
    default:
      break;
  }
};

const auto WriteMusic = [](const Tavro_MusicInfo& m, auto& o) {
  WriteMediaBase(m, o);
  o.Member("Album", m.Album);
  o.Member("Artist", m.Artist);
  o.Member("Duration", m.Duration);
  o.Member("Exist", m.Exist);
};

const auto WriteRingtone = [](const Tavro_RingtoneInfo& r, auto& o) {
  // Reuses the whole music layout, so a key added to WriteMusic also shows up in ringtones.
  WriteMusic(r, o);
  o.Member("AudioType", r.AudioType);
};

const auto WriteVideo = [](const Tavro_VideoInfo& v, auto& o) {
  WriteMediaBase(v, o);
  o.Member("CreateTime", v.CreateTime);
  o.Member("Duration", v.Duration);
  o.Member("Exist", v.Exist);
  o.Member("ModifyTime", v.ModifyTime);
};

const auto WriteEBook = [](const Tavro_EBook& b, auto& o) {
  WriteMediaBase(b, o);
  o.Member("Exist", b.Exist);
  o.Member("ModifyTime", b.ModifyTime);
  // A fixed value rather than a field of the record; the e-book reader below does not look at it.
  o.Member("RootDirectoryType", "USER");
};

const auto WriteFile = [](const Tavro_FileInfo& f, auto& o) {
  // Listed by hand rather than through WriteMediaBase, so a file object has no ID key and a key
  // added there does not reach files.
  o.Member("FileType", f.FileType);
  o.Member("ModifyTime", f.ModifyTime);
  o.Member("Path", f.Path);
  o.Member("ShowName", f.ShowName);
  o.Member("Size", static_cast<double>(f.Size));
};

// Size, Path and ShowName, read by every media reader.
void ReadMediaBase(const Json::Value& e, Tavro_MediaBase& m) {
  // JsonSize cuts toward zero: 1024.9 gives 1024, a negative or missing size 0. ID is left to the
  // callers, since the file reader takes none.
  m.Size = JsonSize(e, "Size");
  m.Path = JsonText(e, "Path");
  m.ShowName = JsonText(e, "ShowName");
}

void ReadMusic(const Json::Value& e, Tavro_MusicInfo& m) {
  ReadMediaBase(e, m);
  m.ID = JsonText(e, "ID");
  m.Album = JsonText(e, "Album");
  m.Artist = JsonText(e, "Artist");
  m.Duration = JsonInt(e, "Duration");
  m.Exist = JsonInt(e, "Exist");
}

// Whole seconds of an offset, saturated to int.
int WholeSeconds(double offset) {
  // Tested first because NaN fails both range comparisons below and would reach the cast, whose
  // result would be undefined.
  if (std::isnan(offset))
    return 0;
  // Toward zero, so -3599.5 becomes -3599 and not -3600.
  const double t = std::trunc(offset);
  // Both int bounds are exact as doubles, so the final cast only meets values that fit; 3e9 stops
  // at 2147483647.
  if (t <= std::numeric_limits<int>::min())
    return std::numeric_limits<int>::min();
  if (t >= std::numeric_limits<int>::max())
    return std::numeric_limits<int>::max();
  return static_cast<int>(t);
}

}  // namespace

void CJsonConvert::JsonConvert(const boost::shared_ptr<Tavro_PhotoAlbum>& album, std::string& out) {
  // The pointer must not be null, as it is dereferenced at once.
  JsonRecordText(*album, out, WriteAlbum);
}

void CJsonConvert::JsonConvert(const Tavro_PhotoAlbumList& albums, std::string& out) {
  JsonListText(albums, out, WriteAlbum);
}

void CJsonConvert::JsonConvert(const Tavro_PhotoInfoList& photos, std::string& out) {
  JsonListText(photos, out, WritePhoto);
}

bool CJsonConvert::JsonConvert(const std::string& text, boost::shared_ptr<Tavro_PhotoInfo>& photo) {
  // Duration, Height, Width and Orientation are not set here, so they keep what the record already
  // holds.
  return JsonReadRecord(text, photo, [](const Json::Value& e, Tavro_PhotoInfo& p) {
    ReadMediaBase(e, p);
    p.ID = JsonText(e, "ID");
    p.CreateTime = JsonText(e, "CreateTime");
    p.ModifyTime = JsonText(e, "ModifyTime");
    p.Exist = JsonInt(e, "Exist");
  });
}

void CJsonConvert::JsonConvert(const boost::shared_ptr<Tavro_RingtoneInfo>& ringtone, std::string& out) {
  JsonRecordText(*ringtone, out, WriteRingtone);
}

void CJsonConvert::JsonConvert(const Tavro_RingtoneInfoList& ringtones, std::string& out) {
  JsonListText(ringtones, out, WriteRingtone);
}

bool CJsonConvert::JsonConvert(const std::string& text, boost::shared_ptr<Tavro_RingtoneInfo>& ringtone) {
  return JsonReadRecord(text, ringtone, [](const Json::Value& e, Tavro_RingtoneInfo& r) {
    // Fills the fields shared with music, ID included, which leaves only AudioType.
    ReadMusic(e, r);
    r.AudioType = JsonInt(e, "AudioType");
  });
}

void CJsonConvert::JsonConvert(const Tavro_MusicInfoList& music, std::string& out) {
  JsonListText(music, out, WriteMusic);
}

bool CJsonConvert::JsonConvert(const std::string& text, boost::shared_ptr<Tavro_MusicInfo>& music) {
  return JsonReadRecord(text, music, ReadMusic);
}

void CJsonConvert::JsonConvert(const Tavro_VideoInfoList& videos, std::string& out) {
  JsonListText(videos, out, WriteVideo);
}

bool CJsonConvert::JsonConvert(const std::string& text, boost::shared_ptr<Tavro_VideoInfo>& video) {
  return JsonReadRecord(text, video, [](const Json::Value& e, Tavro_VideoInfo& v) {
    ReadMediaBase(e, v);
    v.ID = JsonText(e, "ID");
    v.CreateTime = JsonText(e, "CreateTime");
    v.ModifyTime = JsonText(e, "ModifyTime");
    v.Duration = JsonInt(e, "Duration");
    v.Exist = JsonInt(e, "Exist");
  });
}

void CJsonConvert::JsonConvert(const Tavro_EBookList& books, std::string& out) { JsonListText(books, out, WriteEBook); }

bool CJsonConvert::JsonConvert(const std::string& text, boost::shared_ptr<Tavro_EBook>& book) {
  return JsonReadRecord(text, book, [](const Json::Value& e, Tavro_EBook& b) {
    ReadMediaBase(e, b);
    b.ModifyTime = JsonText(e, "ModifyTime");
    b.ID = JsonText(e, "ID");
    b.Exist = JsonInt(e, "Exist");
  });
}

void CJsonConvert::JsonConvert(const boost::shared_ptr<Tavro_FileInfo>& file, std::string& out) {
  JsonRecordText(*file, out, WriteFile);
}

void CJsonConvert::JsonConvert(const Tavro_FileInfoList& files, std::string& out) {
  JsonListText(files, out, WriteFile);
}

bool CJsonConvert::JsonConvert(const std::string& text, boost::shared_ptr<Tavro_FileInfo>& file) {
  return JsonReadRecord(text, file, [](const Json::Value& e, Tavro_FileInfo& f) {
    ReadMediaBase(e, f);
    f.ModifyTime = JsonText(e, "ModifyTime");
    // The number is cast without a lookup; a missing key or a text value is cast from 0.
    f.FileType = static_cast<Tavro_FileType>(JsonInt(e, "FileType"));
  });
}

void CJsonConvert::JsonConvert(const TavroVoiceMemoList& memos, std::string& out, double timeOffset) {
  // Converted once ahead of the list, so the same whole-second offset goes into every memo's date.
  const int offset = WholeSeconds(timeOffset);
  JsonListText(memos, out, [offset](const TavroVoiceMemo& m, auto& o) {
    o.Member("Date", CTimeCovert::iTunesTimeSpanToString_2001(m.Date, offset));
    // Cut to whole seconds on output, 12.9 giving 12, while the reader below takes the value with
    // JsonReal.
    o.Member("Duration", WholeSeconds(m.Duration));
    o.Member("ID", m.ID);
    // Only the written text goes through Replace; the memo is const and keeps its own Path. The
    // reader below adds no prefix back.
    o.Member("Path", CAppUtil::Replace(m.Path, "/var/mobile/Media", "", 1000));
    o.Member("ShowName", m.ShowName);
    o.Member("Size", static_cast<double>(m.Size));
  });
}

bool CJsonConvert::JsonConvert(const std::string& text, boost::shared_ptr<TavroVoiceMemo>& memo) {
  return JsonReadRecord(text, memo, [](const Json::Value& e, TavroVoiceMemo& m) {
    m.ID = JsonText(e, "ID");
    m.ShowName = JsonText(e, "ShowName");
    m.Duration = JsonReal(e, "Duration");
    m.Size = JsonSize(e, "Size");
    m.Path = JsonText(e, "Path");
    // A Date key in the text is ignored and the field is filled from CTimeCovert instead, so a
    // memo written and read again does not keep its date.
    m.Date = CTimeCovert::CurrentTimeToiTunesTimeSpan_2001(0);
  });
}
