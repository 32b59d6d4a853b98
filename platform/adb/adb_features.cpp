// Feature sets reported by devices, matched against the client's own list.
#include "adb/adb_features.h"
#include "adb/adb_strings.h"

// Parses a device's comma-separated features into a set and accepts a feature only if this client
// lists it too.
const char* const kFeatureShell2 = "shell_v2";
const char* const kFeatureCmd = "cmd";
const char* const kFeatureStat2 = "stat_v2";

const FeatureSet& supported_features()
{
    // Built once, on the first call; C++ makes that initialization thread-safe, and callers share
    // the one set by reference.
    static const FeatureSet features { kFeatureShell2, kFeatureCmd, kFeatureStat2 };
    return features;
}

FeatureSet StringToFeatureSet(const std::string& text)
{
    FeatureSet set;
    for (const std::string& piece : android::base::Split(text, ",")) {
        if (!piece.empty())
            set.insert(piece);
    }
    return set;
}

bool CanUseFeature(const FeatureSet& set, const std::string& feature)
{
    return set.count(feature) > 0 && supported_features().count(feature) > 0;
}
