/*
 * Gives each database status a readable message and converts a Value's stored alternative, which
 * may be an integer, a double, a string or bytes, into whichever form the caller asks for. Any
 * conversion that cannot parse its input falls back to zero or empty rather than failing.
 */
#include "db/value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "db/status.h"

namespace tessaro::db {

const char* describe(DbStatus s) {
    switch (s) {
        case DbStatus::Ok:
            return "ok";
        case DbStatus::CannotOpen:
            return "database cannot be opened";
        case DbStatus::NoSuchTable:
            return "no such table";
        case DbStatus::NoSuchField:
            return "no such field";
        case DbStatus::NoSuchIndex:
            return "no such index";
        case DbStatus::FilterSyntax:
            return "filter text not understood";
        case DbStatus::NotActive:
            return "table not open";
        case DbStatus::NoRecord:
            return "no current record";
        case DbStatus::WrongState:
            return "not possible in this state";
        case DbStatus::KeyViolation:
            return "key violation";
        case DbStatus::ReadOnlyField:
            return "field is read only";
        case DbStatus::TypeMismatch:
            return "value does not fit the field";
        case DbStatus::Busy:
            return "database busy";
        case DbStatus::IoError:
            return "file error";
        case DbStatus::SqlError:
            return "database error";
    }
    // Reached only for a status value that none of the cases lists.
    return "unknown";
}

std::int64_t Value::asInt() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
    // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
    if (auto* d = std::get_if<double>(&v_)) return static_cast<std::int64_t>(std::trunc(*d));
    if (auto* s = std::get_if<std::string>(&v_)) {
        std::int64_t out = 0;
        const char* b = s->data();
        while (b < s->data() + s->size() && *b == ' ') ++b;
        if (b < s->data() + s->size() && *b == '+') ++b;
        std::from_chars(b, s->data() + s->size(), out);
        return out;
    }
    return 0;
}

double Value::asDouble() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v_)) return *d;
    // Text that does not start with a number gives 0.0.
    if (auto* s = std::get_if<std::string>(&v_)) return std::strtod(s->c_str(), nullptr);
    return 0.0;
}

std::string Value::asString() const {
    if (auto* i = std::get_if<std::int64_t>(&v_)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&v_)) {
        char buf[64];
        // Fifteen significant digits, with no trailing zeros: 0.5 becomes "0.5" and 1e20 becomes
        // "1e+20".
        std::snprintf(buf, sizeof buf, "%.15g", *d);
        return buf;
    }
    if (auto* s = std::get_if<std::string>(&v_)) return *s;
    if (auto* b = std::get_if<Bytes>(&v_)) return std::string(b->begin(), b->end());
    // Any other alternative, such as null, reads as empty text.
    return {};
}

Bytes Value::asBytes() const {
    if (auto* b = std::get_if<Bytes>(&v_)) return *b;
    if (auto* s = std::get_if<std::string>(&v_)) return Bytes(s->begin(), s->end());
    // Null gives no bytes; numbers become the bytes of their text, so 42 gives '4','2'.
    if (isNull()) return {};
    const std::string s = asString();
    return Bytes(s.begin(), s.end());
}

}  // namespace tessaro::db
