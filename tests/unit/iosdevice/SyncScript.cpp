// Scripted MobileSync phones of the module tests.
#include "SyncScript.h"

#include <cctype>
#include <cstring>

namespace sync_test {

const Items& ItemsOf(const CVariant& value) { return *value.GetP<Items>(); }

std::vector<std::string> Texts(const CVariant& array) {
  std::vector<std::string> texts;
  for (const CVariant& item : ItemsOf(array))
    texts.push_back(item.Get());
  return texts;
}

CVariant Date(double seconds) {
  CVariant date(seconds);
  date.m_vType = VariantType_Date;
  return date;
}

CVariant Data(const std::string& bytes) {
  CVariant data;
  data.SetBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  return data;
}

CVariant Batch(const std::string& dataClass, const Dict& records, bool more) {
  return CVariant(Items{"SDMessageProcessChanges", dataClass, CVariant(records), more, CVariant(Dict{})});
}

CVariant ReadyMarker(const std::string& dataClass, const char* text) { return CVariant(Items{text, dataClass}); }

void QueueStart(FakeServiceConnection& fake, const std::string& dataClass) {
  fake.QueueMessage(CVariant(Items{"DLMessageVersionExchange", 300, 100}), false);
  fake.QueueMessage(CVariant(Items{"DLMessageDeviceReady"}), false);
  fake.QueueMessage(CVariant(Items{"SDMessageSyncDataClassWithComputer", dataClass, "---", "a", "SDSyncTypeSlow", 106}),
                    false);
}

void QueueRead(FakeServiceConnection& fake, const std::string& dataClass, const std::vector<Dict>& batches) {
  QueueStart(fake, dataClass);
  for (size_t i = 0; i < batches.size(); ++i)
    fake.QueueMessage(Batch(dataClass, batches[i], i + 1 < batches.size()), false);
  fake.QueueMessage(ReadyMarker(dataClass, "SDMessageDeviceReadyToReceiveChanges"), false);
}

std::vector<std::string> SentNames(const FakeServiceConnection& fake) {
  std::vector<std::string> names;
  for (const CVariant& message : fake.SentMessages())
    names.push_back(ItemsOf(message)[0].Get());
  return names;
}

CVariant ICloud(const char* name) {
  CVariant sources;
  sources.Add("Sources", CVariant(Items{"iCloud"}));
  CVariant domain;
  domain.Add(name, sources);
  return domain;
}

bool IsNewKey(const std::string& key) {
  if (key.size() != 36)
    return false;
  for (size_t i = 0; i < key.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? key[i] != '-' : !std::isxdigit(static_cast<unsigned char>(key[i])) || std::islower(key[i]))
      return false;
  }
  return true;
}

void WritePhone::Install(FakeServiceConnection& fake) {
  fake.answered = fake.sent.size();
  fake.respond = [this](FakeServiceConnection& phone, const CVariant& message) {
    const std::string& dataClass = this->dataClass;
    const std::string kind = ItemsOf(message)[0].Get();
    if (kind == "DLMessageVersionExchange") {
      phone.QueueMessage(CVariant(Items{"DLMessageVersionExchange", 300, 100}), false);
      phone.QueueMessage(CVariant(Items{"DLMessageDeviceReady"}), false);
    } else if (kind == "SDMessageSyncDataClassWithDevice") {
      ++sessions;
      const bool refused = refuse || (refuseSession && refuseSession(sessions));
      phone.QueueMessage(
          refused ? CVariant(Items{"SDMessageRefuseToSyncDataClassWithComputer", dataClass})
                  : CVariant(Items{"SDMessageSyncDataClassWithComputer", dataClass, "---", "a", "SDSyncTypeSlow", 106}),
          false);
    } else if (kind == "DLMessagePing") {
      phone.refuseSends = dropAfterStart;
    } else if (kind == "SDMessageProcessChanges") {
      CVariant answer;
      if (!fault || !fault(++changes, message, answer)) {
        CVariant ids(Dict{});
        for (const auto& record : Records(message))
          if (IsNewKey(record.first))
            ids.Add(record.first, CVariant("P" + std::to_string(next++)));
        answer = CVariant(Items{"SDMessageRemapRecordIdentifiers", dataClass, ids});
      }
      if (answer.m_vType != VariantType_Empty)
        phone.QueueMessage(answer, false);
    } else if (kind == "SDMessageFinishSessionOnDevice") {
      phone.QueueMessage(CVariant(Items{"SDMessageDeviceFinishedSession", dataClass}), false);
    }
  };
}

std::vector<CVariant> WritePhone::Changes(const FakeServiceConnection& fake) {
  std::vector<CVariant> changes;
  for (const CVariant& message : fake.SentMessages())
    if (ItemsOf(message)[0].Get() == "SDMessageProcessChanges")
      changes.push_back(message);
  return changes;
}

const Dict& WritePhone::Records(const CVariant& changes) {
  static const Dict kNone;
  const Items& items = ItemsOf(changes);
  return items.size() == 5 && items[2].m_vType == VariantType_Dict ? *items[2].GetP<Dict>() : kNone;
}

}  // namespace sync_test
