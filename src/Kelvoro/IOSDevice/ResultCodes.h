// Result codes the device object's service exchanges share.
#pragma once

namespace ios_result {
constexpr int kBadJson = 2;
constexpr int kNotSupported = 7;
constexpr int kBadReply = 9;     // a reply of the wrong shape
constexpr int kFileFailed = 10;  // a local file could not be opened or written
constexpr int kServiceNotStarted = 3000;
constexpr int kSendFailed = 3001;
constexpr int kReceiveFailed = 3002;
constexpr int kRefused = 3003;  // the service refused the request
constexpr int kNoSpace = 6002;  // the phone has no room for the files
constexpr int kGeneralFailure = 100000;
}  // namespace ios_result
