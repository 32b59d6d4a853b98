// Probe commands for the device's e-book, ringtone and voice-memo catalogues.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;
class IOSTrackInfo;

// Runs the command when it is "ringtone" or "voicememo" and fills out; false for any other command.
//   ringtone parse (a new catalogue, parsed) | list | add PATH | delete SYNCID | sync CANCEL (the cancel flag's
//   value during the sync); every answer carries the catalogue's "ringtones" afterwards (a catalogue is made and
//   parsed on first need and kept until the next parse).
//   voicememo list | sync CANCEL [add PATH | delete ID]... (a new catalogue for each: parsed, the marks, the sync
//   with the cancel flag's value, each step's result and the "memos" before the sync).
bool RunCatalogueCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
// Runs the command when it is "ebook": parse | list | add PATH | delete SYNCID | sync CANCEL, as for ringtones, with
// the catalogue's "books" afterwards.
bool RunEBookCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);

// A catalogue's track record as the answers show it.
Json::Value CatalogueTrack(const IOSTrackInfo& track);
