#pragma once
// A libpq connection with the few operations the history store needs:
// statements with parameters (values never become SQL text), COPY FROM STDIN
// and results owned by RAII. Every failure leaves a message that names the
// cause in Error(); nothing here throws.

#include <libpq-fe.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// One query result; empty (!ok) after a failure.
class CPgResult {
public:
    CPgResult() = default;
    explicit CPgResult(PGresult* r) : m_result(r, &PQclear) {}
    bool Ok() const;
    int Rows() const { return m_result ? PQntuples(m_result.get()) : 0; }
    bool IsNull(int row, int col) const { return PQgetisnull(m_result.get(), row, col) != 0; }
    std::string Text(int row, int col) const;
    long long Int(int row, int col) const;
    // A bytea column, decoded from its text form.
    std::string Bytes(int row, int col) const;

private:
    std::shared_ptr<PGresult> m_result;
};

// A parameter: text form, or null.
using PgParam = std::optional<std::string>;

class CPgConnection {
public:
    CPgConnection() = default;
    ~CPgConnection() { Close(); }
    CPgConnection(const CPgConnection&) = delete;
    CPgConnection& operator=(const CPgConnection&) = delete;

    // Connects with a libpq connection string (key=value or URI; passwords
    // from ~/.pgpass, a service file or PGPASSWORD, as libpq does). A
    // connect_timeout of 10 s applies unless the string sets one.
    bool Open(const std::string& conninfo);
    void Close();
    bool IsOpen() const { return m_conn != nullptr; }
    // False once the server has gone (a failed statement tells first).
    bool IsAlive() const { return m_conn && PQstatus(m_conn) == CONNECTION_OK; }

    // Runs one statement; on failure the result is empty and Error() says why.
    CPgResult Exec(const std::string& sql, const std::vector<PgParam>& params = {});
    bool Run(const std::string& sql, const std::vector<PgParam>& params = {}) {
        return Exec(sql, params).Ok();
    }
    // COPY ... FROM STDIN with the given data in COPY's text format.
    bool CopyIn(const std::string& copySql, const std::string& data);
    // Rolls back an open transaction after a failure (quietly).
    void Rollback();

    const std::string& Error() const { return m_error; }
    // SQLSTATE of the last failed statement ("" for a lost connection).
    const std::string& SqlState() const { return m_sqlState; }

private:
    bool Fail(const std::string& what, PGresult* r = nullptr);

    PGconn* m_conn = nullptr;
    std::string m_error;
    std::string m_sqlState;
};

// A bytea parameter in its text form (\\x and hex digits).
std::string PgByteaParam(const void* bytes, size_t n);

// The message for a connection that could not be made, naming the cause
// (host not reached, login refused, no such database) before libpq's text.
std::string DescribeConnectFailure(const std::string& libpqMessage);
