// Benchmark: 100,000 contacts to the host's JSON text, against RapidJSON's Writer writing the same records
// and against the jsoncpp tree path (tree + compact text); the three texts must be identical.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <json/json.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "JsonCovert.h"
#include "JsonText.h"
#include "common/BenchKit.h"

namespace {

const int kContacts = 100000;
const int kRounds = 9;      // ours and RapidJSON's in turn, each in a fresh child; the median of the rounds' ratios
const int kTreeRounds = 1;  // the jsoncpp tree path takes seconds
// Upper limits for ours divided by RapidJSON's: at 1.0 our writer may be neither slower nor
// hungrier at its peak than the peer.
const double kTimeBound = 1.0;
const double kMemoryBound = 1.0;

using Clock = std::chrono::steady_clock;
using RapidWriter = rapidjson::Writer<rapidjson::StringBuffer>;

template <typename T>
boost::shared_ptr<T> Make() {
  return boost::shared_ptr<T>(new T);
}

// Everything is derived from the index, so each run measures the same text. Contact 7 gets the
// phones "+49 30 70" and "+49 30 71" with the IDs "7-p0" and "7-p1". Lists that are not filled
// here, such as Event, IM, Website and Group, stay empty and come out as empty arrays.
Tavro_ContactInfoList MakeContacts() {
  Tavro_ContactInfoList contacts;
  for (int i = 0; i < kContacts; ++i) {
    auto c = Make<Tavro_ContactInfo>();
    const std::string n = std::to_string(i);
    c->ID = n;
    c->FirstName = "First" + n;
    c->LastName = "Last" + n;
    // The quotes here and the line break in Note make the writers escape characters, so the
    // measured text is not all plain copying.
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
      // ShowName is left unset for mails, unlike phones, so their Label is written from an
      // untouched field.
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

// The peer: RapidJSON's Writer over the same records, members in the order our text has them.
void Text(RapidWriter& w, const std::string& s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }

// Key and value must be written as a pair, key first, or the Writer's object is malformed. The
// text goes out with its explicit length, so its end is not searched for.
void Member(RapidWriter& w, const char* key, const std::string& value) {
  w.Key(key);
  Text(w, value);
}

// The overload LabelType selects; it writes a bare number instead of a quoted string.
void Member(RapidWriter& w, const char* key, int value) {
  w.Key(key);
  w.Int(value);
}

// Serves the lists whose items share these five members; addresses have more and are written out
// in RapidContacts. An empty list still gives its key with an empty array.
template <typename Item>
void RapidItems(RapidWriter& w, const char* key, const std::vector<boost::shared_ptr<Item>>& items) {
  w.Key(key);
  w.StartArray();
  for (const auto& item : items) {
    w.StartObject();
    Member(w, "ID", item->ID);
    Member(w, "Label", item->ShowName);
    Member(w, "LabelType", item->LabelType);
    Member(w, "Name", item->Name);
    Member(w, "Operator", item->Operator);
    w.EndObject();
  }
  w.EndArray();
}

// Keys must stay in ascending byte order, because jsoncpp keeps an object's members sorted and the
// texts are compared byte for byte: "ID" comes before "IM", and "NickerName" before "Note". A
// member added to the converter has to be added here at its sorted place. The output is appended
// to the buffer, so callers pass an empty one, and each pointer in the lists must be non-null.
void RapidContacts(const Tavro_ContactInfoList& contacts, rapidjson::StringBuffer& buffer) {
  RapidWriter w(buffer);
  w.StartArray();
  for (const auto& contact : contacts) {
    const Tavro_ContactInfo& c = *contact;
    w.StartObject();
    Member(w, "AcountName", c.AcountName);
    w.Key("Address");
    w.StartArray();
    for (const auto& a : c.Address) {
      w.StartObject();
      Member(w, "City", a->City);
      Member(w, "Country", a->Country);
      Member(w, "CountryCode", a->CountryCode);
      Member(w, "ID", a->ID);
      Member(w, "Label", a->ShowName);
      Member(w, "LabelType", a->LabelType);
      Member(w, "Operator", a->Operator);
      Member(w, "PostalCode", a->PostalCode);
      Member(w, "State", a->State);
      Member(w, "Street", a->Street);
      w.EndObject();
    }
    w.EndArray();
    Member(w, "Company", c.Company);
    Member(w, "Department", c.Department);
    RapidItems(w, "Email", c.Email);
    RapidItems(w, "Event", c.Event);
    Member(w, "FirstName", c.FirstName);
    w.Key("Group");
    w.StartArray();
    // A group is reduced to its ID, giving an array of strings rather than of objects.
    for (const auto& g : c.Group)
      Text(w, g->ID);
    w.EndArray();
    Member(w, "ID", c.ID);
    RapidItems(w, "IM", c.IM);
    Member(w, "Job", c.Job);
    Member(w, "LastName", c.LastName);
    Member(w, "MiddleName", c.MiddleName);
    Member(w, "NickerName", c.NickerName);
    Member(w, "Note", c.Note);
    Member(w, "Operator", c.Operator);
    RapidItems(w, "Phone", c.Phone);
    Member(w, "Photo", std::string());
    RapidItems(w, "Website", c.Website);
    w.EndObject();
  }
  w.EndArray();
}

// Holds the whole tree in memory before any text is made, and both steps fall inside the time
// taken by the caller.
std::string TreeText(Tavro_ContactInfoList& contacts) {
  Json::Value tree(Json::arrayValue);
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, contacts, tree, true);
  return zu::toSimpleString(tree);
}

}  // namespace

int main() {
  Tavro_ContactInfoList contacts = MakeContacts();
  malloc_trim(0);  // each child starts from the same tidy heap

  std::vector<double> oursTimes, rapidTimes, ratios;
  // Starts above any real time so that the first std::min replaces it; the peaks start at 0 for
  // std::max in the same way.
  double tree = 1e9;
  long oursPeak = 0, rapidPeak = 0, treePeak = 0;
  size_t bytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Each child first maps in every file page it has (a forked child starts with none of them), so the peaks
    // differ by what the writers allocate, not by the code pages around each writer's first faults.
    bench::Measured a = bench::InChild([&](std::vector<double>& v) {
      // Done before the clock starts, so mapping the pages counts towards the peak but not the
      // time.
      bench::TouchMappedFiles();
      std::string text;
      auto start = Clock::now();
      CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, contacts, text, true);
      // The text ends with the child, so only these numbers go back to the parent: the seconds at
      // index 0 and the text's size at index 1.
      v = {bench::Seconds(start), static_cast<double>(text.size())};
      return !text.empty();
    });
    bench::Measured b = bench::InChild([&](std::vector<double>& v) {
      bench::TouchMappedFiles();
      auto start = Clock::now();
      // Created after the clock starts, so growing the buffer is part of RapidJSON's time, as
      // growing the string is part of ours.
      rapidjson::StringBuffer buffer;
      RapidContacts(contacts, buffer);
      v = {bench::Seconds(start)};
      return buffer.GetSize() > 0;
    });
    if (!a.ok || !b.ok) {
      std::fprintf(stderr, "a writer failed\n");
      return 1;
    }
    oursTimes.push_back(a.values[0]);
    rapidTimes.push_back(b.values[0]);
    // Dividing within a round pairs two runs made close together, so a slow spell of the machine
    // tends to hit both sides. 0.6 s against 0.8 s gives 0.75, and the median of these ratios is
    // what the bound tests.
    ratios.push_back(a.values[0] / b.values[0]);
    bytes = static_cast<size_t>(a.values[1]);
    // The highest peak of any round counts for each side, while the times go by their medians.
    oursPeak = std::max(oursPeak, a.peakKiB);
    rapidPeak = std::max(rapidPeak, b.peakKiB);
  }
  // These figures are only printed; neither bound uses them.
  for (int round = 0; round < kTreeRounds; ++round) {
    bench::Measured t = bench::InChild([&](std::vector<double>& v) {
      auto start = Clock::now();
      const std::string text = TreeText(contacts);
      v = {bench::Seconds(start)};
      return !text.empty();
    });
    if (!t.ok)
      return 1;
    tree = std::min(tree, t.values[0]);
    treePeak = std::max(treePeak, t.peakKiB);
  }

  // The three texts, compared once the measuring is over; the text read back, for the record.
  std::string text;
  // Written again in the parent because the children's texts are gone. Doing this before the
  // rounds would leave more memory in the parent's heap for each forked child to start with.
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, contacts, text, true);
  rapidjson::StringBuffer buffer;
  RapidContacts(contacts, buffer);
  const bool sameAsTree = text == TreeText(contacts);
  const bool sameAsRapid = text == std::string(buffer.GetString(), buffer.GetSize());
  Tavro_ContactInfoList back;
  auto start = Clock::now();
  // Timed once and held to no bound; the exit code depends on its success and the number of
  // contacts, not on a comparison of their fields.
  const bool readBack =
      CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, text, back, Tavro_OperationType_None);
  const double read = bench::Seconds(start);

  std::printf("contacts: %d, text: %zu bytes; medians of %d rounds (tree path: best of %d)\n", kContacts, bytes,
              kRounds, kTreeRounds);
  // The peaks are in KiB and the integer division drops the remainder: 150000 KiB prints as 146
  // MiB.
  std::printf("%-26s %7.3f s  peak %6ld MiB\n", "ours, straight to text", bench::Median(oursTimes), oursPeak / 1024);
  std::printf("%-26s %7.3f s  peak %6ld MiB\n", "RapidJSON Writer", bench::Median(rapidTimes), rapidPeak / 1024);
  std::printf("%-26s %7.3f s  peak %6ld MiB\n", "jsoncpp tree, then text", tree, treePeak / 1024);
  std::printf("%-26s %7.3f s  (%zu contacts)\n", "read the text back", read, back.size());
  std::printf("(peaks include the records and the file pages each child starts with: %ld and %ld KiB)\n", oursPeak,
              rapidPeak);
  std::printf("text identical to the jsoncpp tree's: %s; to RapidJSON's: %s\n", sameAsTree ? "yes" : "NO",
              sameAsRapid ? "yes" : "NO");
  bool met = bench::ReportRatio("json text time vs RapidJSON", bench::Median(ratios), bench::Bound::AtMost, kTimeBound);
  // The call stands left of the && so that the memory line is reported even when the time bound
  // was missed. The cast keeps the division from truncating: 1500 over 2000 is 0.75, not 0.
  met = bench::ReportRatio("json text peak memory vs RapidJSON", static_cast<double>(oursPeak) / rapidPeak,
                           bench::Bound::AtMost, kMemoryBound) &&
        met;
  // Exit code 0 needs both bounds met, both comparisons equal and a read back that returns as many
  // contacts as were written.
  return met && sameAsTree && sameAsRapid && readBack && back.size() == contacts.size() ? 0 : 1;
}
