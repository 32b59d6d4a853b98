// The media kinds of uploads to an Android phone: the record that stands for each uploaded file and the writer
// of an upload's result text.
#pragma once

#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Records/TavroBaseItem.h"

typedef std::list<boost::shared_ptr<Tavro_MediaBase>> MediaRecordList;

// True for the kinds 1 to 8.
bool IsMediaKind(int kind);
// A new, empty record of the kind; empty for the app packages (7) and for values that are no kind.
boost::shared_ptr<Tavro_MediaBase> NewMediaRecord(int kind);
// A record of the kind filled from the phone's answer (the defaults when it does not parse); empty where
// NewMediaRecord is.
boost::shared_ptr<Tavro_MediaBase> ReadMediaRecord(int kind, const std::string& reply);
// The JSON array of the records (each one of the kind's class) by the kind's writer; empty text for the app
// packages and for values that are no kind.
void WriteMediaRecords(int kind, const MediaRecordList& records, std::string& out);
