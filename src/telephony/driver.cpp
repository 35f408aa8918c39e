// Owner of the driver ids and of the connection to the driver. The main line's requests go
// through voice_request, which turns a vanished driver into the orderly end of the program; the
// handlers' requests go through handler_request, which never ends anything on the event thread.
#include "telephony/driver.h"

#include <mutex>

#include "platform/console.h"
#include "telephony/fatal_exit.h"
#include "telephony/handlers.h"

VoiceIds voice_ids;
std::atomic<bool> voice_driver_lost{false};

namespace {

std::unique_ptr<VoiceDriver> driver;

// The exit of a lost driver: nothing can be said to the driver any more, and the word list index
// is saved only once there is one.
[[noreturn]] void driver_lost_exit() {
    fatal_exit(word_index_loaded ? EXIT_SAVE_WORD_INDEX : 0, SONA_HARDWARE_FAILURE);
}

// The sonakern client behind the driver interface.
class ClientDriver : public VoiceDriver {
public:
    explicit ClientDriver(std::unique_ptr<sonakern::Client> c) : client_(std::move(c)) {
        client_->set_event_callback([](const sonakern::EventMsg& e) {
            run_voice_handler(e.handler_offset, e.device, e.bit);
        });
        client_->set_gone_callback([] { voice_driver_gone(); });
    }
    ~ClientDriver() override { client_->close(); }
    bool request(uint8_t number, uint16_t device, VoiceBlock& block) override {
        return client_->call(number, device, block);
    }

private:
    std::unique_ptr<sonakern::Client> client_;
};

}  // namespace

void set_voice_driver(std::unique_ptr<VoiceDriver> d) {
    driver.reset();
    voice_driver_lost = false;
    driver = std::move(d);
}

bool voice_driver_present() { return driver != nullptr; }

std::unique_ptr<VoiceDriver> client_voice_driver(std::unique_ptr<sonakern::Client> client) {
    if (!client) return nullptr;
    return std::make_unique<ClientDriver>(std::move(client));
}

bool connect_voice_driver(const std::string& socket_path) {
    auto d = client_voice_driver(sonakern::Client::connect(socket_path));
    if (!d) return false;
    set_voice_driver(std::move(d));
    return true;
}

uint16_t voice_request(uint8_t number, uint16_t device, VoiceBlock& block) {
    if (!driver) return block.status;
    if (!driver->request(number, device, block) || voice_driver_lost) {
        block.status = sonakern::ST_FAILURE;
        voice_driver_lost = true;
        // The exit's own steps still talk to the driver; they must not start a second exit.
        if (!fatal_exit_active) driver_lost_exit();
    }
    return block.status;
}

uint16_t handler_request(uint8_t number, uint16_t device, VoiceBlock& block) {
    if (!driver || voice_driver_lost) {
        block.status = sonakern::ST_FAILURE;
        return block.status;
    }
    if (!driver->request(number, device, block)) block.status = sonakern::ST_FAILURE;
    return block.status;
}

void run_voice_handler(uint16_t handler, uint16_t device, uint16_t bit) {
    (void)device;
    (void)bit;
    switch (handler) {
        case HANDLER_RING: ring_handler(); break;
        case HANDLER_SPEECH: speech_handler(); break;
        case HANDLER_KEY: key_handler(); break;
        case HANDLER_HANG_UP: hang_up_handler(); break;
        case HANDLER_ACTIVITY: activity_handler(); break;
        default: return;
    }
    platform::wake();
}

void voice_driver_gone() {
    voice_driver_lost = true;
    platform::wake();
}

void check_voice_driver() {
    if (voice_driver_lost && driver && !fatal_exit_active) driver_lost_exit();
}

void driver_reset() {
    driver.reset();
    voice_ids = VoiceIds{};
    voice_driver_lost = false;
}
