// One field value as the cursors and the in-memory tables hand it out: empty (null), an integer
// (Long, Short, AutoInc, Logical, Date as day number, Time as milliseconds after midnight), a
// floating-point number, a text (Alpha, Memo) or bytes (Blob). Reading a value as another kind
// converts the way the data-aware controls did: null reads as 0 or "", numbers read as their
// decimal text, texts read as the number they start with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaro::db {

using Bytes = std::vector<std::uint8_t>;

class Value {
  public:
    Value() = default;
    Value(int v) : v_(static_cast<std::int64_t>(v)) {}
    Value(long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(long long v) : v_(static_cast<std::int64_t>(v)) {}
    Value(unsigned v) : v_(static_cast<std::int64_t>(v)) {}
    Value(bool v) : v_(static_cast<std::int64_t>(v ? 1 : 0)) {}
    Value(double v) : v_(v) {}
    Value(std::string v) : v_(std::move(v)) {}
    Value(std::string_view v) : v_(std::string(v)) {}
    Value(const char* v) : v_(std::string(v)) {}
    Value(Bytes v) : v_(std::move(v)) {}

    [[nodiscard]] bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
    [[nodiscard]] bool isInt() const { return std::holds_alternative<std::int64_t>(v_); }
    [[nodiscard]] bool isDouble() const { return std::holds_alternative<double>(v_); }
    [[nodiscard]] bool isText() const { return std::holds_alternative<std::string>(v_); }
    [[nodiscard]] bool isBytes() const { return std::holds_alternative<Bytes>(v_); }

    [[nodiscard]] std::int64_t asInt() const;
    [[nodiscard]] double asDouble() const;
    [[nodiscard]] bool asBool() const { return asInt() != 0; }
    [[nodiscard]] std::string asString() const;
    [[nodiscard]] Bytes asBytes() const;

    friend bool operator==(const Value&, const Value&) = default;

  private:
    std::variant<std::monostate, std::int64_t, double, std::string, Bytes> v_;
};

}  // namespace tessaro::db
