// The base of every record of the iTunes database tree: tag, header size, the header tail kept raw, the
// children, the item record, and the bounds a read keeps to. External synchronization required: one tree
// belongs to one thread at a time.
#pragma once

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>
#include <functional>
#include <string>
#include <vector>

#include "BinaryReader.h"
#include "BinaryWriter.h"
#include "Records/TavroBaseItem.h"

class CIOSDevice;

class CBaseDatabaseElement {
 public:
  typedef boost::shared_ptr<CBaseDatabaseElement> Ptr;

  explicit CBaseDatabaseElement(CIOSDevice* device);
  virtual ~CBaseDatabaseElement();
  CBaseDatabaseElement(const CBaseDatabaseElement&) = delete;
  CBaseDatabaseElement& operator=(const CBaseDatabaseElement&) = delete;

  // Reads the record at the reader's position; false for a malformed record, which is then not used.
  virtual bool Read(CBinaryReader& reader) = 0;
  virtual void Write(CBinaryWriter& writer) = 0;
  virtual int GetChildType();
  // Bytes the element and its subtree take when written; children marked deleted do not count.
  virtual int GetSectionSize();
  // Replaces the header tail with zero bytes.
  virtual void InitUnusedData();

  // Reads the header bytes from the required size to the header size; false when they did not all arrive.
  bool ReadToHeaderEnd(CBinaryReader& reader);
  bool ValidateHeader(const std::string& tag) const;
  // Writes the header tail as read, or zero bytes for a new element.
  void WriteUnusedHead(CBinaryWriter& writer);

  // The file offset the record must end by: the end of its parent's record, or of the file (the default).
  void SetReadEnd(unsigned long long end) { m_ullReadEnd = end; }
  // True when the element's record is marked deleted.
  bool IsDeleted() const;

  boost::shared_ptr<Tavro_BaseItem> m_pItem;
  std::string m_strIdentify;
  int m_iHeadSize;
  int m_iRequiredHeaderSize;
  std::vector<Ptr> m_vecChildren;
  boost::shared_array<unsigned char> m_pUnusedHead;
  int m_iUnusedHeadSize;
  CIOSDevice* m_pDevice;

 protected:
  static constexpr unsigned long long kToFileEnd = ~0ULL;

  // Notes the start and the read end (the file's length unless a parent set one).
  void BeginRead(CBinaryReader& reader);
  // Notes the start, reads the tag and the header size, and checks them: the expected tag, at least the
  // required size, inside the read end.
  bool ReadHead(CBinaryReader& reader, const char* tag);
  // Reads header bytes 8 up to the required size into block (of the required size).
  bool ReadFixedHeader(CBinaryReader& reader, unsigned char* block);
  // Writes the tag, the header size and block bytes 8 up to the required size.
  void WriteFixedHeader(CBinaryWriter& writer, unsigned char* block);
  // Checks a stored total size (header included) against the header and the read end; the record's
  // children must then end by the record's end.
  bool CheckTotalSize(long long total);
  // True when count records of at least minSize bytes each fit between the position and the record's end.
  bool CountFits(CBinaryReader& reader, long long count, int minSize);
  // Reads the child, bounded by the record's end, and appends it to the list.
  bool ReadChild(CBinaryReader& reader, const Ptr& child, std::vector<Ptr>& into);
  bool ReadChild(CBinaryReader& reader, const Ptr& child) { return ReadChild(reader, child, m_vecChildren); }
  // A list record: tag, header size, the count at 8, the tail, then count records made by make (each at
  // least minRecord bytes) read into the children.
  bool ReadList(CBinaryReader& reader, const char* tag, int minRecord, const std::function<Ptr()>& make);
  // Tag, header size, the number of children not marked deleted, the tail, and those children.
  void WriteList(CBinaryWriter& writer);
  // Reads count data objects into the children; false when one is malformed or they cannot all fit.
  bool ReadDataObjects(CBinaryReader& reader, int count);
  // Bytes from the position to the record's end.
  unsigned long long BytesLeft(CBinaryReader& reader);
  // Sum of the section sizes of the elements not marked deleted, and their number.
  static int SectionSizeOf(const std::vector<Ptr>& elements);
  static int LiveCount(const std::vector<Ptr>& elements);
  // Writes the tag's four bytes (zero-padded).
  void WriteTag(CBinaryWriter& writer);
  void PutTag(unsigned char* bytes) const;

  unsigned long long m_ullReadEnd = kToFileEnd;
  unsigned long long m_ullStart = 0;
  unsigned long long m_ullRecordEnd = 0;
};
