// Recursive file enumeration: order of records, depth limits, flag selection, totals and links.
#include "FileEnum.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <boost/filesystem.hpp>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using InfoList = std::list<boost::shared_ptr<FileEnumInfo>>;

// Builds small trees in a fresh temporary folder, enumerates them and compares the records as text
// of the form path or name, size, type. Files show up with type 1 and folders with type 2 and size
// 0. Directory order is not fixed by the system, so rows are sorted before comparing, except where
// the tree allows just one order or the order is itself under test. The recursive call appends to
// the caller's list and adds file sizes to the caller's total, so some tests begin with values
// already in them.
const EnumType kFiles = EnumType_File;
const EnumType kFolders = EnumType_Dir;
const EnumType kBoth = EnumType_All;

class FileEnumTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name into this buffer, so it has to be a writable array and
        // not a pointer to a literal.
        char tmpl[] = "/tmp/fileenum.XXXXXX";
        root = mkdtemp(tmpl);
    }
    // Symbolic links are removed and not followed, so a link back to the root does no harm here.
    void TearDown() override { boost::filesystem::remove_all(root); }

    // The stream is a temporary that closes at the end of the statement, so the size is on disk
    // before the enumeration starts. The parent folder must exist already.
    void File(const std::string& rel, size_t size) { std::ofstream(root + "/" + rel) << std::string(size, 'x'); }
    // Creates one level only, so parents come first.
    void Folder(const std::string& rel) { mkdir((root + "/" + rel).c_str(), 0700); }

    // "text:size:type" per record, in list order.
    static std::vector<std::string> Rows(const InfoList& list)
    {
        std::vector<std::string> rows;
        for (const auto& info : list)
            rows.push_back(
                info->m_strPath + ":" + std::to_string(info->m_llSize) + ":" + std::to_string(info->m_nType));
        return rows;
    }
    static std::vector<std::string> Sorted(std::vector<std::string> rows)
    {
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    std::string root;
};

TEST_F(FileEnumTest, TreeListsFilesByPathAndFoldersFollowedByTheirContents)
{
    File("a.txt", 3);
    File("b.bin", 5);
    Folder("sub");
    File("sub/c.txt", 7);
    InfoList list;
    // Starts above zero to show that sizes are added and the total is not reset: 10 + 3 + 5 + 7 =
    // 25.
    unsigned long long total = 10;
    CFileEnum::RecurseEnumFilePathEx(kBoth, root, 0, 128, list, &total);

    const std::vector<std::string> rows = Rows(list);
    EXPECT_EQ(Sorted(rows), Sorted({ root + "/a.txt:3:1", root + "/b.bin:5:1", "sub:0:2", root + "/sub/c.txt:7:1" }));
    const auto sub = std::find(rows.begin(), rows.end(), "sub:0:2");
    ASSERT_NE(sub, rows.end());
    ASSERT_NE(sub + 1, rows.end());
    // The folder's record gives a bare name, so its place directly before its contents is what
    // ties the two together.
    EXPECT_EQ(*(sub + 1), root + "/sub/c.txt:7:1");
    EXPECT_EQ(total, 25u);

    // A trailing slash gives the same paths; the list is appended to, never cleared.
    CFileEnum::RecurseEnumFilePathEx(kBoth, root + "/", 0, 128, list, nullptr);
    const std::vector<std::string> again = Rows(list);
    ASSERT_EQ(again.size(), 8u);
    // The first four records belong to the earlier call and are skipped.
    EXPECT_EQ(Sorted(std::vector<std::string>(again.begin() + 4, again.end())), Sorted(rows));
}

TEST_F(FileEnumTest, FoldersByPathOnRequest)
{
    Folder("sub");
    Folder("sub/empty");
    File("sub/c.txt", 7);
    InfoList list;
    CFileEnum::RecurseEnumFilePathEx(EnumType_AllByPath, root + "/", 0, 128, list, nullptr);
    const std::vector<std::string> rows = Rows(list);
    ASSERT_EQ(rows.size(), 3u);
    // The top level has one entry, so this position is certain; the two entries inside may come in
    // either order.
    EXPECT_EQ(rows[0], root + "/sub:0:2");  // each folder before its contents
    EXPECT_EQ(Sorted({ rows[1], rows[2] }), Sorted({ root + "/sub/empty:0:2", root + "/sub/c.txt:7:1" }));
}

