// Hand-built records for the iTunes database tests.
#include "RecordBytes.h"

#include <cstring>

#include "ItdbFixture.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesMHSD.h"

namespace {

void Put(std::string& bytes, int at, unsigned long long value, int width) {
  for (int i = 0; i < width; ++i)
    bytes[at + i] = static_cast<char>(value >> (8 * i));
}

std::string Le32(long long value) {
  std::string bytes(4, '\0');
  Put(bytes, 0, static_cast<unsigned long long>(value), 4);
  return bytes;
}

}  // namespace

RecordBytes::RecordBytes(const char* tag, int headSize) : m_head(headSize, '\0') {
  std::memcpy(&m_head[0], tag, 4);
  Put(m_head, 4, headSize, 4);
}

RecordBytes& RecordBytes::I8(int at, int value) {
  Put(m_head, at, static_cast<unsigned long long>(value), 1);
  return *this;
}

RecordBytes& RecordBytes::I16(int at, int value) {
  Put(m_head, at, static_cast<unsigned long long>(value), 2);
  return *this;
}

RecordBytes& RecordBytes::I32(int at, long long value) {
  Put(m_head, at, static_cast<unsigned long long>(value), 4);
  return *this;
}

RecordBytes& RecordBytes::I64(int at, long long value) {
  Put(m_head, at, static_cast<unsigned long long>(value), 8);
  return *this;
}

RecordBytes& RecordBytes::Add(const std::string& child) {
  m_children += child;
  return *this;
}

std::string RecordBytes::Bytes(bool withTotal) const {
  std::string all = m_head + m_children;
  if (withTotal)
    Put(all, 8, all.size(), 4);
  return all;
}

std::string TextObject(int type, const std::string& ascii) {
  std::string units;
  for (char c : ascii)
    units += std::string(1, c) + '\0';
  return "mhod" + Le32(24) + Le32(24 + 16 + units.size()) + Le32(type) + Le32(0) + Le32(0) + Le32(1) +
         Le32(units.size()) + Le32(0) + Le32(0) + units;
}

std::string OrderObject(int order) {
  return "mhod" + Le32(24) + Le32(44) + Le32(100) + Le32(0) + Le32(0) + Le32(order) + std::string(16, '\0');
}

std::string RawObject(int type, const std::string& value) {
  return "mhod" + Le32(24) + Le32(24 + value.size()) + Le32(type) + Le32(0) + Le32(0) + value;
}

RecordBytes Track(int headSize, int trackId, const std::vector<std::string>& objects) {
  RecordBytes track("mhit", headSize);
  track.I32(12, static_cast<long long>(objects.size())).I32(16, trackId);
  for (const std::string& object : objects)
    track.Add(object);
  return track;
}

std::string List(const char* tag, const std::vector<std::string>& records, int headSize) {
  RecordBytes list(tag, headSize);
  list.I32(8, static_cast<long long>(records.size()));
  for (const std::string& record : records)
    list.Add(record);
  return list.Bytes(false);
}

std::string DataSet(int type, const std::string& body, int headSize) {
  return RecordBytes("mhsd", headSize).I32(12, type).Add(body).Bytes();
}

bool ReadSets(const std::string& path, CIOSDevice* device, std::vector<ElementPtr>& sets) {
  CBinaryReader reader;
  reader.LoadFile(path);
  return CITunesMHSD::ReadSets(reader, device, sets);
}

std::string WriteAll(const std::string& path, const std::vector<ElementPtr>& elements) {
  {
    CBinaryWriter writer;
    writer.LoadFile(path);
    for (const ElementPtr& element : elements)
      element->Write(writer);
  }
  return ItdbFiles::Get(path);
}
