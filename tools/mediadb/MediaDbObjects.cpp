// mediadb objects: the data objects of a file of consecutive data objects, listed and written back.
#include <typeinfo>

#include "Kelvoro/DatabaseParse/iTunesCDB/MHODDatabase.h"
#include "MediaDb.h"
#include "filesystem/file_utility.h"

namespace mediadb {

// Lists consecutive data objects and writes elements back. Objects reads the file one object at a
// time, prints each through DescribeObject and keeps it, then hands the whole list to
// WriteElements if an output is named. Describing an element that is not a data object throws,
// because the cast is to a reference.
Json::Value DescribeObject(CBaseDatabaseElement& element) {
  Json::Value line;
  auto& object = dynamic_cast<CMHODBaseDatabase&>(element);
  line["type"] = object.m_iMhodType;
  line["header"] = object.m_iHeadSize;
  line["total"] = object.GetSectionSize();
  if (auto* text = dynamic_cast<CMHODString*>(&element)) {
    line["class"] = "string";
    line["text"] = text->GetText();
    line["length"] = static_cast<int>(text->GetUnits().size());
    line["tail"] = text->m_iTailSize;
  } else if (auto* order = dynamic_cast<CMHODOrder*>(&element)) {
    line["class"] = "order";
    line["order"] = order->m_iOrder;
    line["tail"] = order->m_iTailSize;
  } else {
    line["class"] = "raw";
    // The bytes after the header: a total of 100 with a header of 24 gives 76.
    line["raw"] = object.m_iTotalSize - object.m_iHeadSize;
  }
  return line;
}

bool WriteElements(const std::string& path, const std::vector<CBaseDatabaseElement::Ptr>& elements) {
  long long expected = 0;
  {
    // The inner block destroys the writer before the file's size is taken below. That size must
    // equal the sum of the section sizes, which also catches a file that could not be created.
    CBinaryWriter writer;
    writer.LoadFile(path);
    for (const auto& element : elements) {
      element->Write(writer);
      expected += element->GetSectionSize();
    }
  }
  return zu::filesystem::file_utility::get_filesize(path.c_str()) == expected;
}

int Objects(const Args& args) {
  if (args.empty() || args.size() > 2)
    return 2;
  const long long length = zu::filesystem::file_utility::get_filesize(args[0].c_str());
  if (length < 0)
    return Fail("cannot read " + args[0]);
  CBinaryReader reader;
  reader.LoadFile(args[0]);
  std::vector<CBaseDatabaseElement::Ptr> objects;
  unsigned long long position = 0;
  // The comma refreshes the position before each test, so it stays at the start of the current
  // object for the error message.
  while (reader.GetCurPos(position), position < static_cast<unsigned long long>(length)) {
    CBaseDatabaseElement::Ptr object = CMHODHelp::ParseItunesCDBMHOD(Device(), reader, length);
    if (!object || !object->Read(reader))
      return Fail("malformed data object at offset " + std::to_string(position));
    Print(DescribeObject(*object));
    objects.push_back(object);
  }
  // Reached only when the whole input was read, so a malformed file leaves the output untouched.
  if (args.size() == 2 && !WriteElements(args[1], objects))
    return Fail("cannot write " + args[1]);
  return 0;
}

}  // namespace mediadb
