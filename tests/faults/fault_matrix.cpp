// The fault matrix's runs: a fresh copy of the drive, the whole program's shared state reset, the
// program joined as zorprog joins it but without a telephone line, the scenario's keys typed at
// each wait, and the disk-error dialog answered when it asks.
#include "faults/fault_matrix.h"

#include <fnmatch.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "conversation/conversation_screen.h"
#include "conversation/save_conversation_dialog.h"
#include "conversation/spelling.h"
#include "conversation/transcript.h"
#include "conversation_drive.h"
#include "lists/auto_answer_message_editor.h"
#include "lists/directory_editor.h"
#include "lists/emergency_call_screen.h"
#include "lists/prepared_message_editor.h"
#include "lists/user_list_editor.h"
#include "lists/word_list_editor.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/critical.h"
#include "platform/dosfs.h"
#include "platform/keyboard.h"
#include "platform/system.h"
#include "shell/change_lists_menu.h"
#include "shell/connect.h"
#include "shell/locate_and_load.h"
#include "shell/main_menu.h"
#include "shell/owner_information.h"
#include "shell/startup.h"
#include "store/data_file.h"
#include "store/disk.h"
#include "state/lists.h"
#include "support/rig.h"
#include "telephony/call_progress.h"
#include "telephony/driver.h"
#include "telephony/fatal_exit.h"
#include "store/transcript_index.h"
#include "state/line_state.h"
#include "wordlist/word_list.h"
#include "conversation/conversation_call.h"

