// AirTrafficHost calls of the media sync: a connection to the phone's "com.apple.atc" service.
//
// The wire format is this library's own (real phones may speak another): every message, either way, is a 4-byte
// big-endian length followed by a property list of that many bytes. The computer sends binary property lists
// {"Command": text, "Params": dictionary, "Session": integer}; the phone's messages are read as XML or binary
// property lists and handed over as they come (a dictionary with "Command" and "Params" is expected, anything
// else is the caller's to judge). Commands sent, with their "Params":
//   "HostInfo"             {"HostInfo": the dictionary given}
//   "PowerAssertion"       {"Enable": true or false}
//   "Ping"                 {}
//   "MetadataSyncFinished" {"SyncTypes": dictionary, "DataclassAnchors": dictionary}
//   "FileProgress"         {"AssetID", "Dataclass": texts, "Progress", "Total": reals}
//   "AssetCompleted"       {"AssetID", "Dataclass", "AssetPath": texts}
//   "FileError"            {"AssetID", "Dataclass": texts, "ErrorCode": integer}
//   any name of ATCFMessageCreate, with its parameters, sent by ATProcessLinkSendMessage.
// "Session" is the connection's session number (ATHostConnectionGetCurrentSessionNumber).
//
// References are handles, not addresses: a call with a released one fails cleanly, so a reader on one thread and
// a release on another are safe. Sends of one connection are serialised.
#pragma once

#include "CoreFoundation/CoreFoundation.h"

#include <cstdint>

typedef struct ATHostConnection* ATHostConnectionRef;
typedef struct ATProcessLink* ATProcessLinkRef;

// Result of a call on a connection that is released or whose send failed.
constexpr int kATHostNotAvailableError = -1;

// Starts "com.apple.atc" on the attached phone with this UDID (in a lockdown connection and session of its own,
// USB before network); null when the phone or the service cannot be reached. The library identifier is kept.
ATHostConnectionRef ATHostConnectionCreateWithLibrary(CFStringRef library, CFStringRef device, unsigned int unused);
// Closes the connection: a read waiting on it returns null; the reference is invalid afterwards.
void ATHostConnectionRelease(ATHostConnectionRef connection);
// The phone's next message (the caller releases it); waits until one comes. Null once the connection is
// released or closed, or for a frame that is not a property list or is longer than the service bound.
// The two slots are set to null.
CFTypeRef ATHostConnectionReadMessage(ATHostConnectionRef connection, void* out1, void* out2, void* unused);

int ATHostConnectionGetCurrentSessionNumber(ATHostConnectionRef connection);
ATProcessLinkRef ATHostConnectionGetProcessLink(ATHostConnectionRef connection);

// Each send returns 0, or kATHostNotAvailableError.
int ATHostConnectionSendPowerAssertion(ATHostConnectionRef connection, CFBooleanRef enable);
int ATHostConnectionSendHostInfo(ATHostConnectionRef connection, CFDictionaryRef info);
int ATHostConnectionSendPing(ATHostConnectionRef connection);
int ATHostConnectionSendMetadataSyncFinished(ATHostConnectionRef connection, CFDictionaryRef syncTypes,
                                             CFDictionaryRef anchors);
// The progress and the total come as the low and then the high 32 bits of each double.
int ATHostConnectionSendFileProgress(ATHostConnectionRef connection, CFStringRef asset, CFStringRef dataClass,
                                     uint32_t progressLow, uint32_t progressHigh, uint32_t totalLow,
                                     uint32_t totalHigh);
int ATHostConnectionSendAssetCompleted(ATHostConnectionRef connection, CFStringRef asset, CFStringRef dataClass,
                                       CFStringRef path);
int ATHostConnectionSendFileError(ATHostConnectionRef connection, CFStringRef asset, CFStringRef dataClass, int error);

// A new message {"Command": name, "Params": parameters (an empty dictionary for null), "Session": session}; the
// caller releases it. Null without a name.
CFTypeRef ATCFMessageCreate(int session, CFStringRef name, CFDictionaryRef parameters);
// Sends a message of ATCFMessageCreate on the link's connection; nothing for a released link.
void ATProcessLinkSendMessage(ATProcessLinkRef link, CFTypeRef message);
