// The crash harness: drives the real zorprog in a pseudo-terminal through the paths that write,
// as a person would, and kills it with SIGKILL at random points: mostly just before a chosen one
// of the disk operations that change something (ZOR_CRASH_AT, counted by the platform layer), and
// sometimes at a random moment. After every kill it checks the drive: the data file loads, the
// index names each file once and lists no transcript without its file, everything the screen had
// reported as saved is there, nothing outside the data folder changed, and the program starts
// again without a DATA FILE ERROR.
//
//   zor-crash-harness [KILLS] [SEED] [WORKERS]     (default 1000 kills by 4 workers)
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/dosfs.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "state/lists.h"
#include "support/far_end_phone.h"
#include "support/pty_terminal.h"
#include "store/transcript_index.h"
#include "wordlist/word_list.h"

namespace {

namespace fs = std::filesystem;
using testing_rig::PtyTerminal;

const std::string BIN = ZOR_BINARY_DIR;
constexpr const char* F3 = "\033OR";
constexpr const char* F9 = "\033[20~";
constexpr const char* F10 = "\033[21~";
constexpr const char* F6 = "\033[17~";
constexpr const char* F4 = "\033OS";
constexpr const char* ALT_F10 = "\033[21;3~";

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the drive must hold once the screen has shown a step as saved: text at an offset of the
// data file (or in any of `count` records `stride` bytes apart, for a sorted list), or a word in
// the user's word list (offset WORD).
struct Saved {
    int offset = -1;
    std::string text;
    int stride = 0;
    int count = 1;
};
constexpr int WORD = 1 << 20;
constexpr int WORD_REMOVED = 4 << 20;  // a word the scenario removes again: not looked for

// One step as a person takes it: keys, then the screen that shows they took effect.
struct Step {
    std::string keys;
    int row;  // ANY_ROW: anywhere in the conversation's window
    std::string text;
    Saved saved{};       // holds from the moment the text is seen
    std::string phone{};  // a command the far-end phone sends before the keys
    int pause_ms = 0;     // a moment first, as a person answers what they have just heard
};
constexpr int ANY_ROW = -2;
constexpr int CONVERSATION = 2 << 20;  // Saved: a kept conversation of that name with its file
constexpr int MESSAGE = 3 << 20;       // Saved: as many received messages with their files

struct Scenario {
    const char* name;
    std::vector<Step> steps;
    bool from_ready = true;  // starts on a drive with a user and the owner's information
};

int user_name(int n) { return OFFSET_USERS + 33 * (n - 1); }

constexpr const char* TAB = "\t";

// The steps from the title screen of a ready drive to a letter of the change-lists menu.
std::vector<Step> to_change_lists(const char* letter, int row, const char* heading) {
    return {{"\r", 0, "MAIN MENU"}, {"C", 0, "CHANGE LISTS"}, {letter, row, heading}};
}
std::vector<Step> and_leave() {
    return {{F3, 0, "CHANGE LISTS"}, {F3, 0, "MAIN MENU"}, {F3, 22, "Type y or n."}, {"y", -1, ""}};
}
std::vector<Step> joined(std::vector<Step> a, const std::vector<Step>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Words a user adds, enough to fill a word file and split it.
std::vector<Step> added_words() {
    std::vector<Step> steps;
    // Made-up words, so none of them is in the main list already.
    std::vector<std::string> words;
    for (char x = 'a'; x < 'f'; ++x)
        for (char y = 'k'; y < 'q'; ++y) words.push_back(std::string("zorvax") + x + y);
    for (const std::string& w : words) {
        steps.push_back({"\033" + w, 18, w});
        steps.push_back({F9, 22, "Added", {WORD, w}});
    }
    // Three of them removed again: what a removal must not do is lose the others.
    for (const std::string& w : {words[3], words[12], words[27]}) {
        steps.push_back({"\033" + w, 18, w});
        steps.push_back({F4, 22, "Type y or n."});
        steps.push_back({"y", 22, "Removed", {WORD_REMOVED, w}});
    }
    return steps;
}

// Every writer of the lists and settings, each reached as a person reaches it.
std::vector<Scenario> scenarios() {
    return {
        {"user list and owner information",
         {{"\r", 0, "CHANGE THE USER NAME LIST"},
          {std::string(F9) + "1", 0, "ADD A USER NAME/IMPAIRMENTS"},
          {"Ann Lee", 24, "F10=Save"},
          {F10, 5, "User Now", {user_name(1), "Ann Lee"}},
          {std::string(F9) + "2", 0, "ADD A USER NAME/IMPAIRMENTS"},
          {"Bo Chan", 24, "F10=Save"},
          {F10, 6, "Bo Chan", {user_name(2), "Bo Chan"}},
          {F3, 0, "CHANGE OWNER INFORMATION"},
          {"12 Oak Street\r555 0101\rp", 24, "F10=Save Changes"},
          {F10, 0, "MAIN MENU", {OFFSET_OWNER_ADDRESS, "12 Oak Street"}},
          {F3, 22, "Type y or n."},
          {"y", -1, ""}},
         false},
        {"users changed",
         joined(to_change_lists("U", 0, "CHANGE THE USER NAME LIST"),
                {{std::string(F9) + "3", 0, "ADD A USER NAME/IMPAIRMENTS"},
                 {"Cy Dunn", 24, "F10=Save"},
                 {F10, 7, "Cy Dunn", {user_name(3), "Cy Dunn"}},
                 {std::string(F9) + "1", 0, "CHANGE"},
                 {"\033Ann Marie Lee", 24, "F10=Save"},
                 {F10, 5, "Ann Marie Lee", {user_name(1), "Ann Marie Lee"}},
                 {F3, 0, "CHANGE LISTS"}, {F3, 0, "MAIN MENU"}, {F3, 22, "Type y or n."}, {"y", -1, ""}})},
        {"telephone directory",
         joined(joined(to_change_lists("T", 0, "CHANGE THE TELEPHONE DIRECTORY"),
                       {{std::string("bob") + F9, 0, "ADD A DIRECTORY ENTRY"},
                        {"Bob Smith\r555-0123", 24, "F10=Save"},
                        {F10, 0, "CHANGE THE TELEPHONE DIRECTORY",
                         {OFFSET_DIRECTORY, "Bob Smith", 67, 32}},
                        {std::string("amy") + F9, 0, "ADD A DIRECTORY ENTRY"},
                        {"Amy Jones\r555-0124", 24, "F10=Save"},
                        {F10, 0, "CHANGE THE TELEPHONE DIRECTORY",
                         {OFFSET_DIRECTORY, "Amy Jones", 67, 32}}}),
                and_leave())},
        {"prepared messages",
         joined(joined(to_change_lists("P", 0, "CHANGE THE PREPARED MESSAGES"),
                       {{std::string("1") + F9, 0, "ADD A PREPARED MESSAGE"},
                        {"Greeting\rHello, this is Ann.", 24, "F10=Save"},
                        {F10, 5, "Greeting", {OFFSET_PREPARED_MESSAGES, "Hello, this is Ann."}}}),
                and_leave())},
        {"emergency calls",
         joined(joined(to_change_lists("E", 0, "CHANGE THE EMERGENCY CALL LIST"),
                       {{std::string("3") + F9, 0, "ADD AN EMERGENCY CALL MESSAGE"},
                        {std::string("Gas leak at home.") + TAB + "555-0199" + TAB + "GAS", 24, "F10=Save"},
                        {F10, 8, "GAS", {OFFSET_EMERGENCY_CALLS + 2 * 272, "Gas leak at home."}}}),
                and_leave())},
        {"auto answer message",
         joined(joined(to_change_lists("A", 0, "CHANGE THE AUTO ANSWER MESSAGE"),
                       {{"Ann is away. Please key your number.", 24, "F10=Save"},
                        {F10, 0, "CHANGE LISTS",
                         {OFFSET_AUTO_ANSWER_MESSAGE, "Ann is away. Please key your number."}}}),
                {{F3, 0, "MAIN MENU"}, {F3, 22, "Type y or n."}, {"y", -1, ""}})},
        {"a conversation kept",
         {{"\r", 0, "MAIN MENU"},
          {"", 0, "INCOMING CALL", {}, "CALL"},
          {F10, 0, "CONVERSATION"},
          {"", ANY_ROW, "repeat what I have said."},
          {"", ANY_ROW, "press the star button now.", {}, "KEY *", 1500},
          {"", ANY_ROW, "We can start to talk now.", {}, "KEY *", 1500},
          {"Hello there, how are you?", 19, "how are you?"},
          {F6, ANY_ROW, "ME: Hello there, how are you?"},
          {"", 16, "Other:", {}, "KEY 43*"},
          {ALT_F10, 22, "Do you want to save this conversation?"},
          {"y", 0, "SAVE A CONVERSATION"},
          {"TALK1", 24, "F10=Save"},
          {F10, 22, "The Conversation has been Saved.", {CONVERSATION, "TALK1"}},
          {"", 0, "MAIN MENU"},
          {F3, 22, "Type y or n."},
          {"y", -1, ""}}},
        {"a received message kept",
         joined(to_change_lists("A", 0, "CHANGE THE AUTO ANSWER MESSAGE"),
                {{"Ann is away. Please key your number.", 24, "F10=Save"},
                 {F10, 0, "CHANGE LISTS"},
                 {F3, 0, "MAIN MENU"},
                 {"A", 0, "TURN AUTO ANSWER ON"},
                 {F10, 1, "Auto Answer: ON"},
                 {"", 0, "AUTO ANSWER CALL", {}, "CALL"},
                 {"", ANY_ROW, "your own number."},
                 {"", 16, "Other:", {}, "KEY 5551234", 2500},
                 {"", 16, "5551234"},
                 {"", 0, "MAIN MENU", {MESSAGE, "1"}, "HANGUP"},
                 {F3, 22, "Type y or n."},
                 {"y", -1, ""}})},
        {"word list",
         joined(joined(to_change_lists("W", 0, "CHANGE THE WORD LIST"), added_words()), and_leave())},
    };
}

// The files of a folder tree with their contents, for "nothing else changed".
std::map<std::string, std::string> tree(const fs::path& root, const fs::path& skip) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file()) files[fs::relative(it->path(), root).string()] = read_all(it->path());
    }
    return files;
}

