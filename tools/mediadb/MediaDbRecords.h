// The media records as JSON objects, one key per field under the record's own field names, both ways.
#pragma once

#include <json/json.h>

#include "Kelvoro/DatabaseParse/iTunesCDB/IOSMediaRecords.h"

namespace mediadb {

// Every numeric header field of the track, and its texts.
Json::Value TrackToJson(const IOSTrackInfo& track);
// Sets the fields the object names; other fields keep their values.
void TrackFromJson(const Json::Value& object, IOSTrackInfo& track);

}  // namespace mediadb
