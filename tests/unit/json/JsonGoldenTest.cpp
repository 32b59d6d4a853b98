// Exact JSON text of every record kind the converter writes.
#include <cctype>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "JsonCovert.h"

namespace {

// Gives a record holding just what its constructor sets. The expected texts rely on this: a field
// that a builder leaves alone shows up with its constructor value, such as CanImport 1 for an
// album.
template <typename T>
boost::shared_ptr<T> Make() {
  return boost::shared_ptr<T>(new T);
}

// One row of the golden table: a label, a builder and the exact text the builder must return.
struct GoldenCase {
  const char* name;
  // Called when the test runs, not when the table is set up, so a failure in a converter belongs
  // to its own test case.
  std::function<std::string()> write;
  const char* expected;
};

// Orientation 6 must come out as Rotation 90, and the key Orientation itself is not written.
// Duration 12.5 is written with two decimals as 12.50, while the whole number in Size becomes
// 4096.0.
std::string Photos() {
  auto p = Make<Tavro_PhotoInfo>();
  p->ID = "12";
  p->Path = "/DCIM/100APPLE/IMG_0001.JPG";
  p->ShowName = "IMG_0001.JPG";
  p->Size = 4096;
  p->CreateTime = "2020/01/02 03:04:05";
  p->ModifyTime = "2020/01/02 03:04:06";
  p->Width = 640;
  p->Height = 480;
  p->Orientation = 6;
  p->Duration = 12.5;
  p->Exist = 1;
  std::string out;
  CJsonConvert::JsonConvert(Tavro_PhotoInfoList{p}, out);
  return out;
}

// Passes a single record rather than a list, so the expected text is an object without brackets.
// Exist is not set here and is written as 0.
std::string Ringtone() {
  auto r = Make<Tavro_RingtoneInfo>();
  r->ID = "r1";
  r->Path = "/iTunes_Control/Ringtones/A.m4r";
  r->ShowName = "A";
  r->Size = 3;
  r->Album = "Al";
  r->Artist = "Ar";
  r->Duration = 30000;
  r->AudioType = 1;
  std::string out;
  CJsonConvert::JsonConvert(r, out);
  return out;
}

// Shares most keys with the ringtone, but AudioType must be missing. It gets a value other than
// zero here so that a writer that began to emit it would fail the comparison.
std::string Music() {
  auto m = Make<Tavro_MusicInfo>();
  m->ID = "m1";
  m->Path = "/a.mp3";
  m->ShowName = "Song";
  m->Size = 1048576;
  m->Album = "Album";
  m->Artist = "Artist";
  m->Duration = 215000;
  m->AudioType = 7;  // not written for music
  m->Exist = 1;
  std::string out;
  CJsonConvert::JsonConvert(Tavro_MusicInfoList{m}, out);
  return out;
}

// A Size of zero is still written, as 0.0; zero does not make the key disappear.
std::string Video() {
  auto v = Make<Tavro_VideoInfo>();
  v->ID = "v";
  v->Path = "/v.mp4";
  v->ShowName = "Clip";
  v->Size = 0;
  v->CreateTime = "c";
  v->ModifyTime = "m";
  v->Duration = 5;
  std::string out;
  CJsonConvert::JsonConvert(Tavro_VideoInfoList{v}, out);
  return out;
}

// An untouched record pins the constructor defaults: every text is empty except RootDirectoryType,
// which is USER.
std::string EBook() {
  std::string out;
  CJsonConvert::JsonConvert(Tavro_EBookList{Make<Tavro_EBook>()}, out);
  return out;
}

// ID and Exist are filled in just to show that the file writer leaves them out. FileType is
// written as a number, 2 for a directory.
std::string Folder() {
  auto f = Make<Tavro_FileInfo>();
  f->Path = "/DCIM";
  f->ShowName = "DCIM";
  f->ModifyTime = "2019/03/07 10:00:00";
  f->FileType = Tavro_FileType_Directory;
  f->ID = "not written";
  f->Exist = 1;
  std::string out;
  CJsonConvert::JsonConvert(f, out);
  return out;
}

// Date counts seconds from 2001/01/01 00:00:00, and the third argument of the writer is added to
// it: 86400 is one day and 3600.9 a little over an hour, giving 2001/01/02 01:00:00. The fraction
// is dropped, as it is for Duration, where 1999.9 becomes 1999. The path loses its leading
// /var/mobile/Media. Entity, Version and LocalPath are not written.
std::string VoiceMemo() {
  auto m = Make<TavroVoiceMemo>();
  m->ID = "3";
  m->ShowName = "Memo";
  m->Path = "/var/mobile/Media/Recordings/12.m4a";
  m->Size = 2048;
  m->Date = 86400;
  m->Duration = 1999.9;
  m->Entity = 1;
  m->Version = 3;
  m->LocalPath = "/tmp/x";
  std::string out;
  CJsonConvert::JsonConvert(TavroVoiceMemoList{m}, out, 3600.9);
  return out;
}

// The single-album overload with a new record: CanDeleteChild and CanImport start at 1,
// CanDeleteAlbum at 0.
std::string Album() {
  std::string out;
  CJsonConvert::JsonConvert(Make<Tavro_PhotoAlbum>(), out);
  return out;
}

// The first album reverses the defaults of CanDeleteAlbum and CanImport, and the second keeps
// them, so the text shows that flags come from each record and do not carry over from the one
// before.
std::string Albums() {
  auto a = Make<Tavro_PhotoAlbum>();
  a->ID = "7";
  a->ShowName = "Trip";
  a->CanDelete = 1;
  a->Count = 42;
  a->CanImport = 0;
  std::string out;
  CJsonConvert::JsonConvert(Tavro_PhotoAlbumList{a, Make<Tavro_PhotoAlbum>()}, out);
  return out;
}

// Builds the contact used by both contact forms, with a new record on each call. IM and Website
// stay empty so that their empty arrays show beside the filled ones. A change to any written field
// here means changing two expected texts.
boost::shared_ptr<Tavro_ContactInfo> FullContact() {
  auto c = Make<Tavro_ContactInfo>();
  c->ID = "42";
  c->Operator = Tavro_OperationType_Modify;
  c->FirstName = "Ann";
  c->MiddleName = "B";
  c->LastName = "Cole";
  c->Company = "Co";
  c->Department = "Dep";
  c->Job = "Dev";
  c->AcountName = "acc";
  c->NickerName = "nick";
  // This text and BirthdayTime are written separately. Birthday appears as a key in the full form
  // alone, while BirthdayTime appears in both forms as an extra Event entry.
  c->Birthday = "old";
  // One day after 2001/01/01, so the writer adds an event named 2001/01/02 with ID 11111 and
  // LabelType 24, placed after the events already in the list.
  c->BirthdayTime = 86400;
  c->Note = "line1\nline2";
  auto phone = Make<Tavro_PhoneInfo>();
  phone->Name = "+1 555";
  phone->ShowName = "mobile";
  phone->LabelType = Tavro_ContactItemLabelType_Mobile;
  phone->ID = "p1";
  c->Phone.push_back(phone);
  // Only Name is set, which pins the constructor values of the other item fields: LabelType is
  // written as 99 and Operator as 0.
  auto mail = Make<Tavro_EmailInfo>();
  mail->Name = "a@b.c";
  c->Email.push_back(mail);
  auto event = Make<Tavro_EventInfo>();
  event->Name = "2010/05/06";
  event->LabelType = Tavro_ContactItemLabelType_Anniversary;
  c->Event.push_back(event);
  auto group = Make<Tavro_ContactGroupInfo>();
  group->ID = "g1";
  group->ShowName = "Family";
  // Members reach the text in the full form only; the host form reduces this group to its ID,
  // "g1".
  group->Member = {"42", "43"};
  c->Group.push_back(group);
  auto address = Make<Tavro_AddressInfo>();
  address->City = "Town";
  address->Country = "Land";
  address->CountryCode = "LD";
  address->PostalCode = "12345";
  address->State = "St";
  address->Street = "Road 1";
  address->ShowName = "home";
  address->LabelType = Tavro_ContactItemLabelType_Home;
  c->Address.push_back(address);
  // The three bytes abc become YWJj in base64, behind the data:image/jpg prefix.
  c->Photo.Data.reset(new unsigned char[3]{'a', 'b', 'c'});
  // Has to match the buffer above, since a raw array does not carry its own length.
  c->Photo.Length = 3;
  c->Photo.Operation = Tavro_OperationType_Add;
  return c;
}

// With the last argument true, groups shrink to a list of IDs, and the keys Birthday and
// UpdateHead are absent.
std::string ContactHost() {
  Tavro_ContactInfoList list{FullContact()};
  std::string out;
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, list, out, true);
  return out;
}

