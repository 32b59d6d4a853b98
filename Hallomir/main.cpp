// The desktop service program: reads its settings and launch word, makes its token and serves.
#include "HallomirApp.h"

#include <log4cplus/initializer.h>

#include <iostream>

// Sets up settings, logging and the launch word, then needs both a token and a private folder
// before the app may run; failing either ends the program with 1.
int main(int argc, char** argv) {
  log4cplus::Initializer logInitializer;
  const Tavro_HallomirSettings settings = zu::LoadHallomirSettings(zu::HallomirSettingsPath(), zu::RunningAppPath());
  zu::ConfigureLinuxLog(settings.logFolder);
  zu::CLinuxUtilityFramework framework({{kProductId, settings.product}});
  if (!settings.error.empty())
    framework.E("settings not read, defaults used: " + settings.error);
  LaunchInfo launchInfo(framework);
  launchInfo.AppLaunchCheck(argc, argv);
  std::string token;
  std::string error;
  // Declared before the app, so it is destroyed after it and removes the access file last.
  zu::CAccessFile accessFile;
  if (zu::MakeAccessToken(token, error) != 0 || accessFile.OpenFolder(zu::AccessFolder(), error) != 0) {
    framework.E("no access token: " + error);
    std::cerr << "Hallomir: no access token: " << error << "\n";
    return 1;
  }
  CHallomirApp app(settings, framework, launchInfo, token, accessFile);
  return app.Run();
}
