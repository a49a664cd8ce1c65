/*
 * Parses a user's filter text against the fields of one table into a FilterNode tree, and turns
 * that tree into an SQL condition with '?' placeholders. Parser is a recursive descent with one
 * token of lookahead. expr handles "or", term handles "and", factor handles "not" and parentheses,
 * and comparison reads a field, an operator and a literal in either order. Keywords match
 * regardless of case. Literals are converted to the field's type while parsing, so filterToSql
 * only has to emit SQL and collect the values to bind. Only the first error is kept, with a
 * 1-based character position.
 */
#include "db/filter.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace tessaro::db {
namespace {

// pos is the offset of the token's first character after skipped whitespace, and it is what error
// messages report.
struct Token {
    enum class Kind { End, Ident, Int, Dec, Text, Op, LParen, RParen } kind = Kind::End;
    std::string text;
    std::size_t pos = 0;
};

class Parser {
  public:
    // The first token is read at once, so tok_ always holds the current token.
    Parser(std::string_view text, const TableDef& table) : s_(text), table_(table) { advance(); }

    bool parse(FilterNode& out) {
        if (!expr(out)) return false;
        // Text left over after a full expression fails. For example, "A = 1 B" reports 'B'.
        if (tok_.kind != Token::Kind::End) return error("unexpected '" + tok_.text + "'");
        return true;
    }
    std::string message;

  private:
    // The first message wins, so callers failing in turn while unwinding keep the deepest cause.
    // It always returns false, so a rule can write return error(...).
    bool error(std::string what) {
        if (message.empty()) message = what + " at position " + std::to_string(tok_.pos + 1);
        return false;
    }

