// The voice driver on the SIP line for the real programs of a test home, as the user starts it:
// its settings in the user's own closed file, its messages in the home's sonakern.log.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "sip_peers.h"
#include "support/test_home.h"

namespace sonakern::testing {

struct SipDriver {
    // Replaces the home's simulated line with the SIP line on `port`, calling `domain` directly
    // (with `more` settings, a line each); false when its socket does not come.
    bool start(testing_rig::TestHome& home, uint16_t port, const std::string& domain, const std::string& more = "") {
        log_path = (home.home / "sonakern.log").string();
        home.stop_driver();
        home.write_sip_settings(test_address(), port, domain, more);
        peer = std::make_unique<Peer>(
            std::vector<std::string>{std::string(ZOR_BINARY_DIR) + "/bin/sonakern", "--foreground", "--socket",
                                     home.driver_socket(), "--engine", "tone", "--line", "sip", "--verbose"},
            log_path);
        const std::string socket = home.driver_socket();
        return eventually([&] { return std::filesystem::exists(socket); });
    }
    std::string log() const { return read_text(log_path); }

    std::string log_path;
    std::unique_ptr<Peer> peer;
};

}  // namespace sonakern::testing
