// The equipment settings, diskettes changed by changing the link that is a drive's folder, and
// program files that can be run once they are written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/critical.h"
#include "platform/diskette.h"
#include "platform/dosfs.h"
#include "platform/equipment.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

TEST(Equipment, FromTheSettingsWithTheirDefaults) {
    const struct {
        const char *machine, *drives, *disks;
        uint8_t model;
        uint16_t list;
        int fixed;
        bool query;
    } cases[] = {
        {nullptr, nullptr, nullptr, MODEL_AT, 0x0041, 1, true},
        {"PC", "1", "0", MODEL_PC, 0x0001, 0, false},
        {"AT", "4", "2", MODEL_AT, 0x00C1, 2, true},
        {"pc", "0", "1", MODEL_PC, 0x0000, 1, true},
        {"XT?", "9", "x", MODEL_AT, 0x0041, 1, true},  // nonsense: the defaults
    };
    for (const auto& c : cases) {
        auto set = [](const char* name, const char* v) {
            v ? ::setenv(name, v, 1) : ::unsetenv(name);
        };
        set("ZOR_MACHINE", c.machine);
        set("ZOR_DISKETTE_DRIVES", c.drives);
        set("ZOR_FIXED_DISKS", c.disks);
        EXPECT_EQ(bios_model_byte(), c.model);
        EXPECT_EQ(bios_equipment_list(), c.list);
        int count = -1;
        EXPECT_EQ(fixed_disk_parameters(count), c.query);
        EXPECT_EQ(count, c.fixed);
    }
    for (const char* v : {"ZOR_MACHINE", "ZOR_DISKETTE_DRIVES", "ZOR_FIXED_DISKS"}) ::unsetenv(v);
}

class Diskettes : public ::testing::Test {
  protected:
    void SetUp() override {
        drives_reset();
        root = fs::temp_directory_path() / ("zoravox-diskettes-" + std::to_string(::getpid()));
        fs::remove_all(root);
        for (const char* d : {"one", "two"}) fs::create_directories(root / d);
        std::ofstream(root / "one" / "ONE.TXT") << "1";
        std::ofstream(root / "two" / "TWO.TXT") << "2";
        set_drive_directory('A', (root / "drives" / "A").string());
        set_critical_error_handler([this](const CriticalError& e) {
            last_critical = e.code;
            return CriticalAction::fail;
        });
    }
    void TearDown() override {
        set_critical_error_handler(nullptr);
        drives_reset();
        fs::remove_all(root);
    }
    bool has(const char* path) {
        FindData f;
        return find_first(path, 0, f) == DOS_OK;
    }
    fs::path root;
    int last_critical = -1;
};

TEST_F(Diskettes, InsertingSwappingAndEjecting) {
    // No link: the drive is not ready.
    EXPECT_FALSE(has("A:\\ONE.TXT"));
    EXPECT_EQ(last_critical, CRIT_NOT_READY);
    ASSERT_EQ(insert_diskette('A', (root / "one").string()), DOS_OK);
    EXPECT_TRUE(has("A:\\ONE.TXT"));
    ASSERT_EQ(insert_diskette('a', (root / "two").string()), DOS_OK);
    EXPECT_FALSE(has("A:\\ONE.TXT"));
    EXPECT_TRUE(has("A:\\TWO.TXT"));
    EXPECT_TRUE(fs::is_symlink(root / "drives" / "A"));
    ASSERT_EQ(insert_diskette('A', std::nullopt), DOS_OK);
    last_critical = -1;
    EXPECT_FALSE(has("A:\\TWO.TXT"));
    EXPECT_EQ(last_critical, CRIT_NOT_READY);
    EXPECT_TRUE(fs::exists(root / "two" / "TWO.TXT"));  // ejecting leaves the diskette alone

    EXPECT_EQ(insert_diskette('A', (root / "nowhere").string()), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(insert_diskette('Q', (root / "one").string()), DOS_INVALID_DRIVE);
    // A drive whose folder is a folder of its own takes no diskettes.
    set_drive_directory('C', (root / "one").string());
    EXPECT_EQ(insert_diskette('C', (root / "two").string()), DOS_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_directory(root / "one"));
}

TEST_F(Diskettes, ProgramFilesCanBeRunOnceWritten) {
    ASSERT_EQ(insert_diskette('A', (root / "one").string()), DOS_OK);
    int h = -1;
    for (const char* name : {"A:\\PROG.EXE", "A:\\DRIVER.COM", "A:\\DATA.DAT", "A:\\TEMP.$$$"}) {
        ASSERT_EQ(create_file(name, 0, h), DOS_OK);
        close_file(h);
    }
    ASSERT_EQ(rename_file("A:\\TEMP.$$$", "A:\\RENAMED.EXE"), DOS_OK);
    auto runnable = [&](const char* name) {
        return ::access((root / "one" / name).c_str(), X_OK) == 0;
    };
    EXPECT_TRUE(runnable("PROG.EXE"));
    EXPECT_TRUE(runnable("DRIVER.COM"));
    EXPECT_TRUE(runnable("RENAMED.EXE"));
    struct stat st {};
    ::stat((root / "one" / "DATA.DAT").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0111, 0u);
}

}  // namespace
