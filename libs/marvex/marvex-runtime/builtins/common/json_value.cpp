#include "marvex/marvex-runtime/builtins/common/json_value.hpp"
#include "marvex/marvex-runtime/builtins/common/json_value_arrays.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/json/tree.hpp"

namespace marvex_runtime::builtins::common {

using marvex_builtins::Built;
using marvex_builtins::BuiltinResult;
using marvex_builtins::CowVec;
using marvex_builtins::FieldName;
using marvex_builtins::GcPtr;
using marvex_builtins::RuntimeError;
using marvex_builtins::Shape;
using marvex_builtins::Value;
using qv::json::JResult;
using qv::json::JStatus;
using qv::json::Token;

namespace {

using json_detail::ArrayItem;
using json_detail::decode_failure;
using json_detail::empty_value;
using json_detail::Frame;
using json_detail::JsonArrays;


// One text per distinct key: objects with the same keys share their field names. Names short
// enough to be held in the FieldName itself need no table.
class KeyNames {
public:
    FieldName operator()(std::string_view key) {
        if (key.size() < sizeof(FieldName)) return FieldName(key);
        auto it = names_.find(key);
        if (it != names_.end()) return it->second;
        FieldName name(key);
        names_.emplace(std::string(key), name);
        return name;
    }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, FieldName, Hash, std::equal_to<>> names_;
};

// Reads JSON text into values as it goes: objects become structs when they close, arrays when
// they close or, inside another array, when that one closes.
class Decoder {
public:
    explicit Decoder(std::string_view text) : src_(text) {}

    // The value, or the reader's error; a conversion failure stays in failure().
    JResult<Value> run() {
        Value v = QV_TRY(whole());
        QV_CHECK(src_.finish());
        return v;
    }
    const std::optional<RuntimeError>& failure() const { return arrays_.failure(); }

private:
    using State = Frame::State;

    // A value that stands alone: the document, or an object member's value.
    JResult<Value> whole() {
        switch (QV_TRY(src_.peek())) {
            case Token::Null: QV_CHECK(src_.read_null()); return empty_value();
            case Token::True:
            case Token::False: return Value(QV_TRY(src_.read_bool()));
            case Token::Number: return Value(QV_TRY(src_.read_number()).as_double());
            case Token::String:
                QV_CHECK(string());
                return Value(marvex_builtins::make_char_row(scratch_));
            case Token::Array: {
                Frame* f = QV_TRY(array());
                ArrayItem item = arrays_.close(*f, false);
                --depth_;
                return arrays_.own_value(std::move(item));
            }
            case Token::Object: return object();
        }
        return empty_value();
    }

    // The next element of the open array f.
    JStatus element(Frame& f) {
        switch (QV_TRY(src_.peek())) {
            case Token::Null:
                QV_CHECK(src_.read_null());
                arrays_.add_cell(f, empty_value());
                break;
            case Token::True:
            case Token::False: {
                const bool b = QV_TRY(src_.read_bool());
                if (arrays_.keeps(f, State::Bools))
                    f.bools.push_back(b);
                else
                    arrays_.add_cell(f, Value(b));
                break;
            }
            case Token::Number: {
                const double x = QV_TRY(src_.read_number()).as_double();
                if (arrays_.keeps(f, State::Numbers))
                    f.numbers.push_back(x);
                else
                    arrays_.add_cell(f, Value(x));
                break;
            }
            case Token::String:
                QV_CHECK(string());
                if (arrays_.keeps(f, State::Strings))
                    f.strings.push_back(scratch_);
                else
                    arrays_.add_cell(f, Value(marvex_builtins::make_char_row(scratch_)));
                break;
            case Token::Array: {
                Frame* inner = QV_TRY(array());
                ArrayItem item = arrays_.close(*inner, true);
                --depth_;
                if (arrays_.keeps(f, State::Arrays))
                    f.arrays.push_back(std::move(item));
                else
                    arrays_.add_cell(f, arrays_.own_value(std::move(item)));
                break;
            }
            case Token::Object: arrays_.add_cell(f, QV_TRY(object())); break;
        }
        return {};
    }