    // At the end of the text the token stays End with empty text.
    void advance() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
        tok_ = Token{};
        tok_.pos = i_;
        if (i_ >= s_.size()) return;
        const char c = s_[i_];
        if (c == '(' || c == ')') {
            tok_.kind = c == '(' ? Token::Kind::LParen : Token::Kind::RParen;
            tok_.text = std::string(1, c);
            ++i_;
        } else if (c == '=' || c == '<' || c == '>') {
            tok_.kind = Token::Kind::Op;
            tok_.text = std::string(1, c);
            ++i_;
            // Two-character operators are "<=", ">=", "<>" and "==". op() rejects "==" as an
            // unknown operator.
            if (i_ < s_.size() && (s_[i_] == '=' || (c == '<' && s_[i_] == '>'))) tok_.text += s_[i_++];
        } else if (c == '\'' || c == '"') {
            tok_.kind = Token::Kind::Text;
            ++i_;
            while (i_ < s_.size()) {
                if (s_[i_] == c) {
                    if (i_ + 1 < s_.size() && s_[i_ + 1] == c) {  // doubled quote = one quote
                        tok_.text += c;
                        i_ += 2;
                        continue;
                    }
                    break;
                }
                tok_.text += s_[i_++];
            }
            // The message is set here already and the token becomes End, so the rule that looks at
            // it next fails with this message.
            if (i_ >= s_.size()) {
                tok_.kind = Token::Kind::End;
                error("unterminated text");
                bad_ = true;
                return;
            }
            ++i_;
        } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') {
            std::size_t j = i_ + 1;
            bool dot = c == '.';
            while (j < s_.size() &&
                   (std::isdigit(static_cast<unsigned char>(s_[j])) || (s_[j] == '.' && !dot))) {
                if (s_[j] == '.') dot = true;
                ++j;
            }
            tok_.text = std::string(s_.substr(i_, j - i_));
            tok_.kind = dot ? Token::Kind::Dec : Token::Kind::Int;
            i_ = j;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            std::size_t j = i_;
            while (j < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[j])) || s_[j] == '_')) ++j;
            tok_.kind = Token::Kind::Ident;
            tok_.text = std::string(s_.substr(i_, j - i_));
            i_ = j;
        } else {
            // bad_ is never cleared, so from here on every factor fails.
            tok_.kind = Token::Kind::Op;  // reported as unexpected by the caller
            tok_.text = std::string(1, c);
            ++i_;
            bad_ = true;
        }
    }

    bool isKeyword(std::string_view kw) const {
        return tok_.kind == Token::Kind::Ident && equalsIgnoreCase(tok_.text, kw);
    }

    // "or" binds loosest, then "and", then "not": "a=1 or b=2 and c=3" gives Or[a=1, And[b=2,
    // c=3]].
    bool expr(FilterNode& out) { return joined(out, "or", FilterNode::Kind::Or, &Parser::term); }

    bool term(FilterNode& out) { return joined(out, "and", FilterNode::Kind::And, &Parser::factor); }

    // Operands joined by `keyword` become one node of `kind` holding them in order; a single operand
    // stands alone.
    bool joined(FilterNode& out, std::string_view keyword, FilterNode::Kind kind,
                bool (Parser::*operand)(FilterNode&)) {
        FilterNode first;
        if (!(this->*operand)(first)) return false;
        if (!isKeyword(keyword)) {
            out = std::move(first);
            return true;
        }
        out = FilterNode{};
        out.kind = kind;
        out.children.push_back(std::move(first));
        while (isKeyword(keyword)) {
            advance();
            FilterNode next;
            if (!(this->*operand)(next)) return false;
            out.children.push_back(std::move(next));
        }
        return true;
    }

    bool factor(FilterNode& out) {
        if (bad_) return error("unexpected '" + tok_.text + "'");
        // "not" covers one factor only: "not a=1 and b=2" gives And[Not[a=1], b=2]. It may repeat,
        // as in "not not a=1".
        if (isKeyword("not")) {
            advance();
            FilterNode inner;
            if (!factor(inner)) return false;
            out = FilterNode{};
            out.kind = FilterNode::Kind::Not;
            out.children.push_back(std::move(inner));
            return true;
        }
        if (tok_.kind == Token::Kind::LParen) {
            advance();
            if (!expr(out)) return false;
            if (tok_.kind != Token::Kind::RParen) return error("')' expected");
            advance();
            return true;
        }
        return comparison(out);
    }

    // Tokens that are not literals return false without a message, so the caller can choose the
    // wording.
    bool literal(Value& v) {
        switch (tok_.kind) {
            case Token::Kind::Int: {
                std::int64_t n = 0;
                const char* b = tok_.text.data();
                if (*b == '+') ++b;
                // from_chars does not accept a leading '+', so it is skipped. Out-of-range values
                // and leftovers such as the lone "-" are reported as bad numbers.
                auto r = std::from_chars(b, tok_.text.data() + tok_.text.size(), n);
                if (r.ec != std::errc() || r.ptr != tok_.text.data() + tok_.text.size())
                    return error("bad number '" + tok_.text + "'");
                v = Value(static_cast<long long>(n));
                break;
            }
            case Token::Kind::Dec: {
                char* end = nullptr;
                // strtod has to consume the whole token. "." consumes nothing and fails.
                const double d = std::strtod(tok_.text.c_str(), &end);
                if (end != tok_.text.c_str() + tok_.text.size())
                    return error("bad number '" + tok_.text + "'");
                v = Value(d);
                break;
            }
            case Token::Kind::Text:
                v = Value(tok_.text);
                break;
            // true and false are literals 1 and 0, never field names.
            case Token::Kind::Ident:
                if (isKeyword("true"))
                    v = Value(1);
                else if (isKeyword("false"))
                    v = Value(0);
                else
                    return false;
                break;
            default:
                return false;
        }
        advance();
        return true;
    }

    // A token that is not an identifier returns false without a message, which lets comparison try
    // the value-first order. An identifier that names no field is an error.
    bool fieldName(const FieldDef*& f) {
        if (tok_.kind != Token::Kind::Ident || isKeyword("true") || isKeyword("false")) return false;
        f = table_.field(tok_.text);
        if (!f) return error("unknown field '" + tok_.text + "'");
        advance();
        return true;
    }

    bool op(CompareOp& o) {
        if (tok_.kind != Token::Kind::Op) return error("comparison expected");
        const std::string& t = tok_.text;
        if (t == "=")
            o = CompareOp::Eq;
        else if (t == "<>")
            o = CompareOp::Ne;
        else if (t == "<")
            o = CompareOp::Lt;
        else if (t == ">")
            o = CompareOp::Gt;
        else if (t == "<=")
            o = CompareOp::Le;
        else if (t == ">=")
            o = CompareOp::Ge;
        else
            return error("unknown operator '" + t + "'");
        advance();
        return true;
    }

    // Used for value-first comparisons: "10 <= Kurs" is stored as Kurs >= 10. Eq and Ne stay as
    // they are.
    static CompareOp mirror(CompareOp o) {
        switch (o) {
            case CompareOp::Lt:
                return CompareOp::Gt;
            case CompareOp::Gt:
                return CompareOp::Lt;
            case CompareOp::Le:
                return CompareOp::Ge;
            case CompareOp::Ge:
                return CompareOp::Le;
            default:
                return o;
        }
    }

    // Text fields take any literal as its text, so 5 becomes "5". Number fields take integers as
    // double. Integer-kind fields refuse text, and Blob refuses everything.
    bool convert(const FieldDef& f, Value& v) {
        switch (f.type) {
            case FieldType::Alpha:
            case FieldType::Memo:
                if (!v.isText()) v = Value(v.asString());
                return true;
            case FieldType::Number:
                if (v.isText()) return error("number expected for field '" + f.name + "'");
                v = Value(v.asDouble());
                return true;
            case FieldType::Blob:
                return error("field '" + f.name + "' cannot be filtered");
            default:
                if (v.isText()) return error("number expected for field '" + f.name + "'");
                return true;  // integers compare as they are; a decimal compares numerically
        }
    }

    bool comparison(FilterNode& out) {
        out = FilterNode{};
        out.kind = FilterNode::Kind::Compare;
        const FieldDef* f = nullptr;
        if (fieldName(f)) {
            if (!op(out.op)) return false;
            if (!literal(out.value)) return error("value expected");
        } else {
            // A set message means an unknown field name, which is final. An empty message means
            // the token was not an identifier, so the literal-first order is tried.
            if (!message.empty()) return false;
            if (!literal(out.value)) return error("field or value expected");
            CompareOp o;
            if (!op(o)) return false;
            if (!fieldName(f)) return error("field expected");
            out.op = mirror(o);
        }
        out.field = f;
        return convert(*f, out.value);
    }

    std::string_view s_;
    const TableDef& table_;
    std::size_t i_ = 0;
    Token tok_;
    bool bad_ = false;
};