struct Home {
    fs::path root, drives, zor, run_folder, socket;
    pid_t driver = -1;

    explicit Home(const fs::path& r) : root(r) {
        drives = root / "drives";
        zor = drives / "C" / "ZOR";
        run_folder = root / "run";
        socket = run_folder / "driver" / "sonakern.sock";
    }
    std::map<std::string, std::string> env(long kill_at, const fs::path& log) const {
        std::map<std::string, std::string> e = {{"HOME", root.string()},
                                                {"ZOR", "C"},
                                                {"ZOR_DRIVES", drives.string()},
                                                {"XDG_RUNTIME_DIR", run_folder.string()},
                                                {"SONAKERN_SOCKET", socket.string()}};
        if (kill_at > 0) e["ZOR_CRASH_AT"] = std::to_string(kill_at);
        if (!log.empty()) e["ZOR_CRASH_LOG"] = log.string();
        return e;
    }
    bool start_driver() {
        fs::create_directories(run_folder);
        driver = fork();
        if (driver == 0) {
            const std::string program = BIN + "/bin/sonakern";
            execl(program.c_str(), "sonakern", "--foreground", "--socket", socket.c_str(), "--engine",
                  "tone", "--no-demo", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500 && !fs::exists(socket); ++i) usleep(10000);
        return fs::exists(socket);
    }
    ~Home() {
        if (driver > 0) kill(driver, SIGKILL);
    }
};

// A run of a scenario: how far the screen got, and whether the program was killed on the way.
struct Outcome {
    std::vector<Saved> saved;
    bool killed = false;
    bool finished = false;
};

// Waits for a screen text, or for the program's end: 1 seen, 0 ended, -1 neither in time.
int await(PtyTerminal& t, int row, const std::string& text, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 60) {
        if (row == ANY_ROW) {
            t.pump(40, 20);
            for (int r = 3; r < 16; ++r)
                if (t.row_text(r).find(text) != std::string::npos) return 1;
        } else if (t.wait_for(row, text, 40)) {
            return 1;
        }
        if (t.wait_exit(1) != -1) return 0;
    }
    return -1;
}

