// Helpers of the probe's commands: the rest of a command line (ProbeKit.h), JSON answers as values, kept list
// callbacks.
#pragma once

#include <string>

#include <json/json.h>

#include "JsonText.h"
#include "Ostrana/ITavroCallback.h"
#include "ProbeKit.h"

namespace probe {

// A JSON text answer as a value; the text itself when it does not parse.
inline Json::Value Parsed(const std::string& text) {
  Json::Value value;
  return zu::ParseJson(text, value) ? value : Json::Value(text);
}

// The list a device operation hands over (null when none).
class CListKeeper : public IGetInfoListCallback {
 public:
  int OnGetInfoList(std::string& json, std::string&) override {
    m_list = Parsed(json);
    return 0;
  }
  Json::Value m_list;
};

}  // namespace probe
