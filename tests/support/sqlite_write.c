/* Another program writing to an SQLite file, as any program does: one statement, and no wait
 * for a lock another connection holds (busy timeout 0). Exits 0 when written, 5 when the file
 * was locked, 1 on any other failure. Usage: sqlite_write FILE SQL */
#include <sqlite3.h>
#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc != 3) return 1;
    sqlite3 *db = NULL;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, NULL) != SQLITE_OK) return 1;
    sqlite3_busy_timeout(db, 0);
    char *error = NULL;
    const int rc = sqlite3_exec(db, argv[2], NULL, NULL, &error);
    if (error) {
        fprintf(stderr, "%s\n", error);
        sqlite3_free(error);
    }
    sqlite3_close(db);
    return rc == SQLITE_OK ? 0 : (rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? 5 : 1);
}
