// A new track made from a local media file: its texts from the media properties (and an EPUB book's
// metadata), its kind, its cover picture, its device path and ids.
#include <algorithm>
#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <optional>

#include "AppUtility.h"
#include "CxImage/CxImage.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DeviceAccess.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesTrackList.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/MHODDatabase.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/MyMP4Tag.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "TextUtility.h"
#include "WriteLog.h"
#include "XMediaCore/MediaInfoCopy.h"
#include "XMediaCore/XMediaCore.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"
#include "filesystem/scoped_tmp.h"

namespace fs = boost::filesystem;
namespace path_utility = zu::filesystem::path_utility;

namespace {

// Builds a complete track from a local file and appends it to the track list.
// InsertTrackToTrackList drives the steps: it reads the media properties, takes ids from the
// device's counters, lets a book's metadata override them, makes a cover and draws a free device
// path. The cover helpers return the path of a temporary picture, or an empty string when there is
// none, and the track item removes that picture when it is destroyed. The item joins the list near
// the very end, so an earlier failure leaves the list as it was.
typedef zu::text::string_utility_t<char> Text;

// How often a new device path is drawn when the one drawn is taken by a track or a file on the phone.
constexpr int kMaxLocationDraws = 32;
const char kMetadataEntry[] = "iTunesMetadata.plist";
// Replaces whatever album a podcast file names itself.
const char kPodcastAlbum[] = "ZentrovaImport";
const char kUnknownArtist[] = "Unknow";

// Case does not matter, but a dot does: "M4A" matches "m4a", ".m4a" does not.
bool InterExtIs(const std::string& ext, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (Text::compare_nocase(ext.c_str(), name) == 0)
      return true;
  }
  return false;
}

// A new cover file name: a temporary file's name with ".jpg".
std::string InterCoverPath() {
  const std::string file = path_utility::get_tmp_file();
  if (file.empty())
    return file;
  // The name is all that is needed, so a file made under it is removed and not left beside the
  // picture. The ".jpg" ending has a use later: InterTurnFrame picks the picture format from it.
  std::remove(file.c_str());
  return file + ".jpg";
}

// True when the file is there with at least one byte in it; an empty file is removed.
bool InterHasPicture(const std::string& path) {
  if (zu::filesystem::file_utility::get_filesize(path.c_str()) > 0)
    return true;
  std::remove(path.c_str());
  return false;
}

// Asks the media library first and, for m4a files, falls back to the picture in the MP4 tag. Both
// write to the same path.
std::string InterAudioCover(const std::string& source, const std::string& ext) {
  const std::string cover = InterCoverPath();
  if (cover.empty())
    return cover;
  if (MediaCore_GetAudioCover(source, cover) && InterHasPicture(cover))
    return cover;
  if (InterExtIs(ext, {"m4a"})) {
    CMyMP4Tag tag;
    unsigned long size = 0;
    // The order of the tests matters: the file must be analyzed before its picture is asked for,
    // and GetPicAddr fills the size that is tested next.
    if (tag.AnalyzeFile(source.c_str()) && tag.GetPicAddr(&size) && size > 0 && tag.SavePicToFile(cover.c_str()) &&
        InterHasPicture(cover))
      return cover;
  }
  // A failed attempt may have left a partial file that InterHasPicture did not get to see.
  std::remove(cover.c_str());
  return std::string();
}

// The frame base size of a video type; 0 for the types without a frame.
int InterFrameBase(IphoneMediaType type) {
  switch (type) {
    case IphoneMediaType_TVShow:
    case IphoneMediaType_Movie:
      return 200;
    case IphoneMediaType_VideoPodcast:
    case IphoneMediaType_MusicVideo:
    case IphoneMediaType_iTunesU:
    case IphoneMediaType_HomeVideo:
      return 480;
    default:
      return 0;
  }
}

// Turns the picture file as the video's rotation text asks: "90" a quarter clockwise, else "270" a quarter
// counter-clockwise, else "180" half round; any other text leaves it as it is.
void InterTurnFrame(const std::string& picture, const std::string& rotation) {
  // The three turns share one signature, so one pointer can stand for the chosen one. It is called
  // with a null target, which turns the image itself.
  bool (CxImage::*turn)(CxImage*) = nullptr;
  // The text is searched, not compared, so "90.0" works as well as "90". Neither "270" nor "180"
  // contains "90".
  if (rotation.find("90") != std::string::npos)
    turn = &CxImage::RotateRight;
  else if (rotation.find("270") != std::string::npos)
    turn = &CxImage::RotateLeft;
  else if (rotation.find("180") != std::string::npos)
    turn = &CxImage::Rotate180;
  else
    return;
  CxImage image(CXIMAGE_FORMAT_UNKNOWN);
  const unsigned int format = CxImage::GetTypeIdFromName(path_utility::get_file_ext(picture.c_str()).c_str());
  // When loading or turning fails, the picture file stays as it was.
  if (image.Load(picture.c_str(), format) && (image.*turn)(nullptr))
    image.Save(picture.c_str(), format);
}

