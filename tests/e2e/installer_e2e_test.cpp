// The installation as a person makes it, with the real programs in a real terminal: the delivery
// diskettes made from the build, the Program diskette in drive A, a fixed disk installation into
// an empty drive C with the Data and SONX diskettes inserted when they are asked for, the
// installed system started from its batch file up to the main menu, and a second installation
// over it that keeps the data file and the kept conversations.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/pty_terminal.h"

namespace {

namespace fs = std::filesystem;
using testing_rig::PtyTerminal;

std::string bin(const std::string& name) {
    return std::string(ZOR_BINARY_DIR) + "/bin/" + name;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Installation : public ::testing::Test {
  protected:
    void SetUp() override {
        home = fs::temp_directory_path() / ("zoravox-install-" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home / "drives" / "C");
        fs::create_directories(home / "run");
        diskettes = home / "diskettes";
        const std::string make = std::string(ZOR_SOURCE_DIR) + "/scripts/make-diskettes.sh " +
                                 ZOR_BINARY_DIR + " " + diskettes.string() + " >/dev/null";
        made = std::system(make.c_str()) == 0;
    }
    void TearDown() override {
        stop_driver();
        fs::remove_all(home);
    }

    std::map<std::string, std::string> env() const {
        return {{"HOME", home.string()},
                {"ZOR_DRIVES", (home / "drives").string()},
                {"XDG_RUNTIME_DIR", (home / "run").string()},
                {"ZOR_MACHINE", "AT"},
                {"ZOR_DISKETTE_DRIVES", "1"},
                {"ZOR_FIXED_DISKS", "1"}};
    }
    // As a person does it, with the script the README names.
    bool insert(const std::string& diskette) {
        const std::string cmd = "ZOR_DRIVES=" + (home / "drives").string() + " " + ZOR_SOURCE_DIR +
                                "/scripts/diskette.sh insert A " + (diskettes / diskette).string() +
                                " >/dev/null";
        return std::system(cmd.c_str()) == 0;
    }
    fs::path drive_c() const { return home / "drives" / "C"; }
    std::string driver_socket() const {
        return (home / "run" / ("zoravox-" + std::to_string(::getuid())) / "sonakern.sock")
            .string();
    }
    // The resident driver that the batch file loaded, found through its socket.
    void stop_driver() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", driver_socket().c_str());
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.pid > 0) {
            ::close(fd);
            ::kill(cred.pid, SIGTERM);
            for (int i = 0; i < 300 && fs::exists(driver_socket()); ++i) ::usleep(10000);
            return;
        }
        ::close(fd);
    }

    // The installed program on its new data file: past the title and the start-up questions to
    // the main menu, and out again with F3 and y.
    static void from_title_to_exit(PtyTerminal& z) {
        z.send("\r");
        ASSERT_TRUE(z.wait_for(0, "CHANGE THE USER NAME LIST", 10000))
            << z.row_text(0) << z.row_text(22);
        z.send("\033OR");
        ASSERT_TRUE(z.wait_for(0, "CHANGE OWNER INFORMATION"));
        z.send("\033OR");
        ASSERT_TRUE(z.wait_for(0, "MAIN MENU   »   ZORAVOX   «   MAIN MENU"));
        z.send("\033OR");
        ASSERT_TRUE(z.wait_for(22, "Are you sure you want to EXIT this program?"));
        z.send("y");
        EXPECT_EQ(z.wait_exit(10000), 0);
    }