TEST_F(FileEnumTest, DepthLimitStopsDescent)
{
    Folder("sub");
    Folder("sub/deep");
    File("sub/deep/x", 1);
    File("top", 2);
    // A folder is entered while depth is below limit, so limit minus depth is the number of levels
    // visited below the top. With 0 and 1, sub is entered and deep is listed but not opened; 5 and
    // 5 behaves like 0 and 0.
    struct Case {
        int depth, limit;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        { 0, 0, { "sub:0:2", root + "/top:2:1" } },
        { 0, 1, { "deep:0:2", "sub:0:2", root + "/top:2:1" } },
        { 0, 2, { "deep:0:2", "sub:0:2", root + "/sub/deep/x:1:1", root + "/top:2:1" } },
        { 5, 5, { "sub:0:2", root + "/top:2:1" } },
    };
    for (const Case& c : cases) {
        InfoList list;
        CFileEnum::RecurseEnumFilePathEx(kBoth, root, c.depth, c.limit, list, nullptr);
        EXPECT_EQ(Sorted(Rows(list)), Sorted(c.rows)) << c.depth << "/" << c.limit;
    }
}

TEST_F(FileEnumTest, FlagsSelectFilesOrFoldersOfWholeTree)
{
    Folder("sub");
    Folder("sub/deep");
    File("sub/deep/x", 4);
    File("y", 6);
    InfoList files, folders;
    unsigned long long fileTotal = 0, folderTotal = 0;
    CFileEnum::RecurseEnumFilePathEx(kFiles, root, 0, 128, files, &fileTotal);
    CFileEnum::RecurseEnumFilePathEx(kFolders, root, 0, 128, folders, &folderTotal);
    // Folders are still walked when only files are asked for, or x would be missing.
    EXPECT_EQ(Sorted(Rows(files)), Sorted({ root + "/sub/deep/x:4:1", root + "/y:6:1" }));
    EXPECT_EQ(fileTotal, 10u);
    // Compared without sorting: there is one folder per level, and a parent comes before its
    // child.
    EXPECT_EQ(Rows(folders), (std::vector<std::string> { "sub:0:2", "deep:0:2" }));
    EXPECT_EQ(folderTotal, 0u);
}

TEST_F(FileEnumTest, MissingFolderChangesNothing)
{
    InfoList list;
    // One record is put in beforehand, so clearing the list would show up as well as adding to it.
    list.push_back(boost::shared_ptr<FileEnumInfo>(new FileEnumInfo()));
    unsigned long long total = 7;
    CFileEnum::RecurseEnumFilePathEx(kBoth, root + "/missing", 0, 128, list, &total);
    CFileEnum::RecurseEnumFileNameEx(kBoth, root + "/missing", list);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(total, 7u);
}

TEST_F(FileEnumTest, FlatListingByNameDoesNotDescend)
{
    File("a.txt", 3);
    Folder("sub");
    File("sub/c.txt", 7);
    InfoList both, files, folders;
    CFileEnum::RecurseEnumFileNameEx(kBoth, root, both);
    CFileEnum::RecurseEnumFileNameEx(kFiles, root, files);
    CFileEnum::RecurseEnumFileNameEx(kFolders, root, folders);
    // The flat listing gives files by bare name, where the recursive one gives their path.
    EXPECT_EQ(Sorted(Rows(both)), Sorted({ "a.txt:3:1", "sub:0:2" }));
    EXPECT_EQ(Rows(files), std::vector<std::string> { "a.txt:3:1" });
    EXPECT_EQ(Rows(folders), std::vector<std::string> { "sub:0:2" });
}

TEST_F(FileEnumTest, LinksToFoldersAreFoldersAndCyclesEnd)
{
    Folder("real");
    File("real/f", 2);
    Folder("sub");
    ASSERT_EQ(symlink((root + "/real").c_str(), (root + "/sub/link").c_str()), 0);
    ASSERT_EQ(symlink(root.c_str(), (root + "/sub/up").c_str()), 0);  // a cycle back to the top
    ASSERT_EQ(symlink((root + "/nowhere").c_str(), (root + "/broken").c_str()), 0);
    InfoList list;
    unsigned long long total = 0;
    CFileEnum::RecurseEnumFilePathEx(kBoth, root, 0, 128, list, &total);
    // The folder real is entered twice, directly and through link, so f appears twice and adds 2 +
    // 2 = 4 to the total. The link up is listed but not entered, because it leads back to a folder
    // still being walked. The broken link counts as a file of size -1.
    EXPECT_EQ(Sorted(Rows(list)),
        Sorted({ "real:0:2", root + "/real/f:2:1", "sub:0:2", "link:0:2", root + "/sub/link/f:2:1", "up:0:2",
            root + "/broken:-1:1" }));
    EXPECT_EQ(total, 4u);  // the unreadable size of the broken link is not added
}

}  // namespace