// The base is the width, except for a landscape movie, where it is the height. A 1920x1080 movie
// gives 200 * 1920 / 1080 = 355, made even as 354, by 200. The same size as a TV show gives 200 by
// 112, and as a music video 480 by 270.
std::string InterVideoCover(const std::string& source, IphoneMediaType type, const MediaCore_MediaInfo& info) {
  const int base = InterFrameBase(type);
  // Also keeps the divisions below from dividing by zero.
  if (info.Width <= 0 || info.Height <= 0)
    return std::string();
  // The product is formed in 64 bits so that a large frame size cannot overflow an int.
  int width = base, height = static_cast<int>(static_cast<long long>(base) * info.Height / info.Width);
  if (type == IphoneMediaType_Movie && info.Width > info.Height) {
    width = static_cast<int>(static_cast<long long>(base) * info.Width / info.Height);
    height = base;
  }
  width -= width % 2;
  height -= height % 2;
  const std::string frame = InterCoverPath();
  // Catches a type without a frame base, and very flat pictures whose short side was rounded down
  // to 0.
  if (frame.empty() || width <= 0 || height <= 0)
    return std::string();
  if (!MediaCore_VideoFrame(source, width, height, frame)) {
    std::remove(frame.c_str());  // ffmpeg may have left an empty file
    return std::string();
  }
  // The frame comes as stored; it is turned the way players show the video.
  InterTurnFrame(frame, info.Rotation);
  // Checked last, because turning may have rewritten the file.
  return InterHasPicture(frame) ? frame : std::string();
}

// The EPUB book's metadata: artist, title and genre, each only when present as a string.
struct InterBookMetadata {
  std::optional<std::string> artist, title, genre;
};

InterBookMetadata InterReadBookMetadata(const std::string& source) {
  InterBookMetadata book;
  zu::filesystem::scoped_tmp_file file;
  if (file.path().empty())
    return book;
  boost::system::error_code ignored;
  const std::string archive = fs::absolute(source, ignored).string();  // a name starting with "-" is no switch
  CVariant metadata;
  if (CAppUtil::UnZipOneFile(archive, kMetadataEntry, file.path(), std::string()))
    CCoreFoundation::ManagedPropertyListFromXMLData(file.path(), &metadata);
  auto text = [&metadata](const char* key, std::optional<std::string>& into) {
    if (const CVariant* value = zu::VariantEntry(metadata, key, VariantType_String))
      into = value->Get();
  };
  text("artistName", book.artist);
  text("itemName", book.title);
  text("genre", book.genre);
  return book;
}

}  // namespace

bool CITunesTrackList::InterLocationTaken(const std::string& location) const {
  for (const Ptr& element : m_vecChildren) {
    // Marks are not looked at, so the path of a track marked deleted still counts as taken.
    if (static_cast<CITunesTrackItem&>(*element).Track()->Location == location)
      return true;
  }
  std::string slashes = location;
  // Track locations separate folders with colons and the phone's files with slashes: ":a:b.mp3" is
  // looked up as "/a/b.mp3".
  std::replace(slashes.begin(), slashes.end(), ':', '/');
  return zu::itdb::PhoneFileExists(m_pDevice, slashes);
}