// With the last argument false, each group is a full object with its members, and Birthday and
// UpdateHead are present. The platform differs from ContactHost too, so the two texts vary in both
// arguments.
std::string ContactFull() {
  Tavro_ContactInfoList list{FullContact()};
  std::string out;
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, list, out, false);
  return out;
}

// Without a birthday no Event entry is added. Lists without items are written as [] and a missing
// photo as empty text, so a reader of the JSON finds these keys in any case.
std::string ContactEmpty() {
  Tavro_ContactInfoList list{Make<Tavro_ContactInfo>()};
  std::string out;
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, list, out, true);
  return out;
}

// In this list a group's ID and ShowName are written under the album keys AlbumID and AlbumName,
// unlike the ID and Label used for a group inside a contact. The second, untouched group shows
// that Member is written even when empty.
std::string Groups() {
  auto g = Make<Tavro_ContactGroupInfo>();
  g->ID = "5";
  g->ShowName = "Family";
  g->Member = {"1", "2"};
  g->Operator = Tavro_OperationType_Modify;
  std::string out;
  CJsonConvert::JsonConvert(Tavro_ContactGroupInfoList{g, Make<Tavro_ContactGroupInfo>()}, out);
  return out;
}

// Sets the ID alone, so the text shows that the remaining keys are written with empty or zero
// values instead of being skipped.
std::string Messages() {
  auto m = Make<Tavro_SMSInfo>();
  m->ID = "7";
  std::string out;
  CJsonConvert::JsonConvert(Tavro_SMSInfoList{m}, out);
  return out;
}