Outcome play(const Home& home, const Scenario& s, long kill_at, int kill_after_ms, const fs::path& log) {
    Outcome out;
    testing_rig::ScriptedPhone phone;
    phone.connect((home.socket.parent_path() / "farend.sock").string());
    PtyTerminal t;
    if (!t.start(BIN + "/bin/zorprog", home.env(kill_at, log))) return out;
    const auto started = std::chrono::steady_clock::now();
    auto timed_kill = [&] {
        if (kill_after_ms >= 0 &&
            std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(kill_after_ms)) {
            kill(t.pid(), SIGKILL);
        }
    };
    if (await(t, 24, "Press Enter", 5000) != 1) {
        out.killed = t.wait_exit(200) == 128 + SIGKILL;
        return out;
    }
    for (const Step& step : s.steps) {
        timed_kill();
        if (step.pause_ms) t.pump(step.pause_ms, step.pause_ms);
        if (!step.phone.empty()) phone.send(step.phone);
        t.send(step.keys);
        if (step.row == -1) {  // the program ends
            const int status = t.wait_exit(3000);
            out.killed = status == 128 + SIGKILL;
            out.finished = status == 0;
            return out;
        }
        if (await(t, step.row, step.text, 30000) != 1) {
            const int status = t.wait_exit(500);
            out.killed = status == 128 + SIGKILL;
            if (!out.killed) {
                std::fprintf(stderr, "  %s: the screen never showed \"%s\" on row %d:\n", s.name,
                             step.text.c_str(), step.row);
                for (int r = 0; r < 25; ++r) std::fprintf(stderr, "  |%s\n", t.row_text(r).c_str());
                kill(t.pid(), SIGKILL);
            }
            return out;
        }
        if (step.saved.offset >= 0) out.saved.push_back(step.saved);
    }
    kill(t.pid(), SIGKILL);
    return out;
}

