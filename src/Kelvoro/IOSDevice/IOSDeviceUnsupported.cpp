// Device object: operations the iPhone does not offer (answer 7) and the reserved note entry (answers 0).
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "Kelvoro/IOSDevice/ResultCodes.h"

using ios_result::kNotSupported;

// Reports success without touching its arguments, so a caller must not take 0 as a sign that the
// text was filled.
int CIOSDevice::GetIos11NoteData(std::string&, const unsigned char*, int) { return 0; }
// Like the operations after it, this one answers at once without contacting the phone. The strings
// passed by reference stay as they were, so callers have to check the result before reading them.
int CIOSDevice::SetWallpaper(std::string&) { return kNotSupported; }
int CIOSDevice::GetMirrorScreenShort(std::string&, std::string&, int) { return kNotSupported; }
// The progress callback is never called, so a caller must not wait for it to signal the end.
int CIOSDevice::UpdateSMS(std::string&, TavroProgress, std::string&, std::string&) { return kNotSupported; }
int CIOSDevice::DeleteSMS(std::string&) { return kNotSupported; }
int CIOSDevice::UpdateCallhistroy(std::string&, TavroProgress, std::string&, std::string&) { return kNotSupported; }
int CIOSDevice::DeleteCallhistroy(std::string&) { return kNotSupported; }
int CIOSDevice::SendMsg(std::string&, std::string&, std::string&) { return kNotSupported; }
int CIOSDevice::Call(std::string&) { return kNotSupported; }
int CIOSDevice::SetRingtone(std::string&, Tavro_RingtoneMode) { return kNotSupported; }
int CIOSDevice::MoveApp(std::string&, int) { return kNotSupported; }
int CIOSDevice::AddVideoAlbum(std::string&, std::string&) { return kNotSupported; }
int CIOSDevice::DeleteVideoAlbum(std::string&) { return kNotSupported; }
int CIOSDevice::UpdateVideoAlbum(std::string&, std::string&) { return kNotSupported; }
