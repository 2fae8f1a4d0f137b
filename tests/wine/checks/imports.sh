# The import audit: each program imports only functions that its oldest
# system exports (Wine exports newer ones, so only the table can tell).
check programs_import_only_what_their_oldest_systems_export "$here/../win/import_audit.sh" "$win_bin"
