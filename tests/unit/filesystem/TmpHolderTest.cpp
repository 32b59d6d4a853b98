// Removal of what a fetch left in the temporary area: the folder below the area that holds a path, a file lying
// directly in the area, and nothing outside it.
#include "filesystem/path_utility.h"
#include "filesystem/scoped_tmp.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;
namespace pu = zu::filesystem::path_utility;
using zu::filesystem::remove_tmp_holder;

namespace {

// Checks that removing temporary data takes exactly what it should and leaves the rest of the disk
// alone. The tests get entries from the path helpers, fill them with Touch, which also makes
// missing parent folders, and then pass a path to one of two removers. remove_tmp_holder takes
// away the whole entry right below the area that contains the path, while remove_tmp_file deletes
// just the one file named.
void Touch(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file.string()) << "x";
}

TEST(TmpHolder, RemovesTheFolderRightBelowTheArea) {
  const std::string folder = pu::get_tmpdata_dir();
  // The path lies three levels down, yet the whole top folder must go, including the
  // Manifest.plist that the path does not mention.
  const fs::path copy = fs::path(folder) / "udid/ab/abcdef";
  Touch(copy);
  Touch(fs::path(folder) / "Manifest.plist");
  EXPECT_TRUE(remove_tmp_holder(copy.string()));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(remove_tmp_holder(copy.string()));  // already gone
}

TEST(TmpHolder, RemovesAFileInTheAreaAndALinkAsALink) {
  const std::string file = pu::get_tmp_file();
  EXPECT_TRUE(remove_tmp_holder(file));
  EXPECT_FALSE(fs::exists(file));

  const fs::path outside = fs::temp_directory_path() / fs::unique_path("holder-%%%%%%%%");
  Touch(outside / "keep");
  const std::string link = pu::get_tmp_area() + fs::unique_path("link-%%%%%%%%").string();
  fs::create_directory_symlink(outside, link);
  // The path runs through the link to a file outside. The entry right below the area is the link,
  // so the link is removed and "keep" stays.
  EXPECT_TRUE(remove_tmp_holder(link + "/keep"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(outside / "keep"));
  fs::remove_all(outside);
}

TEST(TmpHolder, LeavesPathsOutsideTheAreaAlone) {
  const fs::path outside = fs::temp_directory_path() / fs::unique_path("holder-%%%%%%%%");
  Touch(outside / "keep");
  const std::string area = pu::get_tmp_area();
  // Refused are outside and empty paths, the area itself, paths with "." or ".." right below it,
  // and "/tmp/OrlindeX/y", which shares only the first letters of the area's name.
  for (const std::string& path : {outside.string() + "/keep", std::string(), area, area + "./x", area + "../x",
                                  std::string("/tmp/Orlinde"), std::string("/tmp/OrlindeX/y")}) {
    EXPECT_FALSE(remove_tmp_holder(path)) << path;
  }
  EXPECT_TRUE(fs::exists(outside / "keep"));
  EXPECT_TRUE(fs::is_directory(area));
  fs::remove_all(outside);
}

TEST(TmpHolder, RemovesOneFileBelowTheArea) {
  const std::string folder = pu::get_tmpdata_dir();
  const fs::path copy = fs::path(folder) / "udid/copy";
  Touch(copy);
  Touch(fs::path(folder) / "udid/picture.jpg");
  const std::string area = pu::get_tmp_area();
  // The first path leads to an existing picture inside the area, but its ".." is enough for a
  // refusal. The picture must still be there at the end.
  for (const std::string& path : {copy.string() + "/../picture.jpg", area, folder + "./udid/picture.jpg",
                                  fs::temp_directory_path().string() + "/x"}) {
    EXPECT_FALSE(zu::filesystem::remove_tmp_file(path)) << path;
  }
  EXPECT_TRUE(zu::filesystem::remove_tmp_file(copy.string()));
  EXPECT_FALSE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(fs::path(folder) / "udid/picture.jpg"));
  // remove_tmp_file leaves the surrounding folders in place, so the test clears them itself.
  fs::remove_all(folder);
}

}  // namespace
