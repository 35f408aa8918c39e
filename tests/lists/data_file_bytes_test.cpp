// What the list editors and the owner information leave in the data file: a new file, entries
// added, changed and removed, then the file compared byte for byte with what the blocks must
// hold; every other byte stays as the new file had it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lists/screen_script.h"
#include "store/data_file.h"
#include "store/disk.h"

namespace {

namespace fs = std::filesystem;
using platform::KB_ENTER;
using Bytes = std::vector<uint8_t>;

class DataFileBytes : public lists_testing::ScreenScript {
protected:
    void SetUp() override {
        drive = fs::temp_directory_path() / ("zoravox-lists-" + std::to_string(getpid()));
        fs::create_directories(drive);
        setenv("ZOR_DRIVE_C", drive.c_str(), 1);
        ScreenScript::SetUp();
        set_list_writer_stand_in(nullptr);
        disk_reset();
        set_data_directory('C');
    }
    void TearDown() override {
        ScreenScript::TearDown();
        fs::remove_all(drive);
    }
    Bytes file() const {
        std::ifstream in(drive / "ZOR" / "ZOR.DAT", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    static void put(Bytes& image, size_t offset, const std::string& bytes) {
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(offset));
    }
    static std::string padded(const std::string& s, size_t width) {
        return s + std::string(width - s.size(), ' ') + std::string(1, '\0');
    }
    void expect_file(const Bytes& expected) const {
        const Bytes written = file();
        ASSERT_EQ(written.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_EQ(written[i], expected[i]) << "at offset " << i;
    }
    fs::path drive;
};

TEST_F(DataFileBytes, HoldsTheUserBlockTheUserNowDigitAndTheOwnerBlockAsWritten) {
    create_data_file();
    Bytes expected = file();
    ASSERT_EQ(expected.size(), 8106u);

    keys({f(9)});
    text("1  Ann Lee");
    keys({KB_ENTER, KB_ENTER});
    text("n");
    keys({f(10), f(3)});
    play([] { user_list_editor(false); });
    text("  12 Oak Street");
    keys({KB_ENTER});
    text("555 0101");
    keys({KB_ENTER});
    text("p");
    keys({KB_ENTER});
    text("s");
    keys({f(10)});
    play(owner_information);

    // Users 1 to 9: name to 30 characters and its zero, then the speech and hearing letters.
    put(expected, 0, padded("Ann Lee", 30) + "NY");
    for (int n = 2; n <= 9; ++n) put(expected, 33 * (n - 1), padded("", 30) + "  ");
    put(expected, 6608, "1");
    put(expected, 6699, padded("12 Oak Street", 63));
    put(expected, 6763, padded("555 0101", 30));
    put(expected, 6794, std::string("  PS\0\0", 6));
    expect_file(expected);
}

// Two entries added, the first one's number changed, the other removed: the entry left is at the
// front, and every entry after it is blank text (spaces and the zero of each field).
TEST_F(DataFileBytes, HoldsTheDirectoryBlockAfterAddsAChangeAndARemoval) {
    create_data_file();
    Bytes expected = file();
    for (const char* keys_of_entry : {"smith\rJohn Smith\r555-1000", "jones\rAnn Jones\r555 2000"}) {
        keys({f(9)});
        text(keys_of_entry);
        keys({f(10)});
    }
    text("SMITH\r");
    keys({f(9), KB_ENTER, KB_ENTER, platform::KB_END, platform::KB_BACKSPACE});
    text("1");
    keys({f(10), f(4)});
    text("jones\r");
    text("y");
    keys({f(3)});
    play(directory_editor);

    const std::string blank_entry = padded("", 27) + padded("", 8) + padded("", 29);
    put(expected, 4464, padded("John Smith", 27) + padded("smith", 8) + padded("555-1001", 29));
    for (int i = 1; i < 32; ++i) put(expected, 4464 + 67 * i, blank_entry);
    expect_file(expected);
}

}  // namespace
