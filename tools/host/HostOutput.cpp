// One compact JSON object per line on standard output.
#include "HostOutput.h"
#include "JsonText.h"
#include "ResultCodes.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>

namespace host {
namespace {

std::string& LogFile() {
  static std::string path;
  return path;
}

}  // namespace

void PrintLine(const Json::Value& object) {
  static std::mutex mutex;
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["precision"] = 16;  // the libraries write reals with 16 significant digits
  const std::string text = Json::writeString(builder, object);
  std::lock_guard<std::mutex> lock(mutex);
  std::cout << text << std::endl;
}

void EnableFailureDetails(const std::string& logFile) { LogFile() = logFile; }

void AddFailure(Json::Value& line, int code) {
  if (code == 0 || LogFile().empty())
    return;
  line["error"] = ResultCodeError(code);
  line["log"] = LogFile();
}

Json::Value JsonOrText(const std::string& text) {
  Json::CharReaderBuilder builder;
  builder["stackLimit"] = zu::kJsonDepthLimit;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value value;
  try {
    if (reader->parse(text.data(), text.data() + text.size(), &value, nullptr) && (value.isObject() || value.isArray()))
      return value;
  } catch (const Json::Exception&) {
    // nested deeper than the limit: printed as text
  }
  return Json::Value(text);
}

}  // namespace host
