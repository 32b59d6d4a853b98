// Probe commands for the device object's e-book, voice-memo and photo-list operations: lists without a callback,
// changes with a result text passed in, one operation on two threads at once, the pages of a photo listing, and a
// picture read and scaled by the image core.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// Runs the command when it is one of these and fills out; false for any other command.
//   nolist getebook ALBUM | nolist getvoicememo: the listing with an empty callback; its "code".
//   change addvoicememo ITEMS | deletevoicememo ITEMS | importebook ALBUM ITEMS | deleteebook ITEMS: the change
//   with its result text passed as "as passed"; its "code" and "result".
//   together addvoicememo ITEMS1 ITEMS2 | together importebook ALBUM ITEMS1 ITEMS2 | together importphoto ALBUM
//   ITEMS1 ITEMS2 (requests without spaces): both calls start at the same moment; "codes" and "results" in the order
//   of the requests.
//   listphoto ALBUM START COUNT (ALBUM "-": the empty text): GetPhoto's "code" and its "pages", each parsed.
//   imagezoom SOURCE DESTINATION WIDTH HEIGHT: "imagezoom", what ImageCore_ZoomPic answered.
bool RunDeviceOpCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
