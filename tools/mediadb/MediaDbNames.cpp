// mediadb path and kind: device paths of new media files and the kinds of media types.
#include "Kelvoro/Application/Application.h"
#include "MediaDb.h"

namespace mediadb {

int Path(const Args& args) {
  long long type = 0;
  if (args.size() != 2 || !ParseNumber(args[0], type))
    return 2;
  Json::Value line;
  line["path"] = CApplication::CreateItunesPath(static_cast<IphoneMediaType>(type), args[1]);
  Print(line);
  return 0;
}

int Kind(const Args& args) {
  long long type = 0;
  if (args.size() != 1 || !ParseNumber(args[0], type))
    return 2;
  std::string format;
  Json::Value line;
  IphoneMediaKind kind = CApplication::MediaTypeToMediaKind(static_cast<IphoneMediaType>(type), format);
  line["kind"] = static_cast<int>(kind);
  line["format"] = format;
  line["type"] = static_cast<int>(CApplication::MediaKindToMediaType(kind));  // the type it reads back as
  Print(line);
  return 0;
}

}  // namespace mediadb
