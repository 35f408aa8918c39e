// The driver as the start-up batch file starts it: the installed module files it checks, a
// driver already loaded, and the functions the loaded driver is told to offer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "harness.h"
#include "sonakern/modules.h"
#include "sonakern/daemon/resident.h"

namespace {

namespace fs = std::filesystem;
using namespace sonakern;

class InstalledDriver : public ::testing::Test {
  public:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("zoravox-sonak-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "run");
        fs::permissions(folder / "run", fs::perms::owner_all);
        for (int i = 0; i < BASE_MODULE_COUNT; ++i) put(BASE_MODULES[i], make_module('B', i + 1));
        for (int i = 0; i < FURTHER_MODULE_COUNT; ++i)
            put(FURTHER_MODULES[i], make_module('E', i + 1));
        ::setenv("SONAK", folder.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("SONAK");
        fs::remove_all(folder);
    }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(folder / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    std::string socket_path() const { return (folder / "run" / "sonakern.sock").string(); }
    fs::path folder;
};

TEST_F(InstalledDriver, TheModulesAreCheckedBeforeTheDriverLoads) {
    const struct {
        const char* what;
        std::function<void(InstalledDriver&)> change;
        std::string error;
    } cases[] = {
        {"all there", [](InstalledDriver&) {}, ""},
        {"a further module missing",
         [](InstalledDriver& t) { fs::remove(t.folder / "SONAE05.MOD"); }, ""},
        {"a base module missing", [](InstalledDriver& t) { fs::remove(t.folder / "SONAB03.MOD"); },
         "SONAB03.MOD is missing"},
        {"a byte of a body changed",
         [](InstalledDriver& t) {
             auto m = make_module('B', 6);
             m[1000] ^= 1;
             t.put("SONAB06.MOD", m);
         },
         "SONAB06.MOD is damaged"},
        {"a file cut short",
         [](InstalledDriver& t) {
             auto m = make_module('B', 1);
             m.resize(m.size() / 2);
             t.put("SONAB01.MOD", m);
         },
         "SONAB01.MOD is damaged"},
        {"one module in the place of another",
         [](InstalledDriver& t) { t.put("SONAB02.MOD", make_module('B', 3)); },
         "SONAB02.MOD is not module B2"},
        {"another release",
         [](InstalledDriver& t) {
             auto m = make_module('B', 4);
             m[9] = 2;
             t.put("SONAB04.MOD", m);
         },
         "SONAB04.MOD is of another release"},
        {"a damaged further module",
         [](InstalledDriver& t) {
             t.put("SONAE12.MOD", {'S', 'O', 'N'});
         },
         "SONAE12.MOD is damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.change(*this);
        const InstalledModules m = read_installed_modules(folder.string());
        EXPECT_EQ(m.ok, c.error.empty());
        EXPECT_EQ(m.error, c.error);
        if (m.ok) {
            EXPECT_EQ(m.functions, (std::vector<int>{1, 3, 10}));
        }
    }
}

TEST_F(InstalledDriver, TheStartPlanWithAndWithoutADriverLoaded) {
    // No driver loaded yet: start, offering what was asked for.
    StartPlan plan = plan_start(true, true, {1, 3, 10}, socket_path());
    EXPECT_EQ(plan.exit_status, -1);
    EXPECT_EQ(plan.functions, (std::vector<int>{1, 3, 10}));
    EXPECT_EQ(plan_start(false, true, {1, 7}, socket_path()).exit_status, 2);
    fs::remove(folder / "SONAB10.MOD");
    EXPECT_EQ(plan_start(true, false, {}, socket_path()).exit_status, 1);
    put("SONAB10.MOD", make_module('B', 10));

    // A driver listening on the socket, with its control socket beside it.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path().c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    // One that takes no settings: "/r /o" is done, "/o" alone is not.
    EXPECT_EQ(plan_start(true, true, {1, 3, 10}, socket_path()).exit_status, 0);
    EXPECT_EQ(plan_start(false, true, {1, 3, 10}, socket_path()).exit_status, 1);
    std::vector<std::vector<int>> offered;
    {
        ControlListener control(socket_path(), {1, 3, 10},
                                [&](const std::vector<int>& f) { offered.push_back(f); });
        ASSERT_TRUE(control.listening());
        EXPECT_EQ(plan_start(true, false, {}, socket_path()).exit_status, 0);  // /r: quietly done
        EXPECT_EQ(plan_start(false, true, {1, 10}, socket_path()).exit_status, 0);
        EXPECT_EQ(offered, (std::vector<std::vector<int>>{{1, 10}}));
        std::string error;
        EXPECT_FALSE(offer_functions(socket_path(), {1, 7}, &error));
        EXPECT_EQ(error, "ERR function 7 is not available");
    }
    EXPECT_FALSE(fs::exists(control_path(socket_path())));
    ::close(listener);
}

TEST_F(InstalledDriver, TheLoadedDriverOffersWhatItIsTold) {
    sonakern::testing::Harness h;
    ControlListener control(socket_path(), {1, 3, 10},
                            [&](const std::vector<int>& f) { h.daemon->set_functions(f); });
    ASSERT_TRUE(offer_functions(socket_path(), {3, 10}, nullptr));
    ASSERT_TRUE(h.attach(h.connect_client()));
    ASSERT_EQ(h.call(REQ_OPEN, OPEN_DEVICE), ST_OK);
    EXPECT_EQ(h.call(REQ_LOAD, BASE_ID, {1, FN_LINE_EVENTS}), ST_NO_MEMORY);
    EXPECT_EQ(h.call(REQ_LOAD, BASE_ID, {1, FN_CALL_PROGRESS}), ST_OK);
    EXPECT_EQ(h.call(REQ_LOAD, BASE_ID, {1, FN_SPEECH}), ST_OK);
}

}  // namespace
