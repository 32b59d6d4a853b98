// App list of a device from the installation proxy's "Browse" answers, and the proxy's reply loop.
#include "Kelvoro/IOSApp/IOSApp.h"
#include "Kelvoro/DatabaseParse/Backup/BackupLog.h"

#include <cstdlib>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"

using namespace ios_result;

namespace {

// Asks the installation proxy for the installed apps and turns each dictionary of its answers into
// an app record. GetAppList sends one request, InterReadReplies pulls replies until the exchange
// ends, and a callback appends the records to m_appList. InterEndCode then turns the way it ended
// into a result code. The reply loop and the code mapping also serve installing, removing and
// archiving, where several exchanges follow each other on one connection, so an exchange must be
// read to its end before the next request goes out.
const char kStoreSigner[] = "Apple iPhone OS Application Signing";
// From this iOS version on, apps that do not share documents are classified by their signature.
constexpr int kSignKindFrom = 830;

const char* const kAttributes[] = {
    "CFBundleIdentifier",   "CFBundleName", "CFBundleDisplayName", "CFBundleVersion", "CFBundleShortVersionString",
    "UIFileSharingEnabled", "Path",         "ApplicationType",     "ApplicationDSID", "SignerIdentity"};
const char* const kSizeAttributes[] = {"DynamicDiskUsage", "StaticDiskUsage"};

// 0: the store's signature with a store account; 1 (the whole container is vended): another signer without an
// account; 2: anything else.
int InterSignKind(const CVariant& entry) {
  int64_t account = 0;
  zu::VariantWideInteger(entry, "ApplicationDSID", account);
  std::string signer;
  zu::VariantText(entry, "SignerIdentity", signer);
  if (signer == kStoreSigner && account != 0)
    return 0;
  if (!signer.empty() && signer != kStoreSigner && account == 0)
    return 1;
  // Ends here: the store's signer without an account, another signer with an account, and an entry
  // without a signer.
  return 2;
}

boost::shared_ptr<Tavro_APPInfo> InterApp(const CVariant& entry, int osVersion) {
  boost::shared_ptr<Tavro_APPInfo> app(new Tavro_APPInfo);
  app->Location = 0;
  zu::VariantText(entry, "CFBundleIdentifier", app->ID);
  zu::VariantText(entry, "CFBundleDisplayName", app->ShowName);
  if (app->ShowName.empty())
    zu::VariantText(entry, "CFBundleName", app->ShowName);
  // 2 marks a user app, 1 an app of any other type; without the attribute the record keeps its
  // initial value.
  if (const CVariant* type = zu::VariantEntry(entry, "ApplicationType", VariantType_String))
    app->AppType = type->Get() == "User" ? 2 : 1;
  // atoi stops at the first character that is not a digit, so "12.3.1" gives 12 and "beta" gives
  // 0.
  if (const CVariant* version = zu::VariantEntry(entry, "CFBundleVersion", VariantType_String))
    app->Vercode = std::atoi(version->Get().c_str());
  zu::VariantText(entry, "CFBundleShortVersionString", app->Ver);
  zu::VariantText(entry, "Path", app->APPPath);
  // Starts from the record's own value, since the attribute is only requested when sizes are
  // wanted.
  int64_t size = app->Size;
  zu::VariantWideInteger(entry, "StaticDiskUsage", size);
  app->Size = size;
  if (osVersion >= kSignKindFrom) {
    app->ShareDocument = zu::VariantFlag(entry, "UIFileSharingEnabled");
    // An app that shares its documents is not classified and keeps its initial SignKind. Kind 1 is
    // marked as sharing too, because its whole container can be opened; InterVendCommand later
    // picks the vend command by this SignKind.
    if (!app->ShareDocument && app->AppType == 2) {
      app->SignKind = InterSignKind(entry);
      if (app->SignKind == 1)
        app->ShareDocument = true;
    }
  }
  return app;
}

}  // namespace

// Both error and each must be usable, as neither is checked. The reply that ends the loop is not
// passed to each, so a callback sees intermediate replies only.
CIOSApp::InterEnd CIOSApp::InterReadReplies(long long connection, std::string* error,
                                            const std::function<void(const CVariant&)>& each) {
  for (;;) {
    CVariant reply;
    if (!CIOSDevice::AMDRecvMessage(connection, reply) || reply.m_vType != VariantType_Dict)
      return InterEnd::Broken;
    const auto& entries = *reply.GetP<std::map<std::string, CVariant>>();
    // Tested by key, so an "Error" that is not a text ends the loop as well.
    if (entries.count("Error")) {
      zu::VariantText(reply, "Error", *error);
      return InterEnd::Error;
    }
    const CVariant* status = zu::VariantEntry(reply, "Status", VariantType_String);
    if (status && status->Get() == "Complete")
      return InterEnd::Complete;
    each(reply);
  }
}

int CIOSApp::InterEndCode(InterEnd end, const std::string& error, bool installWords) {
  if (end == InterEnd::Complete)
    return 0;
  if (end == InterEnd::Broken)
    return kReceiveFailed;
  // The code alone does not say why: the phone's own word goes to the log.
  zu::backup::LogPhoneText("installation proxy refused: ", error);
  // Only an install asks for the finer codes: "PackageInspectionFailed" gives 6010 there and 3003
  // for the other operations.
  if (installWords) {
    if (error == "ApplicationVerificationFailed")
      return kVerificationFailed;
    if (error == "PackageInspectionFailed")
      return kInspectionFailed;
    if (error == "PackageExtractionFailed")
      return kExtractionFailed;
  }
  return kRefused;
}

int CIOSApp::GetAppList(int withSizes) {
  // Cleared before the proxy is started, so a failed start leaves an empty list and not the
  // previous one.
  m_appList.clear();
  CIOSServiceHandle proxy;
  if (!proxy.Start(*m_pDevice, "com.apple.mobile.installation_proxy"))
    return kServiceNotStarted;
  std::vector<CVariant> attributes;
  for (const char* name : kAttributes)
    attributes.push_back(CVariant(name));
  if (withSizes) {
    for (const char* name : kSizeAttributes)
      attributes.push_back(CVariant(name));
  }
  CVariant options;
  options.Add("ReturnAttributes", CVariant(attributes));
  CVariant request;
  request.Add("Command", CVariant("Browse"));
  request.Add("ClientOptions", options);
  if (!CIOSDevice::AMDSendMessage(proxy.Get(), request))
    return kSendFailed;
  const int osVersion = m_pDevice->OSVersion();
  std::string error;
  // The apps may arrive spread over several replies, each with its own "CurrentList", so the
  // callback appends. It runs inside this call, which makes capturing this sound.
  const InterEnd end = InterReadReplies(proxy.Get(), &error, [this, osVersion](const CVariant& reply) {
    if (const CVariant* list = zu::VariantEntry(reply, "CurrentList", VariantType_Array)) {
      for (const CVariant& entry : *list->GetP<std::vector<CVariant>>()) {
        if (entry.m_vType == VariantType_Dict)
          m_appList.push_back(InterApp(entry, osVersion));
      }
    }
  });
  return InterEndCode(end, error, false);
}
