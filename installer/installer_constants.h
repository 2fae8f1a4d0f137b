// Every fixed name, text and number of the installer, in one place.
#pragma once

namespace vex::installer {

// Start-up.
inline constexpr char ONE_COPY_MUTEX_NAME[] = "OneCopyMutex";
inline constexpr char APPLICATION_TITLE[] = "Atualiza Ponto Corvidal";
inline constexpr char PROGRAM_NAME[] = "Ponto_Corvidal_Pacote_ZEV";
inline constexpr char OTHER_COPY_MESSAGE[] =
    "   ***ATENÇÃO***   Ponto Corvidal já está em Execução !!!";
inline constexpr char DATABASE_ERROR_MESSAGE[] = "       ERRO - Banco de Dados NÃO LOCALIZADO !   ";
inline constexpr char STALE_PROCESS_NAME[] = "Ponto_Corvidal_Pacote_ZEV.tmp";

// The connection and its parameters file.
inline constexpr char CONNECTION_NAME[] = "CorvidalConnection";
inline constexpr char CONNECTIONS_FILE_NAME[] = "dbxconnections.ini";
inline constexpr char PARAM_DRIVER_NAME[] = "DriverName";
inline constexpr char PARAM_DATABASE[] = "Database";
inline constexpr char PARAM_USER_NAME[] = "User_Name";
inline constexpr char PARAM_PASSWORD[] = "Password";
inline constexpr char PARAM_ROLE_NAME[] = "RoleName";
inline constexpr char PARAM_SQL_DIALECT[] = "SQLDialect";
inline constexpr char PARAM_SERVER_CHARSET[] = "ServerCharSet";
inline constexpr char PARAM_VENDOR_LIB[] = "VendorLib";
// The host stores "Interbase"; "Firebird" names the same client family.
inline constexpr const char* ACCEPTED_DRIVER_NAMES[] = {"Interbase", "Firebird"};
inline constexpr int DEFAULT_SQL_DIALECT = 3;
// How long a statement waits for a row that another connection holds.
inline constexpr char STATEMENT_LOCK_TIMEOUT_S = 3;

// The registration run.
inline constexpr unsigned TIMER1_INTERVAL_MS = 1000;
inline constexpr unsigned END_DELAY_MS = 1000;
inline constexpr char RUNNING_CAPTION[] = "Atualizando, aguarde...";
inline constexpr char DONE_CAPTION[] = "Atualização concluída com êxito !!!";
inline constexpr char DELETE_MODEL_SQL[] = "DELETE FROM MODELO WHERE EQUIP = 'ZEV VELUMARK'";
inline constexpr char INSERT_MODEL_SQL[] =
    "INSERT INTO MODELO (EQUIP, CODIGO) VALUES ('ZEV VELUMARK', 26)";

}  // namespace vex::installer
