// Debug lines of the media sync's messages.
#include "Kelvoro/IOSSync/SyncDump.h"

#include "Kelvoro/KelvoroModule.h"
#include "WriteLog.h"

void DumpLines(const CVariant& value, std::vector<std::string>& lines) {
  switch (value.m_vType) {
    case VariantType_String:
      lines.push_back("string: " + SyncLogText(value.Get()));
      break;
    case VariantType_UInt8:
      lines.push_back("Byte: " + std::to_string(value.ToInt()));
      break;
    case VariantType_Int32:
      lines.push_back("int32: " + std::to_string(value.ToInt()));
      break;
    case VariantType_Int64:
      lines.push_back("int64: " + std::to_string(value.ToInt()));
      break;
    case VariantType_Float:
      lines.push_back("float: " + std::to_string(value.Get<float>()));
      break;
    case VariantType_Double:
      lines.push_back("double: " + std::to_string(value.Get<double>()));
      break;
    case VariantType_Bool:
      lines.push_back(std::string("BOOL: ") + (value.Get<bool>() ? "true" : "false"));
      break;
    case VariantType_Date:
      lines.push_back("date: " + std::to_string(value.Get<double>()));
      break;
    case VariantType_Buffer:
      lines.push_back("Buffer: " + std::to_string(value.m_nBufLen) + " bytes");
      break;
    case VariantType_Array:
      for (const CVariant& item : *value.GetP<std::vector<CVariant>>())
        DumpLines(item, lines);
      break;
    case VariantType_Dict:
      for (const auto& entry : *value.GetP<std::map<std::string, CVariant>>()) {
        lines.push_back("key: " + SyncLogText(entry.first));
        DumpLines(entry.second, lines);
      }
      break;
    default:
      break;
  }
}

bool SyncDebugLogOn() {
  const std::string setting = _AtlModuleIOS.GetSetting(kSyncDebugLogSetting);
  return !setting.empty() && setting != "0";
}

void Dump(CVariant& value) {
  if (!SyncDebugLogOn())
    return;
  std::vector<std::string> lines;
  DumpLines(value, lines);
  for (const std::string& line : lines)
    CWriteLog::Get()->WriteIOSLog(line.c_str());
}

std::string SyncLogText(const std::string& text) {
  std::string out = text.substr(0, kSyncLogTextLimit);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '?';
  }
  return out;
}
