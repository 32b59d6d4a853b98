// Hand-built records for the iTunes database tests.
#include "RecordBytes.h"

#include <zlib.h>

#include <cstring>

#include "ItdbFixture.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesMHSD.h"

namespace {

// Builds the byte strings that the tests feed to the database reader, then reads and writes whole
// sets for them. Records are put together from the inside out: a finished child is appended to its
// parent, and the parent's total is computed last, when all children are known. Header and
// children are kept apart until then, so fields can still be set after children were added. Only
// the last two functions run the production reader and writer.
void Put(std::string& bytes, int at, unsigned long long value, int width) {
  // Least significant byte first: 0x1234 with width 2 becomes 34 12. The field must end within the
  // string.
  for (int i = 0; i < width; ++i)
    bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Negative values wrap to two's complement, so -1 gives four FF bytes.
std::string Le32(long long value) {
  std::string bytes(4, '\0');
  Put(bytes, 0, static_cast<unsigned long long>(value), 4);
  return bytes;
}

}  // namespace

// The tag and header size fill the first 8 bytes, so headSize must be at least 8.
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

// Counts in the header are left as they are; the caller sets them.
RecordBytes& RecordBytes::Add(const std::string& child) {
  m_children += child;
  return *this;
}

std::string RecordBytes::Bytes(bool withTotal) const {
  std::string all = m_head + m_children;
  // The total goes into the joined copy, so the record itself stays unchanged and can grow
  // further.
  if (withTotal)
    Put(all, 8, all.size(), 4);
  return all;
}

std::string TextObject(int type, const std::string& ascii) {
  std::string units;
  // A zero after each ASCII character makes it UTF-16, little endian.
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

// Lists hold their count at 8, where other records have the total, hence Bytes(false).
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

std::string Deflated(const std::string& bytes) {
  // compressBound gives the worst case; compress2 then sets size to the real length, to which the
  // string is cut.
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 6);
  out.resize(size);
  return out;
}

std::string Inflated(const std::string& stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK)
    return std::string();
  std::string out;
  char window[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  int rc = Z_OK;
  // A cut stream runs out of input, inflate stops returning Z_OK, and the loop ends without
  // Z_STREAM_END.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(window);
    z.avail_out = sizeof(window);
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(window, sizeof(window) - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

std::string Database(int headSize, const std::vector<std::string>& sets, bool compress) {
  std::string body;
  for (const std::string& set : sets)
    body += set;
  RecordBytes root("mhbd", headSize);
  root.I32(12, 1).I32(20, static_cast<long long>(sets.size())).I64(24, 0x1122334455667788);
  // The eight bytes at 72 need a header of at least 80.
  if (headSize >= 80)
    root.I64(72, -99);
  return root.Add(compress ? Deflated(body) : body).Bytes();
}

bool ReadSets(const std::string& path, CIOSDevice* device, std::vector<ElementPtr>& sets) {
  CBinaryReader reader;
  reader.LoadFile(path);
  return CITunesMHSD::ReadSets(reader, device, sets);
}

std::string WriteAll(const std::string& path, const std::vector<ElementPtr>& elements) {
  {
    // The block ends the writer's life before the file is read back.
    CBinaryWriter writer;
    writer.LoadFile(path);
    for (const ElementPtr& element : elements)
      element->Write(writer);
  }
  return ItdbFiles::Get(path);
}
