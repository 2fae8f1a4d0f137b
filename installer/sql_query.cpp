/*
 * Joins the query's lines with line feeds into one statement and executes it on the query's
 * connection.
 */
#include "installer/sql_query.h"

namespace vex::installer {

bool QueryExecSql(SqlQuery& query) {
  if (query.connection == nullptr || query.sql.empty()) return false;
  std::string text;
  for (const std::string& line : query.sql) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return ExecuteStatement(*query.connection, text);
}

}  // namespace vex::installer