// The disk operations a run makes, as the platform layer counted them.
std::vector<std::string> operations(const fs::path& log) {
    std::vector<std::string> ops;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) {
        const auto sp = line.find(' ');
        ops.push_back(sp == std::string::npos ? line : line.substr(sp + 1));
    }
    return ops;
}

// The checks after a kill; each failure is one line.
std::vector<std::string> check(const Home& home, const Scenario& scenario, const Outcome& o,
                               const std::map<std::string, std::string>& outside_before) {
    std::vector<std::string> faults;
    const std::string bytes = read_all(home.zor / "ZOR.DAT");
    if (!parse_data_file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
        faults.push_back("the data file does not load (" + std::to_string(bytes.size()) + " bytes)");
        return faults;
    }
    // A field holds what was last reported saved in it, or something the scenario saves in it
    // later (the kill may have come after the write and before the screen showed it). A record
    // of a sorted list and a word are looked for wherever they may stand.
    std::map<int, std::string> last;
    std::vector<std::string> words;
    for (const Saved& s : o.saved) {
        if (s.offset == WORD_REMOVED) {
            continue;
        } else if (s.offset == WORD) {
            words.push_back(s.text);
        } else if (s.offset == MESSAGE) {
            int kept = 0;
            for (int slot = 0; slot < FIRST_CONVERSATION_SLOT; ++slot) kept += !slot_free(slot);
            if (kept < std::atoi(s.text.c_str()))
                faults.push_back("reported kept but lost: a received message");
        } else if (s.offset == CONVERSATION) {
            bool found = false;
            for (int slot = FIRST_CONVERSATION_SLOT; slot < INDEX_SLOTS && !found; ++slot)
                found = !slot_free(slot) && strncasecmp(transcript_index.slots[slot].name,
                                                        s.text.c_str(), s.text.size()) == 0;
            if (!found) faults.push_back("reported saved but lost: the conversation " + s.text);
        } else if (s.count > 1) {
            bool found = false;
            for (int k = 0; k < s.count && !found; ++k) {
                const size_t at = static_cast<size_t>(s.offset + k * s.stride);
                const char after = bytes[at + s.text.size()];
                found = bytes.compare(at, s.text.size(), s.text) == 0 && (after == ' ' || after == 0);
            }
            if (!found) faults.push_back("reported saved but lost: \"" + s.text + "\"");
        } else {
            last[s.offset] = s.text;
        }
    }
    for (const auto& [offset, text] : last) {
        bool held = false;
        bool after = false;
        for (const Step& step : scenario.steps) {
            if (step.saved.offset != offset) continue;
            after |= step.saved.text == text;
            if (after) held |= bytes.compare(offset, step.saved.text.size(), step.saved.text) == 0;
        }
        if (!held) faults.push_back("reported saved but lost: \"" + text + "\"");
    }
    // Words that the scenario removes are not looked for, whether or not their removal came.
    for (const Step& step : scenario.steps)
        if (step.saved.offset == WORD_REMOVED)
            words.erase(std::remove(words.begin(), words.end(), step.saved.text), words.end());
    if (!words.empty()) {
        // The word list as the program finds it at its next start, repairs included.
        word_list_reset();
        platform::drives_reset();
        platform::set_drive_directory('C', (home.drives / "C").string());
        set_data_directory('C');
        if (load_word_list("C:\\ZOR\\") < WORDS_NO_USER_FILES) {
            faults.push_back("the word list does not load");
        } else {
            for (const auto& w : words)
                if (edit_word(w.c_str(), 'S') != EDIT_DONE)
                    faults.push_back("reported saved but lost: the word \"" + w + "\"");
        }
        word_list_reset();
    }
    // The message slots carry their forty names whether used or not; a conversation slot has a
    // name only while it is used.
    std::set<std::string> names;
    for (int slot = 0; slot < INDEX_SLOTS; ++slot) {
        const bool message = slot < FIRST_CONVERSATION_SLOT;
        if (!message && slot_free(slot)) continue;
        const IndexSlot& e = transcript_index.slots[slot];
        const std::string name(e.name, strnlen(e.name, sizeof e.name));
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!names.insert(upper).second) faults.push_back("the index names " + name + " twice");
        if (slot_free(slot)) continue;
        const std::string file = upper + (message ? ".ANS" : ".CNV");
        if (!fs::exists(home.zor / file)) faults.push_back("listed without its file: " + file);
    }
    if (tree(home.root, home.zor) != outside_before) faults.push_back("files outside the data folder changed");
    return faults;
}

