// The history database against a real PostgreSQL server: the schema, push
// and pull of .tda files, the command-line verbs, and the causes named when a
// database cannot be used.

#include "historyschema.h"
#include "historystore.h"
#include "historytransfer.h"
#include "pgtestdatabase.h"
#include "tdafixture.h"

#include <gtest/gtest.h>

namespace {

using pgtest::TestDatabase;
using testsupport::RunCommand;

class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_SERVER();
        m_db = std::make_unique<TestDatabase>();
        ASSERT_TRUE(m_db->Created());
        ASSERT_TRUE(m_conn.Open(m_db->Conninfo())) << m_conn.Error();
    }

    PushReport Push(const std::string& path) {
        PushReport report;
        std::string error;
        EXPECT_TRUE(PushTdaFile(m_conn, path, "bench-pc", nullptr, report, error)) << error;
        return report;
    }

    std::string Cli(const std::string& args) {
        return std::string(VANTREL_CLI_PATH) + " " + args + " 2>&1";
    }

    TempDir m_dir{"vantrel-db"};
    std::unique_ptr<TestDatabase> m_db;
    CPgConnection m_conn;
};

TEST_F(HistoryTest, SchemaIsCreatedOnceAndRefusesANewerVersion) {
    std::string error;
    ASSERT_TRUE(CHistorySchema::Ensure(m_conn, error)) << error;
    ASSERT_TRUE(CHistorySchema::Ensure(m_conn, error)) << error;
    EXPECT_EQ(CHistorySchema::InstalledVersion(m_conn), CHistorySchema::kVersion);

    ASSERT_TRUE(m_db->Exec("UPDATE vantrel_meta SET value = '7' WHERE key = 'schema_version'"));
    EXPECT_FALSE(CHistorySchema::Ensure(m_conn, error));
    EXPECT_NE(error.find("version 7, newer"), std::string::npos) << error;
    // A push is refused with the same cause and writes nothing.
    WriteFixture(m_dir.File("a.tda"), {});
    PushReport report;
    EXPECT_FALSE(PushTdaFile(m_conn, m_dir.File("a.tda"), "pc", nullptr, report, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
    EXPECT_EQ(m_db->Scalar("SELECT count(*) FROM vantrel_runs"), "0");
}

TEST_F(HistoryTest, PushTwiceAddsNothingAndPullGivesTheSameFile) {
    const std::string original = m_dir.File("run.tda");
    WriteFixture(
        original,
        {.rows = 25000, .channels = 8, .interval = 2, .start = Time(2026, 3, 29, 1, 30, 0, 250)});
    PushReport first = Push(original);
    EXPECT_EQ(first.rowsInFile, 25000);
    EXPECT_EQ(first.rowsAdded, 25000);
    PushReport second = Push(original);
    EXPECT_EQ(second.runId, first.runId);
    EXPECT_EQ(second.rowsAdded, 0);
    EXPECT_EQ(m_db->Scalar("SELECT count(*) FROM vantrel_samples"), "25000");

    // The run's description and the view a dashboard queries.
    EXPECT_EQ(m_db->Scalar("SELECT host || ' ' || channel_count || ' ' || interval_s || ' ' || "
                           "unit || ' ' || start_local FROM vantrel_runs"),
              "bench-pc 8 2 celsius 2026-03-29 01:30:00.25");
    EXPECT_EQ(m_db->Scalar("SELECT name || '=' || celsius FROM vantrel_readings "
                           "WHERE channel = 1 ORDER BY time OFFSET 7 LIMIT 1"),
              "炉膛=0.7"); // raw 7
    EXPECT_EQ(m_db->Scalar("SELECT celsius FROM vantrel_readings "
                           "WHERE channel = 2 ORDER BY time OFFSET 7 LIMIT 1"),
              "100.7"); // raw 1007
    EXPECT_EQ(m_db->Scalar("SELECT name FROM vantrel_readings WHERE channel = 8 LIMIT 1"), "通道8");
    // Row times are the start plus the interval in real seconds.
    EXPECT_EQ(m_db->Scalar("SELECT max(time) - min(time) FROM vantrel_samples"),
              "13:53:18"); // 24999 * 2 s
    // Held is unknown for a file: the file does not record it.
    EXPECT_EQ(m_db->Scalar("SELECT count(*) FROM vantrel_readings WHERE held IS NOT NULL"), "0");

    const std::string pulled = m_dir.File("back.tda");
    long long rows = 0;
    std::string error;
    ASSERT_TRUE(PullRunToTda(m_conn, first.runId, pulled, rows, error)) << error;
    EXPECT_EQ(rows, 25000);
    EXPECT_TRUE(ReadFileBytes(pulled) == ReadFileBytes(original));
}

TEST_F(HistoryTest, PullEndsAtAMissingRowAndKeepsAValidFile) {
    const std::string original = m_dir.File("run.tda");
    WriteFixture(original, {.rows = 100});
    PushReport r = Push(original);
    ASSERT_TRUE(m_db->Exec("DELETE FROM vantrel_samples WHERE row_index = 60"));
    const std::string pulled = m_dir.File("back.tda");
    long long rows = 0;
    std::string error;
    ASSERT_TRUE(PullRunToTda(m_conn, r.runId, pulled, rows, error)) << error;
    EXPECT_EQ(rows, 60);
    CTdaFile f;
    ASSERT_EQ(f.Open(pulled), TdaError::None);
    EXPECT_TRUE(f.ChecksumValid());
    EXPECT_EQ(f.RowCount(), 60);
    EXPECT_TRUE(f.NameTablePresent());
    // A second push of the original fills the gap again, and only it.
    EXPECT_EQ(Push(original).rowsAdded, 1);

    EXPECT_FALSE(PullRunToTda(m_conn, 999, pulled, rows, error));
    EXPECT_NE(error.find("no run 999"), std::string::npos) << error;
}

TEST_F(HistoryTest, CommandLineVerbs) {
    const std::string file = m_dir.File("run.tda");
    WriteFixture(file, {.rows = 50000, .channels = 80});
    const std::string db = "'" + m_db->Conninfo() + "'";
    auto push = RunCommand(Cli("push " + file + " --db " + db));
    EXPECT_EQ(push.status, 0) << push.output;
    EXPECT_NE(push.output.find("50000 of 50000 rows (100%)"), std::string::npos) << push.output;
    EXPECT_NE(push.output.find("50000 rows in the file, 50000 added"), std::string::npos);
    push = RunCommand(Cli("push " + file + " --db " + db));
    EXPECT_NE(push.output.find("50000 rows in the file, 0 added"), std::string::npos)
        << push.output;

    auto runs = RunCommand(Cli("runs --db " + db));
    EXPECT_EQ(runs.status, 0) << runs.output;
    EXPECT_NE(runs.output.find("2007-05-10 10:00:00"), std::string::npos) << runs.output;
    EXPECT_NE(runs.output.find("80        1s      50000"), std::string::npos) << runs.output;

    const std::string back = m_dir.File("back.tda");
    auto pull = RunCommand(Cli("pull --db " + db + " --run 1 --out " + back));
    EXPECT_EQ(pull.status, 0) << pull.output;
    EXPECT_TRUE(ReadFileBytes(back) == ReadFileBytes(file));
    // The program's own reader opens the pulled file.
    auto info = RunCommand(Cli("info " + back));
    EXPECT_EQ(info.status, 0) << info.output;

    auto bad = RunCommand(Cli("pull --db " + db + " --run 42 --out " + back));
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.output.find("no run 42"), std::string::npos) << bad.output;
    EXPECT_TRUE(ReadFileBytes(back) == ReadFileBytes(file)); // the old file is untouched
}

// Each way a database can be unusable names its cause.
TEST_F(HistoryTest, UnusableDatabasesNameTheCause) {
    TestDatabase::EnsureRole("vantrel_pw", "right");
    TestDatabase::EnsureRole("vantrel_reader");
    struct Case {
        std::string conninfo;
        const char* cause;
    } cases[] = {
        {"host=127.0.0.1 port=1 dbname=x connect_timeout=5", "cannot be reached"},
        {m_db->Conninfo("user=vantrel_pw password=wrong"), "refused the login"},
        {std::string(pgtest::ServerConninfo()) + " dbname=vt_no_such_db", "does not exist"},
        {"port=abc", "not valid"},
    };
    for (const Case& c : cases) {
        CPgConnection conn;
        EXPECT_FALSE(conn.Open(c.conninfo));
        EXPECT_NE(conn.Error().find(c.cause), std::string::npos)
            << c.conninfo << " -> " << conn.Error();
    }
    // The right password works (the test's server takes it for this role).
    CPgConnection pw;
    EXPECT_TRUE(pw.Open(m_db->Conninfo("user=vantrel_pw password=right"))) << pw.Error();

    // A user who may connect but not create tables (PostgreSQL 15's public
    // schema is its owner's).
    CPgConnection reader;
    ASSERT_TRUE(reader.Open(m_db->Conninfo("user=vantrel_reader"))) << reader.Error();
    std::string error;
    EXPECT_FALSE(CHistorySchema::Ensure(reader, error));
    EXPECT_NE(error.find("no right to create"), std::string::npos) << error;
}

} // namespace
