// The MP4 metadata walk: containers entered, items read, everything else passed by a seek.
#include "Kelvoro/DatabaseParse/iTunesCDB/MyMP4Tag.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Walks an MP4 file forward from atom to atom and collects the cover and the texts on the way.
// AnalyzeFile drives the walk: InterAtoms supplies headers and payloads within the file's bounds,
// InterKindOf recognises the items, and HandleRealDataBuf stores each payload. There is no
// recursion and no stack of open containers; entering one just means reading on behind its header.
// Results live in the CMyMP4Tag object and are cleared at the start of each analysis.
constexpr unsigned int kAtomHeader = 8;
constexpr unsigned int kItemHeader = 16;  // the item's header and its data atom's header
constexpr unsigned int kDataPrefix = 8;   // type indicator and locale in front of the payload
// Version and flags, which stand between the header of "meta" and its first child.
constexpr unsigned int kMetaFlags = 4;
// The values 1 to 4 index the field table in HandleRealDataBuf, so reordering them means
// reordering that table. 0 is kept free for "not an item".
enum InterKind : unsigned int { kAlbum = 1, kArtist, kTitle, kYear, kGenre, kCover };

// The extended ID3v1 genre list; "gnre" values 1 to 147 name entry value - 1.
const char* const kGenres[148] = {"Blues",
                                  "Classic Rock",
                                  "Country",
                                  "Dance",
                                  "Disco",
                                  "Funk",
                                  "Grunge",
                                  "Hip-Hop",
                                  "Jazz",
                                  "Metal",
                                  "New Age",
                                  "Oldies",
                                  "Other",
                                  "Pop",
                                  "R&B",
                                  "Rap",
                                  "Reggae",
                                  "Rock",
                                  "Techno",
                                  "Industrial",
                                  "Alternative",
                                  "Ska",
                                  "Death Metal",
                                  "Pranks",
                                  "Soundtrack",
                                  "Euro-Techno",
                                  "Ambient",
                                  "Trip-Hop",
                                  "Vocal",
                                  "Jazz+Funk",
                                  "Fusion",
                                  "Trance",
                                  "Classical",
                                  "Instrumental",
                                  "Acid",
                                  "House",
                                  "Game",
                                  "Sound Clip",
                                  "Gospel",
                                  "Noise",
                                  "Alternative Rock",
                                  "Bass",
                                  "Soul",
                                  "Punk",
                                  "Space",
                                  "Meditative",
                                  "Instrumental Pop",
                                  "Instrumental Rock",
                                  "Ethnic",
                                  "Gothic",
                                  "Darkwave",
                                  "Techno-Industrial",
                                  "Electronic",
                                  "Pop-Folk",
                                  "Eurodance",
                                  "Dream",
                                  "Southern Rock",
                                  "Comedy",
                                  "Cult",
                                  "Gangsta",
                                  "Top 40",
                                  "Christian Rap",
                                  "Pop/Funk",
                                  "Jungle",
                                  "Native American",
                                  "Cabaret",
                                  "New Wave",
                                  "Psychedelic",
                                  "Rave",
                                  "Showtunes",
                                  "Trailer",
                                  "Lo-Fi",
                                  "Tribal",
                                  "Acid Punk",
                                  "Acid Jazz",
                                  "Polka",
                                  "Retro",
                                  "Musical",
                                  "Rock & Roll",
                                  "Hard Rock",
                                  "Folk",
                                  "Folk-Rock",
                                  "National Folk",
                                  "Swing",
                                  "Fast Fusion",
                                  "Bebop",
                                  "Latin",
                                  "Revival",
                                  "Celtic",
                                  "Bluegrass",
                                  "Avantgarde",
                                  "Gothic Rock",
                                  "Progressive Rock",
                                  "Psychedelic Rock",
                                  "Symphonic Rock",
                                  "Slow Rock",
                                  "Big Band",
                                  "Chorus",
                                  "Easy Listening",
                                  "Acoustic",
                                  "Humour",
                                  "Speech",
                                  "Chanson",
                                  "Opera",
                                  "Chamber Music",
                                  "Sonata",
                                  "Symphony",
                                  "Booty Bass",
                                  "Primus",
                                  "Groove",
                                  "Satire",
                                  "Slow Jam",
                                  "Club",
                                  "Tango",
                                  "Samba",
                                  "Folklore",
                                  "Ballad",
                                  "Power Ballad",
                                  "Rhythmic Soul",
                                  "Freestyle",
                                  "Duet",
                                  "Punk Rock",
                                  "Drum Solo",
                                  "A Cappella",
                                  "Euro-House",
                                  "Dance Hall",
                                  "Goa",
                                  "Drum & Bass",
                                  "Club-House",
                                  "Hardcore",
                                  "Terror",
                                  "Indie",
                                  "BritPop",
                                  "Afro-Punk",
                                  "Polsk Punk",
                                  "Beat",
                                  "Christian Gangsta Rap",
                                  "Heavy Metal",
                                  "Black Metal",
                                  "Crossover",
                                  "Contemporary Christian",
                                  "Christian Rock",
                                  "Merengue",
                                  "Salsa",
                                  "Thrash Metal",
                                  "Anime",
                                  "J-Pop",
                                  "Synthpop"};

