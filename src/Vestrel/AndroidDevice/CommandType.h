// The command numbers of the companion app: the "type" of its "msg" requests, of its "file" transfers and of
// the Wi-Fi connect frames.
#pragma once

#include <string>

enum CommandType : int {
  CommandType_GetScreenShot = 10,
  CommandType_GetBatteryInfo = 11,
  CommandType_GetAppList = 13,
  CommandType_GetMusic = 14,
  CommandType_GetVideo = 15,
  CommandType_GetEBook = 16,
  CommandType_GetPhoto = 17,
  CommandType_UninstallApp = 19,
  CommandType_GetContact = 20,
  CommandType_GetRootDirectory = 21,
  CommandType_GetFileList = 22,
  CommandType_DeleteFile = 23,
  CommandType_CreateDir = 24,
  CommandType_FileExist = 25,
  CommandType_UploadFile = 26,
  CommandType_DownloadFile = 27,
  CommandType_GetEBookAlbum = 28,
  CommandType_SetWallpaper = 30,
  CommandType_SetRingtone = 31,
  CommandType_UpdateContact = 33,
  CommandType_GetPhotoThumbnail = 35,
  CommandType_UpdateNotes = 37,
  CommandType_GetFileInfo = 38,
  CommandType_GetContactGroup = 39,
  CommandType_GetBasicInfo = 40,
  CommandType_GetSMS = 41,
  CommandType_DeleteSMS = 42,
  CommandType_QRCodeConnect = 44,
  CommandType_UpdateSMS = 45,
  CommandType_GetCallHistory = 46,
  CommandType_UpdateCallHistory = 47,
  CommandType_UpdateContactGroup = 52,
  CommandType_GetBookmark = 54,
  CommandType_DeleteCallHistory = 61,
  CommandType_UpdateBookmark = 62,
  CommandType_DeleteNotes = 64,
  CommandType_GetPhotoAlbum = 67,
  CommandType_GetVideoAlbum = 68,
  CommandType_GetMusicAlbum = 69,
  CommandType_GetVoiceMemo = 70,
  CommandType_DisConnectFromLocal = 100,
  CommandType_GetAppIcon = 101,
  CommandType_GetVideoThumbnail = 102,
  CommandType_GetMusicThumbnail = 103,
  CommandType_Call = 105,
  CommandType_SendSMS = 106,
  CommandType_StartMobileService = 107,
  CommandType_BackupApp = 108,
  CommandType_MirrorRequest = 121,
  CommandType_MirrorScreenShot = 122,
};

// Commands that only read: after the app may have acted on one (the exchange broke while receiving), it is
// safe to send again.
bool IsReadOnlyCommand(int type);

// The data of a request for a whole list: {"Limit":-1,"Start":0}.
std::string WholeListData();