// Started again without a kill: it must not find a bad data file.
bool starts_cleanly(const Home& home, std::string& screen) {
    PtyTerminal t;
    if (!t.start(BIN + "/bin/zorprog", home.env(0, {}))) return false;
    bool ok = false;
    if (t.wait_for(24, "Press Enter", 5000)) {
        t.send("\r");
        for (int i = 0; i < 40 && !ok; ++i) {
            t.pump(100, 50);
            const std::string top = t.row_text(0);
            if (top.find("DATA FILE ERROR") != std::string::npos) break;
            ok = top.find("MAIN MENU") != std::string::npos ||
                 top.find("CHANGE THE USER NAME LIST") != std::string::npos ||
                 top.find("CHANGE OWNER INFORMATION") != std::string::npos;
        }
    }
    if (!ok)
        for (int r = 0; r < 25; ++r) screen += "  |" + t.row_text(r) + "\n";
    kill(t.pid(), SIGKILL);
    t.wait_exit(1000);
    return ok;
}

void copy_tree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

// The installer's copies: a fixed-disk installation from the delivery diskettes, on an empty drive
// C or over an installation holding the user's own data file, killed as the program is. After a
// kill every file on C is whole (as a complete installation leaves it) or not there, apart from
// an unfinished copy under its temporary name; the user's data file is untouched; and installing
// again completes and leaves the drive as a complete installation does.
struct Installation {
    fs::path diskettes;                        // PROGRAM, DATA and SONX, as make diskettes lays them out
    std::map<std::string, std::string> whole;  // drive C after a complete installation
    std::vector<std::string> ops;
};