namespace fault_matrix {

namespace fs = std::filesystem;

namespace {

constexpr const char* DIALOG_TEXT = "to try again or F3 to Exit ZOR";
// A run that makes this many operations, or waits this often, has lost its way.
constexpr size_t RUNAWAY_OPERATIONS = 200000;
constexpr int RUNAWAY_WAITS = 100000;

struct Runaway {
    std::string what;
};

std::string read_all(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void copy_tree(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

bool same_operation(uint32_t op, const std::string& pattern, uint32_t other_op, const std::string& path) {
    return op == other_op &&
           ::fnmatch(pattern.c_str(), path.c_str(), FNM_NOESCAPE | FNM_CASEFOLD) == 0;
}

int critical_code(Fault fault) {
    switch (fault) {
        case Fault::not_ready: return platform::CRIT_NOT_READY;
        case Fault::write_protected: return platform::CRIT_WRITE_PROTECTED;
        case Fault::read_fault: return platform::CRIT_READ_FAULT;
        case Fault::write_fault: return platform::CRIT_WRITE_FAULT;
        case Fault::disk_full: break;
    }
    return 0;
}

const char* op_name(uint32_t op) {
    switch (op) {
        case platform::FOP_OPEN: return "open";
        case platform::FOP_CREATE: return "create";
        case platform::FOP_READ: return "read";
        case platform::FOP_WRITE: return "write";
        case platform::FOP_SEEK: return "seek";
        case platform::FOP_CLOSE: return "close";
        case platform::FOP_COMMIT: return "commit";
        case platform::FOP_DELETE: return "delete";
        case platform::FOP_RENAME: return "rename";
        case platform::FOP_FIND: return "find";
        case platform::FOP_DIRECTORY: return "directory";
        case platform::FOP_ATTRIBUTES: return "attributes";
        case platform::FOP_FREE_SPACE: return "free space";
        case platform::FOP_CURRENT_DIRECTORY: return "current dir";
        default: return "?";
    }
}

// Everything the program keeps between screens, as at a fresh start.
void reset_everything() {
    testing_rig::reset_program_state();
    locate_reset();
    user_list_editor_reset();
    directory_editor_reset();
    owner_information_reset();
    change_lists_menu_reset();
    main_menu_reset();
    prepared_message_editor_reset();
    emergency_call_screen_reset();
    word_list_editor_reset();
    auto_answer_message_editor_reset();
    transcript_reset();
    conversation_reset();
    spelling_reset();
    word_list_reset();
    fatal_exit_reset();
    startup_steps = StartupSteps{};
}

// The program as zorprog joins it, with nothing that needs the telephone line.
void connect_without_line() {
    connect_subsystems();
    startup_steps.start_voice = nullptr;
    startup_steps.line_idle = nullptr;
    menu_functions.line_idle = nullptr;
    owner_information_steps.set_voice = [](int) { return 3; };
    exit_steps.hang_up = nullptr;
    exit_steps.close_driver = nullptr;
}

// The key words of a text typed as it stands.
void typed(std::vector<uint16_t>& keys, const std::string& text) {
    for (unsigned char c : text) keys.push_back(platform::key_for_char(c));
}

}  // namespace

const char* fault_name(Fault fault) {
    switch (fault) {
        case Fault::not_ready: return "not ready";
        case Fault::write_protected: return "write protected";
        case Fault::read_fault: return "read fault";
        case Fault::write_fault: return "write fault";
        case Fault::disk_full: return "disk full";
    }
    return "?";
}

bool fault_applies(Fault fault, uint32_t op) { return fault != Fault::disk_full || op == platform::FOP_WRITE; }

std::string operation_name(const Operation& operation) {
    return std::string(op_name(operation.op)) + " " + operation.path + " #" + std::to_string(operation.nth);
}

// ---------------------------------------------------------------------------------------------
// The scenarios.

namespace {

using platform::KB_ENTER;
using platform::KB_ESC;
using platform::KB_TAB;
using platform::key_f;

struct Keys {
    std::vector<uint16_t> k;
    Keys& operator()(std::initializer_list<uint16_t> keys) {
        k.insert(k.end(), keys);
        return *this;
    }
    Keys& operator()(const std::string& text) {
        typed(k, text);
        return *this;
    }
};

// From the title screen of a ready drive to a letter of the change-lists menu.
Keys to_change_lists(char letter) {
    Keys k;
    k({KB_ENTER})("C")({platform::key_for_char(static_cast<uint8_t>(letter))});
    return k;
}
// Back from a change-lists screen to the main menu and out of the program.
Keys& and_leave(Keys& k) { return k({key_f(3), key_f(3), key_f(3)})("y"); }

// The end of a call as the conversation screen and the line make it: the transcript closed, the
// call kept when its file held out, the call's file deleted.
void end_call() {
    finish_line();
    close_transcript();
    if (transcript_active && transcript_opened && !transcript_disk_full) save_conversation_dialog();
    delete_transcript();
}

// A conversation: lines in the transcript file, then the question whether to save it, answered
// with a name.
void conversation_steps() {
    open_transcript();
    add_other_line("HELLO THERE, HOW ARE YOU?");
    add_other_line("FINE THANK YOU");
    count_conversations();
    end_call();
}

// An automatically answered call kept as a received message.
void received_message_steps() {
    call_state |= AUTO_ANSWER | INCOMING;
    open_transcript();
    add_other_line("PLEASE CALL ME BACK AT 555 0101");
    end_call();
    call_state = 0;
}

}  // namespace

std::vector<Scenario> scenarios() {
    std::vector<Scenario> all;
    {
        Keys k;
        k({KB_ENTER, key_f(9)})("1")("Ann Lee")({key_f(10), key_f(9)})("2")("Bo Chan")({key_f(10), key_f(3)});
        k("12 Oak Street")({KB_ENTER})("555 0101")({KB_ENTER})("p")({key_f(10), key_f(3)})("y");
        all.push_back({"first start: users, owner", k.k, false, true, nullptr});
    }
    {
        Keys k;
        k({KB_ENTER, key_f(3)})("y");
        all.push_back({"start-up and end", k.k, true, true, nullptr});
    }
    {
        Keys k = to_change_lists('U');
        k({key_f(9)})("3")("Cy Dunn")({key_f(10), key_f(9)})("1")({KB_ESC})("Ann Marie Lee")({key_f(10)});
        all.push_back({"user list", and_leave(k).k, true, false, nullptr});
    }
    {
        Keys k;
        k({KB_ENTER})("C")("O")("14 Elm Road")({key_f(10), key_f(3), key_f(3)})("y");
        all.push_back({"owner information", k.k, true, false, nullptr});
    }
    {
        Keys k = to_change_lists('T');
        k("bob")({key_f(9)})("Bob Smith")({KB_ENTER})("555-0123")({key_f(10)});
        all.push_back({"telephone directory", and_leave(k).k, true, false, nullptr});
    }
    {
        Keys k = to_change_lists('P');
        k("1")({key_f(9)})("Greeting")({KB_ENTER})("Hello, this is Ann.")({key_f(10)});
        all.push_back({"prepared messages", and_leave(k).k, true, false, nullptr});
    }
    {
        Keys k = to_change_lists('E');
        k("3")({key_f(9)})("Gas leak at home.")({KB_TAB})("555-0199")({KB_TAB})("GAS")({key_f(10)});
        all.push_back({"emergency calls", and_leave(k).k, true, false, nullptr});
    }
    {
        Keys k = to_change_lists('A');
        k("Ann is away. Please key your number.")({key_f(10), key_f(3), key_f(3)})("y");
        all.push_back({"auto answer message", k.k, true, false, nullptr});
    }
    {
        Keys k = to_change_lists('W');
        // Made-up words of 30 letters: a user word file holds 22 of them, so the 23rd splits it.
        for (char x = 'a'; x < 'e'; ++x)
            for (char y = 'k'; y < 'q'; ++y)
                k({KB_ESC})(std::string("zorvaxquintelaborationsmythi") + x + y)({key_f(9)});
        // And two of them removed again, one from each half.
        for (const char* w : {"zorvaxquintelaborationsmythiak", "zorvaxquintelaborationsmythidp"})
            k({KB_ESC})(w)({key_f(4)})("y");
        all.push_back({"word list", and_leave(k).k, true, false, nullptr});
    }
    {
        Keys k;
        k({KB_ENTER})("y")("TALK1")({key_f(10)});
        all.push_back({"conversation kept", k.k, true, false, conversation_steps});
    }
    {
        Keys k;
        k({KB_ENTER});
        all.push_back({"received message", k.k, true, false, received_message_steps});
    }
    return all;
}

// ---------------------------------------------------------------------------------------------
// The runs.

Matrix::Matrix(std::string shipped) : shipped_(std::move(shipped)) {
    char pattern[] = "/tmp/zor-faults-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("cannot make a temporary folder");
    root_ = pattern;
    drive_ = root_ + "/C";
    ready_ = root_ + "/ready";
    ::setenv("ZOR", "C", 1);
}

Matrix::~Matrix() {
    platform::set_operation_observer(nullptr);
    platform::drives_reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
}

void Matrix::prepare_drive(bool from_ready) {
    if (from_ready && fs::exists(ready_)) {
        copy_tree(ready_, drive_);
        return;
    }
    const fs::path zor = fs::path(drive_) / "ZOR";
    fs::remove_all(drive_);
    fs::create_directories(zor);
    for (const char* help : {"ZOR.HLP", "ZOR.THP"}) fs::copy_file(fs::path(shipped_) / help, zor / help);
    for (const auto& entry : fs::directory_iterator(fs::path(shipped_) / "words"))
        fs::copy_file(entry.path(), zor / entry.path().filename());
    platform::drives_reset();
    platform::set_drive_directory('C', drive_);
    set_data_directory('C');
    lists_reset();
    create_data_file();
}

// The shipped files the program only reads (the main word files, the help files) are left out:
// the drive is looked at before every key.
Files Matrix::drive_files() const {
    Files files;
    for (const auto& entry : fs::recursive_directory_iterator(drive_)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        const bool shipped = name == "ZOR.HLP" || name == "ZOR.THP" ||
                             (name.size() == 7 && name[0] == 'S' && name.substr(3) == ".WRD");
        if (!shipped) files[fs::relative(entry.path(), drive_).string()] = read_all(entry.path());
    }
    return files;
}

Run Matrix::run(const Scenario& scenario, const Operation* operation, Fault fault, uint16_t answer) {
    Run out;
    prepare_drive(scenario.from_ready);
    out.start_files = drive_files();
    auto rig = platform::install_headless();
    platform::HeadlessConsole* console = rig.console;
    auto clock = rig.clock;
    platform::set_end_handler([](int status, const std::string& words) {
        throw platform::ProgramEnded{status, words};
    });
    reset_everything();
    platform::drives_reset();
    platform::set_drive_directory('C', drive_);
    platform::set_current_drive('C');

    std::deque<uint16_t> keys(scenario.keys.begin(), scenario.keys.end());
    bool own = false;       // the scenario's own part has begun
    bool pending = false;   // the fault has hit and the dialog has not been answered yet
    int waits = 0;
    std::map<std::pair<uint32_t, std::string>, int> seen;
    int matched = 0;

    if (operation) {
        platform::FileFault f;
        f.ops = operation->op;
        f.path = operation->path;
        f.nth = operation->nth;
        f.times = 1;
        if (fault == Fault::disk_full) {
            f.kind = platform::FaultKind::short_count;
        } else {
            f.kind = platform::FaultKind::critical;
            f.code = critical_code(fault);
        }
        platform::inject_fault(f);
    }
    size_t operations = 0;
    platform::set_operation_observer([&](uint32_t op, const std::string& dos) {
        if (++operations > RUNAWAY_OPERATIONS) throw Runaway{"runs on without end"};
        if (operation && same_operation(operation->op, operation->path, op, dos) &&
            ++matched == operation->nth) {
            out.fault_hit = true;
            out.before_fault = drive_files();
            pending = true;
        }
        // The start-up scenarios own every operation; the others theirs from the main menu on,
        // until the last key has been typed (the end of the program is the start-up's row).
        const bool counts = scenario.start_up_rows || (own && (!keys.empty() || scenario.steps));
        // Numbered among all the operations of the run, as the fault counts them.
        const int nth = ++seen[{op, dos}];
        if (counts) out.operations.push_back(Operation{op, dos, nth});
    });
    console->starve_limit = 1;
    console->on_wait = [&](int64_t timeout_ms) {
        if (++waits > RUNAWAY_WAITS) throw Runaway{"waits without end"};
        const std::string message = console->row_text(22);
        if (!own && console->row_text(0).find("MAIN MENU") != std::string::npos) own = true;
        if (timeout_ms >= 0) {
            // The dialog's wait keeps the handler's message readable; keys typed meanwhile would
            // be flushed, so none is typed until the dialog asks. The steps of a call wait on the
            // line, and their keys wait for the questions.
            if (pending || keys.empty() || scenario.steps) {
                clock->advance(timeout_ms);
                return true;
            }
        } else if (message.find(DIALOG_TEXT) != std::string::npos) {
            ++out.dialogs;
            pending = false;
            platform::push_key(answer);
            return true;
        }
        pending = false;
        if (keys.empty()) return false;
        if (!out.fault_hit) out.before_key = drive_files();
        platform::push_key(keys.front());
        keys.pop_front();
        return true;
    };

    connect_without_line();
    try {
        if (scenario.steps) {
            start_up();
            // A card that takes every request: the line is prepared for the call, nothing rings.
            set_voice_driver(std::make_unique<conversation_testing::QuietDriver>());
            start_voice();
            own = true;
            scenario.steps();
            out.end = Run::returned;
        } else {
            zorprog();
        }
    } catch (const platform::ProgramEnded& e) {
        out.end = Run::ended;
        out.status = e.status;
        out.words = e.last_words;
    } catch (const platform::HeadlessStarved& s) {
        out.end = Run::hung;
        out.words = "waits for a key with none left";
        out.screen = s.screen;
    } catch (const Runaway& r) {
        out.end = Run::hung;
        out.words = r.what;
        out.screen = console->dump();
    } catch (const std::exception& e) {
        out.end = Run::crashed;
        out.words = e.what();
    }
    out.keys_left = keys.size();
    if (out.keys_left) out.screen = console->dump();
    platform::set_operation_observer(nullptr);
    platform::clear_faults();
    platform::drives_reset();
    platform::set_end_handler(nullptr);
    driver_reset();
    out.files = drive_files();
    return out;
}

bool Matrix::baseline(const Scenario& scenario, Run& run_out, std::string& why) {
    run_out = run(scenario, nullptr, Fault::not_ready, platform::KB_ENTER);
    const bool good = ((run_out.end == Run::ended && run_out.status == 0) || run_out.end == Run::returned) &&
                      run_out.keys_left == 0;
    if (!good) {
        why = run_out.words + "\n" + run_out.screen;
        return false;
    }
    if (!scenario.from_ready) copy_tree(drive_, ready_);
    return true;
}

namespace {

// The files that differ between two drives, named.
std::string differing(const Files& want, const Files& got) {
    std::string names;
    auto add = [&](const std::string& n, const char* how) {
        if (!names.empty()) names += ",";
        names += fs::path(n).filename().string() + how;
    };
    for (const auto& [name, bytes] : want) {
        const auto it = got.find(name);
        if (it == got.end()) add(name, " gone");
        else if (it->second != bytes) add(name, "");
    }
    for (const auto& [name, bytes] : got)
        if (!want.count(name)) add(name, " new");
    return names;
}

}  // namespace

namespace {

// A write or read of the call's own file while the call goes on.
bool during_call(const Operation& operation) {
    return operation.path.size() >= 9 && operation.path.compare(operation.path.size() - 9, 9, "!LAST.CNV") == 0 &&
           (operation.op & (platform::FOP_SEEK | platform::FOP_WRITE | platform::FOP_READ));
}

// A file that holds nothing yet: the snapshot being written anew, or a user word file without
// a word.
bool half_made(const std::string& name, const std::string& bytes) {
    const std::string base = fs::path(name).filename().string();
    if (base == "F01.WRD") return true;
    return base.size() == 7 && base[0] == 'U' && base.substr(3) == ".WRD" && bytes.size() >= 2 &&
           bytes[0] == 0 && bytes[1] == 0;
}

const std::string SNAPSHOT = "ZOR/F01.WRD";

// The snapshot's save counters: one byte a user word file, from byte 116 of its header.
bool only_counters_differ(const std::string& a, const std::string& b) {
    constexpr size_t FIRST = 116, END = 116 + 98;
    if (a.size() != b.size() || a.size() < END) return false;
    return a.compare(0, FIRST, b, 0, FIRST) == 0 && a.compare(END, std::string::npos, b, END, std::string::npos) == 0;
}

}  // namespace

const char* note_text(Note note) {
    switch (note) {
        case Note::none: return "";
        case Note::not_asked: return "not asked, nothing lost";
        case Note::call_goes_on: return "the call goes on without its file, nothing kept";
        case Note::snapshot_dropped: return "no room for the snapshot: none left, rebuilt at the next start";
        case Note::half_made_removed: return "after F3 the file the failing step had begun is removed";
        case Note::step_undone: return "the failing step undid itself: after F3 the drive is as before its key";
        case Note::counter_restarted:
            return "every word is in its file once; the snapshot differs only in the save counter of a "
                   "word file read back after the failure";
    }
    return "";
}

Cell Matrix::cell(const Scenario& scenario, const Run& base, const Operation& operation, Fault fault) {
    Cell c;
    if (!fault_applies(fault, operation.op)) {
        c.applies = false;
        return c;
    }
    const Run enter = run(scenario, &operation, fault, platform::KB_ENTER);
    if (!enter.fault_hit) {
        c.enter = "not reached";
    } else if (enter.end != base.end || enter.status != base.status || enter.words != base.words) {
        c.enter = enter.end == Run::hung ? "hangs: " + enter.words
                  : enter.end == Run::crashed ? "crash: " + enter.words
                                              : "ends \"" + enter.words + "\"";
    } else if (enter.dialogs == 0 && during_call(operation) &&
               differing(enter.start_files, enter.files).empty()) {
        // Not offered for keeping, so the keys that would have named it are left over.
        c.note = Note::call_goes_on;
    } else if (enter.keys_left) {
        c.enter = "ends with " + std::to_string(enter.keys_left) + " keys untyped";
    } else if (const std::string d = differing(base.files, enter.files); d.empty()) {
        if (enter.dialogs == 0) c.note = Note::not_asked;
    } else if (fault == Fault::disk_full && d == "F01.WRD gone") {
        c.note = Note::snapshot_dropped;
    } else if (d == "F01.WRD" && only_counters_differ(base.files.at(SNAPSHOT), enter.files.at(SNAPSHOT))) {
        c.note = Note::counter_restarted;
    } else {
        c.enter = "differs: " + d;
    }
    if (enter.dialogs == 0) return c;  // nothing asked, so F3 could not be pressed
    const Run f3 = run(scenario, &operation, fault, platform::key_f(3));
    if (f3.end != Run::ended || f3.words != "DISK ERROR" || f3.status == 0) {
        c.f3 = f3.end == Run::hung ? "hangs: " + f3.words : "ends \"" + f3.words + "\"";
        return c;
    }
    Files allowed = f3.before_fault;
    for (const auto& [name, bytes] : f3.before_fault)
        if (!f3.files.count(name) && half_made(name, bytes)) {
            allowed.erase(name);
            if (c.note == Note::none) c.note = Note::half_made_removed;
        }
    if (const std::string d = differing(allowed, f3.files); !d.empty()) {
        if (differing(f3.before_key, f3.files).empty()) {
            if (c.note == Note::none || c.note == Note::half_made_removed) c.note = Note::step_undone;
        } else {
            c.f3 = "differs: " + d;
        }
    }
    return c;
}

}  // namespace fault_matrix
