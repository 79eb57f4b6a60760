/*
 * Wraps libpq so callers run parameterised statements and COPY loads and get failures as messages
 * instead of exceptions. CPgConnection owns one PGconn from Open until Close or destruction. Exec,
 * CopyIn and Rollback all need an open connection. On any failure, Fail fills the error text and
 * SQLSTATE that Error() and SqlState() report. CPgResult shares ownership of a PGresult through a
 * shared_ptr whose deleter is PQclear, so copies of a result stay valid and it is freed once.
 * DescribeConnectFailure and Trimmed turn libpq's multi-line messages into one line that names the
 * likely cause.
 */
#include "pgconnection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// libpq's message on one line: line breaks and tabs become single blanks.
std::string Trimmed(const std::string& s) {
    std::string out;
    for (char c : s) {
        // Newlines, tabs and spaces all count as blanks; any run of them becomes one space and
        // leading blanks are dropped, so "FATAL:  x\n  y" becomes "FATAL: x y".
        const bool blank = c == '\n' || c == '\t' || c == ' ';
        if (blank && (out.empty() || out.back() == ' '))
            continue;
        out += blank ? ' ' : c;
    }
    // A blank at the end of the input has already been written as one space; this removes it.
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool Contains(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

// Installed as the notice processor so that server NOTICE and WARNING messages are discarded
// instead of being printed to stderr by libpq's default handler.
void IgnoreNotice(void*, const char*) {}

} // namespace

bool CPgResult::Ok() const {
    // A default-constructed result, or one built from a null PGresult, counts as failed.
    if (!m_result)
        return false;
    auto s = PQresultStatus(m_result.get());
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

std::string CPgResult::Text(int row, int col) const {
    // An out-of-range row or column gives an empty string rather than calling into libpq.
    if (!m_result || row >= Rows() || col >= PQnfields(m_result.get()))
        return {};
    // The length comes from PQgetlength, so the copy keeps the whole value and is not cut at an
    // embedded zero byte.
    return std::string(PQgetvalue(m_result.get(), row, col),
                       size_t(PQgetlength(m_result.get(), row, col)));
}

long long CPgResult::Int(int row, int col) const {
    // Parses the text form in base 10, so an SQL NULL, an empty text or a non-numeric value all
    // read as 0.
    return std::strtoll(Text(row, col).c_str(), nullptr, 10);
}

std::string CPgResult::Bytes(int row, int col) const {
    if (!m_result || IsNull(row, col))
        return {};
    size_t n = 0;
    // The column's text form (for example hex "\x1fa0") is decoded into raw bytes in a buffer that
    // libpq allocates.
    unsigned char* raw = PQunescapeBytea(
        reinterpret_cast<const unsigned char*>(PQgetvalue(m_result.get(), row, col)), &n);
    if (!raw)
        return {};
    std::string out(reinterpret_cast<char*>(raw), n);
    // The buffer came from PQunescapeBytea, so it is released with PQfreemem after being copied
    // into the string.
    PQfreemem(raw);
    return out;
}

std::string DescribeConnectFailure(const std::string& m) {
    const char* cause = "cannot connect to the database";
    // The order of the tests matters: a message containing `role "` is classed as a refused login
    // before the missing-database test is tried, and any message not caught by a more specific
    // test but containing "invalid" counts as a bad connection string.
    if (Contains(m, "password authentication failed") || Contains(m, "no password supplied") ||
        Contains(m, "authentication failed") || Contains(m, "role \"") ||
        Contains(m, "no pg_hba.conf entry"))
        cause = "the database server refused the login (wrong user or password)";
    else if (Contains(m, "database \"") && Contains(m, "does not exist"))
        cause = "the database does not exist on the server";
    else if (Contains(m, "Connection refused") || Contains(m, "could not translate host name") ||
             Contains(m, "timeout expired") || Contains(m, "No such file or directory") ||
             Contains(m, "Network is unreachable") || Contains(m, "No route to host") ||
             Contains(m, "could not connect") || Contains(m, "the database system is"))
        cause = "the database server cannot be reached";
    else if (Contains(m, "invalid") || Contains(m, "missing \"=\"") || Contains(m, "URI"))
        cause = "the connection string is not valid";
    // The cause comes first and libpq's own text follows on one line, e.g. "the database server
    // cannot be reached: could not connect to server: Connection refused".
    return std::string(cause) + ": " + Trimmed(m);
}

bool CPgConnection::Open(const std::string& conninfo) {
    // Closing first means a second Open replaces the earlier connection instead of leaking it.
    Close();
    // Defaults first: what the connection string names overrides them.
    const char* keys[] = {"connect_timeout", "fallback_application_name", "client_encoding",
                          "dbname", nullptr};
    const char* values[] = {"10", "vantrel", "UTF8", conninfo.c_str(), nullptr};
    // With expand_dbname set to 1, libpq parses the dbname value as a full connection string; its
    // settings override the defaults listed before it.
    m_conn = PQconnectdbParams(keys, values, 1);
    // libpq returns null only when it cannot allocate the connection object; every other failure
    // is reported through PQstatus.
    if (!m_conn) {
        m_error = "cannot connect to the database: out of memory";
        return false;
    }
    if (PQstatus(m_conn) != CONNECTION_OK) {
        m_error = DescribeConnectFailure(PQerrorMessage(m_conn));
        // A PGconn from a failed attempt must still be freed, and m_conn is cleared so IsOpen()
        // reports false.
        PQfinish(m_conn);
        m_conn = nullptr;
        return false;
    }
    PQsetNoticeProcessor(m_conn, IgnoreNotice, nullptr);
    m_error.clear();
    return true;
}

void CPgConnection::Close() {
    if (m_conn)
        PQfinish(m_conn);
    m_conn = nullptr;
}

bool CPgConnection::Fail(const std::string& what, PGresult* r) {
    // The SQLSTATE is cleared first, so a lost connection or a failure with no result leaves it
    // empty.
    m_sqlState.clear();
    std::string detail;
    if (r) {
        if (const char* st = PQresultErrorField(r, PG_DIAG_SQLSTATE))
            m_sqlState = st;
        detail = PQresultErrorMessage(r);
    }
    // When there is no result, or its message is empty, the connection's last error is used
    // instead.
    if (detail.empty() && m_conn)
        detail = PQerrorMessage(m_conn);
    // A connection whose status is no longer OK is reported as lost, whatever prefix the caller
    // passed.
    if (m_conn && PQstatus(m_conn) != CONNECTION_OK)
        m_error = "the connection to the database server was lost: " + Trimmed(detail);
    else
        m_error = what + Trimmed(detail);
    // Always returns false so callers can write `return Fail(...)`.
    return false;
}

CPgResult CPgConnection::Exec(const std::string& sql, const std::vector<PgParam>& params) {
    if (!m_conn) {
        m_error = "not connected to the database";
        return {};
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const auto& p : params)
        values.push_back(p ? p->c_str() : nullptr);
    // Null types let the server infer parameter types; null lengths and formats and the final 0
    // make all parameters and results text.
    PGresult* r = PQexecParams(m_conn, sql.c_str(), int(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0);
    // Wrapping r right away means it is freed with PQclear on the failure path too, after Fail has
    // read its error fields.
    CPgResult result(r);
    if (!result.Ok()) {
        Fail("", r);
        return {};
    }
    return result;
}

bool CPgConnection::CopyIn(const std::string& copySql, const std::string& data) {
    if (!m_conn) {
        m_error = "not connected to the database";
        return false;
    }
    PGresult* r = PQexec(m_conn, copySql.c_str());
    // The COPY statement must put the connection into COPY_IN state; any other status, including
    // an error result, ends the load before any data is sent.
    if (PQresultStatus(r) != PGRES_COPY_IN) {
        Fail("", r);
        PQclear(r);
        return false;
    }
    PQclear(r);
    // Data goes out in 1 MiB pieces because PQputCopyData takes an int length; a 3 MiB load is
    // sent as three calls.
    constexpr size_t kChunk = size_t(1) << 20;
    bool sent = true;
    for (size_t off = 0; off < data.size() && sent; off += kChunk)
        sent =
            PQputCopyData(m_conn, data.data() + off, int(std::min(kChunk, data.size() - off))) == 1;
    // If sending failed, passing an error message makes the server abort the COPY instead of
    // committing the rows it received so far.
    if (PQputCopyEnd(m_conn, sent ? nullptr : "the data could not be sent") != 1)
        return Fail("");
    // The first result after the copy ends carries the COPY's outcome.
    r = PQgetResult(m_conn);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok)
        Fail("", r);
    PQclear(r);
    // Remaining results are drained until PQgetResult returns null, leaving the connection ready
    // for the next command.
    while ((r = PQgetResult(m_conn)))
        PQclear(r);
    return ok;
}

void CPgConnection::Rollback() {
    // Nothing is sent when no transaction is open; the ROLLBACK's result is freed and any error it
    // reports is ignored.
    if (m_conn && PQtransactionStatus(m_conn) != PQTRANS_IDLE) {
        PQclear(PQexec(m_conn, "ROLLBACK"));
    }
}

std::string PgByteaParam(const void* bytes, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\\x";
    out.reserve(2 + 2 * n);
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < n; ++i) {
        // Each byte becomes two lowercase hex digits, high nibble first: the bytes 0x1f 0xa0 give
        // the text \x1fa0.
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 15];
    }
    return out;
}
