// Probe commands for the file-system objects a device hands out.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// Runs the command when it is one of (ROOT names a file system got with "fs"; "-" is the empty text):
// fs ROOT, fsdrop ROOT, fslist ROOT DIR RECURSIVE, fstype ROOT PATH, fsinfo ROOT PATH, fsmkdir ROOT PARENT NAME,
// fsdel ROOT PATH, fsput ROOT TARGETDIR CANCEL JSON, fsget ROOT CANCEL JSON (CANCEL: the cancel flag's value);
// fills out and returns true. False for any other.
bool RunFileSystemCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
// Releases every file system still held; called before the device goes.
void ReleaseFileSystems();