// The surrounding spaces let filterToSql splice the result directly between the column and the
// '?'. The return after the switch covers values outside the enumerators.
const char* sqlOp(CompareOp o) {
    switch (o) {
        case CompareOp::Eq:
            return " = ";
        case CompareOp::Ne:
            return " <> ";
        case CompareOp::Lt:
            return " < ";
        case CompareOp::Gt:
            return " > ";
        case CompareOp::Le:
            return " <= ";
        case CompareOp::Ge:
            return " >= ";
    }
    return " = ";
}

}  // namespace

// Text that is empty or only whitespace returns the default ParsedFilter. Any other text sets
// empty to false, and a failed parse resets root, so no half-built tree is handed out.
ParsedFilter parseFilter(std::string_view text, const TableDef& table) {
    ParsedFilter result;
    bool blank = true;
    for (char c : text)
        if (!std::isspace(static_cast<unsigned char>(c))) blank = false;
    if (blank) return result;
    result.empty = false;
    Parser p(text, table);
    if (!p.parse(result.root)) {
        result.status = DbStatus::FilterSyntax;
        result.error = p.message.empty() ? "filter not understood" : p.message;
        result.root = FilterNode{};
    }
    return result;
}

// Each value is appended to binds in the order its '?' appears, left to right, so the caller binds
// by position. For example, A>5 and B='x' gives ((IFNULL("A", 0) > ?) AND (IFNULL("B", '') = ?))
// with binds [5, "x"].
std::string filterToSql(const FilterNode& node, std::vector<Value>& binds) {
    switch (node.kind) {
        case FilterNode::Kind::Compare:
            binds.push_back(node.value);
            // A field without a value compares as 0 or "" (the empty field of the old tables).
            if (node.field->type == FieldType::Alpha || node.field->type == FieldType::Memo)
                return "(IFNULL(\"" + node.field->name + "\", '')" + sqlOp(node.op) + "?)";
            return "(IFNULL(\"" + node.field->name + "\", 0)" + sqlOp(node.op) + "?)";
        case FilterNode::Kind::Not:
            return "(NOT " + filterToSql(node.children.front(), binds) + ")";
        case FilterNode::Kind::And:
        case FilterNode::Kind::Or: {
            std::string sql = "(";
            const char* join = node.kind == FilterNode::Kind::And ? " AND " : " OR ";
            for (std::size_t i = 0; i < node.children.size(); ++i) {
                if (i) sql += join;
                sql += filterToSql(node.children[i], binds);
            }
            return sql + ")";
        }
    }
    // Kinds outside the switch yield "1", which holds for every row.
    return "1";
}

}  // namespace tessaro::db
