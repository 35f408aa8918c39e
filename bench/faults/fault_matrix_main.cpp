// zor-fault-matrix [SCENARIO...]: every disk operation of every writer's path (or of the scenarios
// named, by a part of their names), failed once with each kind of fault; prints the table of
// operations x faults with each outcome and answers 1 when any cell did not end as it must.
// zor-fault-matrix --trace SCENARIO ROW FAULT shows one cell's run (ROW from 0 within the
// scenario, FAULT 0 to 4 in the table's order).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "faults/fault_matrix.h"
#include "platform/keyboard.h"
#include "../bench_support.h"

using namespace fault_matrix;

namespace {

std::string cell_text(const Cell& c) {
    if (!c.applies) return "-";
    if (c.good()) return c.note == Note::none ? "ok" : "ok " + std::string(1, char('a' + int(c.note) - 1));
    std::string s;
    if (!c.enter.empty()) s += "Enter: " + c.enter;
    if (!c.f3.empty()) s += std::string(s.empty() ? "" : "; ") + "F3: " + c.f3;
    return s;
}

}  // namespace

// --trace SCENARIO ROW FAULT: the operations of one cell's run with Enter, from the failing one.
int trace(Matrix& matrix, const std::string& scenario, size_t row, int fault) {
    for (const Scenario& s : scenarios()) {
        Run base;
        std::string why;
        if (!matrix.baseline(s, base, why)) return 2;
        if (s.name != scenario) continue;
        if (row >= base.operations.size()) return 2;
        const Operation& op = base.operations[row];
        const Run r = matrix.run(s, &op, ALL_FAULTS[fault], platform::KB_ENTER);
        std::printf("%s, %s: %d dialogs, %zu keys left, ends \"%s\"\n", operation_name(op).c_str(),
                    fault_name(ALL_FAULTS[fault]), r.dialogs, r.keys_left, r.words.c_str());
        // The run's operations from a few before the failing one.
        size_t hit = 0;
        while (hit < r.operations.size() && (r.operations[hit].op != op.op || r.operations[hit].path != op.path ||
                                             r.operations[hit].nth != op.nth))
            ++hit;
        for (size_t i = hit > 8 ? hit - 8 : 0; i < r.operations.size(); ++i)
            std::printf("%s %s\n", i == hit ? ">" : " ", operation_name(r.operations[i]).c_str());
        for (const auto& [name, bytes] : base.files) {
            const auto it = r.files.find(name);
            if (it == r.files.end() || it->second == bytes) continue;
            size_t at = 0;
            while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) ++at;
            std::printf("%s differs from byte %zu (%zu bytes, %zu without the fault)\n", name.c_str(), at,
                        it->second.size(), bytes.size());
        }
        std::printf("%s", r.screen.c_str());
        return 0;
    }
    return 2;
}

int main(int argc, char** argv) {
    Matrix matrix(std::string(ZOR_BINARY_DIR) + "/data");
    if (argc == 5 && std::string(argv[1]) == "--trace")
        return trace(matrix, argv[2], std::stoul(argv[3]), std::atoi(argv[4]));
    const std::vector<std::string> wanted(argv + 1, argv + argc);
    int rows = 0, cells = 0, bad = 0;
    std::printf("| scenario | operation |");
    for (Fault f : ALL_FAULTS) std::printf(" %s |", fault_name(f));
    std::printf("\n|---|---|---|---|---|---|---|\n");
    for (const Scenario& s : scenarios()) {
        Run base;
        std::string why;
        // The first scenario makes the ready drive the others start on, so it always runs.
        if (!matrix.baseline(s, base, why)) {
            std::fprintf(stderr, "%s: the run without a fault did not end well: %s\n", s.name.c_str(),
                         why.c_str());
            return 2;
        }
        // A short run makes one scenario's row of the table.
        bool chosen = wanted.empty() && (!bench::short_mode() || rows == 0);
        for (const std::string& w : wanted) chosen = chosen || s.name.find(w) != std::string::npos;
        if (!chosen) continue;
        for (const Operation& op : base.operations) {
            ++rows;
            std::printf("| %s | %s |", s.name.c_str(), operation_name(op).c_str());
            for (Fault f : ALL_FAULTS) {
                const Cell c = matrix.cell(s, base, op, f);
                if (c.applies) ++cells;
                if (!c.good()) ++bad;
                std::printf(" %s |", cell_text(c).c_str());
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    std::printf("\n");
    for (Note n : {Note::not_asked, Note::call_goes_on, Note::snapshot_dropped, Note::half_made_removed,
                   Note::step_undone, Note::counter_restarted})
        std::printf("ok %c: %s\n", char('a' + int(n) - 1), note_text(n));
    std::printf("\n%d operations, %d cells, %d not as they must be\n", rows, cells, bad);
    return bad ? 1 : 0;
}
