// The record class and the JSON writer of each media kind.
#include "Vestrel/AndroidFileSystem/MediaKinds.h"

#include <boost/pointer_cast.hpp>

#include "JsonCovert.h"
#include "Records/TavroMediaItems.h"

namespace {

// Voice memos are written without a time offset.
void WriteList(const TavroVoiceMemoList& memos, std::string& out) { CJsonConvert::JsonConvert(memos, out, 0.0); }

// Takes the lists that have no overload of their own. C++ prefers a plain function to a template
// that matches equally well, so a new kind with a special writer needs only its own overload
// beside this one.
template <typename List>
void WriteList(const List& records, std::string& out) {
  CJsonConvert::JsonConvert(records, out);
}

// Hides the record class behind functions with the same signatures for each kind, so that their
// addresses fit into one table.
template <typename Record>
struct Kind {
  static boost::shared_ptr<Tavro_MediaBase> Make() { return boost::shared_ptr<Tavro_MediaBase>(new Record); }
  static boost::shared_ptr<Tavro_MediaBase> Read(const std::string& reply) {
    // Kept under its own class, not the base, because the converter is chosen by the pointer's
    // type.
    boost::shared_ptr<Record> record(new Record);
    CJsonConvert::JsonConvert(reply, record);
    return record;
  }
  static void Write(const MediaRecordList& records, std::string& out) {
    std::list<boost::shared_ptr<Record>> typed;
    // The cast is unchecked: a record of another class in the list would be undefined behaviour.
    // The new list shares the records and copies none.
    for (const auto& record : records)
      typed.push_back(boost::static_pointer_cast<Record>(record));
    WriteList(typed, out);
  }
};

struct KindEntry {
  boost::shared_ptr<Tavro_MediaBase> (*make)();
  boost::shared_ptr<Tavro_MediaBase> (*read)(const std::string&);
  void (*write)(const MediaRecordList&, std::string&);
};

template <typename Record>
constexpr KindEntry Entry() {
  return {&Kind<Record>::Make, &Kind<Record>::Read, &Kind<Record>::Write};
}

// Indexed by the kind; the app packages (7) have no record.
constexpr KindEntry kKinds[] = {
    {nullptr, nullptr, nullptr}, Entry<Tavro_FileInfo>(),     Entry<Tavro_EBook>(),
    Entry<Tavro_PhotoInfo>(),    Entry<Tavro_VideoInfo>(),    Entry<Tavro_MusicInfo>(),
    Entry<Tavro_RingtoneInfo>(), {nullptr, nullptr, nullptr}, Entry<TavroVoiceMemo>(),
};

// The range check comes first and keeps the index inside the table. Kind 9 stops there; kind 7
// passes it and is turned away by its null make.
const KindEntry* InterEntry(int kind) { return IsMediaKind(kind) && kKinds[kind].make ? &kKinds[kind] : nullptr; }

}  // namespace

bool IsMediaKind(int kind) { return kind >= MediaFileType_File && kind <= MediaFileType_VoiceMemo; }

boost::shared_ptr<Tavro_MediaBase> NewMediaRecord(int kind) {
  const KindEntry* entry = InterEntry(kind);
  return entry ? entry->make() : boost::shared_ptr<Tavro_MediaBase>();
}

boost::shared_ptr<Tavro_MediaBase> ReadMediaRecord(int kind, const std::string& reply) {
  const KindEntry* entry = InterEntry(kind);
  return entry ? entry->read(reply) : boost::shared_ptr<Tavro_MediaBase>();
}

void WriteMediaRecords(int kind, const MediaRecordList& records, std::string& out) {
  // Cleared before the lookup, so that a kind without a writer does not leave the caller's earlier
  // text standing.
  out.clear();
  if (const KindEntry* entry = InterEntry(kind))
    entry->write(records, out);
}