// Operator is written as its number: Delete gives 3, just as Modify gives 2 in the contact and
// group cases.
std::string Calls() {
  auto c = Make<Tavro_CallHistoryInfo>();
  c->ID = "9";
  c->ShowName = "Bob";
  c->Number = "+4930";
  c->Duration = 61;
  c->Date = "2021/02/03 04:05:06";
  c->Type = 2;
  c->Operator = Tavro_OperationType_Delete;
  std::string out;
  CJsonConvert::JsonConvert(Tavro_CallHistoryInfoList{c}, out);
  return out;
}

// ShowName is set to prove that notes do not write it; Subject is the title key here. Markup in
// Content passes through without escaping of its angle brackets or slash.
std::string Notes() {
  auto n = Make<Tavro_Notes>();
  n->ID = "n";
  n->Author = "me";
  n->Content = "<b>x</b>";
  n->ContentType = "text/html";
  n->Subject = "S";
  n->CreateTime = "c";
  n->ModifyTime = "m";
  n->Image = {"a", "b"};
  n->ShowName = "not written";
  std::string out;
  CJsonConvert::JsonConvert(Tavro_NotesList{n, Make<Tavro_Notes>()}, out);
  return out;
}

// The folder sets BookMark 0 and Position 2, while the second record leaves both at their
// constructor value of 1. ParentID ties the mark to the folder by ID, and ShowName is written
// under the key Title.
std::string Bookmarks() {
  auto folder = Make<Tavro_BookMark>();
  folder->ID = "f";
  folder->ShowName = "Folder";
  folder->BookMark = 0;
  folder->Position = 2;
  auto mark = Make<Tavro_BookMark>();
  mark->ID = "b";
  mark->ParentID = "f";
  mark->ShowName = "Site";
  mark->WebSite = "https://example.com/a?b=c";
  std::string out;
  CJsonConvert::JsonConvert(Tavro_BookMarkList{folder, mark}, out);
  return out;
}

