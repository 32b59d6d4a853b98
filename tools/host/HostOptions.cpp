// Command-line options of the sample host.
#include "HostOptions.h"

#include "BackupOptions.h"

#include <cstdlib>
#include <cstring>

namespace host {

// Holds the usage text and turns argv into HostOptions. ParseOptions reads left to right: flags
// stand alone, and every other option takes the next argument as its value, with names it does not
// know itself passed to ParseBackupOption. Calls and requests are appended in the order given,
// while a repeated --monitor, --workdir or --wait keeps its last value. Parsing stops at the first
// error with the options partly filled, so they are usable only after a true result. Names and
// arguments of calls are not judged here; main does that with CheckDeviceCall.
const char* Usage() {
  return "Usage: Host [options]\n"
         "  --monitor ios|android  the monitor to create (default ios)\n"
         "  --workdir DIR          working folder given to Init (default: a fresh temporary one)\n"
         "  --wait SECONDS         how long to watch for devices before exiting (default 3)\n"
         "  --call NAME[=JSON]     device operation run on each device as it attaches (repeatable, in order)\n"
         "  --invoke JSON          monitor request (repeatable)\n"
         "  --backup-keys PLIST    lengths and SHA-256 of the plist's BackupKeyBag and ManifestKey (repeatable)\n"
         "  --decrypt MANIFEST     the backup's stored files through a test AES-256-CTR function into\n"
         "                         backup-decrypted; prints files, calls and bytes (repeatable)\n"
         "  --until-done           end once every attached device has run its calls (--wait stays the limit)\n"
         "  --keep-logs            keep the logs of the temporary working folder even when nothing failed\n"
         "  --end-adb              at the end, end the library's adb server and the Debian adb server it runs\n"
         "                         (both keep running after the host and after UnInit otherwise)\n"
         "  -h, --help             this text, every device operation with its arguments and the result codes\n"
         "  --version              the host's version\n"
         "Prints one JSON object per line for every event and result. Exit status: 0 when every call and request\n"
         "answered 0, 1 when one did not (the logs are then kept and named in a last \"logs\" line), 2 for wrong\n"
         "options, 3 when calls were given and no device attached within --wait.\n";
}

bool ParseOptions(int argc, char** argv, HostOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    // Help does not end the parsing, so a wrong option after it still makes the whole command line
    // fail.
    if (option == "--help" || option == "-h") {
      options.help = true;
      continue;
    }
    // The conditional chain yields a reference to one bool member, which the assignment then sets.
    // Its last branch has no test, so a new flag needs a place both in this condition and in the
    // chain.
    if (option == "--version" || option == "--until-done" || option == "--keep-logs" || option == "--end-adb") {
      (option == "--version"      ? options.version
       : option == "--until-done" ? options.untilDone
       : option == "--keep-logs"  ? options.keepLogs
                                  : options.endAdb) = true;
      continue;
    }
    if (i + 1 >= argc) {
      // Reached only by the last argument. An option missing from this list would be called
      // unknown here instead of lacking its value.
      error = option == "--monitor" || option == "--workdir" || option == "--wait" || option == "--call" ||
                      option == "--invoke" || IsBackupOption(option)
                  ? option + " needs a value"
                  : "unknown option " + option;
      return false;
    }
    // The next argument is taken whatever it looks like: "--workdir --keep-logs" names a folder
    // "--keep-logs" and sets no flag.
    const std::string value = argv[++i];
    if (option == "--monitor") {
      if (value != "ios" && value != "android") {
        error = "--monitor takes ios or android";
        return false;
      }
      options.monitor = value == "ios" ? 0 : 1;
    } else if (option == "--workdir") {
      options.workDir = value;
    } else if (option == "--wait") {
      char* end = nullptr;
      options.waitSeconds = std::strtod(value.c_str(), &end);
      // Refuses empty text, trailing characters as in "5s", and negative numbers; the negated
      // comparison also refuses NaN, which a plain "< 0" would let through. Infinity passes, and
      // WatchDevices caps it.
      if (end == value.c_str() || *end != '\0' || !(options.waitSeconds >= 0)) {
        error = "--wait takes a number of seconds";
        return false;
      }
    } else if (option == "--call") {
      // Only the first "=" splits, so the JSON may contain more of them. Without one, substr takes
      // the whole text as the name and the arguments stay empty.
      const size_t eq = value.find('=');
      options.calls.emplace_back(value.substr(0, eq), eq == std::string::npos ? "" : value.substr(eq + 1));
    } else if (option == "--invoke") {
      options.invokes.push_back(value);
    } else if (!ParseBackupOption(option, value, options)) {
      error = "unknown option " + option;
      return false;
    }
  }
  return true;
}

}  // namespace host
