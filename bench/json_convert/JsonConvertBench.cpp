// Benchmark: 100,000 contacts to the host's JSON text and back, against jsoncpp's compact writer.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include <json/json.h>

#include "JsonCovert.h"

namespace {

const int kContacts = 100000;
const int kRounds = 3;

template <typename T>
boost::shared_ptr<T> Make() {
  return boost::shared_ptr<T>(new T);
}

Tavro_ContactInfoList MakeContacts() {
  Tavro_ContactInfoList contacts;
  for (int i = 0; i < kContacts; ++i) {
    auto c = Make<Tavro_ContactInfo>();
    const std::string n = std::to_string(i);
    c->ID = n;
    c->FirstName = "First" + n;
    c->LastName = "Last" + n;
    c->Company = "Company \"" + n + "\"";
    c->Job = "Engineer";
    c->Note = "Met at the conference.\nCall back on Monday.";
    for (int k = 0; k < 2; ++k) {
      auto phone = Make<Tavro_PhoneInfo>();
      phone->Name = "+49 30 " + n + std::to_string(k);
      phone->ShowName = k ? "work" : "mobile";
      phone->LabelType = k ? Tavro_ContactItemLabelType_Work : Tavro_ContactItemLabelType_Mobile;
      phone->ID = n + "-p" + std::to_string(k);
      c->Phone.push_back(phone);
      auto mail = Make<Tavro_EmailInfo>();
      mail->Name = "user" + n + "@example" + std::to_string(k) + ".com";
      mail->LabelType = k ? Tavro_ContactItemLabelType_Work : Tavro_ContactItemLabelType_Home;
      mail->ID = n + "-e" + std::to_string(k);
      c->Email.push_back(mail);
    }
    auto address = Make<Tavro_AddressInfo>();
    address->Street = n + " Long Street";
    address->City = "Berlin";
    address->Country = "Germany";
    address->CountryCode = "DE";
    address->PostalCode = "10115";
    address->ShowName = "home";
    address->LabelType = Tavro_ContactItemLabelType_Home;
    c->Address.push_back(address);
    contacts.push_back(c);
  }
  return contacts;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  Tavro_ContactInfoList contacts = MakeContacts();
  double convert = 1e9, baseline = 1e9, read = 1e9;
  std::string text;
  size_t baselineBytes = 0, readCount = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, contacts, text, true);
    convert = std::min(convert, Seconds(start));

    start = std::chrono::steady_clock::now();
    {
      Json::Value tree(Json::arrayValue);
      CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, contacts, tree, true);
      baselineBytes = Json::FastWriter().write(tree).size();
    }
    baseline = std::min(baseline, Seconds(start));

    Tavro_ContactInfoList back;
    start = std::chrono::steady_clock::now();
    if (!CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, text, back, Tavro_OperationType_None)) {
      std::fprintf(stderr, "the written text did not parse\n");
      return 1;
    }
    read = std::min(read, Seconds(start));
    readCount = back.size();
  }
  if (readCount != contacts.size()) {
    std::fprintf(stderr, "read %zu of %zu contacts\n", readCount, contacts.size());
    return 1;
  }
  const double ratio = convert / baseline;
  std::printf("contacts: %d, text: %zu bytes (jsoncpp compact writer: %zu bytes), best of %d rounds\n", kContacts,
              text.size(), baselineBytes, kRounds);
  std::printf("convert to JSON text:        %.3f s, %.0f records/s\n", convert, kContacts / convert);
  std::printf("tree + jsoncpp FastWriter:   %.3f s, %.0f records/s\n", baseline, kContacts / baseline);
  std::printf("read JSON text back:         %.3f s, %.0f records/s\n", read, kContacts / read);
  std::printf("convert / baseline:          %.2f (limit 2.00)\n", ratio);
  std::printf("peak memory:                 %ld KiB\n", PeakMemoryKiB());
  return ratio <= 2.0 ? 0 : 2;
}
