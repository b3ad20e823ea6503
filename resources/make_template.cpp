// Builds the empty template database from its schema, without the sqlite3 shell.
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-template SCHEMA.sql OUTPUT.sqlite3\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "make-template: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream schema;
    schema << in.rdbuf();
    std::string output = argv[2];
    // The database is built in a .tmp file beside the output and renamed only on success, so a
    // failing schema leaves no partial output.
    std::string temporary = output + ".tmp";
    // A leftover from an earlier run is removed so that the schema runs on an empty database.
    std::remove(temporary.c_str());
    sqlite3* db = nullptr;
    int rc = sqlite3_open(temporary.c_str(), &db);
    char* error = nullptr;
    if (rc == SQLITE_OK) {
        // Runs every statement of the schema in turn, stopping at the first error, whose message
        // goes into error.
        rc = sqlite3_exec(db, schema.str().c_str(), nullptr, nullptr, &error);
    }
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "make-template: %s\n", error != nullptr ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        sqlite3_close(db);
        std::remove(temporary.c_str());
        return 1;
    }
    sqlite3_close(db);
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::perror("make-template: rename");
        return 1;
    }
    return 0;
}
