// Device object: the backup engine the host gets until the library has one; every operation fails with 7.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "Kelvoro/IOSDevice/ResultCodes.h"

namespace {

class CIOSBackupStandIn : public ITavroBackup {
 public:
  int Backup(const std::string&, boost::shared_ptr<IProgressCallback>, int*, void*,
             std::map<std::string, std::string>*) override {
    return ios_result::kNotSupported;
  }
  int Restore(const std::string&, std::string&, boost::shared_ptr<IProgressCallback>, void*) override {
    return ios_result::kNotSupported;
  }
};

}  // namespace

boost::shared_ptr<ITavroBackup> CIOSDevice::GetBackupInstance() {
  return boost::shared_ptr<ITavroBackup>(new CIOSBackupStandIn);
}
