// The fault matrix: the program's real paths run in-process on the headless console and the test
// clock, each disk operation of a path failed once with each kind of fault through the platform
// layer's fault injection. A run answers the disk-error dialog with Enter or with F3: after Enter
// the drive must end byte for byte as in the run without the fault, after F3 the program must end
// with "DISK ERROR", a non-zero status and the drive as it was just before the failing operation.
//
// A scenario is a script of keys from the title screen to the end of the program (zorprog as
// connect_subsystems joins it, without a telephone line), or a function for the steps of a call
// that need no line: a conversation's transcript and a received message. Its operations are
// those the run without a fault makes once the scenario's own part has begun.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fault_matrix {

enum class Fault { not_ready, write_protected, read_fault, write_fault, disk_full };
constexpr Fault ALL_FAULTS[] = {Fault::not_ready, Fault::write_protected, Fault::read_fault,
                                Fault::write_fault, Fault::disk_full};
const char* fault_name(Fault fault);
// Disk full is a write that moves nothing; the others are critical errors of any operation.
bool fault_applies(Fault fault, uint32_t op);

// One disk operation of a run: its FOP_ bit, its DOS path, and which of the operations of that
// kind on that path it is (from 1).
struct Operation {
    uint32_t op = 0;
    std::string path;
    int nth = 1;
};
std::string operation_name(const Operation& operation);  // "write C:\ZOR\ZOR.DAT #2"

// The files of the data drive, by path below it.
using Files = std::map<std::string, std::string>;

struct Scenario {
    std::string name;
    std::vector<uint16_t> keys;
    bool from_ready = true;  // a drive with a user and the owner's information, else a new one
    // Its rows hold start-up and the end of the program too (the others leave them to these).
    bool start_up_rows = false;
    // Set: runs this (after start-up) in place of the main menu.
    std::function<void()> steps;
};
// Every writer of the program, each reached as a person reaches it.
std::vector<Scenario> scenarios();

// How one run ended.
struct Run {
    enum End { ended, returned, hung, crashed } end = crashed;
    int status = 0;
    std::string words;   // the program's last words, or what went wrong
    std::string screen;  // when it hung
    int dialogs = 0;     // disk-error dialogs answered
    size_t keys_left = 0;  // keys of the scenario never typed
    bool fault_hit = false;
    Files start_files;   // at the start
    Files files;         // at the end
    Files before_fault;  // just before the failing operation
    Files before_key;    // when the key that began the failing step was typed
    std::vector<Operation> operations;  // the scenario's own, in order
};

// Outcomes that end well other than through the dialog, each for a reason of the design.
enum class Note {
    none,
    not_asked,       // the program went on without asking, and nothing was lost
    call_goes_on,    // during a call: the call goes on without its file, nothing is kept
    snapshot_dropped,  // no room for the word list's snapshot: none is left, the next start rebuilds it
    half_made_removed,  // after F3: a file the failing step had just begun is removed
    step_undone,     // after F3: the failing step had undone itself, the drive is as before its key
    counter_restarted,  // the word list's snapshot differs only in a save counter
};
const char* note_text(Note note);

// The outcome of one operation failed with one fault: "" when it ended as it must.
struct Cell {
    bool applies = true;
    std::string enter;  // the run answered with Enter
    std::string f3;     // the run answered with F3
    Note note = Note::none;
    bool good() const { return enter.empty() && f3.empty(); }
};

class Matrix {
public:
    // shipped: the folder of the shipped data (help files, words/ with the main word files).
    explicit Matrix(std::string shipped);
    ~Matrix();
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;

    // The run without a fault; false (with why) when it did not end as a person would.
    bool baseline(const Scenario& scenario, Run& run, std::string& why);
    Cell cell(const Scenario& scenario, const Run& baseline, const Operation& operation, Fault fault);
    Run run(const Scenario& scenario, const Operation* operation, Fault fault, uint16_t answer);

private:
    void prepare_drive(bool from_ready);
    Files drive_files() const;

    std::string shipped_;
    std::string root_;   // host folder of this matrix
    std::string drive_;  // host folder of drive C
    std::string ready_;  // a ready drive, made by the first scenario
};

}  // namespace fault_matrix
