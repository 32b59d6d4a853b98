// App list of a device from the installation proxy's Browse answers.
#include "Kelvoro/IOSApp/IOSApp.h"

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"

using namespace ios_result;

namespace {

const char kStoreSigner[] = "Apple iPhone OS Application Signing";

// 1: signed by someone else than the store and without a store account (installed for development);
// 0: a store app; 2: anything else.
int InterSignKind(const CVariant& app) {
  std::string signer;
  zu::VariantText(app, "SignerIdentity", signer);
  int64_t dsid = -1;
  zu::VariantInt64(app, "ApplicationDSID", dsid);
  if (!signer.empty() && signer != kStoreSigner && dsid == 0)
    return 1;
  if (signer == kStoreSigner && dsid != 0 && dsid != -1)
    return 0;
  return 2;
}

boost::shared_ptr<Tavro_APPInfo> InterApp(const CVariant& entry) {
  boost::shared_ptr<Tavro_APPInfo> app(new Tavro_APPInfo);
  zu::VariantText(entry, "CFBundleIdentifier", app->ID);
  zu::VariantText(entry, "CFBundleDisplayName", app->ShowName);
  zu::VariantText(entry, "CFBundleShortVersionString", app->Ver);
  int64_t staticSize = 0, dynamicSize = 0;
  zu::VariantInt64(entry, "StaticDiskUsage", staticSize);
  zu::VariantInt64(entry, "DynamicDiskUsage", dynamicSize);
  app->Size = staticSize + dynamicSize;
  app->SignKind = InterSignKind(entry);
  return app;
}

}  // namespace

int CIOSApp::GetAppList(int withSizes) {
  m_listApp.clear();
  CIOSServiceHandle proxy;
  if (!proxy.Start(*m_pDevice, "com.apple.mobile.installation_proxy"))
    return kServiceNotStarted;
  std::vector<CVariant> attributes;
  for (const char* name : {"CFBundleIdentifier", "CFBundleDisplayName", "CFBundleShortVersionString",
                           "SignerIdentity", "ApplicationDSID"})
    attributes.push_back(CVariant(name));
  if (withSizes) {
    attributes.push_back(CVariant("StaticDiskUsage"));
    attributes.push_back(CVariant("DynamicDiskUsage"));
  }
  CVariant options;
  options.Add("ApplicationType", CVariant("User"));
  options.Add("ReturnAttributes", CVariant(attributes));
  CVariant request;
  request.Add("Command", CVariant("Browse"));
  request.Add("ClientOptions", options);
  if (!CIOSDevice::AMDSendMessage(proxy.Get(), request))
    return kSendFailed;
  for (;;) {
    CVariant answer;
    if (!CIOSDevice::AMDRecvMessage(proxy.Get(), answer) || answer.m_vType != VariantType_Dict ||
        zu::VariantEntry(answer, "Error", VariantType_String)) {
      m_listApp.clear();
      return kReceiveFailed;
    }
    if (const CVariant* list = zu::VariantEntry(answer, "CurrentList", VariantType_Array)) {
      for (const CVariant& entry : *list->GetP<std::vector<CVariant>>())
        m_listApp.push_back(InterApp(entry));
    }
    const CVariant* status = zu::VariantEntry(answer, "Status", VariantType_String);
    if (status && status->Get() == "Complete")
      return 0;
  }
}