    JStatus string() {
        QV_CHECK(src_.read_string(scratch_));
        if (scratch_.size() > UINT32_MAX) return qv::fail(src_.error("string too long"));
        return {};
    }

    // Reads an array into the frame of its depth, which stays open (depth_ counts it) for the caller.
    JResult<Frame*> array() {
        QV_CHECK(src_.begin_array());
        if (frames_.size() <= depth_) frames_.emplace_back();
        Frame& f = frames_[depth_++];
        f.reset();
        while (QV_TRY(src_.next_element())) QV_CHECK(element(f));
        if (f.count() > UINT32_MAX) return qv::fail(src_.error("container too large"));
        return &f;
    }

    JResult<Value> object() {
        QV_CHECK(src_.begin_object());
        const size_t base = members_.size();
        std::string_view key;
        while (QV_TRY(src_.next_key(key))) {
            if (key.size() > UINT32_MAX) return qv::fail(src_.error("string too long"));
            FieldName name = keys_(key);
            Value v = QV_TRY(whole());
            members_.emplace_back(std::move(name), std::move(v));
        }
        if (members_.size() - base > UINT32_MAX) return qv::fail(src_.error("container too large"));
        marvex_builtins::StructValue s = marvex_builtins::make_struct_value();
        const auto members = std::span(members_).subspan(base);
        const auto before = [](const Member& a, const Member& b) {
            return key_before(a.first.view(), b.first.view());
        };
        const bool ascending = std::ranges::adjacent_find(members, [&](const Member& a, const Member& b) {
                                   return !before(a, b);
                               }) == members.end();
        if (!ascending) stable_sort_members(members, before);  // of a repeated key the last one stays
        s.fields.reserve(members.size());
        for (size_t k = 0; k < members.size(); ++k) {
            if (!ascending && k + 1 < members.size() && members[k].first == members[k + 1].first) continue;
            s.insert(std::move(members[k].first), std::move(members[k].second));
        }
        members_.resize(base);
        return Value(std::move(s));
    }

    using Member = std::pair<FieldName, Value>;

    // The byte order of std::string_view's comparison, without a library call per pair of the
    // short keys objects have.
    static bool key_before(std::string_view a, std::string_view b) {
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
        }
        return a.size() < b.size();
    }
    // A stable sort: in place for the few members most objects have (no buffer per object), else the
    // library's.
    template <class Before>
    static void stable_sort_members(std::span<Member> members, Before before) {
        if (members.size() > 16) {
            std::ranges::stable_sort(members, before);
            return;
        }
        for (size_t k = 1; k < members.size(); ++k) {
            for (size_t j = k; j > 0 && before(members[j], members[j - 1]); --j) std::swap(members[j], members[j - 1]);
        }
    }

    qv::json::TextSource src_;
    std::deque<Frame> frames_;  // by depth of open arrays; their places stay while deeper ones open
    size_t depth_ = 0;
    std::vector<Member> members_;  // of the open objects, innermost last
    KeyNames keys_;
    std::string scratch_;
    JsonArrays arrays_;
};

}  // namespace

RuntimeError jsondecode_error(std::string message, const qv::json::JsonError& reader_error) {
    return marvex_builtins::error_with_source(decode_failure(std::move(message)),
                                              marvex_builtins::new_runtime_error(reader_error.to_string()));
}

BuiltinResult decode_json_text(std::string_view text) {
    Decoder decoder(text);
    auto value = decoder.run();
    if (!value) {
        const qv::json::JsonError e = qv::json::in_characters(text, std::move(value).error());
        return qv::fail(jsondecode_error("jsondecode: invalid JSON text (" + e.to_string() + ")", e));
    }
    if (decoder.failure()) return qv::fail(*decoder.failure());
    return std::move(value).value();
}

}  // namespace marvex_runtime::builtins::common
