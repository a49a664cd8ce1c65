// The real sources of an analysis model: closes from the price server (a PriceServer: the channel's,
// or a fake in tests), list memberships, list names and model records from the user tables. Kept apart from
// tessaro_analysis so that the indicators and the model stay free of the channel and of SQL.
//
// Each adapter belongs to the thread that owns the model (a TDatabase is one connection per thread).
#pragma once

#include <memory>
#include <string>

#include "analysis/ind_def.h"
#include "analysis/sources.h"
#include "client/price_server.h"
#include "db/database.h"
#include "db/table.h"

namespace tessaro::analysis {

// The closes through the price server's field series read.
class ClientPriceSource final : public PriceSource {
  public:
    explicit ClientPriceSource(client::PriceServer& server) : server_(server) {}
    std::uint32_t readCloses(const PriceRequest& request, std::int32_t* out) override;

  private:
    client::PriceServer& server_;
    client::FieldSeries reply_;  // reused from one read to the next
};

// The model's own cursor on "WKNListen.DB" of the user database, filtering on.
class TableListSource final : public ListTable {
  public:
    explicit TableListSource(db::TDatabase& userDb);
    [[nodiscard]] db::DbStatus open();
    void setFilter(const std::string& text) override;
    int recordCount() override;
    bool first() override;
    bool next() override;
    std::int32_t fieldInt(const std::string& name) override;

  private:
    db::TTable table_;
};

// ShortName of a list from "ListLayout.DB".
class TableListNames final : public ListNames {
  public:
    explicit TableListNames(db::TDatabase& userDb);
    std::string shortName(std::int32_t listId) override;

  private:
    db::TTable table_;
};

// The Modells table of the user database.
class TableModelStore final : public ModelTable {
  public:
    explicit TableModelStore(db::TDatabase& userDb);
    int beginAccess() override;
    void endAccess(int recordNumber) override;
    bool locateId(std::int32_t id) override;
    bool locateName(const std::string& name) override;
    bool hasCurrent() override;
    std::int32_t currentId() override;
    std::string currentName() override;
    bool readData(std::vector<std::uint8_t>& out) override;
    bool writeData(const std::vector<std::uint8_t>& data) override;
    bool deleteCurrent() override;

  private:
    db::TTable table_;
};

// IndDef of the master database.
class TableIndDefSource final : public IndDefSource {
  public:
    explicit TableIndDefSource(db::TDatabase& masterDb);
    bool find(std::int32_t typeId, IndDefRecord& out) override;

  private:
    db::TTable table_;
};

}  // namespace tessaro::analysis
