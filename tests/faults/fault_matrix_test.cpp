// The fault matrix's essential rows: for each writer, the operations that put its bytes on the
// disk (and those that read the files at start-up), failed with each kind of fault, end as the
// run without the fault after Enter and as the drive stood before the failure after F3. The
// whole table is make fault-matrix.
#include "faults/fault_matrix.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "platform/dosfs.h"

using namespace fault_matrix;

namespace {

// An operation of a scenario's run without a fault: the nth of its kind on a path ending so;
// nth 0 is the first of them among the scenario's own operations.
struct Row {
    // Compared for equality with an operation's op in expect_rows, so a row names one FOP_ bit;
    // several bits joined with | would match nothing.
    uint32_t op;
    // Compared as plain text, not as a wildcard pattern: "S*.WRD" in a FOP_FIND row matches only a
    // path that itself ends with those characters, star included.
    const char* path_end;
    int nth = 0;
};

// Runs every scenario once without a fault before the first test, then lets each test fail chosen
// operations again and compare with those runs. gtest makes a new fixture object for each test, so
// the matrix, the baselines and the failures are static and shared.
class FaultMatrix : public ::testing::Test {
protected:
    // The runs without a fault, once for all the tests: the first one makes the ready drive.
    static void SetUpTestSuite() {
        matrix = std::make_unique<Matrix>(std::string(ZOR_BINARY_DIR) + "/data");
        // The list's order matters: the first scenario's run makes the ready drive that later
        // scenarios start from.
        for (const Scenario& s : scenarios()) {
            std::string why;
            // operator[] makes the entry before the run, so even a scenario that fails has one and
            // at() in expect_rows and file() finds it. Later insertions into a map leave this
            // reference valid.
            fault_matrix::Run& base = baselines[s.name];
            // A failure is recorded here rather than asserted, so one bad scenario doesn't stop
            // the rest from getting their baselines; the tests that use it report it.
            if (!matrix->baseline(s, base, why)) failures[s.name] = why;
        }
    }
    // Each baseline holds several copies of the drive's files, so they are released when the suite
    // ends instead of living until the process exits.
    static void TearDownTestSuite() {
        matrix.reset();
        baselines.clear();
    }

    static const Scenario& scenario(const std::string& name) {
        // scenarios() returns a new vector at each call; keeping one in a static makes the
        // returned reference outlive the call.
        static const std::vector<Scenario> all = scenarios();
        for (const Scenario& s : all)
            if (s.name == name) return s;
        throw std::runtime_error("no scenario " + name);
    }

    // Every fault on each row ends as it must.
    void expect_rows(const std::string& name, const std::vector<Row>& rows) {
        SCOPED_TRACE(name);
        // ASSERT leaves only this function, so a test that calls it for several scenarios goes on
        // with the next name. The message is built only on failure, so failures[name] adds no
        // empty entry for a good scenario.
        ASSERT_EQ(failures.count(name), 0u) << failures[name];
        const fault_matrix::Run& base = baselines.at(name);
        for (const Row& row : rows) {
            const Operation* chosen = nullptr;
            for (const Operation& o : base.operations) {
                const std::string& p = o.path;
                const std::string end = row.path_end;
                // The size check must come first: for a path shorter than the ending the unsigned
                // subtraction would wrap and compare would throw. For "C:\ZOR\ZOR.DAT" (14
                // characters) and "ZOR.DAT" (7) the comparison starts at position 7.
                if (o.op == row.op && p.size() >= end.size() && p.compare(p.size() - end.size(), end.size(), end) == 0 &&
                    (row.nth == 0 || o.nth == row.nth)) {
                    chosen = &o;
                    break;
                }
            }
            if (!chosen) {
                // A row that matches nothing counts as a failure, since it would otherwise pass
                // without testing anything; the remaining rows still run.
                ADD_FAILURE() << "no such operation: " << row.path_end << " #" << row.nth;
                continue;
            }
            // Disk full applies to writes alone, the other four faults to any operation, so a
            // write row has five cells that apply and any other row four. The verdict rests on
            // good(), which is true when both the Enter and the F3 text are empty.
            for (Fault f : ALL_FAULTS) {
                const Cell c = matrix->cell(scenario(name), base, *chosen, f);
                EXPECT_TRUE(c.good()) << operation_name(*chosen) << ", " << fault_name(f) << ": Enter: " << c.enter
                                      << "; F3: " << c.f3;
            }
        }
    }

    // Looks in the drive as the baseline left it, where keys are paths with a forward slash, such
    // as "ZOR/ZOR.DAT". A file that is absent gives the same empty string as an empty one, so a
    // search for text in it fails as it should.
    static const std::string& file(const std::string& scenario_name, const std::string& name) {
        static const std::string none;
        const auto& files = baselines.at(scenario_name).files;
        const auto it = files.find("ZOR/" + name);
        return it == files.end() ? none : it->second;
    }

