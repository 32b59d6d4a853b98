// Validation of forward and reverse endpoints before they are sent to the server.
#include "adb/adb_forward.h"
#include "adb/adb_strings.h"

namespace {

// Checks the written form of both ends of a forward by prefix, without opening anything.
bool InterValidSpec(const std::string& spec, bool remote)
{
    static const char* const kinds[] = { "localabstract:", "localreserved:", "localfilesystem:", "local:" };
    if (android::base::StartsWith(spec, "tcp:")) {
        // Port 0 passes only for the local end, where it customarily means any free port.
        int port = 0;
        return android::base::ParseInt(spec.substr(4), &port, remote ? 1 : 0, 65535);
    }
    if (remote && android::base::StartsWith(spec, "jdwp:"))
        return spec.size() > 5;
    // A bare prefix such as "local:" names nothing and is refused. The order of kinds does not
    // matter, as the colon keeps "local:" from matching "localabstract:x".
    for (const char* kind : kinds) {
        std::string k(kind);
        if (android::base::StartsWith(spec, k))
            return spec.size() > k.size();
    }
    return false;
}

}  // namespace

bool forward_targets_are_valid(const std::string& local, const std::string& remote, std::string* error)
{
    if (!InterValidSpec(local, false)) {
        *error = "invalid local specification '" + local + "'";
        return false;
    }
    if (!InterValidSpec(remote, true)) {
        *error = "invalid remote specification '" + remote + "'";
        return false;
    }
    return true;
}