// unique_ptr does not call its deleter for a null pointer, so a file that failed to open never
// reaches fclose.
struct InterFileClose {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The file, its length and the next header; every read is bounded by the bytes left in the file.
class InterAtoms {
 public:
  // When the length cannot be determined it stays 0; Left() then reports nothing and every Skip of
  // more than 0 bytes fails.
  explicit InterAtoms(const char* path) : m_file(path ? std::fopen(path, "rb") : nullptr) {
    struct stat info {};
    if (m_file && fstat(fileno(m_file.get()), &info) == 0)
      m_llLength = info.st_size;
  }
  // To be asked before any other method, as those hand the file pointer straight to stdio.
  bool IsOpen() const { return m_file != nullptr; }
  // The next 4-byte big-endian size and 4-byte name.
  bool Header(unsigned int& size, char name[4]) {
    unsigned char bytes[8];
    if (!Take(bytes, sizeof(bytes)))
      return false;
    // The size counts its own 8 header bytes: 00 00 00 20 is an atom of 32 bytes with 24 of
    // content. The first byte is widened to unsigned because shifting a value of 0x80 or more by
    // 24 would overflow an int.
    size = static_cast<unsigned int>(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
    // The name gets no terminator, so it must be compared as 4 bytes and not as a C string.
    std::memcpy(name, bytes + 4, 4);
    return true;
  }
  // A partial read counts as failure, though the position has moved and the bytes that came are in
  // the buffer. The buffer must hold count bytes.
  bool Take(unsigned char* into, size_t count) { return std::fread(into, 1, count, m_file.get()) == count; }
  // Seeks forward; false when that would pass the end of the file.
  bool Skip(unsigned long long count) {
    // The check is needed because fseek itself accepts a position past the end of a file.
    if (count > Left())
      return false;
    return std::fseek(m_file.get(), static_cast<long>(count), SEEK_CUR) == 0;
  }
  unsigned long long Left() {
    const long at = std::ftell(m_file.get());
    // A failed ftell gives -1 and is reported as nothing left, so callers see it as the end of the
    // file.
    return at < 0 || at > m_llLength ? 0 : static_cast<unsigned long long>(m_llLength - at);
  }

 private:
  std::unique_ptr<std::FILE, InterFileClose> m_file;
  long long m_llLength = 0;
};

bool InterIs(const char name[4], const char* tag) { return std::memcmp(name, tag, 4) == 0; }

unsigned int InterKindOf(const char name[4]) {
  // The literal is split after \xA9 because a hex escape takes in every hex digit that follows;
  // the "a" of "alb" would otherwise become part of it. "ART" and "day" need the split for the
  // same reason. Only the name is compared, not the parent atom, so an item is recognised wherever
  // the walk meets it.
  if (InterIs(name,
              "\xA9"
              "alb"))
    return kAlbum;
  if (InterIs(name,
              "\xA9"
              "ART"))
    return kArtist;
  if (InterIs(name,
              "\xA9"
              "nam"))
    return kTitle;
  if (InterIs(name,
              "\xA9"
              "day"))
    return kYear;
  if (InterIs(name, "gnre"))
    return kGenre;
  if (InterIs(name, "covr"))
    return kCover;
  return 0;
}

}  // namespace

void CMYPICINFO::SetPicBufData(const char* data, unsigned int length) {
  // The old picture goes first, so data must not point into this object's own buffer. If the
  // allocation then fails, the object is left empty rather than with the previous picture.
  ReleaseData();
  // The length is widened before the 1 is added, so that with a 64-bit size_t the largest 32-bit
  // length does not wrap to 0. The trailing () zeroes the buffer, which provides the final zero
  // byte.
  m_pData = new (std::nothrow) char[static_cast<size_t>(length) + 1]();
  if (!m_pData)
    return;
  std::memcpy(m_pData, data, length);
  // The extra zero byte is not counted, so GetPicBufSize gives the exact picture length.
  m_uLength = length;
}

// Resetting pointer and length together keeps a nonzero length tied to a real buffer, and lets the
// destructor run after an earlier release without freeing twice.
void CMYPICINFO::ReleaseData() {
  delete[] m_pData;
  m_pData = nullptr;
  m_uLength = 0;
}

bool CMYPICINFO::SavePicToFile(const char* path) const {
  std::FILE* file = path ? std::fopen(path, "wb") : nullptr;
  if (!file)
    return false;
  // An empty picture has a null buffer, which is not passed to fwrite; the file is still created
  // with length 0.
  if (m_uLength)
    std::fwrite(m_pData, 1, m_uLength, file);
  std::fclose(file);
  return true;
}

// Runs before the file is opened, so after a failed analysis the getters return empty values and
// not those of the previous file.
void CMyMP4Tag::ClearDataInfo() {
  m_bSuccess = false;
  m_strTitle.clear();
  m_strArtist.clear();
  m_strAlbum.clear();
  m_strYear.clear();
  m_strGenre.clear();
  m_picture.ReleaseData();
}

// The buffer still belongs to this object: the pointer is valid until the next AnalyzeFile or the
// object's destruction, and must not be freed by the caller.
const char* CMyMP4Tag::GetPicAddr(unsigned long* size) const {
  if (size)
    *size = m_picture.GetPicBufSize();
  return m_picture.GetPicBufAddr();
}

bool CMyMP4Tag::AnalyzeFile(const char* path) {
  ClearDataInfo();
  InterAtoms atoms(path);
  unsigned int size = 0;
  char name[4];
  // The order matters: the header is read only from an open file, and the name is looked at only
  // after a complete read.
  if (!atoms.IsOpen() || !atoms.Header(size, name) || !InterIs(name, "ftyp"))
    return false;
  // The size is compared with 8 before the subtraction because both are unsigned; a size of 4
  // would wrap to a skip of almost 4 GiB.
  bool walking = size >= kAtomHeader && atoms.Skip(size - kAtomHeader);
  // Each pass starts with the file position on an atom header, and every branch must leave it on
  // the next one. A size below 8 stops the loop, which also guards the subtractions in the body.
  while (walking && atoms.Header(size, name) && size >= kAtomHeader) {
    // A container's size is not remembered. Its last child ends where the container ends, so
    // passing the children one by one leads to the container's next sibling.
    if (InterIs(name, "moov") || InterIs(name, "trak") || InterIs(name, "mdia") || InterIs(name, "minf") ||
        InterIs(name, "stbl") || InterIs(name, "udta") || InterIs(name, "ilst"))
      continue;  // a container: its first child comes next
    if (InterIs(name, "meta")) {
      walking = atoms.Skip(kMetaFlags);
      continue;
    }
    const unsigned int kind = InterKindOf(name);
    if (kind == 0) {
      // An atom of 1000 bytes is passed by skipping the 992 behind its header. Large media data is
      // therefore never loaded, and a "moov" placed after it is still reached.
      walking = atoms.Skip(size - kAtomHeader);
      continue;
    }
    unsigned int dataSize = 0;
    char dataName[4];
    // The item must have room for both headers, 16 bytes, before the inner one is read; this also
    // keeps size - kItemHeader below from wrapping.
    if (size < kItemHeader || !atoms.Header(dataSize, dataName))
      break;
    // Accepted only if a single data atom fills the item exactly and has a payload. An item of 30
    // bytes needs a data atom of 22, which leaves 22 - 16 = 6 payload bytes. An item holding two
    // data atoms fails the equality and is passed over.
    if (size - kAtomHeader == dataSize && InterIs(dataName, "data") && dataSize > kItemHeader) {
      const unsigned int length = dataSize - kItemHeader;
      // Never more than the file still holds, whatever the item claims.
      if (!atoms.Skip(kDataPrefix) || length > atoms.Left())
        break;
      std::vector<unsigned char> payload(static_cast<size_t>(length) + 1, 0);
      if (!atoms.Take(payload.data(), length))
        break;
      // The result is not needed: the payload has been consumed either way, and as the data atom
      // filled the item, the position is already on the next header.
      HandleRealDataBuf(kind, payload.data(), length);
      continue;
    }
    // Both headers, 16 bytes, have been read by now, so only the rest of the item is skipped.
    walking = atoms.Skip(size - kItemHeader);
  }
  // Reached however the walk ended. Success means the file began with "ftyp", not that any item
  // was found, and items stored before an early stop are kept.
  m_bSuccess = true;
  return true;
}

bool CMyMP4Tag::HandleRealDataBuf(unsigned int kind, const unsigned char* payload, unsigned int length) {
  // The upper bound on kind protects the table lookup below, and the length test means an empty
  // payload does not overwrite an earlier value.
  if (kind == 0 || kind > kCover || !payload || length == 0)
    return false;
  if (kind == kGenre) {
    // A big-endian 16-bit number: 00 12 is 18 and selects entry 17, "Rock". A payload of another
    // length gives 0, which fails the range test, and the genre stays as it was.
    const unsigned int value = length == 2 ? (payload[0] << 8 | payload[1]) : 0;
    if (value >= 1 && value <= 147)
      m_strGenre = kGenres[value - 1];
  } else if (kind == kCover) {
    m_picture.SetPicBufData(reinterpret_cast<const char*>(payload), length);
  } else {
    // Ordered like InterKind, with an unused slot for 0. Genre and cover are handled above, so
    // kind is 1 to 4 here. A repeated item replaces the earlier text.
    std::string* field[] = {nullptr, &m_strAlbum, &m_strArtist, &m_strTitle, &m_strYear};
    *field[kind] = Utf8ToUnicode(payload, length);
  }
  return true;
}

std::string CMyMP4Tag::Utf8ToUnicode(const unsigned char* payload, unsigned int length) {
  // The search is limited to length, so the payload needs no terminator. Five bytes "abc", zero,
  // "x" give "abc"; without a zero byte the whole payload is taken.
  const void* zero = std::memchr(payload, 0, length);
  return std::string(reinterpret_cast<const char*>(payload),
                     zero ? static_cast<const unsigned char*>(zero) - payload : length);
}