// Supplies both app writers with the same data. ID is written under the key PackageName, SignKind
// is not written, and ShareDocument is left at its constructor value, which is written as 1.
boost::shared_ptr<Tavro_APPInfo> App() {
  auto a = Make<Tavro_APPInfo>();
  a->ID = "com.example.app";
  a->ShowName = "Example";
  a->Size = 1048576;
  a->Ver = "1.2";
  a->Vercode = 12;
  a->Location = -1;
  a->AppType = 2;
  a->APPPath = "/var/containers/Example.app";
  a->SignKind = 2;
  return a;
}

std::string Apps() {
  std::string out;
  CJsonConvert::JsonConvert(Tavro_APPInfoList{App()}, out);
  return out;
}

// The second argument becomes MsgType, a key the plain list writer does not emit. Changing
// ShareDocument does not disturb Apps, because App makes a new record on each call.
std::string AppWithType() {
  auto a = App();
  a->ShareDocument = false;
  std::string out;
  CJsonConvert::JsonConvert_2(a, 5, out);
  return out;
}

// The sizes from SDSize to EBookSize differ from one another, so two swapped keys would change the
// text. Sizes are written as reals, which lets 64000000000 exceed 32 bits. PreventiTunesAutoStart
// is a JSON true, whereas Root is the number 1.
std::string DeviceSummary() {
  Tavro_DeviceBasicInfo d;
  d.DeviceName = "Ann's iPhone";
  d.Brand = "Apple";
  d.Model = "iPhone 8";
  d.SDKVersionName = "16.1";
  d.Resolution = "750*1334";
  d.Root = 1;
  d.SDKVersionID = 1610;
  d.SerialNum = "SN";
  d.IMEI = "35";
  d.IMSI = "26";
  d.MAC = "aa:bb";
  d.Power = 80;
  d.SDSize = 1;
  d.SDAvaSize = 2;
  d.MemorySize = 64000000000;
  d.MemoryAvaSize = 1000000000;
  d.APKSize = 3;
  d.AudioSize = 4;
  d.VideoSize = 5;
  d.PicSize = 6;
  d.EBookSize = 7;
  d.PrivateIP = "127.0.0.1";
  d.Port = 22483;
  d.PhoneNumber = {"+1", "+2"};
  d.PreventiTunesAutoStart = true;
  std::string out;
  CJsonConvert::JsonConvert(d, out);
  return out;
}

// Pins the defaults of the summary: with nothing known about a device each key is still there,
// PhoneNumber as an empty array.
std::string EmptyDeviceSummary() {
  std::string out;
  CJsonConvert::JsonConvert(Tavro_DeviceBasicInfo(), out);
  return out;
}

// DeviceType, SerialNum and the contact list are filled in but must not appear. Encrypt and Size
// are not set here and are written from their defaults, false and 0.0.
std::string Backup() {
  auto b = Make<Tavro_BackupInfo>();
  b->BackupDate = "2022/01/01 00:00:00";
  b->DeviceName = "Phone";
  b->DeviceType = "iPhone10,1";
  b->SerialNum = "udid";
  b->OSVer = "15.0";
  b->Directory = "/backups/udid";
  b->Platform = Tavro_DevicePlatform_IOS;
  b->ContactList.push_back(Make<Tavro_ContactInfo>());
  std::string out;
  CJsonConvert::JsonConvert(b, out);
  return out;
}

