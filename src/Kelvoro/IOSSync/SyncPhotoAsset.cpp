// Media sync: the asset file of a photo or video, its bytes followed by the "imth" trailer.
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/shared_array.hpp>

#include "CopyFileParam.h"
#include "Kelvoro/DatabaseParse/PhotoDB/PhotoRecords.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFile.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/IOSSync/IOSSync.h"
#include "MyIOFile.h"
#include "filesystem/scoped_tmp.h"

namespace {

constexpr size_t kBlockBytes = 102400;

void InterPut32(std::vector<unsigned char>& out, unsigned int value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<unsigned char>(value >> shift));
}

// The trailer after S content bytes: nine integers, the GUID, the whole length, 2 and "imth".
std::vector<unsigned char> InterTrailer(unsigned int size, const CVariant& guid) {
  std::vector<unsigned char> trailer;
  for (unsigned int value : {4035u, 0u, size, 0u, 32u, 0u, 1u, 12u, size})
    InterPut32(trailer, value);
  const boost::shared_array<unsigned char>* bytes = guid.GetP<boost::shared_array<unsigned char>>();
  if (bytes && guid.m_nBufLen > 0)
    trailer.insert(trailer.end(), bytes->get(), bytes->get() + guid.m_nBufLen);
  InterPut32(trailer, size + static_cast<unsigned int>(trailer.size()) + 12);
  InterPut32(trailer, 2);
  for (char c : {'i', 'm', 't', 'h'})
    trailer.push_back(static_cast<unsigned char>(c));
  return trailer;
}

// Where the asset's bytes go: the phone file, or (when it cannot be created) a local file copied at the end.
class CAssetSink {
 public:
  CAssetSink(afc_connection* afc, const std::string& path) : m_file(afc) {
    m_bDirect = afc && m_file.CreateFile(std::string(), path, Tavro_OpenMode_Write) == 0;
    if (!m_bDirect && !m_local.path().empty())
      m_bOpen = m_fallback.Open(m_local.path().c_str(), "wb");
  }
  bool Write(const unsigned char* bytes, size_t count) {
    if (m_bDirect)
      return m_file.WriteFile(bytes, static_cast<int>(count)) == static_cast<int>(count);
    return m_bOpen && m_fallback.Write(bytes, 1, count) == count;
  }
  bool Direct() const { return m_bDirect; }
  // Closes the local file; true when it holds everything.
  bool CloseFallback() { return m_bOpen && m_fallback.Close(); }
  const std::string& LocalPath() const { return m_local.path(); }
  CIOSFile& PhoneFile() { return m_file; }

 private:
  CIOSFile m_file;
  zu::filesystem::scoped_tmp_file m_local;
  CMyIOFile m_fallback;
  bool m_bDirect = false;
  bool m_bOpen = false;
};

}  // namespace

bool CIOSSync::CreateImageMthmb(const boost::shared_ptr<IOSPhotoItem>& item) {
  CMyIOFile source;
  if (!item || !source.Open(item->LocalPath.c_str(), "rb"))
    return false;
  CIOSAfcChannelPtr channel = m_pDevice->MediaAfc();
  CIOSFileSystem files(channel);
  CAssetSink sink(channel ? channel->Get() : nullptr, item->Path);
  const unsigned int size = static_cast<unsigned int>(source.Size());
  std::vector<unsigned char> block(kBlockBytes);
  bool written = true;
  for (size_t count; written && (count = source.Read(block.data(), 1, block.size())) > 0;)
    written = sink.Write(block.data(), count);
  const std::vector<unsigned char> trailer = InterTrailer(size, item->UUID);
  written = written && sink.Write(trailer.data(), trailer.size());
  if (sink.Direct()) {
    sink.PhoneFile().CloseFile();
    if (!written)
      files.DeleteFile(item->Path);  // the phone keeps no partial asset
    return written;
  }
  if (!sink.CloseFallback() || !written)
    return false;
  auto param = boost::make_shared<CopyFileParam>();
  param->m_strSrcPath = sink.LocalPath();
  param->m_strDstName = item->Path;
  if (files.CopyFileToDevice(param) == 0)
    return true;
  files.DeleteFile(item->Path);
  return false;
}
