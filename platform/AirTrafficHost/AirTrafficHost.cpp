// AirTrafficHost calls that fail cleanly until the sync service client exists.
#include "AirTrafficHost/AirTrafficHost.h"

ATHostConnectionRef ATHostConnectionCreateWithLibrary(CFStringRef, CFStringRef, unsigned int) { return nullptr; }
int ATHostConnectionSendPowerAssertion(ATHostConnectionRef, CFBooleanRef) { return kATHostNotAvailableError; }
int ATHostConnectionSendHostInfo(ATHostConnectionRef, CFDictionaryRef) { return kATHostNotAvailableError; }
CFTypeRef ATHostConnectionReadMessage(ATHostConnectionRef, void*, void*, void*) { return nullptr; }
int ATHostConnectionSendFileProgress(ATHostConnectionRef, CFStringRef, CFStringRef, uint32_t, uint32_t, uint32_t,
                                     uint32_t) {
  return kATHostNotAvailableError;
}
int ATHostConnectionSendPing(ATHostConnectionRef) { return kATHostNotAvailableError; }
void ATHostConnectionRelease(ATHostConnectionRef) {}
int ATHostConnectionSendFileError(ATHostConnectionRef, CFStringRef, CFStringRef, int) {
  return kATHostNotAvailableError;
}
int ATHostConnectionSendMetadataSyncFinished(ATHostConnectionRef, CFDictionaryRef, CFDictionaryRef) {
  return kATHostNotAvailableError;
}
int ATHostConnectionSendAssetCompleted(ATHostConnectionRef, CFStringRef, CFStringRef, CFStringRef) {
  return kATHostNotAvailableError;
}
CFTypeRef ATCFMessageCreate(int, CFStringRef, CFDictionaryRef) { return nullptr; }
void ATProcessLinkSendMessage(ATProcessLinkRef, CFTypeRef) {}
