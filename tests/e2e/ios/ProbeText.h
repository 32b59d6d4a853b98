// Helpers of the probe's commands: the rest of a command line, JSON answers as values, kept list callbacks.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

#include "JsonText.h"
#include "Ostrana/ITavroCallback.h"

namespace probe {

// A JSON text answer as a value; the text itself when it does not parse.
inline Json::Value Parsed(const std::string& text) {
  Json::Value value;
  return zu::ParseJson(text, value) ? value : Json::Value(text);
}

// The rest of the command line after the words read so far.
inline std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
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
