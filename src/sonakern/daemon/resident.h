// The driver's start as the start-up batch file asks for it: the installed module files read
// and checked first, "sonakern /r" with a driver already loaded succeeding quietly, and
// "sonakern /o 1 3 10" setting the functions the loaded driver offers. A loaded driver takes
// such settings on a control socket beside its program socket (control.sock, mode 0600, in the
// same closed folder, from its own user only), one line "OFFER 1 3 10" answered "OK" or
// "ERR reason".
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sonakern {

// The folder of the installed voice subsystem: the SONAK setting (a DOS path, as the batch file
// sets it) when it is set, else the working directory when it holds the driver's own file
// SONAKERN.COM (the batch file changes into the folder before it starts the driver). nullopt
// for a driver started outside an installed system, which uses its built-in parts.
std::optional<std::string> installed_folder();

// What the start-up options come to before any daemon starts.
struct StartPlan {
    int exit_status = -1;        // >= 0: end at once with this status
    std::vector<int> functions;  // the functions to offer
    std::vector<int> offerable;  // all the functions the modules serve
};
// Checks the installed modules and the functions asked for, and hands the functions to a
// driver already loaded. Messages go to standard error.
StartPlan plan_start(bool resident, bool functions_given, const std::vector<int>& asked,
                     const std::string& socket_path);

std::string control_path(const std::string& socket_path);
bool driver_loaded(const std::string& socket_path);
// Whether the loaded driver has its control socket.
bool driver_takes_settings(const std::string& socket_path);
// Sends the functions to the loaded driver; false with the reason when it does not take them.
bool offer_functions(const std::string& socket_path, const std::vector<int>& functions,
                     std::string* error);

// The loaded driver's side of the control socket, on a thread of its own.
class ControlListener {
  public:
    using OfferHandler = std::function<void(const std::vector<int>&)>;
    ControlListener(const std::string& socket_path, std::vector<int> offerable, OfferHandler offer);
    ~ControlListener();
    bool listening() const { return fd_ >= 0; }

  private:
    void serve(int client);
    std::string path_;
    std::vector<int> offerable_;
    OfferHandler offer_;
    int fd_ = -1;
    int stop_fd_ = -1;
    std::thread thread_;
};

}  // namespace sonakern