    // The installer from its title to its end, answering y for the fixed disk.
    int install(bool sonx_asked) {
        EXPECT_TRUE(insert("PROGRAM"));
        PtyTerminal t;
        if (!t.start(bin("setupzor"), env())) return -1;
        EXPECT_TRUE(t.wait_for(17, "Setup")) << t.row_text(17);
        t.send("\r");
        EXPECT_TRUE(t.wait_for(9, "Disk type choice"));
        EXPECT_NE(t.row_text(16).find("'n' for 1.2 MB diskette drive"), std::string::npos);
        t.send("y");
        EXPECT_TRUE(t.wait_for(16, "- Insert your Zoravox (ZOR) Data", 20000)) << t.row_text(16);
        EXPECT_NE(t.row_text(17).find("diskette in drive A."), std::string::npos);
        t.send("\r");  // the Program diskette is still in: refused
        EXPECT_TRUE(t.wait_for(22, "WRONG DISKETTE !!! Insert the ZOR Data diskette in drive A"));
        EXPECT_TRUE(insert("DATA"));
        t.send("\r");
        if (sonx_asked) {
            EXPECT_TRUE(t.wait_for(16, "- Insert your Sonaris (SONX)", 20000)) << t.row_text(16);
            EXPECT_TRUE(insert("SONX"));
            t.send("\r");
        }
        const int status = t.wait_exit(30000);
        bool completed = false;
        for (int r = 0; r < 25; ++r)
            completed |= t.row_text(r).find("ZOR setup completed.") != std::string::npos;
        EXPECT_TRUE(completed);
        return status;
    }

    fs::path home, diskettes;
    bool made = false;
};

TEST_F(Installation, FromTheDeliveryDiskettesToTheMainMenuAndAgain) {
    ASSERT_TRUE(made);
    for (const char* f : {"PROGRAM/ZORPROG.EXE", "PROGRAM/SETUPZOR.EXE", "DATA/ZOR/ZOR.DAT",
                          "DATA/ZORTEL.BAT", "SONX/SONAK/SONAKERN.COM", "SONX/SONAK/SONAB10.MOD",
                          "SONX/SONAK/SONAE12.MOD", "SONX/SONAK/SONAFONE.EXE"})
        EXPECT_TRUE(fs::exists(diskettes / f)) << f;
    EXPECT_EQ(fs::file_size(diskettes / "DATA" / "ZOR" / "ZOR.DAT"), 8106u);

    ASSERT_EQ(install(true), 0);
    EXPECT_EQ(read_file(drive_c() / "ZOR" / "ZORPROG.EXE"),
              read_file(diskettes / "PROGRAM" / "ZORPROG.EXE"));
    EXPECT_EQ(read_file(drive_c() / "SONAK" / "SONAB01.MOD"),
              read_file(diskettes / "SONX" / "SONAK" / "SONAB01.MOD"));
    EXPECT_EQ(read_file(drive_c() / "ZOR" / "ZOR.DAT"),
              read_file(diskettes / "DATA" / "ZOR" / "ZOR.DAT"));

    {
        PtyTerminal z;
        ASSERT_TRUE(z.start(bin("zor-command"), {"C:\\ZOR.BAT"}, env()));
        ASSERT_TRUE(z.wait_for(24, "Press Enter (◄──┘) to continue", 20000)) << z.row_text(0);
        EXPECT_TRUE(fs::exists(driver_socket()));
        ASSERT_NO_FATAL_FAILURE(from_title_to_exit(z));
    }
    // A driver loaded already: the batch file loads it again quietly.
    EXPECT_TRUE(fs::exists(driver_socket()));
    stop_driver();

    // The user's lists and a kept conversation, which a new installation must leave alone.
    std::ofstream(drive_c() / "ZOR" / "CALLMUM.CNV", std::ios::binary) << "a kept conversation";
    std::string data = read_file(drive_c() / "ZOR" / "ZOR.DAT");
    data[100] ^= 0x55;
    std::ofstream(drive_c() / "ZOR" / "ZOR.DAT", std::ios::binary) << data;
    ASSERT_EQ(install(false), 0);
    EXPECT_EQ(read_file(drive_c() / "ZOR" / "ZOR.DAT"), data);
    EXPECT_EQ(read_file(drive_c() / "ZOR" / "CALLMUM.CNV"), "a kept conversation");
}

