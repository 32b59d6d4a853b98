// AirTrafficHost calls of the media sync. Not yet backed: every call fails (null or an error code).
#pragma once

#include "CoreFoundation/CoreFoundation.h"

#include <cstdint>

typedef struct ATHostConnection* ATHostConnectionRef;
typedef struct ATProcessLink* ATProcessLinkRef;

// Result of every call that is not backed yet.
constexpr int kATHostNotAvailableError = -1;

ATHostConnectionRef ATHostConnectionCreateWithLibrary(CFStringRef library, CFStringRef device, unsigned int unused);
int ATHostConnectionSendPowerAssertion(ATHostConnectionRef connection, CFBooleanRef enable);
int ATHostConnectionSendHostInfo(ATHostConnectionRef connection, CFDictionaryRef info);
CFTypeRef ATHostConnectionReadMessage(ATHostConnectionRef connection, void* out1, void* out2, void* unused);
// The progress and total are passed as the low and high halves of two doubles.
int ATHostConnectionSendFileProgress(ATHostConnectionRef connection, CFStringRef dataClass, CFStringRef asset,
                                     uint32_t progressLow, uint32_t progressHigh, uint32_t totalLow,
                                     uint32_t totalHigh);
int ATHostConnectionSendPing(ATHostConnectionRef connection);
void ATHostConnectionRelease(ATHostConnectionRef connection);
int ATHostConnectionSendFileError(ATHostConnectionRef connection, CFStringRef dataClass, CFStringRef asset,
                                  int error);
int ATHostConnectionSendMetadataSyncFinished(ATHostConnectionRef connection, CFDictionaryRef anchors,
                                             CFDictionaryRef counts);
int ATHostConnectionSendAssetCompleted(ATHostConnectionRef connection, CFStringRef dataClass, CFStringRef asset,
                                       CFStringRef path);
CFTypeRef ATCFMessageCreate(int session, CFStringRef command, CFDictionaryRef parameters);
void ATProcessLinkSendMessage(ATProcessLinkRef link, CFTypeRef message);