std::map<std::string, std::string> installer_env(const Home& home, long kill_at, const fs::path& log) {
    auto e = home.env(kill_at, log);
    e.erase("ZOR");
    e["ZOR_MACHINE"] = "AT";
    e["ZOR_DISKETTE_DRIVES"] = "1";
    e["ZOR_FIXED_DISKS"] = "1";
    return e;
}

// Puts a diskette in drive A: the drive's folder becomes a link to the diskette's folder.
void insert(const Home& home, const fs::path& diskette) {
    std::error_code ec;
    fs::remove(home.drives / "A", ec);
    fs::create_directory_symlink(diskette, home.drives / "A", ec);
}

// The installation as a person makes it: the Program COPY diskette in A, y for the fixed disk,
// the Data and then the SONX diskette when each is asked for.
Outcome install(const Home& home, const Installation& in, long kill_at, const fs::path& log) {
    Outcome out;
    insert(home, in.diskettes / "PROGRAM");
    PtyTerminal t;
    if (!t.start(BIN + "/bin/setupzor", installer_env(home, kill_at, log))) return out;
    const struct {
        const char* keys;
        int row;
        const char* text;
        const char* then_insert;
    } steps[] = {{"", 17, "Setup", nullptr},
                 {"\r", 9, "Disk type choice", nullptr},
                 {"y", 16, "- Insert your Zoravox (ZOR) Data", "DATA"}};
    for (const auto& step : steps) {
        t.send(step.keys);
        if (await(t, step.row, step.text, 30000) != 1) {
            out.killed = t.wait_exit(500) == 128 + SIGKILL;
            if (!out.killed) kill(t.pid(), SIGKILL);
            return out;
        }
        if (step.then_insert) insert(home, in.diskettes / step.then_insert);
    }
    // The SONX diskette is asked for only when the drive lacks the voice files.
    t.send("\r");
    if (await(t, 16, "- Insert your Sonaris (SONX)", 30000) == 1) {
        insert(home, in.diskettes / "SONX");
        t.send("\r");
    }
    const int status = t.wait_exit(30000);
    out.killed = status == 128 + SIGKILL;
    out.finished = status == 0;
    if (!out.killed && !out.finished) {
        std::fprintf(stderr, "  the installation ended with %d:\n", status);
        for (int r = 0; r < 25; ++r) std::fprintf(stderr, "  |%s\n", t.row_text(r).c_str());
    }
    if (status == -1) kill(t.pid(), SIGKILL);
    return out;
}

std::vector<std::string> check_installation(const Home& home, const Installation& in,
                                            const std::map<std::string, std::string>& before,
                                            const std::string& user_data) {
    std::vector<std::string> faults;
    const fs::path c = home.drives / "C";
    for (const auto& [name, bytes] : tree(c, {})) {
        if (name.size() > 4 && name.substr(name.size() - 4) == ".$$$") continue;
        // The user's own files that no installation makes stay as they were.
        const auto own = before.find(name);
        if (own != before.end() && in.whole.find(name) == in.whole.end()) {
            if (own->second != bytes) faults.push_back("the user's file was changed: " + name);
            continue;
        }
        if (name == "ZOR/ZOR.DAT" && !user_data.empty()) {
            if (bytes != user_data) faults.push_back("the user's ZOR.DAT was changed");
            continue;
        }
        const auto whole = in.whole.find(name);
        if (whole == in.whole.end()) faults.push_back("a file no installation makes: " + name);
        else if (whole->second != bytes) faults.push_back("a file not whole under its name: " + name);
    }
    // Installing again completes, and the drive is as a complete installation leaves it.
    const Outcome again = install(home, in, 0, {});
    if (!again.finished) faults.push_back("installing again did not complete");
    auto now = tree(c, {});
    for (auto it = now.begin(); it != now.end();)
        it = it->first.size() > 4 && it->first.substr(it->first.size() - 4) == ".$$$" ? now.erase(it) : std::next(it);
    auto expected = in.whole;
    for (const auto& [name, bytes] : before)
        if (in.whole.find(name) == in.whole.end()) expected[name] = bytes;
    if (!user_data.empty()) expected["ZOR/ZOR.DAT"] = user_data;
    if (again.finished && now != expected) faults.push_back("installing again left the drive unlike an installation");
    return faults;
}

