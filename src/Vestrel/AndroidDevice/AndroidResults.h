// Result codes of the Android device object beyond 0.
#pragma once

constexpr int kAndroidBadArgument = 2;  // a request that does not parse, or a name that is none
constexpr int kAndroidNotSupported = 7;
constexpr int kAndroidBackupNotLoaded = 9;       // the backup folder cannot be read
constexpr int kAndroidBadShape = 9;              // an answer of the app handed on as JSON that is none
constexpr int kAndroidLocalFileFailed = 10;      // a file on the computer could not be created or written
constexpr int kAndroidUnauthorized = 1003;       // adb lists the phone only as unauthorized, offline or the like
constexpr int kAndroidInstallRefused = 1006;     // no room on the phone, or the user cancelled the installation
constexpr int kAndroidStartFailed = 1007;        // the activity start answered with an error
constexpr int kAndroidWifiStartFailed = 3000;    // the frame to the phone's command port was not sent
constexpr int kAndroidWifiConnectFailed = 3001;  // the frame to the phone's HTTP service port was not sent
constexpr int kAndroidBadReply = 3002;           // an answer of the app that is not what the command gives
constexpr int kAndroidNoPhoneFile = 101;         // the phone file of a copy does not exist (as on the iPhone)
constexpr int kAndroidTransferBase = 5000;       // added to the transfer layer's code of a failed exchange
constexpr int kAndroidNotConnected = 6015;       // phone not found in adb, no package, failed install or forward

// A file transfer's result: 0, 10 when the local file could not be opened or made, else the transfer code plus
// 5000.
int AndroidTransferResult(int code);
