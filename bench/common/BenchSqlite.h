// Helpers of the database benchmarks: statements run on a connection and the phone's address book made by SQL.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

namespace bench {

// Runs the statements; exits the program on an SQL error.
void Exec(sqlite3* db, const char* sql);
// Steps one prepared statement with text and integer arguments ('t' and 'i' in the shape), then resets it.
void Insert(sqlite3_stmt* stmt, const std::vector<std::string>& texts, const std::vector<long long>& ints,
            const char* shape);
// The k-th phone number (0 to 2) of a contact, in the spellings a phone keeps.
std::string Number(int contact, int k);
// A new AddressBook.sqlitedb at the path: contacts with 3 phones, 2 e-mails and 1 address each, every fourth in a
// group.
void MakeAddressBook(const std::string& path, int contacts);

}  // namespace bench