bool CITunesTrackList::InsertTrackToTrackList(const std::string& path, IphoneMediaType type, IOSTrackInfo** out) {
  try {
    boost::shared_ptr<CITunesTrackItem> item = boost::make_shared<CITunesTrackItem>(m_pDevice);
    IOSTrackInfo& track = *item->Track();
    const std::string ext = path_utility::get_file_ext(path.c_str());
    MediaCore_MediaInfo info;
    bool read = false;
    // Two outcomes are kept apart: a false return ends the import, while a false read flag lets it
    // go on without properties, with the file name as title.
    if (!zu::media::ReadPropertiesOfCopy(path, ext, &read, info))
      return false;
    auto add = [&item, this](Tavro_MhodType mhodType, const std::string& text) {
      item->m_vecChildren.push_back(CMHODHelp::CreateMHODString(m_pDevice, mhodType, text));
    };
    if (read) {
      track.Duration = info.Duration;
      track.Year = info.Year;
      track.BitRate = info.BitRate;
      track.SampleRate = info.SamplingRate;
      // Must come before the album is copied, so that the record and its text object agree.
      if (type == IphoneMediaType_Podcast)
        info.Album = kPodcastAlbum;
      track.Album = info.Album;
      if (!track.Album.empty())
        add(Tavro_MhodType_Album, track.Album);
      track.Artist = info.Artist.empty() ? kUnknownArtist : info.Artist;
      add(Tavro_MhodType_Artist, track.Artist);
      track.Genre = info.Genre;
      track.Composer = info.Composer;
      track.Comment = info.Comment;
      track.Description = info.Format;
      track.AlbumArtist = info.AlbumArtist;
      const std::pair<Tavro_MhodType, const std::string*> texts[] = {{Tavro_MhodType_Genre, &track.Genre},
                                                                     {Tavro_MhodType_Composer, &track.Composer},
                                                                     {Tavro_MhodType_Comment, &track.Comment},
                                                                     {Tavro_MhodType_Description, &track.Description},
                                                                     {Tavro_MhodType_AlbumArtist, &track.AlbumArtist}};
      // An empty text gets no object. The artist above differs: it always gets one, with a
      // placeholder if need be.
      for (const auto& text : texts) {
        if (!text.second->empty())
          add(text.first, *text.second);
      }
      track.Title = info.Title;
      track.Width = info.Width;
      track.Height = info.Height;
    }
    if (track.Title.empty())
      track.Title = path_utility::get_file_main_name(path.c_str());
    iTunesCDBInfo& counters = zu::itdb::Counters(m_pDevice);
    // Unique only if the list has been read first, since reading raises this counter to the
    // highest id in use.
    track.TrackID = ++counters.m_iMaxTrackID;
    // Sizes from 2 GiB up turn negative in the int but keep their unsigned bits: 3221225472 is
    // held as -1073741824 and gives the same four bytes.
    track.Size = static_cast<int>(static_cast<unsigned int>(zu::filesystem::file_utility::get_filesize(path.c_str())));
    track.SourceFile = path;
    track.MediaType = type;
    track.TrackNumber = 0;
    // The file's extension refines the requested type. A podcast in a mov file becomes a video
    // podcast and so gets a frame as cover, not a tag picture.
    if (type == IphoneMediaType_Podcast && InterExtIs(ext, {"mp4", "mov", "m4v"}))
      track.MediaType = IphoneMediaType_VideoPodcast;
    else if (type == IphoneMediaType_iTunesU && InterExtIs(ext, {"mp3", "wav", "m4a"}))
      track.MediaType = IphoneMediaType_iTunesUAudio;
    if (type == IphoneMediaType_EPUB) {
      const InterBookMetadata book = InterReadBookMetadata(path);
      if (book.artist) {
        track.Artist = *book.artist;
        add(Tavro_MhodType_Artist, track.Artist);
      }
      // Sets the field alone; the title object is added once for all types further down.
      if (book.title)
        track.Title = *book.title;
      if (book.genre) {
        track.Genre = *book.genre;
        add(Tavro_MhodType_Genre, track.Genre);
      }
    }
    switch (track.MediaType) {
      case IphoneMediaType_AudioBook:
      case IphoneMediaType_Podcast:
      case IphoneMediaType_Music:
      case IphoneMediaType_iTunesUAudio:
        track.ArtworkFile = InterAudioCover(path, ext);
        break;
      default:
        track.ArtworkFile = InterFrameBase(track.MediaType) ? InterVideoCover(path, track.MediaType, info) : "";
    }
    // An artwork id is used up only when there is a picture.
    if (!track.ArtworkFile.empty())
      track.ArtworkID = static_cast<unsigned int>(++counters.m_iMaxArtworkID);
    add(Tavro_MhodType_Title, track.Title);
    // The path is made from the requested type, while cover and media kind follow the refined one.
    // This draw and up to 31 in the loop make the 32 of kMaxLocationDraws.
    track.Location = CApplication::CreateItunesPath(type, ext);
    for (int draw = 1; draw < kMaxLocationDraws && InterLocationTaken(track.Location); ++draw)
      track.Location = CApplication::CreateItunesPath(type, ext);
    CWriteLog::Get()->WriteIOSLog(track.Location.c_str());
    add(Tavro_MhodType_Location, track.Location);
    std::string format;
    // The call also fills format, so it has to come before the two uses below.
    track.MediaKind = CApplication::MediaTypeToMediaKind(track.MediaType, format);
    track.Description = format;
    add(Tavro_MhodType_FileType, format);
    track.Operator = Tavro_OperationType_Add;
    // Until here the item is held by this function alone. If a step throws, its destructor also
    // removes the cover.
    m_vecChildren.push_back(item);
    // The list owns the record; the pointer is good while the item exists.
    if (out)
      *out = &track;
    return true;
  } catch (const std::exception&) {
    return false;  // nothing was appended; the ids taken stay taken
  }
}
