// Where orb looks for its module, and which of the places it takes.
#include "apps/orb/module_lookup.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace apps {
namespace {

namespace fs = std::filesystem;

// Checks the search for the module from the list of places to the message for a failed search.
// ModulePlaces turns an InstallLayout into an ordered list of paths, FindModule takes the first of
// such a list where something exists, and NoModuleMessage words the list of places tried. The
// lists and the message are compared as plain strings, so their folders need not exist.
// ThisInstall is compared with the running process, and FindModule works on real files in a
// temporary folder.
TEST(ModuleLookup, TheCurrentFolderThenBesideTheProgramThenTheDataFolderFromItsBinThenTheInstalledOne) {
  const InstallLayout usr_local = {.exe_dir = "/opt/orb/bin",
                                   .current_dir = "/home/u",
                                   .bin_dir = "bin",
                                   .data_from_bin = "../share/orb",
                                   .installed_data = "/usr/local/share/orb"};
  struct Case {
    const char* name;
    InstallLayout layout;
    std::vector<std::string> places;
  };
  // Changes a copy, so each case starts from the same usr_local whatever the cases before it
  // changed.
  auto with = [&usr_local](auto change) {
    InstallLayout l = usr_local;
    change(l);
    return l;
  };
  const Case cases[] = {
      {"a moved tree",
       usr_local,
       {"m.mod", "/opt/orb/bin/m.mod", "/opt/orb/share/orb/m.mod", "/usr/local/share/orb/m.mod"}},
      {"where it was installed: the data folder once",
       with([](InstallLayout& l) { l.exe_dir = "/usr/local/bin"; }),
       {"m.mod", "/usr/local/bin/m.mod", "/usr/local/share/orb/m.mod"}},
      {"a build folder, not a bin folder",
       with([](InstallLayout& l) { l.exe_dir = "/src/build"; }),
       {"m.mod", "/src/build/m.mod", "/usr/local/share/orb/m.mod"}},
      {"a folder that only ends like bin",
       with([](InstallLayout& l) { l.exe_dir = "/opt/robin"; }),
       {"m.mod", "/opt/robin/m.mod", "/usr/local/share/orb/m.mod"}},
      {"started in the program's folder: that folder once",
       with([](InstallLayout& l) { l.current_dir = "/opt/orb/bin/"; }),
       {"m.mod", "/opt/orb/share/orb/m.mod", "/usr/local/share/orb/m.mod"}},
      {"programs in a deeper folder",
       with([](InstallLayout& l) {
         // These three change together: lib/x/bin is three folders deep, so three steps up from
         // exe_dir lead back to /opt/orb, and share/orb is added there.
         l.exe_dir = "/opt/orb/lib/x/bin";
         l.bin_dir = "lib/x/bin";
         l.data_from_bin = "../../../share/orb";
       }),
       {"m.mod", "/opt/orb/lib/x/bin/m.mod", "/opt/orb/share/orb/m.mod", "/usr/local/share/orb/m.mod"}},
      {"no executable's folder known",
       with([](InstallLayout& l) { l.exe_dir = ""; }),
       {"m.mod", "/usr/local/share/orb/m.mod"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ModulePlaces(c.layout, "m.mod"), c.places) << c.name;
}

TEST(ModuleLookup, TheLayoutOfThisProgramIsItsOwnFolderAndTheCurrentOne) {
  InstallLayout l = ThisInstall();
  // The link names the running executable, here the test program, so the expected folder is the
  // test's own.
  EXPECT_EQ(l.exe_dir, fs::read_symlink("/proc/self/exe").parent_path().string());
  EXPECT_EQ(l.current_dir, fs::current_path().string());
  EXPECT_EQ(l.bin_dir, "bin");
  EXPECT_EQ(l.data_from_bin, "../share/orb");
  // Only the form of the path and its last part are checked, so the test holds under any install
  // prefix.
  EXPECT_TRUE(fs::path(l.installed_data).is_absolute()) << l.installed_data;
  EXPECT_EQ(fs::path(l.installed_data).filename(), "orb");
}

struct FindModuleTest : testing::Test {
  // The process id keeps test processes running at the same time out of each other's folders.
  fs::path dir = fs::temp_directory_path() / ("orb-lookup-" + std::to_string(getpid()));
  std::vector<std::string> places;
  void SetUp() override {
    fs::remove_all(dir);
    for (const char* d : {"a", "b", "c"}) {
      fs::create_directories(dir / d);
      places.push_back((dir / d / "m.mod").string());
    }
  }
  void TearDown() override { fs::remove_all(dir); }
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // FindModule opens it.
  void Put(const char* folder, const std::string& bytes) { std::ofstream(dir / folder / "m.mod") << bytes; }
};

TEST_F(FindModuleTest, TheFirstPlaceWithSomethingThereIsTakenEvenWhenItCannotBeRead) {
  FoundModule none = FindModule(places);
  EXPECT_EQ(none.path, "");
  EXPECT_EQ(none.tried, places);

  // The later place is filled first, so the order of the list decides, not the order of creation.
  Put("c", "third");
  Put("b", "second");
  FoundModule found = FindModule(places);
  EXPECT_EQ(found.path, places[1]);
  // The list of tried places ends with the one taken: a is empty, b is taken, and c is not
  // reached.
  EXPECT_EQ(found.tried, std::vector<std::string>(places.begin(), places.begin() + 2));
  ASSERT_EQ(found.file.problem, host::InputFile::Problem::kNone);
  EXPECT_EQ(found.file.BytesAt(0, 6), "second");

  // A folder in the way is what the user placed there: it is not passed over.
  fs::create_directories(dir / "a" / "m.mod");
  found = FindModule(places);
  EXPECT_EQ(found.path, places[0]);
  EXPECT_EQ(found.file.problem, host::InputFile::Problem::kCannotOpen);
  EXPECT_EQ(found.file.error, "Is a directory");
}

TEST(ModuleLookup, TheMessageNamesEveryPlaceTriedWithTheCurrentFolderShownAsSuch) {
  EXPECT_EQ(NoModuleMessage({"orb!.mod", "/x/bin/orb!.mod", "/x/share/orb/orb!.mod"}),
            "no music module: tried ./orb!.mod, /x/bin/orb!.mod, /x/share/orb/orb!.mod");
}

}  // namespace
}  // namespace apps
