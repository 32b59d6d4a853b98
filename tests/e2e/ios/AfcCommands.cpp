// Probe commands for the AFC file system of a device's own connections.
#include "AfcCommands.h"

#include <vector>

#include "JsonText.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFile.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "ProgressRecorder.h"

namespace {

// The per-copy callback: its owner is the list of fractions.
void RecordFraction(CallbackHelpParam* param) {
  // The cast is unchecked, so m_pOwner must point to a live Json array; the afcput branch sets
  // both this callback and that owner.
  static_cast<Json::Value*>(param->m_pOwner)->append(param->m_fProgress);
}

// A missing key reads as null and so becomes an empty string, which lets a command leave out
// members it does not need.
std::string Text(const Json::Value& args, const char* key) { return args[key].asString(); }

}  // namespace

bool RunAfcCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  // Only the prefix is tested here. An unknown name such as "afcfoo" still has its argument parsed
  // and the channel opened before the last else answers false.
  if (command.compare(0, 3, "afc") != 0)
    return false;
  std::string rest;
  // Takes the whole remaining line, so the JSON may contain spaces. With nothing left, rest stays
  // empty and is parsed as "{}", which gives every member its default.
  std::getline(in >> std::ws, rest);
  Json::Value args;
  if (!zu::ParseJson(rest.empty() ? "{}" : rest, args) || !args.isObject()) {
    out["error"] = "the argument is not a JSON object";
    return true;
  }
  // The channel may still be null after the open call; the branches that make a CIOSFile test for
  // that before they call Get.
  CIOSAfcChannelPtr channel;
  device.OpenFileSystemChannel(args.get("root", "USER").asString(), channel);
  CIOSFileSystem files(channel, args.get("offset", 0.0).asDouble());
  const int cancelAt = args.get("cancel", -1).asInt();
  // With "cancel" 0 the flag is already 1 when the copy starts. With 3 it starts at 0, and the
  // recorder gets its address together with the 3 so that it can set it during the copy.
  int cancel = cancelAt == 0 ? 1 : 0;
  boost::shared_ptr<CRecordProgress> reports(new CRecordProgress(&cancel, cancelAt));
  boost::shared_ptr<CopyFileParam> param(new CopyFileParam);
  // The copy parameters hold plain pointers to locals (cancel, context, text, fractions), so these
  // must stay in scope until the copy call has returned.
  param->m_pCancel = &cancel;
  param->m_pCallback = reports;
  ProgressCallbackParam context;
  const std::string text = Text(args, "text");
  context.m_pText = &text;
  if (command == "afcput") {
    context.m_iType = 7;  // passed through to the reports unchanged
    context.m_iIndex = 3;
    context.m_fScale = 1000.0f;
    // The same "offset" member also went to the file system's constructor above, so one value such
    // as 3600 serves both; here it is narrowed to float.
    context.m_fOffset = static_cast<float>(args.get("offset", 0.0).asDouble());
    param->m_strSrcPath = Text(args, "src");
    param->m_strDstDir = Text(args, "dir");
    param->m_strDstName = Text(args, "name");
    param->m_pProgressParam = &context;
    // RecordFraction appends to this array through m_pOwner while the copy runs, so it is put into
    // the answer only after the call returns.
    Json::Value fractions(Json::arrayValue);
    param->m_pfnCopyCallback = &RecordFraction;
    param->m_callbackParam.m_pOwner = &fractions;
    out["rc"] = files.CopyFileToDevice(param);
    out["fractions"] = fractions;
  } else if (command == "afcget") {
    // afcget passes the whole "dst" as the destination name and sets neither a folder nor a
    // progress context.
    param->m_strSrcPath = Text(args, "src");
    param->m_strDstName = Text(args, "dst");
    out["rc"] = files.CopyFileToComputer(param);
  } else if (command == "afcdir") {
    param->m_strSrcPath = Text(args, "src");
    param->m_strDstDir = Text(args, "dir");
    param->m_pProgressParam = &context;
    out["rc"] = files.CopyDirToDevice(param);
  } else if (command == "afcenum") {
    Tavro_FileInfoList list;
    unsigned long long total = 5;  // added to, never reset
    // Members left out of the argument read as 0 for both levels.
    out["ok"] = files.EnumFileList(Text(args, "dir"), args["level"].asInt(), args["deepest"].asInt(), &total, list);
    out["total"] = Json::UInt64(total);
    // The reference stays valid while rows are added, because nothing else is inserted into or
    // removed from the list member meanwhile.
    Json::Value& entries = out["list"] = Json::Value(Json::arrayValue);
    for (const auto& entry : list) {
      Json::Value row(Json::arrayValue);
      row.append(entry->Path);
      row.append(static_cast<int>(entry->FileType));
      row.append(Json::UInt64(entry->Size));
      row.append(entry->ModifyTime);
      entries.append(row);
    }
    return true;
  } else if (command == "afcdirsize") {
    // The non-zero start shows whether the call adds or overwrites: for 100 bytes, adding gives
    // 105 and overwriting gives 100.
    unsigned long long total = 5;
    files.GetDirSize(Text(args, "dir"), args["deepest"].asInt(), &total);
    out["total"] = Json::UInt64(total);
    return true;
  } else if (command == "afcdeldir") {
    out["ok"] = files.DeleteDir(Text(args, "dir"));
    return true;
  } else if (command == "afcinfo") {
    Tavro_FileInfo info;
    // The marker text shows in the answer whether GetFileInfo replaced these two strings, which
    // matters most when it fails.
    info.Path = info.ShowName = "kept";
    out["ok"] = files.GetFileInfo(Text(args, "path"), info);
    out["info"] = Json::Value(Json::arrayValue);
    // Readers rely on the position: path, shown name, size, time, type. The rows of afcenum
    // differ, with path, type, size, time.
    for (const Json::Value& field :
         {Json::Value(info.Path), Json::Value(info.ShowName), Json::Value(Json::UInt64(info.Size)),
          Json::Value(info.ModifyTime), Json::Value(static_cast<int>(info.FileType))})
      out["info"].append(field);
    return true;
  } else if (command == "afcopen") {
    // The file gets a bare pointer from the channel, or null without one. The channel is declared
    // earlier and so outlives the file.
    CIOSFile file(channel ? channel->Get() : nullptr);
    out["rc"] =
        file.CreateFile(Text(args, "dir"), Text(args, "name"), static_cast<Tavro_OpenMode>(args["mode"].asInt()));
    out["path"] = file.GetFilePath();
    return true;
  } else if (command == "afcread") {
    CIOSFile file(channel ? channel->Get() : nullptr);
    out["rc"] = file.CreateFile("", Text(args, "path"), Tavro_OpenMode_Read);
    std::vector<unsigned char> buffer(1 << 16);
    out["first"] = file.ReadFile(buffer.data(), args["first"].asInt());
    out["size"] = Json::Int64(file.GetFileSize());
    // Taken between the two reads and after the size query, so it shows how far the first read
    // moved and whether asking for the size disturbed it.
    out["position"] = Json::Int64(file.GetFilePosition());
    const int n = file.ReadFile(buffer.data(), static_cast<int>(buffer.size()));
    // A result of 0 or below is reported as the number itself; a read of 3 bytes gives an array of
    // three numbers. The loop below then has nothing to do for n <= 0.
    out["rest"] = n > 0 ? Json::Value(Json::arrayValue) : Json::Value(n);
    for (int i = 0; i < n; ++i)
      out["rest"].append(buffer[i]);
    // When the previous read reached the end of the file, this shows what ReadFile answers there.
    // A remainder above 65536 bytes gives a further chunk's result instead.
    out["end"] = file.ReadFile(buffer.data(), static_cast<int>(buffer.size()));
    return true;
  } else {
    return false;
  }
  // Only the three copy commands get here; the others return from their own branch because they
  // never use the recorder.
  out["progress"] = reports->m_reports;
  return true;
}
