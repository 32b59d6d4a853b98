// Saving hands the written file to the bundle's signer: one argument per value, the key only in its
// environment, finished before Save returns; an untrusted signer is not run, no key leaves it unsigned.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "ItdbFixture.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/KelvoroModule.h"
#include "RecordBytes.h"
#include "TestBundle.h"

namespace {

// Saves an iTunesCDB database and watches what reaches a stub signer placed in a test bundle.
// SetUp points the global work directory at the test's own files, where SetKey writes the ini, and
// reads a compressed database with a 244-byte header; TearDown puts the global back for later
// tests. The key and the stub have to be in place before Save, and the notes file the stub leaves
// behind tells whether it ran and with what.
class Signing : public ::testing::Test {
 protected:
  void SetUp() override {
    m_previousWorkDir = _AtlModuleIOS.m_strWorkDir;
    _AtlModuleIOS.m_strWorkDir = files.Path("");
    CBinaryReader reader;
    reader.LoadFile(files.Put("phone.bin", Database(244, {DataSet(1, List("mhlt", {}), 96)}, true)));
    ASSERT_TRUE(database.Read(reader));
  }
  void TearDown() override { _AtlModuleIOS.m_strWorkDir = m_previousWorkDir; }
  void SetKey(const std::string& key) { files.Put("Tavro.ini", "[Tavro]\nDatabaseSigningKey=" + key + "\n"); }
  // A signer that notes its arguments and key, one a line, waits a second and then says it is done.
  std::string StubSigner(TestBundle& bundle) {
    const std::string notes = bundle.root() + "/notes";
    // The notes get their final name only after the sleep, so a Save that did not wait for the
    // signer would return before that file exists.
    bundle.AddProgram("brevisk", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$2\" \"$3\" \"$BREVISK_KEY\" > '" + notes +
                                     ".tmp'\nsleep 1\nmv '" + notes + ".tmp' '" + notes + "'\n");
    return notes;
  }

  ItdbFiles files;
  CIOSDevice device{nullptr};
  CITunesCDB database{&device};
  std::string m_previousWorkDir;
};

TEST_F(Signing, SignerGetsEachValueAsOneArgumentAndHasExitedWhenSaveReturns) {
  SetKey("00112233aabbccdd");
  TestBundle bundle;
  const std::string notes = StubSigner(bundle);
  // A shell would split this path at its spaces and expand $HOME and the backticks, so it arrives
  // unchanged only when passed as one argument.
  const std::string path = files.Path("my data base 'one' \"two\" $HOME `x`.db");
  ASSERT_TRUE(database.Save(path));
  EXPECT_EQ("3\n" + path + "\n" + std::string(40, '0') + "\n3\n00112233aabbccdd\n", ItdbFiles::Get(notes));
}

TEST_F(Signing, UntrustedOrMissingSignerIsNotRun) {
  SetKey("00112233aabbccdd");
  TestBundle bundle;
  const std::string notes = StubSigner(bundle);
  // Being writable by everyone is enough for the signer to be refused, and Save fails rather than
  // leaving an unsigned database as a success.
  chmod((bundle.resources() + "/brevisk").c_str(), 0777);
  EXPECT_FALSE(database.Save(files.Path("out.db")));
  EXPECT_EQ("", ItdbFiles::Get(notes));
  TestBundle empty;
  EXPECT_FALSE(database.Save(files.Path("out.db")));
}

TEST_F(Signing, NoKeyLeavesTheDatabaseUnsigned) {
  TestBundle bundle;
  const std::string notes = StubSigner(bundle);
  const std::string path = files.Path("out.db");
  ASSERT_TRUE(database.Save(path));
  EXPECT_EQ("", ItdbFiles::Get(notes));
  EXPECT_EQ("mhbd", ItdbFiles::Get(path).substr(0, 4));
}

TEST_F(Signing, HeaderWithoutRoomForTheSignatureFailsTheSaveBeforeTheSigner) {
  SetKey("00112233aabbccdd");
  TestBundle bundle;
  const std::string notes = StubSigner(bundle);
  // Among the compressed rows 223 bytes is still too short and 224 is enough. The saved flag is
  // also the expected answer to whether the signer ran.
  const struct {
    int header;
    bool compressed, saved;
  } rows[] = {{168, false, false}, {200, true, false}, {223, true, false}, {224, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.header);
    // The rows share one notes path, so notes left by an earlier row would look like a signer run
    // in this one.
    std::remove(notes.c_str());
    CITunesCDB shorter{&device};
    CBinaryReader reader;
    reader.LoadFile(files.Put("short.bin", Database(row.header, {DataSet(1, List("mhlt", {}), 96)}, row.compressed)));
    ASSERT_TRUE(shorter.Read(reader));
    EXPECT_EQ(row.saved, shorter.Save(files.Path("out.db")));
    EXPECT_EQ(row.saved, !ItdbFiles::Get(notes).empty());
  }
}

TEST_F(Signing, FailingSignerStillEndsTheSave) {
  SetKey("00");
  TestBundle bundle("brevisk", "exit 7");
  // Exit status 7 does not change the result: Save reports failure for a signer it refuses, not
  // for one that ran and failed.
  EXPECT_TRUE(database.Save(files.Path("out.db")));
}

}  // namespace
