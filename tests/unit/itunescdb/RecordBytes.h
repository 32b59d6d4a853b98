// Hand-built records for the iTunes database tests: a zero-filled header with fields put at their
// offsets, children appended, the total size at offset 8 filled in; and text objects. Independent of the
// code under test.
#pragma once

#include <boost/shared_ptr.hpp>
#include <string>
#include <vector>

class CBaseDatabaseElement;
class CIOSDevice;

class RecordBytes {
 public:
  RecordBytes(const char* tag, int headSize);
  RecordBytes& I8(int at, int value);
  RecordBytes& I16(int at, int value);
  RecordBytes& I32(int at, long long value);
  RecordBytes& I64(int at, long long value);
  RecordBytes& Add(const std::string& child);
  // Header and children, the total size at 8 unless the record has none there.
  std::string Bytes(bool withTotal = true) const;

 private:
  std::string m_head;
  std::string m_children;
};

// A text object of the type holding the ASCII text.
std::string TextObject(int type, const std::string& ascii);
// A position object.
std::string OrderObject(int order);
// A raw data object of the type with the given value bytes.
std::string RawObject(int type, const std::string& value);

// A track record with the given header size, track id and data objects.
RecordBytes Track(int headSize, int trackId, const std::vector<std::string>& objects = {});
// A list record (tag, header 12 or more) with count at 8 and the records.
std::string List(const char* tag, const std::vector<std::string>& records, int headSize = 12);
// A data set of the type around the body.
std::string DataSet(int type, const std::string& body, int headSize = 16);

// A root record of the header size holding the sets, its body deflated by zlib when compress is set.
std::string Database(int headSize, const std::vector<std::string>& sets, bool compress);
// The zlib stream of the bytes, and the bytes of a zlib stream ("" when it does not inflate).
std::string Deflated(const std::string& bytes);
std::string Inflated(const std::string& stream);

typedef boost::shared_ptr<CBaseDatabaseElement> ElementPtr;
// Reads consecutive data sets up to the end of the bytes; false when one fails.
bool ReadSets(const std::string& path, CIOSDevice* device, std::vector<ElementPtr>& sets);
// The bytes the elements write, one after the other.
std::string WriteAll(const std::string& path, const std::vector<ElementPtr>& elements);
