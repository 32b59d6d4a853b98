// Probe commands for the photo library and the monitor start-up it needs.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// Runs the command when it is one that needs no device: monitorinit WORKDIR (the monitor's Init on a monitor the
// probe keeps), monitoruninit, formats (the thumbnail-format table), cloude IDS VERSION TYPE (one lookup, IDS
// separated by ","); fills out and returns true. False for any other.
bool RunMonitorCommand(const std::string& command, std::istringstream& in, Json::Value& out);
// Runs the command when it starts with "photo": photo (the device's library, made and loaded on first need),
// photoparse, photoreset, photodump (the whole loaded library), photolist ALBUM, photouuid UUID, photoaddalbum NAME,
// photoadd PATH ALBUM, photodelalbum ID, photodel ID, photorename ID NAME, photoadded, photoaddedlist, photoclear,
// photothumb ASSET EDGE PATH, photoplist PATH, photorepaircopy, photorepairitems, photorow UUID asset|attrs|both
// FILE (prepared repair rows), photorepair UUIDS, photocopyback UUIDS, photopid UUID ("-" is the empty text, UUIDS
// separated by ","); fills out and returns true (an unknown photo command answers an error). False for any other.
bool RunPhotoCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