TEST_F(Installation, AOneDisketteSystemStartsFromItsOwnBatchFile) {
    ASSERT_TRUE(made);
    // A blank 1.2 MB system diskette of its own, in drive A; the sources go into drive B.
    fs::copy(diskettes / "SYSTEM", diskettes / "MINE", fs::copy_options::recursive);
    auto two_drives = env();
    two_drives["ZOR_DISKETTE_DRIVES"] = "2";
    two_drives["ZOR_FIXED_DISKS"] = "0";
    auto insert_b = [&](const std::string& diskette) {
        const std::string cmd = "ZOR_DRIVES=" + (home / "drives").string() + " " + ZOR_SOURCE_DIR +
                                "/scripts/diskette.sh insert B " + (diskettes / diskette).string() +
                                " >/dev/null";
        return std::system(cmd.c_str()) == 0;
    };
    ASSERT_TRUE(insert("PROGRAM"));
    PtyTerminal t;
    ASSERT_TRUE(t.start(bin("setupzor"), two_drives));
    ASSERT_TRUE(t.wait_for(17, "Setup"));
    t.send("\r");
    ASSERT_TRUE(t.wait_for(17, "- Insert your 1.2 MB ZOR diskette in drive A."));
    ASSERT_TRUE(insert("MINE"));
    t.send("\r");
    for (const auto& [kind, diskette] :
         std::vector<std::pair<std::string, std::string>>{{"Sonaris (SONX)", "SONX"},
                                                          {"Zoravox (ZOR) Data", "DATA"},
                                                          {"Zoravox (ZOR) Program", "PROGRAM"}}) {
        ASSERT_TRUE(t.wait_for(16, "- Insert your " + kind, 20000)) << t.row_text(16);
        EXPECT_NE(t.row_text(17).find("diskette in drive B."), std::string::npos);
        ASSERT_TRUE(insert_b(diskette));
        t.send("\r");
    }
    ASSERT_EQ(t.wait_exit(30000), 0);
    const fs::path mine = diskettes / "MINE";
    EXPECT_EQ(read_file(mine / "AUTOEXEC.BAT"), "date\r\ntime\r\n");
    EXPECT_EQ(read_file(mine / "ZOR" / "ZORPROG.EXE"),
              read_file(diskettes / "PROGRAM" / "ZORPROG.EXE"));
    EXPECT_FALSE(fs::exists(mine / "SONAK" / "SONAFONE.EXE"));

    PtyTerminal z;
    ASSERT_TRUE(z.start(bin("zor-command"), {"A:\\ZOR.BAT"}, two_drives));
    ASSERT_TRUE(z.wait_for(24, "Press Enter (◄──┘) to continue", 20000)) << z.row_text(0);
    ASSERT_NO_FATAL_FAILURE(from_title_to_exit(z));
}

TEST_F(Installation, TheBatchFileRefusesAnInstallationWithoutItsBaseModules) {
    ASSERT_TRUE(made);
    fs::create_directories(drive_c() / "SONAK");
    fs::copy(diskettes / "SONX" / "SONAK", drive_c() / "SONAK", fs::copy_options::recursive);
    fs::remove(drive_c() / "SONAK" / "SONAB04.MOD");
    std::ofstream(drive_c() / "ZOR.BAT", std::ios::binary)
        << read_file(fs::path(ZOR_SOURCE_DIR) / "tests" / "installer" / "golden" / "ZOR_FIXED.BAT");
    PtyTerminal z;
    ASSERT_TRUE(z.start(bin("zor-command"), {"C:\\ZOR.BAT"}, env()));
    EXPECT_EQ(z.wait_exit(10000), 0);
    EXPECT_NE(z.row_text(0).find("ERROR - Could not find SONX file(s) in SONAK subdirectory."),
              std::string::npos)
        << z.row_text(0);
    EXPECT_FALSE(fs::exists(driver_socket()));
}

}  // namespace
