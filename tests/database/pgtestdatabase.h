#pragma once
// A fresh database per test on the private server that scripts/with-postgres
// starts (VANTREL_TEST_PG). Without that server the tests are skipped.

#include "pgconnection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

namespace pgtest {

inline const char* ServerConninfo() {
    return std::getenv("VANTREL_TEST_PG");
}

// Stops ("stop") or starts ("start") the private server.
inline bool ControlServer(const std::string& what) {
    const char* ctl = std::getenv("VANTREL_TEST_PGCTL");
    return ctl && std::system((std::string(ctl) + " " + what).c_str()) == 0;
}

class TestDatabase {
public:
    TestDatabase() {
        static std::atomic<unsigned> serial{0};
        m_name = "vt_" + std::to_string(::getpid()) + "_" + std::to_string(serial++) + "_" +
                 std::to_string(std::random_device{}() % 100000);
        m_created = Admin("CREATE DATABASE " + m_name);
    }
    ~TestDatabase() {
        if (m_created)
            Admin("DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
    }
    bool Created() const { return m_created; }
    const std::string& Name() const { return m_name; }
    // The connection string of this database, for the superuser or a role.
    std::string Conninfo(const std::string& extra = "") const {
        return std::string(ServerConninfo()) + " dbname=" + m_name + (extra.empty() ? "" : " ") +
               extra;
    }
    // Runs statements as the superuser in the server's own database.
    static bool Admin(const std::string& sql) {
        CPgConnection c;
        return c.Open(ServerConninfo()) && c.Run(sql);
    }
    // Creates a login role once for the whole server (tests run in parallel).
    static void EnsureRole(const std::string& role, const std::string& password = "") {
        Admin("DO $$ BEGIN CREATE ROLE " + role + " LOGIN" +
              (password.empty() ? "" : " PASSWORD '" + password + "'") +
              "; EXCEPTION WHEN duplicate_object OR unique_violation THEN NULL; END $$");
    }
    // Runs statements as the superuser in this database.
    bool Exec(const std::string& sql) const {
        CPgConnection c;
        return c.Open(Conninfo()) && c.Run(sql);
    }
    std::string Scalar(const std::string& sql) const {
        CPgConnection c;
        if (!c.Open(Conninfo()))
            return "<no connection>";
        CPgResult r = c.Exec(sql);
        return r.Ok() && r.Rows() ? r.Text(0, 0) : "<" + c.Error() + ">";
    }

private:
    std::string m_name;
    bool m_created = false;
};

#define SKIP_WITHOUT_SERVER()                                                                      \
    do {                                                                                           \
        if (!pgtest::ServerConninfo())                                                             \
            GTEST_SKIP() << "no PostgreSQL test server: run under scripts/with-postgres";          \
    } while (0)

} // namespace pgtest
