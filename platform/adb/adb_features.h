// Device feature sets and the features this client can use.
#pragma once

#include <set>
#include <string>

using FeatureSet = std::set<std::string>;

extern const char* const kFeatureShell2;
extern const char* const kFeatureCmd;
extern const char* const kFeatureStat2;

// The features this client knows.
const FeatureSet& supported_features();
// Splits a comma-separated feature list; empty pieces are dropped.
FeatureSet StringToFeatureSet(const std::string& text);
// True when both the device's set and the client's own list hold the feature.
bool CanUseFeature(const FeatureSet& set, const std::string& feature);
