// The table of result codes: the README's code table lists the same rows (a test compares them).
#include "ResultCodes.h"

#include <iterator>

namespace host {
namespace {

// Turns a result code into a name and a remedy, for the "error" member that AddFailure writes and
// for the help text. Both functions walk this table, so a new row reaches both at once. The code
// ranges without rows of their own are spelled out separately in each function and have to be
// changed in both. Success has no row, because AddFailure returns before the lookup when the code
// is 0. The lookup does not depend on the order of the rows, but the help prints them as they
// stand here, which is ascending.
const ResultCode kCodes[] = {
    {-1, "Refused", "the phone or its companion app refused the change: look at the phone, then try again"},
    {1, "Cancelled", "the operation was cancelled; what was copied before stays"},
    {2, "BadRequest", "the request is not valid JSON or a member is wrong: see --help for the call's members"},
    {7, "NotSupported", "this device or build does not offer the operation (see the README's capability table)"},
    {8, "InICloud", "the phone keeps this data in iCloud: nothing can be read over the cable"},
    {9, "BadShape", "a reply or a file had the wrong shape: the log names it"},
    {10, "LocalFileError", "a local file could not be opened or written: check the path, its rights and free space"},
    {100, "SourceNotOpened", "the source of a copy did not open: check that it exists and can be read"},
    {101, "NoSuchPath", "no such file or folder on the phone: list the folder first"},
    {102, "TargetNotOpened", "the target of a copy did not open: check the folder and its rights"},
    {1003, "Unauthorized", "allow USB debugging for this computer on the Android phone, then connect again"},
    {1005, "TrustRefused", "unlock the iPhone and answer \"Trust\" to this computer, then connect again"},
    {1006, "AppNotInstalled", "the companion app could not be installed: free space or allow the install"},
    {1007, "AppNotStarted", "the companion app did not start: open it on the phone once, then connect again"},
    {2000, "Unreachable", "the phone could not be reached: check the cable or Wi-Fi and that usbmuxd runs"},
    {2001, "PairRecordInvalid", "the pair record is no longer valid: trust this computer again on the phone"},
    {2002, "SessionFailed", "the secure session did not start: unplug the phone, plug it in and try again"},
    {2011, "MediaServiceFailed", "the phone's media file service did not open: restart the phone and try again"},
    {2012, "CompanionAppMissing", "the companion app's container on the iPhone did not open: install the app"},
    {2013, "CompanionAppUnreachable", "the companion app on the iPhone could not be reached: open it, then try again"},
    {2014, "CompanionAppRefused", "the companion app did not accept the request: open it on the iPhone and allow it"},
    {3000, "ServiceNotStarted", "a phone service did not start, or the device is not connected: connect first"},
    {3001, "SendFailed", "a send to the phone failed: check the connection and try again"},
    {3002, "ReplyMalformed", "the phone's reply was missing, cut short or malformed: try again; the log has more"},
    {3003, "PhoneRefused", "the phone refused the request: the log gives its reason"},
    {3004, "BackupUnreadable", "the backup could not be read: check the folder"},
    {3005, "BackupEncrypted", "the backup is encrypted: give its password"},
    {3007, "DiskImageUnavailable", "the developer disk image could not be downloaded: set DiskImageBaseUrl"},
    {6001, "NoApk", "the package manager knows no apk for the app"},
    {6002, "NoSpace", "not enough free space on the phone: free some and try again"},
    {6009, "VerificationFailed", "the phone could not verify the app's package"},
    {6010, "InspectionFailed", "the phone could not inspect the app's package"},
    {6011, "ExtractionFailed", "the phone could not extract the app's package"},
    {6015, "NotListedByAdb", "adb does not list the phone: allow USB debugging and check the cable"},
    {6016, "AdbServerNotStarted",
     "the library's adb server did not start: install Debian's adb, point TAVRO_BUNDLE at Orlinde.app"},
    {100000, "GeneralFailure", "the operation failed: the log says where"},
};

}  // namespace

// Exact rows are searched before the ranges, so a specific answer wins over a general one: 6009
// lies between 6003 and 6014 but gives "VerificationFailed", while 6004 has no row and gives
// "InstallRefused". If two rows had the same code, the first would be used.
std::string ResultCodeError(int code) {
  for (const ResultCode& row : kCodes) {
    if (row.code == code)
      return std::string(row.name) + ": " + row.remedy;
  }
  // Both bounds are exclusive, so this covers 5001 to 5999. The help describes these as a transfer
  // code plus 5000, which makes 5012 transfer code 12; the number itself is not repeated in the
  // text, as the result line already has it under "code".
  if (code > 5000 && code < 6000)
    return "AppExchangeFailed: the exchange with the Android companion app failed: check the connection";
  // Covers 6003 to 6014 except 6009, 6010 and 6011, which have rows and have already returned.
  if (code > 6002 && code < 6015)
    return "InstallRefused: the phone refused the app's installation: the log gives its answer";
  // The fallback for a code with neither row nor range, such as 42, so a caller always gets a text
  // and never an empty string.
  return "Failed: the log says more";
}

// Builds the list that main prints for --help, one line per row with the code, name and remedy set
// apart by two spaces.
std::string ResultCodesHelp() {
  std::string help = "Result codes (0 is success):\n";
  for (const ResultCode& row : kCodes)
    help += "  " + std::to_string(row.code) + "  " + row.name + "  " + row.remedy + "\n";
  // These two lines must keep the same limits as the comparisons in ResultCodeError: "> 5000 && <
  // 6000" there is 5001-5999 here, and "> 6002 && < 6015" is 6003-6014. The second range overlaps
  // the rows for 6009 to 6011 printed above it, and for those codes the row applies.
  help += "  5001-5999  AppExchangeFailed  the companion app's transfer code plus 5000\n";
  help += "  6003-6014  InstallRefused  the phone refused the app's installation\n";
  return help;
}

}  // namespace host
