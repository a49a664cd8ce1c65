// A temporary directory with the master and user databases created, removed at the end of a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "db/database.h"
#include "db/table.h"
#include "testing/temp_dir.h"

namespace tessaro::db::test {

using testing::TempDir;

class DbTest : public ::testing::Test {
  protected:
    void SetUp() override {
        masterDir = dir.sub("StammDat");
        userDir = dir.sub("UserDat");
        ASSERT_EQ(master.create(masterDir), DbStatus::Ok);
        ASSERT_EQ(master.createTables(Alias::Master), DbStatus::Ok);
        ASSERT_EQ(user.create(userDir), DbStatus::Ok);
        ASSERT_EQ(user.createTables(Alias::User), DbStatus::Ok);
    }

    // Appends one record with the given field values.
    static void add(TTable& t, std::initializer_list<std::pair<const char*, Value>> fields) {
        ASSERT_EQ(t.append(), DbStatus::Ok);
        for (const auto& [name, v] : fields) ASSERT_EQ(t.setValue(name, v), DbStatus::Ok) << name;
        ASSERT_EQ(t.post(), DbStatus::Ok) << t.lastError();
    }

    // The values of one field over the whole view, in its order.
    static std::vector<long long> column(TTable& t, const char* field) {
        std::vector<long long> out;
        for (t.first(); !t.eof(); t.next()) out.push_back(t.value(field).asInt());
        return out;
    }

    TempDir dir;
    std::string masterDir, userDir;
    TDatabase master, user;
};

}  // namespace tessaro::db::test
