// A print server of the tests' own: cupsd started in the foreground in a private folder, with its
// own configuration, spool, state and log, listening only on a socket in that folder, so it needs
// no root, no system spool and no port of the machine. Its queues are raw and end in a small
// backend of its own that appends each job to a file in the folder; a queue named "...paper"
// reports media-empty once a job has gone through it, as a printer that ran out of paper does.
//
// The scheduler's own helpers (ServerBin/daemon, ServerBin/notifier) are the installed ones.
// Run as root, cupsd runs its backends as the user lp, so the folders the jobs go to are open to
// it; run as anyone else, everything runs as that user.
#pragma once

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace testing_rig {

class CupsServer {
public:
    static constexpr const char* CUPSD = "/usr/sbin/cupsd";

    CupsServer() {
        char pattern[] = "/tmp/zor-cups-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir = pattern;
        namespace fs = std::filesystem;
        for (const char* sub : {"conf", "spool", "cache", "state", "log", "bin/backend", "out"})
            fs::create_directories(dir + "/" + sub);
        // The backend (as lp under root) must reach the folder and write the job files.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
        fs::permissions(dir + "/out", fs::perms::all);
        // The scheduler starts its backends through its own helpers.
        for (const char* helpers : {"daemon", "notifier"})
            fs::create_directory_symlink(std::string("/usr/lib/cups/") + helpers, dir + "/bin/" + helpers);
        write(dir + "/bin/backend/zorfile",
              "#!/bin/sh\n"
              "# Lists itself without arguments; else appends the job to the file its URI names.\n"
              "if [ $# -eq 0 ]; then echo 'direct zorfile \"Unknown\" \"Test file\"'; exit 0; fi\n"
              "out=\"${DEVICE_URI#zorfile:}\"\n"
              "if [ -n \"$6\" ]; then cat \"$6\" >> \"$out\"; else cat >> \"$out\"; fi\n"
              "case \"$out\" in *paper.prn) echo 'STATE: +media-empty-error' >&2;; esac\n"
              "exit 0\n");
        fs::permissions(dir + "/bin/backend/zorfile", fs::perms::owner_all | fs::perms::group_read |
                                                          fs::perms::group_exec | fs::perms::others_read |
                                                          fs::perms::others_exec);
        write(dir + "/conf/cupsd.conf",
              "Listen " + socket() + "\n"
              "LogLevel info\nWebInterface No\nBrowsing No\nDefaultAuthType None\n"
              "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
        write(dir + "/conf/cups-files.conf",
              "ServerRoot " + dir + "/conf\nRequestRoot " + dir + "/spool\nTempDir " + dir + "/spool\n"
              "CacheDir " + dir + "/cache\nStateDir " + dir + "/state\nServerBin " + dir + "/bin\n"
              "ErrorLog " + dir + "/log/error_log\nAccessLog " + dir + "/log/access_log\n"
              "PageLog " + dir + "/log/page_log\nPrintcap " + dir + "/printcap\nSandboxing Relaxed\n");
        write(dir + "/conf/printers.conf",
              queue("DefaultPrinter", "zorq", "Idle") + queue("Printer", "zorpaper", "Idle") +
                  queue("Printer", "zorstop", "Stopped"));
        start();
    }
    ~CupsServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    std::string socket() const { return dir + "/cups.sock"; }
    // What the queue's printer has been sent.
    std::string job_bytes(const std::string& queue) const {
        std::ifstream in(dir + "/out/" + queue + ".prn", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string error_log() const {
        std::ifstream in(dir + "/log/error_log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    bool running() const { return ready; }

    std::string dir;
    pid_t pid = -1;

private:
    static void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

    std::string queue(const char* kind, const char* name, const char* state) const {
        return std::string("<") + kind + " " + name + ">\nDeviceURI zorfile:" + dir + "/out/" + name +
               ".prn\nState " + state + "\nAccepting Yes\n</" + kind + ">\n";
    }

    // Starts cupsd and waits until it takes connections on its socket.
    void start() {
        pid = fork();
        if (pid == 0) {
            const std::string conf = dir + "/conf/cupsd.conf", files = dir + "/conf/cups-files.conf";
            execl(CUPSD, "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 1000 && !ready; ++i) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            ready = accepts();
            if (!ready) usleep(10000);
        }
    }
    bool accepts() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = socket();
        if (path.size() >= sizeof addr.sun_path) return false;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        close(fd);
        return ok;
    }

    bool ready = false;
};

}  // namespace testing_rig
