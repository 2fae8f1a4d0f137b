// The statement object SQLQuery1: statement text kept as lines, executed on a
// connection as a statement that returns no rows.
#pragma once

#include <string>
#include <vector>

#include "installer/sql_connection.h"

namespace vex::installer {

struct SqlQuery {
  SqlConnection* connection = nullptr;
  std::vector<std::string> sql;
};

// A statement that returns no rows holds no open result: closing it has nothing to free.
inline void QueryClose(SqlQuery& /*query*/) {}
inline void QueryClearSql(SqlQuery& query) { query.sql.clear(); }
inline void QueryAddLine(SqlQuery& query, const std::string& line) { query.sql.push_back(line); }
// False when there is no open connection or the statement fails.
bool QueryExecSql(SqlQuery& query);

}  // namespace vex::installer