// Both roots have the same RootDir, so only RootDirectoryType and ShowName tell them apart in the
// text.
std::string Roots() {
  auto user = Make<Tavro_FileSystemInfo>();
  user->RootDir = "/";
  user->RootDirectoryType = "USER";
  user->ShowName = "user";
  auto system = Make<Tavro_FileSystemInfo>();
  system->RootDir = "/";
  system->RootDirectoryType = "SYSTEM";
  system->ShowName = "jailbreak";
  std::string out;
  CJsonConvert::JsonConvert(Tavro_FileSystemInfoList{user, system}, out);
  return out;
}

// Param is written as a flag that says whether the pointer is set, not as the text it points to:
// the first item gives true and the second false. ImportPath is left out.
std::string Requests() {
  auto a = Make<CommonPathParam>();
  a->ID = "1";
  a->Path = "/a";
  a->ImportPath = "/not/written";
  // Static, so the address stored in the record stays valid after this function returns.
  static std::string param = "x";
  a->Param = &param;
  auto b = Make<CommonPathParam>();
  std::string out;
  CJsonConvert::JsonConvert(CommonPathParamList{a, b}, out);
  return out;
}

// Keys stand in byte order, whatever order the builders assign them in: capitals sort before small
// letters, so SDSize comes before SerialNum. Adjacent literals join into one text, so the breaks
// between them add no characters. A new key in a writer must be put at its sorted place here.
const GoldenCase kGolden[] = {
    {"photo list", Photos,
     R"([{"CreateTime":"2020/01/02 03:04:05","Duration":12.50,"Exist":1,"Height":480,"ID":"12",)"
     R"("ModifyTime":"2020/01/02 03:04:06","Path":"/DCIM/100APPLE/IMG_0001.JPG","Rotation":90,)"
     R"("ShowName":"IMG_0001.JPG","Size":4096.0,"Width":640}])"},
    {"ringtone", Ringtone,
     R"({"Album":"Al","Artist":"Ar","AudioType":1,"Duration":30000,"Exist":0,"ID":"r1",)"
     R"("Path":"/iTunes_Control/Ringtones/A.m4r","ShowName":"A","Size":3.0})"},
    {"music list", Music,
     R"([{"Album":"Album","Artist":"Artist","Duration":215000,"Exist":1,"ID":"m1","Path":"/a.mp3",)"
     R"("ShowName":"Song","Size":1048576.0}])"},
    {"video list", Video,
     R"([{"CreateTime":"c","Duration":5,"Exist":0,"ID":"v","ModifyTime":"m","Path":"/v.mp4",)"
     R"("ShowName":"Clip","Size":0.0}])"},
    {"empty e-book", EBook,
     R"([{"Exist":0,"ID":"","ModifyTime":"","Path":"","RootDirectoryType":"USER","ShowName":"","Size":0.0}])"},
    {"folder", Folder,
     R"({"FileType":2,"ModifyTime":"2019/03/07 10:00:00","Path":"/DCIM","ShowName":"DCIM","Size":0.0})"},
    {"voice memo list", VoiceMemo,
     R"([{"Date":"2001/01/02 01:00:00","Duration":1999,"ID":"3","Path":"/Recordings/12.m4a",)"
     R"("ShowName":"Memo","Size":2048.0}])"},
    {"new album", Album,
     R"({"AlbumID":"","AlbumName":"","CanDeleteAlbum":0,"CanDeleteChild":1,"CanImport":1,"Count":0})"},
    {"album list", Albums,
     R"([{"AlbumID":"7","AlbumName":"Trip","CanDeleteAlbum":1,"CanDeleteChild":1,"CanImport":0,"Count":42},)"
     R"({"AlbumID":"","AlbumName":"","CanDeleteAlbum":0,"CanDeleteChild":1,"CanImport":1,"Count":0}])"},
    {"contact, host form", ContactHost,
     R"([{"AcountName":"acc","Address":[{"City":"Town","Country":"Land","CountryCode":"LD","ID":"",)"
     R"("Label":"home","LabelType":0,"Operator":0,"PostalCode":"12345","State":"St","Street":"Road 1"}],)"
     R"("Company":"Co","Department":"Dep","Email":[{"ID":"","Label":"","LabelType":99,"Name":"a@b.c","Operator":0}],)"
     R"("Event":[{"ID":"","Label":"","LabelType":23,"Name":"2010/05/06","Operator":0},)"
     R"({"ID":"11111","Label":"","LabelType":24,"Name":"2001/01/02","Operator":2}],)"
     R"("FirstName":"Ann","Group":["g1"],"ID":"42","IM":[],"Job":"Dev","LastName":"Cole","MiddleName":"B",)"
     R"("NickerName":"nick","Note":"line1\nline2","Operator":2,)"
     R"("Phone":[{"ID":"p1","Label":"mobile","LabelType":2,"Name":"+1 555","Operator":0}],)"
     R"("Photo":"data:image/jpg;base64,YWJj","Website":[]}])"},
    {"contact, full form", ContactFull,
     R"([{"AcountName":"acc","Address":[{"City":"Town","Country":"Land","CountryCode":"LD","ID":"",)"
     R"("Label":"home","LabelType":0,"Operator":0,"PostalCode":"12345","State":"St","Street":"Road 1"}],)"
     R"("Birthday":"old","Company":"Co","Department":"Dep",)"
     R"("Email":[{"ID":"","Label":"","LabelType":99,"Name":"a@b.c","Operator":0}],)"
     R"("Event":[{"ID":"","Label":"","LabelType":23,"Name":"2010/05/06","Operator":0},)"
     R"({"ID":"11111","Label":"","LabelType":24,"Name":"2001/01/02","Operator":2}],)"
     R"("FirstName":"Ann","Group":[{"ID":"g1","Label":"Family","Member":["42","43"],"Operator":0}],)"
     R"("ID":"42","IM":[],"Job":"Dev","LastName":"Cole","MiddleName":"B",)"
     R"("NickerName":"nick","Note":"line1\nline2","Operator":2,)"
     R"("Phone":[{"ID":"p1","Label":"mobile","LabelType":2,"Name":"+1 555","Operator":0}],)"
     R"("Photo":"data:image/jpg;base64,YWJj","UpdateHead":1,"Website":[]}])"},
    {"empty contact", ContactEmpty,
     R"([{"AcountName":"","Address":[],"Company":"","Department":"","Email":[],"Event":[],"FirstName":"",)"
     R"("Group":[],"ID":"","IM":[],"Job":"","LastName":"","MiddleName":"","NickerName":"","Note":"",)"
     R"("Operator":0,"Phone":[],"Photo":"","Website":[]}])"},
    {"group list", Groups,
     R"([{"AlbumID":"5","AlbumName":"Family","Member":["1","2"],"Operator":2},)"
     R"({"AlbumID":"","AlbumName":"","Member":[],"Operator":0}])"},
    {"message list", Messages,
     R"([{"Content":"","Date":"","ID":"7","MsgType":0,"Operator":0,"Phone":"","Read":0,"ShowName":""}])"},
    {"call list", Calls,
     R"([{"Date":"2021/02/03 04:05:06","Duration":61,"ID":"9","Number":"+4930","Operator":3,"ShowName":"Bob","Type":2}])"},
    {"note list", Notes,
     R"([{"Author":"me","Content":"<b>x</b>","ContentType":"text/html","CreateTime":"c","ID":"n",)"
     R"("Image":["a","b"],"ModifyTime":"m","Subject":"S"},)"
     R"({"Author":"","Content":"","ContentType":"","CreateTime":"","ID":"","Image":[],"ModifyTime":"","Subject":""}])"},
    {"bookmark list", Bookmarks,
     R"([{"BookMark":0,"ID":"f","ParentID":"","Position":2,"Title":"Folder","WebSite":""},)"
     R"({"BookMark":1,"ID":"b","ParentID":"f","Position":1,"Title":"Site","WebSite":"https://example.com/a?b=c"}])"},
    {"app list", Apps,
     R"([{"APPPath":"/var/containers/Example.app","AppType":2,"Location":-1,"PackageName":"com.example.app",)"
     R"("ShareDocument":1,"ShowName":"Example","Size":1048576.0,"Ver":"1.2","Vercode":12}])"},
    {"app with message type", AppWithType,
     R"({"APPPath":"/var/containers/Example.app","AppType":2,"Location":-1,"MsgType":5,)"
     R"("PackageName":"com.example.app","ShareDocument":0,"ShowName":"Example","Size":1048576.0,"Ver":"1.2","Vercode":12})"},
    {"device summary", DeviceSummary,
     R"({"APKSize":3.0,"AudioSize":4.0,"Brand":"Apple","DeviceName":"Ann's iPhone","EBookSize":7.0,"IMEI":"35",)"
     R"("IMSI":"26","MAC":"aa:bb","MemoryAvaSize":1000000000.0,"MemorySize":64000000000.0,"Model":"iPhone 8",)"
     R"("PhoneNumber":["+1","+2"],"PicSize":6.0,"Port":22483,"Power":80,"PreventiTunesAutoStart":true,)"
     R"("PrivateIP":"127.0.0.1","Resolution":"750*1334","Root":1,"SDAvaSize":2.0,"SDKVersionID":1610,)"
     R"("SDKVersionName":"16.1","SDSize":1.0,"SerialNum":"SN","VideoSize":5.0})"},
    {"empty device summary", EmptyDeviceSummary,
     R"({"APKSize":0.0,"AudioSize":0.0,"Brand":"","DeviceName":"","EBookSize":0.0,"IMEI":"","IMSI":"","MAC":"",)"
     R"("MemoryAvaSize":0.0,"MemorySize":0.0,"Model":"","PhoneNumber":[],"PicSize":0.0,"Port":0,"Power":0,)"
     R"("PreventiTunesAutoStart":false,"PrivateIP":"","Resolution":"","Root":0,"SDAvaSize":0.0,"SDKVersionID":0,)"
     R"("SDKVersionName":"","SDSize":0.0,"SerialNum":"","VideoSize":0.0})"},
    {"backup", Backup,
     R"({"BackupDate":"2022/01/01 00:00:00","DeviceName":"Phone","Directory":"/backups/udid","Encrypt":false,)"
     R"("OSVer":"15.0","Platform":2,"Size":0.0})"},
    {"file-system roots", Roots,
     R"([{"RootDir":"/","RootDirectoryType":"USER","ShowName":"user"},)"
     R"({"RootDir":"/","RootDirectoryType":"SYSTEM","ShowName":"jailbreak"}])"},
    {"request items", Requests, R"([{"ID":"1","Param":true,"Path":"/a"},{"ID":"","Param":false,"Path":""}])"},
};

// Needs no setup of its own; it only gives the table rows to the test as parameters.
class JsonGolden : public ::testing::TestWithParam<GoldenCase> {};

// Compares the whole text, so key order, spacing and number format count as well as the values.
TEST_P(JsonGolden, WritesExactText) { EXPECT_EQ(GetParam().write(), GetParam().expected); }

// The last argument builds the test name from the label. GoogleTest accepts only letters, digits
// and underscores there and needs unique names, so labels must still differ after the replacement:
// "contact, host form" becomes contact__host_form.
INSTANTIATE_TEST_SUITE_P(EveryRecordKind, JsonGolden, ::testing::ValuesIn(kGolden),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                           std::string name;
                           // The cast matters because isalnum is undefined for negative values,
                           // which a plain char can hold.
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST(JsonEmptyLists, EveryListWriterGivesBrackets) {
  std::string out = "old";
  // The lambdas capture out by reference, so all of them write into the one string that the loop
  // below resets and checks. A new list writer needs an entry here to be covered.
  const std::function<void()> writers[] = {
      [&] { CJsonConvert::JsonConvert(Tavro_PhotoAlbumList(), out); },
      [&] { CJsonConvert::JsonConvert(Tavro_PhotoInfoList(), out); },
      [&] { CJsonConvert::JsonConvert(Tavro_RingtoneInfoList(), out); },
      [&] { CJsonConvert::JsonConvert(Tavro_MusicInfoList(), out); },
      [&] { CJsonConvert::JsonConvert(Tavro_VideoInfoList(), out); },
      [&] { CJsonConvert::JsonConvert(Tavro_EBookList(), out); },
      [&] { CJsonConvert::JsonConvert(Tavro_FileInfoList(), out); },
      [&] { CJsonConvert::JsonConvert(TavroVoiceMemoList(), out, 0); },
      [&] {
        Tavro_ContactInfoList none;
        CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, none, out, true);
      },
      [&] { CJsonConvert::JsonConvert(Tavro_ContactGroupInfoList(), out); },
      [&] { CJsonConvert::JsonConvert(Tavro_SMSInfoList(), out); },
      [&] { CJsonConvert::JsonConvert(Tavro_CallHistoryInfoList(), out); },
      [&] { CJsonConvert::JsonConvert(Tavro_NotesList(), out); },
      [&] { CJsonConvert::JsonConvert(Tavro_BookMarkList(), out); },
      [&] { CJsonConvert::JsonConvert(Tavro_APPInfoList(), out); },
      [&] { CJsonConvert::JsonConvert(Tavro_FileSystemInfoList(), out); },
      [&] { CJsonConvert::JsonConvert(CommonPathParamList(), out); },
  };
  for (size_t i = 0; i < sizeof writers / sizeof writers[0]; ++i) {
    // Without this reset, a writer that did nothing would pass on the brackets left by the one
    // before it.
    out = "old";
    writers[i]();
    EXPECT_EQ(out, "[]") << "writer " << i;
  }
}

// Covers the overloads that fill a Json::Value instead of a string. Here an empty list does not
// give [], unlike the string writers.
TEST(JsonListIntoValue, EmptyListLeavesValueAndOthersFillFromIndexZero) {
  // Starts as a string, so a writer that turned the value into an array or cleared it would be
  // noticed.
  Json::Value value("kept");
  CJsonConvert::JsonConvert(Tavro_SMSInfoList(), value);
  CJsonConvert::JsonConvert(Tavro_CallHistoryInfoList(), value);
  CJsonConvert::JsonConvert(Tavro_BookMarkList(), value);
  CJsonConvert::JsonConvert(Tavro_APPInfoList(), value);
  EXPECT_EQ(value.asString(), "kept");

  // A null value turns into an array once elements are stored by index. The same record is listed
  // twice, which must give two elements.
  Json::Value nested;
  auto call = Make<Tavro_CallHistoryInfo>();
  call->ID = "1";
  CJsonConvert::JsonConvert(Tavro_CallHistoryInfoList{call, call}, nested);
  ASSERT_TRUE(nested.isArray());
  ASSERT_EQ(nested.size(), 2u);
  EXPECT_EQ(nested[1]["ID"].asString(), "1");
}

}  // namespace

namespace {

TEST(JsonPhotoRotation, OnlyTheFourUprightOrientationsWriteRotation) {
  // Indexed by orientation: 1, 3, 6 and 8 give 0, 180, 90 and 270 degrees. In EXIF the values 2,
  // 4, 5 and 7 are mirrored, and 0 and 9 lie outside the range, so none of these writes a key.
  const int rotation[] = {-1, 0, -1, 180, -1, -1, 90, -1, 270, -1};  // -1: no key
  for (int orientation = 0; orientation < 10; ++orientation) {
    auto photo = Make<Tavro_PhotoInfo>();
    photo->Orientation = orientation;
    std::string out;
    CJsonConvert::JsonConvert(Tavro_PhotoInfoList{photo}, out);
    Json::Value root;
    ASSERT_TRUE(Json::Reader().parse(out, root));
    // A missing key and a rotation of 0 are different results, which is why absence is tested with
    // isMember and not by reading a number.
    if (rotation[orientation] < 0)
      EXPECT_FALSE(root[0].isMember("Rotation")) << orientation;
    else
      EXPECT_EQ(root[0]["Rotation"].asInt(), rotation[orientation]) << orientation;
  }
}

}  // namespace
