// One process-changes batch of the contacts module: an answer of the wrong shape or a cancellation is 3002.
#pragma once

#include "Kelvoro/DatabaseParse/Contact/TavroIOSContactRecords.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/SyncChanges.h"

class CContactChanges : public CSyncChanges {
 public:
  CContactChanges() : CSyncChanges(contact_record::kDataClass, ios_result::kReceiveFailed) {}
};