    static inline std::unique_ptr<Matrix> matrix;
    static inline std::map<std::string, fault_matrix::Run> baselines;
    static inline std::map<std::string, std::string> failures;
};

using platform::FOP_CLOSE;
using platform::FOP_COMMIT;
using platform::FOP_CREATE;
using platform::FOP_DELETE;
using platform::FOP_FIND;
using platform::FOP_OPEN;
using platform::FOP_READ;
using platform::FOP_RENAME;
using platform::FOP_SEEK;
using platform::FOP_WRITE;

// The other tests compare faulty runs with the baselines, so a baseline that saved nothing would
// let them agree on nothing. This one checks that the typed text really reached the files.
TEST_F(FaultMatrix, EveryScenarioSavesWhatItMeansToWithoutAFault) {
    for (const auto& [name, why] : failures) ADD_FAILURE() << name << ": " << why;
    struct Saved {
        const char* scenario;
        const char* file;
        const char* text;
    };
    // A kept conversation is looked for twice: its words in the transcript file and its name in
    // ZOR.DAT, because the two are written separately.
    const Saved saved[] = {
        {"first start: users, owner", "ZOR.DAT", "12 Oak Street"},
        {"user list", "ZOR.DAT", "Ann Marie Lee"},
        {"user list", "ZOR.DAT", "Cy Dunn"},
        {"owner information", "ZOR.DAT", "14 Elm Road"},
        {"telephone directory", "ZOR.DAT", "Bob Smith"},
        {"prepared messages", "ZOR.DAT", "Hello, this is Ann."},
        {"emergency calls", "ZOR.DAT", "Gas leak at home."},
        {"auto answer message", "ZOR.DAT", "Ann is away. Please key your number."},
        {"conversation kept", "TALK1.CNV", "OTHER: HELLO THERE, HOW ARE YOU?"},
        {"conversation kept", "ZOR.DAT", "TALK1"},
        {"received message", "AUTO__00.ANS", "PLEASE CALL ME BACK"},
    };
    for (const Saved& s : saved)
        EXPECT_NE(file(s.scenario, s.file).find(s.text), std::string::npos) << s.scenario << ": " << s.text;
    // The word list's additions filled a user word file and split it.
    EXPECT_EQ(file("word list", "U01.WRD").size(), 512u);
    EXPECT_EQ(file("word list", "U02.WRD").size(), 512u);
    // file() gives an empty string for a missing file, so this shows that the snapshot exists and
    // holds something; its contents are not compared.
    EXPECT_FALSE(file("word list", "F01.WRD").empty());
}

TEST_F(FaultMatrix, BlockWritersOfTheDataFile) {
    // Three rows for each of six scenarios. With four faults on the open, five on the write and
    // four on the commit, that makes 13 cells a scenario and 78 in all. The rows leave nth at 0,
    // so each takes the first such operation of the scenario.
    for (const char* name : {"user list", "owner information", "telephone directory", "prepared messages",
                             "emergency calls", "auto answer message"})
        expect_rows(name, {{FOP_OPEN, "ZOR.DAT"}, {FOP_WRITE, "ZOR.DAT"}, {FOP_COMMIT, "ZOR.DAT"}});
    expect_rows("first start: users, owner", {{FOP_WRITE, "ZOR.DAT", 1}, {FOP_WRITE, "ZOR.DAT", 3}});
}

TEST_F(FaultMatrix, StartUpReadsItsFilesAgainAfterTheDialog) {
    // The two FOP_FIND rows fail the searches for word files, whose recorded path is the search
    // pattern.
    expect_rows("start-up and end", {{FOP_OPEN, "ZOR.DAT", 1},
                                     {FOP_SEEK, "ZOR.DAT", 1},
                                     {FOP_READ, "ZOR.DAT", 1},
                                     {FOP_CLOSE, "ZOR.DAT", 1},
                                     {FOP_FIND, "S*.WRD", 1},
                                     {FOP_FIND, "U*.WRD", 1}});
}

TEST_F(FaultMatrix, TheSnapshotAtTheEndIsWrittenAgain) {
    expect_rows("start-up and end", {{FOP_CREATE, "F01.WRD", 1}, {FOP_WRITE, "F01.WRD", 1}, {FOP_CLOSE, "F01.WRD", 1}});
}

TEST_F(FaultMatrix, WordListAdditionsSplitsAndSnapshot) {
    // The numbers count per kind and per path, so write 2 of U01.WRD and write 2 of U02.WRD are
    // separate operations. The rows follow the additions from the first file through the split
    // into the second, then the snapshot.
    expect_rows("word list", {{FOP_CREATE, "U01.WRD", 1},
                              {FOP_WRITE, "U01.WRD", 1},
                              {FOP_CLOSE, "U01.WRD", 1},
                              {FOP_WRITE, "U01.WRD", 2},
                              {FOP_CREATE, "U02.WRD", 1},
                              {FOP_SEEK, "U02.WRD", 1},
                              {FOP_WRITE, "U02.WRD", 2},
                              {FOP_CLOSE, "U02.WRD", 3},
                              {FOP_CREATE, "F01.WRD", 0},
                              {FOP_WRITE, "F01.WRD", 0}});
}

TEST_F(FaultMatrix, TranscriptsAndTheirIndex) {
    // The transcript is written as !LAST.CNV and gets its final name by the rename, whose row is
    // found under the old name. The ZOR.DAT rows then fail the saving of its index entry.
    expect_rows("conversation kept", {{FOP_CREATE, "!LAST.CNV"},
                                      {FOP_WRITE, "!LAST.CNV"},
                                      {FOP_RENAME, "!LAST.CNV"},
                                      {FOP_WRITE, "ZOR.DAT"},
                                      {FOP_COMMIT, "ZOR.DAT"}});
    // The delete row concerns AUTO__00.ANS, the name the message has at the end of the run without
    // a fault.
    expect_rows("received message", {{FOP_CREATE, "!LAST.CNV"},
                                     {FOP_DELETE, "AUTO__00.ANS"},
                                     {FOP_RENAME, "!LAST.CNV"},
                                     {FOP_WRITE, "ZOR.DAT"}});
}

}  // namespace
