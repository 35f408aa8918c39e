// A headless program for tests: the in-memory console, the test clock, all shared state reset,
// and the end of the program turned into an exception the test can catch.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/system.h"

namespace testing_rig {

void reset_program_state();

// Makes free_disk_space report this many bytes (at most 32,767) on the data drive, the drive of
// data_directory or else the current one; a drive without a folder is given one of the test's.
void set_data_drive_free(uint16_t bytes);

class Rig : public ::testing::Test {
protected:
    void SetUp() override {
        auto rig = platform::install_headless();
        console = rig.console;
        clock = rig.clock;
        platform::set_end_handler([](int status, const std::string& words) {
            throw platform::ProgramEnded{status, words};
        });
        reset_program_state();
    }
    void TearDown() override { platform::set_end_handler(nullptr); }

    platform::HeadlessConsole* console = nullptr;
    std::shared_ptr<platform::TestClock> clock;
};

}  // namespace testing_rig
