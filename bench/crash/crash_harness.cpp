// The crash harness: drives the real zorprog in a pseudo-terminal through the paths that write,
// as a person would, and kills it with SIGKILL at random points: mostly just before a chosen one
// of the disk operations that change something (ZOR_CRASH_AT, counted by the platform layer), and
// sometimes at a random moment. After every kill it checks the drive: the data file loads, the
// index names each file once and lists no transcript without its file, everything the screen had
// reported as saved is there, nothing outside the data folder changed, and the program starts
// again without a DATA FILE ERROR.
//
//   zor-crash-harness [RUNS] [SEED]     (default 1000 runs)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "store/lists.h"
#include "support/pty_terminal.h"
#include "transcripts/index.h"
#include "wordlist/word_list.h"

namespace {

namespace fs = std::filesystem;
using testing_rig::PtyTerminal;

const std::string BIN = ZOR_BINARY_DIR;
constexpr const char* F3 = "\033OR";
constexpr const char* F9 = "\033[20~";
constexpr const char* F10 = "\033[21~";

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

// One step as a person takes it: keys, then the screen that shows they took effect.
struct Step {
    std::string keys;
    int row;
    std::string text;
    Saved saved{};  // holds from the moment the text is seen
};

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
        if (t.wait_for(row, text, 40)) return 1;
        if (t.wait_exit(1) != -1) return 0;
    }
    return -1;
}

Outcome play(const Home& home, const Scenario& s, long kill_at, int kill_after_ms, const fs::path& log) {
    Outcome out;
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
        t.send(step.keys);
        if (step.row < 0) {
            const int status = t.wait_exit(3000);
            out.killed = status == 128 + SIGKILL;
            out.finished = status == 0;
            return out;
        }
        if (await(t, step.row, step.text, 3000) != 1) {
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
        if (s.offset == WORD) {
            words.push_back(s.text);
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

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 1000;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : std::random_device{}();
    std::mt19937 random(seed);
    const fs::path root = fs::temp_directory_path() / ("zoravox-crash-" + std::to_string(getpid()));
    fs::remove_all(root);
    Home home(root);
    const fs::path clean = root / "clean-drive";
    if (std::system((BIN + "/bin/zor-mkdrive " + clean.string() + " " + BIN + "/data " + BIN +
                     "/data/words >/dev/null")
                        .c_str()) != 0 ||
        !home.start_driver()) {
        std::fprintf(stderr, "crash harness: cannot make the drive or start the driver\n");
        return 1;
    }
    const fs::path log = root / "operations.log";
    std::printf("crash harness: %d runs, seed %u\n", runs, seed);

    // A run of each scenario without a kill counts its disk operations; the first one, which
    // starts on a new drive, leaves the ready drive that the others start on.
    const auto all = scenarios();
    const fs::path ready = root / "ready-drive";
    std::vector<std::vector<std::string>> ops(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        copy_tree(all[i].from_ready ? ready : clean, home.drives / "C");
        fs::remove(log);
        const Outcome o = play(home, all[i], 0, -1, log);
        ops[i] = operations(log);
        std::printf("  %-34s %3zu changing disk operations%s\n", all[i].name, ops[i].size(),
                    o.finished ? "" : "  (DID NOT FINISH)");
        if (!o.finished) return 1;
        if (i == 0) copy_tree(home.drives / "C", ready);
    }

    std::map<std::string, int> kills_per_writer;
    int unloadable = 0, lost = 0, index_faults = 0, outside = 0, restart_faults = 0, kills = 0;
    std::vector<std::string> reports;
    for (int run = 0; run < runs; ++run) {
        const size_t which = random() % all.size();
        const Scenario& s = all[which];
        copy_tree(s.from_ready ? ready : clean, home.drives / "C");
        fs::remove(log);
        const auto outside_before = tree(home.root, home.zor);
        // Three kills in four at a disk operation, the others at a moment of the run.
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
        ++kills_per_writer[std::string(s.name) + ": " + writer];
        lists_reset();
        transcript_index_reset();
        const auto faults = check(home, s, o, outside_before);
        std::string screen;
        const bool restarted = starts_cleanly(home, screen);
        for (const auto& f : faults) {
            if (f.find("does not load") != std::string::npos) ++unloadable;
            else if (f.find("lost") != std::string::npos) ++lost;
            else if (f.find("outside") != std::string::npos) ++outside;
            else ++index_faults;
            reports.push_back(std::string(s.name) + ", killed at " + writer + ": " + f);
        }
        if (!restarted) {
            ++restart_faults;
            reports.push_back(std::string(s.name) + ", killed at " + writer +
                              ": the next start did not reach its screens\n" + screen);
        }
        if ((run + 1) % 100 == 0) std::printf("  %d runs, %d kills\n", run + 1, kills);
    }

    std::printf("\nkills per writer (scenario: operation killed before):\n");
    for (const auto& [w, n] : kills_per_writer) std::printf("  %5d  %s\n", n, w.c_str());
    std::printf("\nruns %d, kills %d\n", runs, kills);
    std::printf("data files found unloadable: %d\n", unloadable);
    std::printf("saved data lost: %d\n", lost);
    std::printf("index inconsistencies: %d\n", index_faults);
    std::printf("files outside the data folder changed: %d\n", outside);
    std::printf("restarts that failed: %d\n", restart_faults);
    for (const auto& r : reports) std::printf("FAULT %s\n", r.c_str());
    fs::remove_all(root);
    return reports.empty() ? 0 : 1;
}