// The kills one worker makes, in a home of its own with a driver of its own. Each kill is one
// line of the results file: "K writer", then "F category<TAB>what" for every fault found.
void work(const fs::path& root, const fs::path& clean, const fs::path& ready,
          const std::vector<Scenario>& all, const std::vector<std::vector<std::string>>& ops,
          const Installation& installation, int kills_wanted, unsigned seed) {
    std::mt19937 random(seed);
    Home home(root);
    fs::create_directories(root);
    std::ofstream results(root / "results.txt");
    if (!home.start_driver()) {
        results << "F restart\tthe worker's driver did not start\n";
        return;
    }
    int kills = 0;
    while (kills < kills_wanted) {
        const size_t which = random() % (all.size() + 1);
        if (which == all.size()) {
            // Over an installation with the user's own data file, or on an empty drive.
            const bool over = random() % 2 == 0;
            fs::remove_all(home.drives / "C");
            fs::create_directories(home.drives / "C");
            std::string user_data;
            if (over) {
                copy_tree(ready, home.drives / "C");
                for (const auto& [name, bytes] : installation.whole)
                    if (name != "ZOR/ZOR.DAT") {
                        fs::create_directories((home.drives / "C" / name).parent_path());
                        std::ofstream(home.drives / "C" / name, std::ios::binary) << bytes;
                    }
                user_data = read_all(home.drives / "C" / "ZOR" / "ZOR.DAT");
            }
            const auto before = tree(home.drives / "C", {});
            const long kill_at = 1 + static_cast<long>(random() % installation.ops.size());
            const std::string where = std::string("installation") + (over ? " over one" : "") + ": " +
                                      installation.ops[static_cast<size_t>(kill_at - 1)];
            if (!install(home, installation, kill_at, {}).killed) continue;
            ++kills;
            results << "K " << where << "\n";
            for (const auto& f : check_installation(home, installation, before, user_data))
                results << "F " << (f.find("ZOR.DAT") != std::string::npos ? "lost" : "index") << "\t"
                        << where << ": " << f << "\n";
            results.flush();
            continue;
        }
        const Scenario& s = all[which];
        copy_tree(s.from_ready ? ready : clean, home.drives / "C");
        const auto outside_before = tree(home.root, home.zor);
        // Three kills in four just before a disk operation, the others at a moment of the run.
        long kill_at = 0;
        int kill_after_ms = -1;
        std::string writer;
        if (random() % 4 != 0) {
            kill_at = 1 + static_cast<long>(random() % ops[which].size());
            writer = ops[which][static_cast<size_t>(kill_at - 1)];
        } else {
            kill_after_ms = static_cast<int>(random() % 1500);
            writer = "a moment of the run";
        }
        const Outcome o = play(home, s, kill_at, kill_after_ms, {});
        if (!o.killed) continue;
        ++kills;
        const std::string where = std::string(s.name) + ": " + writer;
        results << "K " << where << "\n";
        lists_reset();
        transcript_index_reset();
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& f : check(home, s, o, outside_before)) {
            const char* kind = f.find("does not load") != std::string::npos ? "unloadable"
                               : f.find("lost") != std::string::npos        ? "lost"
                               : f.find("outside") != std::string::npos     ? "outside"
                                                                            : "index";
            found.emplace_back(kind, f);
        }
        std::string screen;
        if (!starts_cleanly(home, screen))
            found.emplace_back("restart", "the next start did not reach its screens");
        for (auto& [kind, what] : found) results << "F " << kind << "\t" << where << ": " << what << "\n";
        results.flush();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int kills_wanted = argc > 1 ? std::atoi(argv[1]) : 1000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : std::random_device{}();
    const int jobs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
    const fs::path root = fs::temp_directory_path() / ("zoravox-crash-" + std::to_string(getpid()));
    fs::remove_all(root);
    const fs::path clean = root / "clean-drive";
    const fs::path ready = root / "ready-drive";
    std::vector<std::vector<std::string>> ops;
    const auto all = scenarios();
    Installation installation;
    {
        Home home(root / "count");
        if (std::system((BIN + "/bin/zor-mkdrive " + clean.string() + " " + BIN + "/data " + BIN +
                         "/data/words >/dev/null")
                            .c_str()) != 0 ||
            !home.start_driver()) {
            std::fprintf(stderr, "crash harness: cannot make the drive or start the driver\n");
            return 1;
        }
        std::printf("crash harness: %d kills, seed %u, %d workers\n", kills_wanted, seed, jobs);
        // A run of each scenario without a kill counts its disk operations; the first one, which
        // starts on a new drive, leaves the ready drive that the others start on.
        const fs::path log = home.root / "operations.log";
        for (size_t i = 0; i < all.size(); ++i) {
            copy_tree(all[i].from_ready ? ready : clean, home.drives / "C");
            fs::remove(log);
            const Outcome o = play(home, all[i], 0, -1, log);
            ops.push_back(operations(log));
            std::printf("  %-34s %3zu changing disk operations%s\n", all[i].name, ops[i].size(),
                        o.finished ? "" : "  (DID NOT FINISH)");
            if (!o.finished) return 1;
            if (i == 0) copy_tree(home.drives / "C", ready);
        }
        // The delivery diskettes, and a complete installation to compare with.
        installation.diskettes = root / "diskettes";
        if (std::system((std::string(ZOR_SOURCE_DIR) + "/scripts/make-diskettes.sh " + BIN + " " +
                         installation.diskettes.string() + " >/dev/null")
                            .c_str()) != 0) {
            std::fprintf(stderr, "crash harness: cannot make the delivery diskettes\n");
            return 1;
        }
        fs::remove_all(home.drives / "C");
        fs::create_directories(home.drives / "C");
        fs::remove(log);
        const Outcome o = install(home, installation, 0, log);
        installation.ops = operations(log);
        installation.whole = tree(home.drives / "C", {});
        std::printf("  %-34s %3zu changing disk operations%s\n", "installation", installation.ops.size(),
                    o.finished ? "" : "  (DID NOT FINISH)");
        if (!o.finished || installation.ops.empty()) return 1;
    }

    std::vector<pid_t> workers;
    for (int w = 0; w < jobs; ++w) {
        const int share = kills_wanted / jobs + (w < kills_wanted % jobs ? 1 : 0);
        const pid_t pid = fork();
        if (pid == 0) {
            work(root / ("worker" + std::to_string(w)), clean, ready, all, ops, installation, share,
                 seed + static_cast<unsigned>(w));
            _exit(0);
        }
        workers.push_back(pid);
    }
    for (pid_t pid : workers) waitpid(pid, nullptr, 0);

    std::map<std::string, int> kills_per_writer;
    std::map<std::string, int> faults_of;
    std::vector<std::string> reports;
    int kills = 0;
    for (int w = 0; w < jobs; ++w) {
        std::ifstream in(root / ("worker" + std::to_string(w)) / "results.txt");
        for (std::string line; std::getline(in, line);) {
            if (line.rfind("K ", 0) == 0) {
                ++kills;
                ++kills_per_writer[line.substr(2)];
            } else if (line.rfind("F ", 0) == 0) {
                const auto tab = line.find('\t');
                ++faults_of[line.substr(2, tab - 2)];
                reports.push_back(line.substr(tab + 1));
            }
        }
    }
    std::printf("\nkills per writer (scenario: the disk operation killed before):\n");
    for (const auto& [w, n] : kills_per_writer) std::printf("  %5d  %s\n", n, w.c_str());
    std::printf("\nkills %d\n", kills);
    std::printf("data files found unloadable: %d\n", faults_of["unloadable"]);
    std::printf("saved data lost: %d\n", faults_of["lost"]);
    std::printf("index inconsistencies: %d\n", faults_of["index"]);
    std::printf("files outside the data folder changed: %d\n", faults_of["outside"]);
    std::printf("restarts that failed: %d\n", faults_of["restart"]);
    for (const auto& r : reports) std::printf("FAULT %s\n", r.c_str());
    fs::remove_all(root);
    return reports.empty() && kills == kills_wanted ? 0 : 1;
}
