// Drives and files on host directories: name matching, confinement to the drive, the error codes
// and critical errors of failing devices, directory searches and fault injection.
#include "platform/dosfs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/critical.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

class Drives : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zor-dosfs-XXXXXX";
        base = mkdtemp(pattern);
        setenv("ZOR_DRIVES", base.c_str(), 1);
        unsetenv("ZOR_CURRENT_DRIVE");
        for (char c = 'A'; c <= 'P'; ++c) unsetenv((std::string("ZOR_DRIVE_") + c).c_str());
        fs::create_directories(base + "/C");
        fs::create_directories(base + "/B");
        drives_reset();
        set_critical_error_handler([this](const CriticalError& e) {
            criticals.push_back(e);
            return action;
        });
    }
    void TearDown() override {
        drives_reset();
        set_critical_error_handler(nullptr);
        std::error_code ec;
        for (auto& p : fs::recursive_directory_iterator(base, ec))
            fs::permissions(p.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::permissions(base, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(base, ec);
        unsetenv("ZOR_DRIVES");
    }
    void host_write(const std::string& rel, const std::string& bytes) {
        fs::create_directories(fs::path(base + "/" + rel).parent_path());
        std::ofstream(base + "/" + rel, std::ios::binary) << bytes;
    }
    std::string host_read(const std::string& rel) {
        std::ifstream in(base + "/" + rel, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    int write_text(const std::string& path, const std::string& text) {
        int h = -1;
        if (int rc = create_file(path, 0, h)) return rc;
        size_t done = 0;
        int rc = write_file(h, text.data(), text.size(), done);
        if (!rc && done != text.size()) rc = -1;
        const int close_rc = close_file(h);
        return rc ? rc : close_rc;
    }
    std::vector<std::string> names(const std::string& pattern, uint8_t attributes = 0) {
        std::vector<std::string> out;
        FindData d;
        for (int rc = find_first(pattern, attributes, d); rc == DOS_OK; rc = find_next(d))
            out.push_back(d.name);
        return out;
    }

    std::string base;
    std::vector<CriticalError> criticals;
    CriticalAction action = CriticalAction::ignore;
};

TEST_F(Drives, NamesAreCreatedInCapitalsAndFoundInAnyCase) {
    ASSERT_EQ(write_text("c:\\zor.dat", "abc"), DOS_OK);
    EXPECT_EQ(host_read("C/ZOR.DAT"), "abc");
    host_write("C/lower.txt", "xyz");
    int h = -1;
    ASSERT_EQ(open_file("C:\\LOWER.TXT", OpenMode::read, h), DOS_OK);
    char buf[8];
    size_t done = 0;
    EXPECT_EQ(read_file(h, buf, sizeof buf, done), DOS_OK);
    EXPECT_EQ(std::string(buf, done), "xyz");
    EXPECT_EQ(close_file(h), DOS_OK);
    // Rewriting the lower-case file keeps its host name.
    ASSERT_EQ(write_text("C:LOWER.TXT", "new"), DOS_OK);
    EXPECT_EQ(host_read("C/lower.txt"), "new");
    EXPECT_FALSE(fs::exists(base + "/C/LOWER.TXT"));
}

TEST_F(Drives, LongNamesAreCutToEightThreeAndBadNamesRefused) {
    ASSERT_EQ(write_text("C:\\LONGFILENAME.TEXT", "1"), DOS_OK);
    EXPECT_TRUE(fs::exists(base + "/C/LONGFILE.TEX"));
    int h = -1;
    for (const char* bad : {"C:\\A<B.TXT", "C:\\A.B.C", "C:\\.TXT", "C:\\A B"})
        EXPECT_EQ(create_file(bad, 0, h), DOS_PATH_NOT_FOUND) << bad;
    // Host files that are not 8.3 names cannot be seen.
    host_write("C/a-long-host-name.txt", "x");
    EXPECT_EQ(names("C:\\*.*"), (std::vector<std::string>{"LONGFILE.TEX"}));
}

TEST_F(Drives, PathsStayInsideTheirDrive) {
    host_write("secret.txt", "outside");
    fs::create_directories(base + "/C/ZOR");
    int h = -1;
    EXPECT_EQ(open_file("C:\\..\\SECRET.TXT", OpenMode::read, h), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(open_file("C:\\ZOR\\..\\..\\SECRET.TXT", OpenMode::read, h), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(open_file("C:" + base + "/secret.txt", OpenMode::read, h), DOS_PATH_NOT_FOUND);
    // A link that leads outside is refused, one inside works.
    fs::create_symlink(base + "/secret.txt", base + "/C/LINK.TXT");
    fs::create_symlink(base, base + "/C/OUT");
    EXPECT_EQ(open_file("C:\\LINK.TXT", OpenMode::read, h), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(open_file("C:\\OUT\\SECRET.TXT", OpenMode::read, h), DOS_PATH_NOT_FOUND);
    EXPECT_EQ(create_file("C:\\OUT\\NEW.TXT", 0, h), DOS_PATH_NOT_FOUND);
    EXPECT_TRUE(names("C:\\*.*").empty());
    host_write("C/ZOR/IN.TXT", "inside");
    fs::create_symlink(base + "/C/ZOR/IN.TXT", base + "/C/INLINK.TXT");
    ASSERT_EQ(open_file("C:\\ZOR\\..\\INLINK.TXT", OpenMode::read, h), DOS_OK);
    close_file(h);
    EXPECT_TRUE(criticals.empty());
}

TEST_F(Drives, MissingDriveDirectoryIsNotReady) {
    int h = -1;
    EXPECT_EQ(open_file("D:\\ZOR\\ZOR.DAT", OpenMode::read, h), critical_dos_error(CRIT_NOT_READY));
    ASSERT_EQ(criticals.size(), 1u);
    EXPECT_EQ(criticals[0].code, CRIT_NOT_READY);
    EXPECT_EQ(criticals[0].drive, 'D');
    std::string dir;
    EXPECT_EQ(current_directory(4, dir), critical_dos_error(CRIT_NOT_READY));
    EXPECT_EQ(criticals.size(), 2u);
    // The drive comes back: a retry from the handler finds it.
    criticals.clear();
    action = CriticalAction::retry;
    set_critical_error_handler([&](const CriticalError& e) {
        criticals.push_back(e);
        fs::create_directories(base + "/D");
        return CriticalAction::retry;
    });
    EXPECT_EQ(current_directory(4, dir), DOS_OK);
    EXPECT_EQ(dir, "D:\\");
    EXPECT_EQ(criticals.size(), 1u);
    EXPECT_EQ(open_file("Q:\\X", OpenMode::read, h), DOS_INVALID_DRIVE);
}

TEST_F(Drives, ReadOnlyFolderIsWriteProtected) {
    // The folder that holds the file decides, whatever the drive's root allows. The test looks
    // at permission bits, so it holds for root too.
    struct Case {
        const char* name;
        const char* read_only;  // folder made read-only
        bool writable;
    };
    const Case cases[] = {
        {"root read-only, folder writable", "B", true},
        {"folder read-only", "B/ZOR", false},
    };
    const auto no_write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        criticals.clear();
        fs::permissions(base + "/B", no_write, fs::perm_options::add);
        host_write("B/ZOR/ZOR.DAT", "data");
        fs::permissions(base + "/" + c.read_only, no_write, fs::perm_options::remove);
        int h = -1;
        if (c.writable) {
            ASSERT_EQ(open_file("B:\\ZOR\\ZOR.DAT", OpenMode::read_write, h), DOS_OK);
            size_t done = 0;
            EXPECT_EQ(write_file(h, "D", 1, done), DOS_OK);
            EXPECT_EQ(close_file(h), DOS_OK);
            EXPECT_EQ(host_read("B/ZOR/ZOR.DAT"), "Data");
            EXPECT_TRUE(criticals.empty());
        } else {
            EXPECT_EQ(open_file("B:\\ZOR\\ZOR.DAT", OpenMode::read_write, h),
                      critical_dos_error(CRIT_WRITE_PROTECTED));
            ASSERT_EQ(criticals.size(), 1u);
            EXPECT_EQ(criticals[0].code, CRIT_WRITE_PROTECTED);
            EXPECT_TRUE(criticals[0].writing);
            EXPECT_EQ(remove_file("B:\\ZOR\\ZOR.DAT"), critical_dos_error(CRIT_WRITE_PROTECTED));
            EXPECT_EQ(create_file("B:\\ZOR\\NEW", 0, h), critical_dos_error(CRIT_WRITE_PROTECTED));
            EXPECT_EQ(host_read("B/ZOR/ZOR.DAT"), "data");
        }
        // Reading is always possible.
        ASSERT_EQ(open_file("B:\\ZOR\\ZOR.DAT", OpenMode::read, h), DOS_OK);
        close_file(h);
        fs::permissions(base + "/" + c.read_only, no_write, fs::perm_options::add);
    }
}

// Opens the other end of a pipe if the code under test is still waiting on it after a while, so
// that a fault shows as a failure rather than a test that never ends.
class PipeRescue {
public:
    explicit PipeRescue(std::string path)
        : thread([this, path] {
              std::unique_lock<std::mutex> lock(mutex);
              if (cv.wait_for(lock, std::chrono::seconds(5), [this] { return finished; })) return;
              rescued = true;
              const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK);
              if (fd >= 0) rescue_fd = fd;
          }) {}
    ~PipeRescue() {
        finish();
        if (rescue_fd >= 0) ::close(rescue_fd);
    }
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            finished = true;
        }
        cv.notify_all();
        if (thread.joinable()) thread.join();
    }
    bool rescued = false;

private:
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    int rescue_fd = -1;
    std::thread thread;
};

TEST_F(Drives, OnlyRegularFilesOpen) {
    ASSERT_EQ(::mkfifo((base + "/C/PIPE.DAT").c_str(), 0666), 0);
    PipeRescue rescue(base + "/C/PIPE.DAT");
    int h = -1;
    for (OpenMode mode : {OpenMode::read, OpenMode::write, OpenMode::read_write}) {
        EXPECT_EQ(open_file("C:\\PIPE.DAT", mode, h), DOS_ACCESS_DENIED) << static_cast<int>(mode);
        EXPECT_EQ(h, -1);
    }
    EXPECT_EQ(create_file("C:\\PIPE.DAT", 0, h), DOS_ACCESS_DENIED);
    EXPECT_EQ(h, -1);
    rescue.finish();
    EXPECT_FALSE(rescue.rescued) << "an open waited on the pipe";
    EXPECT_TRUE(criticals.empty());
    EXPECT_TRUE(names("C:\\*.*").empty());
}

TEST_F(Drives, ReadOnlyAttribute) {
    ASSERT_EQ(write_text("C:\\R.TXT", "r"), DOS_OK);
    ASSERT_EQ(set_attributes("C:\\R.TXT", ATTR_READ_ONLY), DOS_OK);
    uint8_t a = 0;
    ASSERT_EQ(get_attributes("C:\\R.TXT", a), DOS_OK);
    EXPECT_EQ(a, ATTR_READ_ONLY | ATTR_ARCHIVE);
    int h = -1;
    EXPECT_EQ(open_file("C:\\R.TXT", OpenMode::write, h), DOS_ACCESS_DENIED);
    EXPECT_EQ(remove_file("C:\\R.TXT"), DOS_ACCESS_DENIED);
    EXPECT_EQ(create_file("C:\\R.TXT", 0, h), DOS_ACCESS_DENIED);
    ASSERT_EQ(set_attributes("C:\\R.TXT", 0), DOS_OK);
    EXPECT_EQ(remove_file("C:\\R.TXT"), DOS_OK);
    EXPECT_EQ(remove_file("C:\\R.TXT"), DOS_FILE_NOT_FOUND);
    EXPECT_EQ(remove_file("C:\\NODIR\\R.TXT"), DOS_PATH_NOT_FOUND);
    ASSERT_EQ(make_directory("C:\\ZOR"), DOS_OK);
    ASSERT_EQ(get_attributes("C:\\zor", a), DOS_OK);
    EXPECT_EQ(a, ATTR_DIRECTORY);
    EXPECT_EQ(make_directory("C:\\ZOR"), DOS_ACCESS_DENIED);
}

TEST_F(Drives, SeekReadWriteAndCut) {
    int h = -1;
    ASSERT_EQ(create_file("C:\\F.BIN", 0, h), DOS_OK);
    size_t done = 0;
    ASSERT_EQ(write_file(h, "0123456789", 10, done), DOS_OK);
    int64_t pos = -1;
    ASSERT_EQ(seek_file(h, 0, SeekFrom::end, pos), DOS_OK);
    EXPECT_EQ(pos, 10);
    ASSERT_EQ(seek_file(h, 4, SeekFrom::start, pos), DOS_OK);
    ASSERT_EQ(write_file(h, "ab", 2, done), DOS_OK);
    ASSERT_EQ(seek_file(h, -1, SeekFrom::current, pos), DOS_OK);
    EXPECT_EQ(pos, 5);
    char buf[3];
    ASSERT_EQ(read_file(h, buf, 3, done), DOS_OK);
    EXPECT_EQ(std::string(buf, done), "b67");
    ASSERT_EQ(write_file(h, nullptr, 0, done), DOS_OK);  // cuts at 8
    EXPECT_EQ(commit_file(h), DOS_OK);
    EXPECT_EQ(seek_file(h, -20, SeekFrom::current, pos), DOS_INVALID_FUNCTION);
    ASSERT_EQ(close_file(h), DOS_OK);
    EXPECT_EQ(host_read("C/F.BIN"), "0123ab67");
    EXPECT_EQ(close_file(h), DOS_INVALID_HANDLE);
    ASSERT_EQ(open_file("C:\\F.BIN", OpenMode::read, h), DOS_OK);
    EXPECT_EQ(write_file(h, "x", 1, done), DOS_ACCESS_DENIED);
    close_file(h);
    ASSERT_EQ(create_new_file("C:\\F.BIN", 0, h), DOS_ACCESS_DENIED);
}

TEST_F(Drives, RenameNeverReplaces) {
    ASSERT_EQ(write_text("C:\\!LAST.CNV", "call"), DOS_OK);
    ASSERT_EQ(write_text("C:\\OLD.CNV", "old"), DOS_OK);
    EXPECT_EQ(rename_file("C:\\!LAST.CNV", "C:\\old.cnv"), DOS_ACCESS_DENIED);
    EXPECT_EQ(host_read("C/OLD.CNV"), "old");
    EXPECT_EQ(rename_file("C:\\!LAST.CNV", "B:\\X.CNV"), DOS_NOT_SAME_DEVICE);
    EXPECT_EQ(rename_file("C:\\NONE.CNV", "C:\\X.CNV"), DOS_FILE_NOT_FOUND);
    ASSERT_EQ(make_directory("C:\\ZOR"), DOS_OK);
    ASSERT_EQ(rename_file("C:\\!last.cnv", "C:\\zor\\mary.cnv"), DOS_OK);
    EXPECT_EQ(host_read("C/ZOR/MARY.CNV"), "call");
    EXPECT_FALSE(fs::exists(base + "/C/!LAST.CNV"));
}

// Without renameat2 a rename is a link and a removal: when the old name cannot go, the new one
// goes again and the failure is reported, so the file never keeps both names under "success".
TEST_F(Drives, TheRenameFallbackNeverLeavesTwoNames) {
    refuse_renameat2(true);
    ASSERT_EQ(write_text("C:\\!LAST.CNV", "call"), DOS_OK);
    ASSERT_EQ(write_text("C:\\OLD.CNV", "old"), DOS_OK);
    EXPECT_EQ(rename_file("C:\\!LAST.CNV", "C:\\old.cnv"), DOS_ACCESS_DENIED);
    EXPECT_EQ(host_read("C/OLD.CNV"), "old");

    inject_fault({FOP_DELETE, "!LAST.CNV", 1, 1, FaultKind::dos_error, DOS_ACCESS_DENIED});
    EXPECT_EQ(rename_file("C:\\!LAST.CNV", "C:\\MARY.CNV"), DOS_ACCESS_DENIED);
    EXPECT_EQ(host_read("C/!LAST.CNV"), "call");
    EXPECT_FALSE(fs::exists(base + "/C/MARY.CNV"));

    EXPECT_EQ(rename_file("C:\\!LAST.CNV", "C:\\MARY.CNV"), DOS_OK);
    EXPECT_EQ(host_read("C/MARY.CNV"), "call");
    EXPECT_FALSE(fs::exists(base + "/C/!LAST.CNV"));
    refuse_renameat2(false);
}

TEST_F(Drives, SearchesMatchAsDosDid) {
    fs::create_directories(base + "/C/ZOR/SUB");
    for (const char* n : {"AUTO__00.ANS", "AUTO__07.ANS", "AUTO__1.ANS", "MARY.CNV", "ZOR.DAT", "s01.wrd"})
        host_write(std::string("C/ZOR/") + n, "x");
    using V = std::vector<std::string>;
    EXPECT_EQ(names("C:\\ZOR\\AUTO__??.ANS"), (V{"AUTO__00.ANS", "AUTO__07.ANS", "AUTO__1.ANS"}));
    EXPECT_EQ(names("C:\\ZOR\\*.CNV"), (V{"MARY.CNV"}));
    EXPECT_EQ(names("C:\\ZOR\\S*.WRD"), (V{"S01.WRD"}));
    EXPECT_EQ(names("C:\\ZOR\\*.*"), (V{"AUTO__00.ANS", "AUTO__07.ANS", "AUTO__1.ANS", "MARY.CNV",
                                        "S01.WRD", "ZOR.DAT"}));
    EXPECT_EQ(names("C:\\ZOR\\*", ATTR_DIRECTORY), (V{"SUB"}));
    EXPECT_EQ(names("C:\\ZOR\\zor.dat"), (V{"ZOR.DAT"}));
    FindData d;
    EXPECT_EQ(find_first("C:\\ZOR\\NONE.*", 0, d), DOS_NO_MORE_FILES);
    EXPECT_EQ(find_first("C:\\NODIR\\*.*", 0, d), DOS_PATH_NOT_FOUND);
    ASSERT_EQ(find_first("C:\\ZOR\\MARY.CNV", 0, d), DOS_OK);
    EXPECT_EQ(d.size, 1u);
    EXPECT_EQ(d.attributes, ATTR_ARCHIVE);
    EXPECT_GE(d.date >> 9, 0);
}

TEST_F(Drives, CurrentDriveAndDirectory) {
    setenv("ZOR_CURRENT_DRIVE", "b", 1);
    EXPECT_EQ(current_drive(), 'B');
    ASSERT_EQ(make_directory("\\ZOR"), DOS_OK);
    EXPECT_TRUE(fs::is_directory(base + "/B/ZOR"));
    ASSERT_EQ(change_directory("ZOR"), DOS_OK);
    std::string dir;
    ASSERT_EQ(current_directory(0, dir), DOS_OK);
    EXPECT_EQ(dir, "B:\\ZOR");
    ASSERT_EQ(write_text("NOTE.TXT", "n"), DOS_OK);
    EXPECT_EQ(host_read("B/ZOR/NOTE.TXT"), "n");
    EXPECT_EQ(remove_directory("B:\\ZOR"), DOS_CURRENT_DIRECTORY);
    ASSERT_EQ(set_current_drive('c'), DOS_OK);
    ASSERT_EQ(current_directory(0, dir), DOS_OK);
    EXPECT_EQ(dir, "C:\\");
    unsetenv("ZOR_CURRENT_DRIVE");
}

TEST_F(Drives, DriveDirectoriesFromTheEnvironment) {
    EXPECT_EQ(drive_directory('c'), base + "/C");
    fs::create_directories(base + "/elsewhere");
    setenv("ZOR_DRIVE_E", (base + "/elsewhere").c_str(), 1);
    ASSERT_EQ(write_text("E:\\X.TXT", "e"), DOS_OK);
    EXPECT_EQ(host_read("elsewhere/X.TXT"), "e");
    unsetenv("ZOR_DRIVE_E");
    set_drive_directory('E', base + "/B");
    ASSERT_EQ(write_text("E:\\Y.TXT", "y"), DOS_OK);
    EXPECT_EQ(host_read("B/Y.TXT"), "y");
    unsetenv("ZOR_DRIVES");
    setenv("XDG_DATA_HOME", "/xdg", 1);
    EXPECT_EQ(drive_directory('A'), "/xdg/zoravox/drives/A");
    unsetenv("XDG_DATA_HOME");
    EXPECT_FALSE(drive_directory('Q'));
}

TEST_F(Drives, FreeSpace) {
    DiskFree f;
    ASSERT_EQ(disk_free(3, f), DOS_OK);
    EXPECT_EQ(f.bytes_per_sector, 512);
    EXPECT_GT(f.sectors_per_cluster, 0);
    set_disk_free('C', DiskFree{8, 31, 512, 100});
    ASSERT_EQ(disk_free(0, f), DOS_OK);
    EXPECT_EQ(f.free_clusters, 31);
    EXPECT_EQ(disk_free(17, f), DOS_INVALID_DRIVE);
    EXPECT_EQ(disk_free(4, f), critical_dos_error(CRIT_NOT_READY));
}

TEST_F(Drives, FaultsHitTheNthMatchingOperation) {
    inject_fault(FileFault{FOP_WRITE, "ZOR.DAT", 2, 1, FaultKind::critical, CRIT_WRITE_FAULT});
    int h = -1;
    ASSERT_EQ(create_file("C:\\ZOR.DAT", 0, h), DOS_OK);
    size_t done = 0;
    EXPECT_EQ(write_file(h, "a", 1, done), DOS_OK);
    EXPECT_EQ(write_file(h, "b", 1, done), critical_dos_error(CRIT_WRITE_FAULT));
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(write_file(h, "c", 1, done), DOS_OK);
    close_file(h);
    ASSERT_EQ(criticals.size(), 1u);
    EXPECT_EQ(criticals[0].code, CRIT_WRITE_FAULT);
    EXPECT_EQ(host_read("C/ZOR.DAT"), "ac");
    EXPECT_EQ(fault_matches(), 3);

    clear_faults();
    criticals.clear();
    inject_fault(FileFault{FOP_WRITE, "C:\\*", 1, -1, FaultKind::short_count, 0});
    inject_fault(FileFault{FOP_OPEN, "*.TXT", 1, 2, FaultKind::dos_error, DOS_ACCESS_DENIED});
    ASSERT_EQ(create_file("C:\\ZOR.DAT", 0, h), DOS_OK);
    EXPECT_EQ(write_file(h, "abc", 3, done), DOS_OK);
    EXPECT_EQ(done, 0u);
    close_file(h);
    ASSERT_EQ(write_text("C:\\A.TXT", "t"), -1);
    EXPECT_EQ(open_file("C:\\A.TXT", OpenMode::read, h), DOS_ACCESS_DENIED);
    EXPECT_EQ(open_file("C:\\A.TXT", OpenMode::read, h), DOS_ACCESS_DENIED);
    EXPECT_EQ(open_file("C:\\A.TXT", OpenMode::read, h), DOS_OK);
    close_file(h);
    EXPECT_TRUE(criticals.empty());

    // A read fault, retried by the handler, succeeds the second time.
    clear_faults();
    host_write("C/R.BIN", "read me");
    inject_fault(FileFault{FOP_READ, "R.BIN", 1, 1, FaultKind::critical, CRIT_READ_FAULT});
    action = CriticalAction::retry;
    ASSERT_EQ(open_file("C:\\R.BIN", OpenMode::read, h), DOS_OK);
    char buf[16];
    EXPECT_EQ(read_file(h, buf, sizeof buf, done), DOS_OK);
    EXPECT_EQ(std::string(buf, done), "read me");
    close_file(h);
    ASSERT_EQ(criticals.size(), 1u);
    EXPECT_FALSE(criticals[0].writing);
}

// What the program makes is its user's alone, whatever the umask; what was there keeps its mode.
TEST_F(Drives, FilesAndFoldersAreMadeForTheOwnerOnly) {
    const mode_t old_mask = ::umask(022);
    auto mode_of = [this](const std::string& rel) {
        struct stat st {};
        EXPECT_EQ(::stat((base + "/" + rel).c_str(), &st), 0) << rel;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(make_directory("C:\\ZOR"), DOS_OK);
    EXPECT_EQ(mode_of("C/ZOR"), 0700u);
    ASSERT_EQ(write_text("C:\\ZOR\\ZOR.DAT", "data"), DOS_OK);
    EXPECT_EQ(mode_of("C/ZOR/ZOR.DAT"), 0600u);
    int h = -1;
    ASSERT_EQ(create_new_file("C:\\ZOR\\NEW.CNV", ATTR_READ_ONLY, h), DOS_OK);
    EXPECT_EQ(close_file(h), DOS_OK);
    EXPECT_EQ(mode_of("C/ZOR/NEW.CNV"), 0400u);
    host_write("C/ZOR/OLD.TXT", "old");
    ::chmod((base + "/C/ZOR/OLD.TXT").c_str(), 0644);
    ASSERT_EQ(write_text("C:\\ZOR\\OLD.TXT", "new"), DOS_OK);
    EXPECT_EQ(mode_of("C/ZOR/OLD.TXT"), 0644u);
    ::umask(old_mask);
}

}  // namespace
