// Example argument values, request list forms and monitor requests for the host's --help.
#include "CallExamples.h"

#include <map>

namespace host {
namespace {

// Stored names (SHA-1 of domain and path) of the iPhone databases the backup extractions read.
const std::string kStoredAddressBook = "31bb7ba8914766d4ba40d6dfb6113c8b614be442";
// Fills the SMSPath example in MonitorRequestsHelp. The example shows the flat layout,
// backup/3d0d7e5f...; by the rule that help text gives for iOS 10 or later, the same file is found
// at backup/3d/3d0d7e5f...
const std::string kStoredMessages = "3d0d7e5fb2ce288813306e4d4636395e047a3d28";
// Fills the CallHisPath example, next to the address book's name. In the layout with subfolders it
// is found at backup/5a/5a4935c7...
const std::string kStoredCallHistory = "5a4935c78a5255723f707230a451d79c540d2741";

// Example values by member name, as JSON text; local paths are relative to the host's current folder.
const std::map<std::string, std::string>& Examples() {
  // Built on the first call and kept until the program ends. Texts carry their own JSON quotes
  // while numbers stand bare, and ExampleValue tells the two apart by the first character, so a
  // new text must start with a quote and a list with a bracket. "request" is escaped twice because
  // its value is a JSON text that itself holds JSON: it prints as "{\"Msg\":\"RestartDevice\"}"
  // with the backslashes kept.
  static const std::map<std::string, std::string> examples = {
      {"album", "\"ID_Audio\""},
      {"component", "\"com.example.app/.MainActivity\""},
      {"content", "\"See you at six\""},
      {"count", "20"},
      {"data", "\"{}\""},
      {"dir", "\"/DCIM\""},
      {"file", "\"ring.m4r\""},
      {"first", "\"first.png\""},
      {"folder", "\"backup\""},
      {"id", "\"1\""},
      {"items", "[{\"Path\":\"a.jpg\",\"ID\":\"a.jpg\",\"Param\":\"1\"}]"},
      {"kind", "0"},
      {"mode", "0"},
      {"more", "1"},
      {"name", "\"Trip\""},
      {"number", "\"+15550001111\""},
      {"numbers", "\"+15550001111;+15550002222\""},
      {"on", "1"},
      {"package", "\"com.example.app\""},
      {"parent", "\"/Downloads\""},
      {"password", "\"\""},
      {"path", "\"/Downloads/a.txt\""},
      {"picture", "\"picture.png\""},
      {"recursive", "1"},
      {"request", "\"{\\\"Msg\\\":\\\"RestartDevice\\\"}\""},
      {"root", "\"USER\""},
      {"second", "\"second.png\""},
      {"sizes", "1"},
      {"start", "0"},
      {"target", "\"/Downloads\""},
      {"text", "\"\""},
      {"user", "\"u1\""},
      {"width", "120"},
  };
  // A reference is enough, as the static map outlives its callers and is not changed after it is
  // built.
  return examples;
}

// Values by call and member that name what the default phones hold: the iPhone's, then the Android phone's where
// they differ (a call the iPhone does not offer has the Android phone's alone). Local names are those the file-copy
// example writes; changes and deletions name the phones' own items, as the listings give them, and a change gives
// the whole record as the phone is to hold it.
struct CallExample {
  // Compared whole and case-sensitively with the name the caller passes, so a prefix such as
  // "FileSystem." belongs to it and the spelling here has to be the one the caller uses.
  const char* call;
  // One argument of the call. A call that needs several special values has a row for each, as
  // GetMusicShortcut has for "id" and "path"; arguments without a row take the general value from
  // Examples.
  const char* member;
  // Must not be null: it is returned for the iPhone, and also for Android when the last column is
  // null. That is how StartApp, with only one value, answers the same for both phones.
  const char* iphone;
  const char* android;  // null: as on the iPhone
};
// Rows depend on one another through the local names. CopyFileToLocal saves the Android photo
// IMG_20240506_121500.jpg as IMG_0001.JPG, the name the iPhone's photo gets too, so the
// ImportPhoto rows can read the same local file for either phone. Likewise InstallApp takes the
// Hello.ipa or Hello.apk saved there, and Android's DeleteVoiceMemo names the 2.m4a that
// AddVoiceMemo writes. Rename such an item in each row that uses it. Long values are split into
// adjacent literals that the language joins, so a comma put between two pieces would shift the
// columns.
const CallExample kCallExamples[] = {
    {"FileSystem.CopyFileToLocal", "items",
     "[{\"Path\":\"/DCIM/100APPLE/IMG_0001.JPG\",\"ID\":\"IMG_0001.JPG\"},"
     "{\"Path\":\"/iTunes_Control/Music/F00/MRNG.mp3\",\"ID\":\"MRNG.mp3\"},"
     "{\"Path\":\"/iTunes_Control/Music/F01/CLIP.mp4\",\"ID\":\"CLIP.mp4\"},"
     "{\"Path\":\"/Books/Guide.pdf\",\"ID\":\"Guide.pdf\"},{\"Path\":\"/Recordings/1.m4a\",\"ID\":\"1.m4a\"},"
     "{\"Path\":\"/Downloads/Hello.ipa\",\"ID\":\"Hello.ipa\"}]",
     "[{\"Path\":\"/sdcard/DCIM/Camera/IMG_20240506_121500.jpg\",\"ID\":\"IMG_0001.JPG\"},"
     "{\"Path\":\"/sdcard/Music/Morning.mp3\",\"ID\":\"MRNG.mp3\"},"
     "{\"Path\":\"/sdcard/Movies/Clip.mp4\",\"ID\":\"CLIP.mp4\"},{\"Path\":\"/sdcard/Books/"
     "Guide.pdf\",\"ID\":\"Guide.pdf\"},"
     "{\"Path\":\"/sdcard/Recordings/1.m4a\",\"ID\":\"1.m4a\"},"
     "{\"Path\":\"/sdcard/Packages/Hello.apk\",\"ID\":\"Hello.apk\"}]"},
    {"FileSystem.CopyFileToDevice", "items", "[{\"Path\":\"IMG_0001.JPG\",\"ID\":\"copy.jpg\"}]", nullptr},
    {"FileSystem.CopyFileToDevice", "target", "\"/Downloads\"", "\"/sdcard/Download\""},
    {"FileSystem.CreateDir", "parent", "\"/Downloads\"", "\"/sdcard/Download\""},
    {"FileSystem.DeleteFile", "path", "\"/Downloads/Trip\"", "\"/sdcard/Download/Trip\""},
    {"FileSystem.GetFileInfo", "path", "\"/DCIM/100APPLE/IMG_0001.JPG\"", "\"/sdcard/Download/hello.txt\""},
    {"FileSystem.GetFileType", "path", "\"/DCIM/100APPLE/IMG_0001.JPG\"", "\"/sdcard/Download/hello.txt\""},
    {"FileSystem.GetFileList", "dir", "\"/DCIM\"", "\"/sdcard/DCIM\""},
    {"GetPhoto", "album", "\"10003\"", "\"1\""},
    {"GetPhotoShortcut", "path", "\"/DCIM/100APPLE/IMG_0001.JPG\"", "\"/sdcard/DCIM/Camera/IMG_20240506_121500.jpg\""},
    {"GetMusic", "album", "\"ID_Audio\"", "\"1\""},
    {"GetMusicShortcut", "id", "\"1001\"", "\"2\""},
    {"GetMusicShortcut", "path", "\"/iTunes_Control/Music/F00/MRNG.mp3\"", "\"/sdcard/Music/Morning.mp3\""},
    {"GetVideo", "album", "\"ID_Movie\"", "\"1\""},
    {"GetVideoShortcut", "id", "\"1002\"", "\"3\""},
    {"GetVideoShortcut", "path", "\"/iTunes_Control/Music/F01/CLIP.mp4\"", "\"/sdcard/Movies/Clip.mp4\""},
    {"GetEBook", "album", "\"ID_PDF\"", "\"1\""},
    {"GetMediaPlayUrl", "path", "\"DCIM/100APPLE/IMG_0001.JPG\"", "\"/sdcard/Music/Morning.mp3\""},
    {"ImportPhoto", "items", "[{\"Path\":\"IMG_0001.JPG\",\"ID\":\"copy.jpg\"}]",
     "[{\"Path\":\"IMG_0001.JPG\",\"ID\":\"/sdcard/DCIM/Camera/copy.jpg\"}]"},
    {"ImportPhoto", "album", "\"10003\"", "\"1\""},
    {"ImportMusic", "items", "[{\"Path\":\"MRNG.mp3\"}]",
     "[{\"Path\":\"MRNG.mp3\",\"ID\":\"/sdcard/Music/Morning copy.mp3\"}]"},
    {"ImportMusic", "album", "\"ID_Audio\"", "\"1\""},
    {"ImportVideo", "items", "[{\"Path\":\"CLIP.mp4\"}]",
     "[{\"Path\":\"CLIP.mp4\",\"ID\":\"/sdcard/Movies/Clip copy.mp4\"}]"},
    {"ImportVideo", "album", "\"ID_Movie\"", "\"1\""},
    {"ImportRingtone", "items", "[{\"Path\":\"MRNG.mp3\"}]",
     "[{\"Path\":\"MRNG.mp3\",\"ID\":\"/sdcard/Ringtones/Morning.mp3\"}]"},
    {"ImportEBook", "items", "[{\"Path\":\"Guide.pdf\"}]",
     "[{\"Path\":\"Guide.pdf\",\"ID\":\"/sdcard/Books/Guide copy.pdf\"}]"},
    {"ImportEBook", "album", "\"ID_PDF\"", "\"1\""},
    {"AddVoiceMemo", "items", "[{\"Path\":\"1.m4a\"}]", "[{\"Path\":\"1.m4a\",\"ID\":\"/sdcard/Recordings/2.m4a\"}]"},
    {"AddMusicToPlayList", "items", "[{\"ID\":\"1001\"}]", "[{\"ID\":\"2\"}]"},
    {"AddMusicToPlayList", "album", "\"7\"", "\"1\""},
    {"UpdateMusicAlbum", "album", "\"7\"", nullptr},
    {"UpdateMusicAlbum", "name", "\"Summer\"", nullptr},
    {"DeleteMusicAlbum", "album", "\"7\"", nullptr},
    {"UpdatePhotoAlbum", "album", "\"3\"", "\"1\""},
    {"UpdatePhotoAlbum", "name", "\"Summer\"", nullptr},
    {"DeletePhotoAlbum", "album", "\"3\"", "\"1\""},
    {"UpdateVideoAlbum", "album", "\"ID_Movie\"", "\"1\""},
    {"DeleteVideoAlbum", "album", "\"ID_Movie\"", "\"1\""},
    {"DeletePhoto", "items", "[{\"ID\":\"1\",\"Path\":\"/DCIM/100APPLE/IMG_0001.JPG\"}]",
     "[{\"ID\":\"1\",\"Path\":\"/sdcard/DCIM/Camera/IMG_20240506_121500.jpg\"}]"},
    {"DeleteMusic", "items", "[{\"ID\":\"1001\"}]", "[{\"ID\":\"2\",\"Path\":\"/sdcard/Music/Morning.mp3\"}]"},
    {"DeleteVideo", "items", "[{\"ID\":\"1002\"}]", "[{\"ID\":\"3\",\"Path\":\"/sdcard/Movies/Clip.mp4\"}]"},
    {"DeleteEBook", "items", "[{\"ID\":\"6506945325125599234\"}]",
     "[{\"ID\":\"4\",\"Path\":\"/sdcard/Books/Guide.pdf\"}]"},
    {"DeleteRingtone", "items", "[{\"ID\":\"1003\"}]", "[{\"ID\":\"5\",\"Path\":\"/sdcard/Ringtones/Bell.mp3\"}]"},
    {"UpdateContact", "items", "[{\"ID\":\"4\",\"Operator\":2,\"FirstName\":\"Dave\",\"LastName\":\"Chen\"}]",
     "[{\"ID\":\"2\",\"Operator\":2,\"FirstName\":\"Dave\",\"LastName\":\"Chen\","
     "\"Phone\":[{\"ID\":\"21\",\"Label\":\"home\",\"Name\":\"+1 555 0142\"}]}]"},
    {"UpdateContactGroup", "items", "[{\"AlbumID\":\"6\",\"AlbumName\":\"Close friends\",\"Operator\":2}]",
     "[{\"AlbumID\":\"1\",\"AlbumName\":\"Close friends\",\"Operator\":2}]"},
    {"UpdateNotes", "items",
     "[{\"ID\":\"2\",\"Operator\":2,\"Subject\":\"Trip ideas\",\"Content\":\"Bergen in October; the train is booked\","
     "\"ContentType\":\"text/plain\",\"Author\":\"Sim User\",\"CreateTime\":\"2016/08/28 21:15:00\"}]",
     "[{\"ID\":\"2\",\"Operator\":2,\"Title\":\"Trip ideas\",\"Content\":\"Bergen in October; the train is booked\"}]"},
    {"DeleteNotes", "items", "[{\"ID\":\"1\"}]", nullptr},
    {"UpdateBookmark", "items",
     "[{\"ID\":\"4\",\"Operator\":2,\"BookMark\":1,\"ParentID\":\"\",\"Title\":\"Weather (yr.no)\","
     "\"WebSite\":\"https://www.yr.no/en\",\"Position\":2}]",
     "[{\"ID\":\"2\",\"Operator\":2,\"Title\":\"Weather (yr.no)\",\"WebSite\":\"https://www.yr.no/en\"}]"},
    {"UpdateSMS", "items",
     "[{\"ID\":\"3\",\"Operator\":2,\"Phone\":\"+15550142\",\"Content\":\"Your package has been delivered.\","
     "\"Date\":\"2024/05/07 09:30:00\",\"MsgType\":1,\"Read\":1}]",
     nullptr},
    {"UpdateCallhistroy", "items",
     "[{\"ID\":\"3\",\"Operator\":2,\"Number\":\"+15550142\",\"Date\":\"2024/05/06 15:25:00\",\"Duration\":47,"
     "\"Type\":2,\"ShowName\":\"David Chen\"}]",
     nullptr},
    {"DeleteSMS", "items", "[{\"ID\":\"1\"}]", nullptr},
    {"DeleteCallhistroy", "items", "[{\"ID\":\"1\"}]", nullptr},
    {"DeleteVoiceMemo", "items", "[{\"ID\":\"1\"}]", "[{\"ID\":\"1001\",\"Path\":\"/sdcard/Recordings/2.m4a\"}]"},
    {"InstallApp", "items", "[{\"Path\":\"Hello.ipa\"}]", "[{\"Path\":\"Hello.apk\"}]"},
    {"UninstallApp", "items", "[{\"ID\":\"com.example.notes\"}]", "[{\"ID\":\"com.android.settings\"}]"},
    {"BackupApp", "items", "[{\"ID\":\"com.example.game\",\"Path\":\"com.example.game.zip\"}]",
     "[{\"ID\":\"com.zentrova.orlinde\",\"Path\":\"com.zentrova.orlinde.apk\"}]"},
    {"GetAPPIcon", "id", "\"com.example.game\"", "\"com.zentrova.orlinde\""},
    {"MoveApp", "package", "\"com.zentrova.orlinde\"", nullptr},
    {"StartApp", "component", "\"com.android.settings/.Settings\"", nullptr},
    {"ZipDirToOneFile", "file", "\"backup.zip\"", nullptr},
};

}  // namespace

// Prefers a value made for this call and falls back to the one shared by member name. For
// GetPhoto's "album" it gives "10003" on the iPhone and "1" on Android, both with their JSON
// quotes, while "count", which has no row in the table, comes out as 20. The number flag matters
// only in the fallback; a row's value is returned as it is written, so it must already have the
// JSON kind the call expects.
std::string CallExampleValue(const std::string& call, const std::string& member, bool number, bool android) {
  // The first matching row wins, so a second row for the same call and member would not be
  // reached.
  for (const CallExample& example : kCallExamples) {
    // Both names have to match, since members such as "album" and "items" recur under many calls
    // with different values.
    if (call == example.call && member == example.member)
      return android && example.android ? example.android : example.iphone;
  }
  return ExampleValue(member, number);
}

// Returns JSON text that can be put into a call's arguments unchanged. With number set, "count"
// gives 20, but "id" gives 0: its stored value "1" starts with a quote and is replaced, not
// converted. With number unset the stored value is returned whatever its kind.
std::string ExampleValue(const std::string& member, bool number) {
  const auto it = Examples().find(member);
  // An unknown name still gets valid JSON of the wanted kind, 0 or an empty quoted text, so a
  // member added to a call needs no entry here to produce a usable example.
  if (it == Examples().end())
    return number ? "0" : "\"\"";
  // A number member takes a number even where the same name is a text elsewhere.
  return number && (it->second[0] == '"' || it->second[0] == '[') ? "0" : it->second;
}

// Explains the members that the "items" values in this file use, so the two have to change
// together. The Import rows show the difference described for ID: ImportMusic leaves it out for
// the iPhone, where it counts as empty, and gives a full path, /sdcard/Music/Morning copy.mp3, for
// Android. The Update rows use Operator 2, which is why they carry whole records and not just the
// changed member.
std::string RequestListHelp() {
  return "Request lists (\"items\"): a JSON array of objects {\"Path\",\"ID\",\"ImportPath\",\"Param\"}, given as an\n"
         "array or as its text; members left out count as \"\":\n"
         "  FileSystem.CopyFileToDevice, Import* (music, videos, photos, books, ringtones, files): Path the file on\n"
         "    the computer, ID its name on the phone (no \"/\"; an Android phone's imports: the new file's phone\n"
         "    path), ImportPath a phone folder instead of \"target\" or the album, Param a text handed back in each\n"
         "    progress line.\n"
         "  FileSystem.CopyFileToLocal, Export*: Path the phone file, ID the file to write on the computer, Param\n"
         "    as above.\n"
         "  Delete* (contacts, messages, music, photos, files of an album): ID the record's id as the listing gives\n"
         "    it, Path the phone file where the listing gives one.\n"
         "  Update* (contacts, contact groups, notes, bookmarks, messages, calls): the records with the members their\n"
         "    listing gives (a group's \"AlbumID\" and \"AlbumName\"), each with \"Operator\" 1 (add), 2 (change: the\n"
         "    record as the phone is to hold it) or 3 (delete: contacts, groups, bookmarks).\n"
         "  InstallApp, UninstallApp, BackupApp: Path the package file (install) or the file to write (backup: the\n"
         "    app's archive or package), ID the bundle identifier or package name.\n";
}

// The same request name can appear under both monitors with different members: ParseSMSBackupInfo
// takes two database paths on iOS but one backup folder on Android, so an entry has to be edited
// under its own monitor. The stored names inserted here are string objects built at program start,
// so this must not be called from another file's static initialiser, which might run before they
// exist.
std::string MonitorRequestsHelp() {
  // Adjacent literals are joined before any + applies, so the text is assembled at run time only
  // around the stored names. The + signs on both sides of each name are needed, because a string
  // object does not join a literal by standing next to it.
  return std::string() +
         "Monitor requests for --invoke JSON (\"Msg\" names the request; another answers 7):\n"
         "  iOS monitor:\n"
         "    AllowIOSWIFI  ID, State     e.g. {\"Msg\":\"AllowIOSWIFI\",\"ID\":\"<udid>\",\"State\":\"1\"}\n"
         "    GetAllowIOSWIFI  ID         e.g. {\"Msg\":\"GetAllowIOSWIFI\",\"ID\":\"<udid>\"}\n"
         "    DeleteDevice  DevID         e.g. {\"Msg\":\"DeleteDevice\",\"DevID\":\"<udid>\"}\n"
         "    ParseBackupInfo, ParseBackupViewInfo, ParseNoteBackupInfo, ParseContactBackupInfo,\n"
         "    ParseBookmarkBackupInfo, ParseVoiceMemoBackupInfo  Path (a backup folder, as the device example\n"
         "    --call 'Backup={\"folder\":\"backup\"}' makes one)  e.g. "
         "{\"Msg\":\"ParseBackupInfo\",\"Path\":\"backup\"}\n"
         "    GetAllBackupsInfo  Path (a folder of backup folders)  e.g. "
         "{\"Msg\":\"GetAllBackupsInfo\",\"Path\":\".\"}\n"
         "    ParseSMSBackupInfo  ContactPath, SMSPath (a backup's stored address book and messages database, by\n"
         "    their stored names; a backup of iOS 10 or later keeps each in the folder of its name's first two\n"
         "    letters, backup/31/31bb7ba8...)\n"
         "    e.g. {\"Msg\":\"ParseSMSBackupInfo\",\"ContactPath\":\"backup/" +
         kStoredAddressBook + "\",\"SMSPath\":\"backup/" + kStoredMessages +
         "\"}\n"
         "    ParseCallHisBackupInfo  ContactPath, CallHisPath (the stored address book and call history; without\n"
         "    SMSPath or CallHisPath the request answers 2)\n"
         "    e.g. {\"Msg\":\"ParseCallHisBackupInfo\",\"ContactPath\":\"backup/" +
         kStoredAddressBook + "\",\"CallHisPath\":\"backup/" + kStoredCallHistory +
         "\"}\n"
         "  Android monitor:\n"
         "    GenerateQRCode  SavePath, Width  e.g. {\"Msg\":\"GenerateQRCode\",\"SavePath\":\"qr.bmp\","
         "\"Width\":300}\n"
         "    QRCodeConnect  Code         e.g. {\"Msg\":\"QRCodeConnect\",\"Code\":\"0A000005\"}\n"
         "    ParseBackupInfo, ParseBackupViewInfo, ParseContactBackupInfo, ParseSMSBackupInfo,\n"
         "    ParseCallHisBackupInfo  Path (a backup folder, as the device example makes one; the message and call\n"
         "    reads without it answer 2)\n"
         "    e.g. {\"Msg\":\"ParseSMSBackupInfo\",\"Path\":\"backup\"}\n"
         "    GetAllBackupsInfo  Path (a folder of backup folders)  e.g. "
         "{\"Msg\":\"GetAllBackupsInfo\",\"Path\":\".\"}\n";
}

}  // namespace host
