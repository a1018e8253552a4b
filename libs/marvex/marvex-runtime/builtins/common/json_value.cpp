#include "marvex/marvex-runtime/builtins/common/json_value.hpp"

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

constexpr std::string_view kBuiltin = "jsondecode";

RuntimeError decode_failure(std::string message) {
    return marvex_builtins::build_runtime_error(std::move(message), kBuiltin);
}

// The 0-by-0 double of null and [], built once.
Value empty_value() {
    static const Value kEmpty = marvex_builtins::empty_matrix_value();
    return kEmpty;
}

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

// What the leaves of a stackable array are.
enum class Leaf : uint8_t { None, Number, Bool, String };

// A closed array inside another array, kept until the outer one closes, when it may stack into
// it, give its elements to a cell of rows, or become one element. A stackable array keeps its
// leaves column-major under its full shape; another its elements' values, each in a cell of its
// own, and, when it is an array of rows, the value it has.
struct ArrayItem {
    uint64_t count = 0;
    Leaf leaf = Leaf::None;
    Shape shape;
    CowVec<double> numbers;
    CowVec<uint8_t> bools;
    CowVec<std::string> strings;
    std::vector<GcPtr> cells;
    std::unique_ptr<Value> own;
};

// An open array. Its elements are kept by kind while they are all numbers, all booleans, all
// strings or all arrays; from the first that breaks the run on, every element is its value in a
// cell of its own, since the array can only become a 1-by-n cell.
struct Frame {
    enum class State : uint8_t { Empty, Numbers, Bools, Strings, Arrays, Cells };
    State state = State::Empty;
    std::vector<double> numbers;
    std::vector<uint8_t> bools;
    std::vector<std::string> strings;
    std::vector<ArrayItem> arrays;
    std::vector<GcPtr> cells;

    uint64_t count() const {
        switch (state) {
            case State::Empty: return 0;
            case State::Numbers: return numbers.size();
            case State::Bools: return bools.size();
            case State::Strings: return strings.size();
            case State::Arrays: return arrays.size();
            case State::Cells: return cells.size();
        }
        return 0;
    }
    void reset() {
        state = State::Empty;
        numbers.clear();
        bools.clear();
        strings.clear();
        arrays.clear();
        cells.clear();
    }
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
    const std::optional<RuntimeError>& failure() const { return failure_; }

private:
    using State = Frame::State;

    template <class T>
    Value built(Built<T> b) {
        if (b) return Value(std::move(*b));
        if (!failure_) failure_ = decode_failure("jsondecode: internal conversion failed (" + b.error() + ")");
        return Value();
    }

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
                ArrayItem item = close(*f, false);
                --depth_;
                return own_value(std::move(item));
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
                add_cell(f, empty_value());
                break;
            case Token::True:
            case Token::False: {
                const bool b = QV_TRY(src_.read_bool());
                if (keeps(f, State::Bools))
                    f.bools.push_back(b);
                else
                    add_cell(f, Value(b));
                break;
            }
            case Token::Number: {
                const double x = QV_TRY(src_.read_number()).as_double();
                if (keeps(f, State::Numbers))
                    f.numbers.push_back(x);
                else
                    add_cell(f, Value(x));
                break;
            }
            case Token::String:
                QV_CHECK(string());
                if (keeps(f, State::Strings))
                    f.strings.push_back(scratch_);
                else
                    add_cell(f, Value(marvex_builtins::make_char_row(scratch_)));
                break;
            case Token::Array: {
                Frame* inner = QV_TRY(array());
                ArrayItem item = close(*inner, true);
                --depth_;
                if (keeps(f, State::Arrays))
                    f.arrays.push_back(std::move(item));
                else
                    add_cell(f, own_value(std::move(item)));
                break;
            }
            case Token::Object: add_cell(f, QV_TRY(object())); break;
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
        const auto before = [](const Member& a, const Member& b) { return a.first.view() < b.first.view(); };
        const bool ascending = std::ranges::adjacent_find(members, [&](const Member& a, const Member& b) {
                                   return !before(a, b);
                               }) == members.end();
        if (!ascending) std::ranges::stable_sort(members, before);  // of a repeated key the last one stays
        s.fields.reserve(members.size());
        for (size_t k = 0; k < members.size(); ++k) {
            if (!ascending && k + 1 < members.size() && members[k].first == members[k + 1].first) continue;
            s.insert(std::move(members[k].first), std::move(members[k].second));
        }
        members_.resize(base);
        return Value(std::move(s));
    }

    // Whether f keeps taking elements of this kind; turns it into cells when it does not.
    bool keeps(Frame& f, State kind) {
        if (f.state == State::Empty) f.state = kind;
        if (f.state == kind) return true;
        to_cells(f);
        return false;
    }

    void add_cell(Frame& f, Value v) {
        to_cells(f);
        f.cells.push_back(marvex_builtins::make_heap_cell(std::move(v)));
    }

    void to_cells(Frame& f) {
        if (f.state == State::Cells) return;
        std::vector<GcPtr> out;
        out.reserve(f.count() + 1);
        auto put = [&](Value v) { out.push_back(marvex_builtins::make_heap_cell(std::move(v))); };
        switch (f.state) {
            case State::Numbers:
                for (double x : f.numbers) put(Value(x));
                break;
            case State::Bools:
                for (uint8_t b : f.bools) put(Value(b != 0));
                break;
            case State::Strings:
                for (const std::string& s : f.strings) put(Value(marvex_builtins::make_char_row(s)));
                break;
            case State::Arrays:
                for (ArrayItem& a : f.arrays) put(own_value(std::move(a)));
                break;
            default: break;
        }
        f.reset();
        f.cells = std::move(out);
        f.state = State::Cells;
    }

    // The array f as an item. `inner`: it stands in another array, which may want its elements.
    ArrayItem close(Frame& f, bool inner) {
        ArrayItem it;
        it.count = f.count();
        if (it.count == 0) {
            it.own = std::make_unique<Value>(empty_value());
            return it;
        }
        switch (f.state) {
            case State::Numbers:
                it.leaf = Leaf::Number;
                it.numbers = CowVec<double>::copy_of(f.numbers);
                it.shape = {it.count};
                return it;
            case State::Bools:
                it.leaf = Leaf::Bool;
                it.bools = CowVec<uint8_t>::copy_of(f.bools);
                it.shape = {it.count};
                return it;
            case State::Strings:
                it.leaf = Leaf::String;
                it.strings = CowVec<std::string>(std::move(f.strings));
                it.shape = {it.count};
                return it;
            case State::Cells: it.cells = std::move(f.cells); return it;
            case State::Arrays: close_arrays(f.arrays, it, inner); return it;
            case State::Empty: break;
        }
        return it;
    }

    // An array of arrays: stacked when they stack, else an n-by-c cell of their elements when all
    // have c of them, else a 1-by-n cell of their values.
    void close_arrays(std::vector<ArrayItem>& items, ArrayItem& it, bool inner) {
        const ArrayItem& first = items.front();
        const bool stacks = first.leaf != Leaf::None && std::ranges::all_of(items, [&](const ArrayItem& a) {
            return a.leaf == first.leaf && a.shape == first.shape;
        });
        if (stacks) {
            it.leaf = first.leaf;
            it.shape.reserve(first.shape.size() + 1);
            it.shape.push_back(items.size());
            it.shape.insert(it.shape.end(), first.shape.begin(), first.shape.end());
            switch (it.leaf) {
                case Leaf::Number: it.numbers = interleave(items, &ArrayItem::numbers); break;
                case Leaf::Bool: it.bools = interleave(items, &ArrayItem::bools); break;
                case Leaf::String: it.strings = interleave(items, &ArrayItem::strings); break;
                case Leaf::None: break;
            }
            return;
        }
        const uint64_t c = first.count;
        const bool rows = std::ranges::all_of(items, [&](const ArrayItem& a) { return a.count == c; });
        if (rows) {
            // The elements go to the value of rows; an outer array may take the values instead.
            if (inner) {
                it.cells.reserve(items.size());
                for (ArrayItem& a : items) it.cells.push_back(marvex_builtins::make_heap_cell(copy_value(a)));
            }
            std::vector<GcPtr> elements;
            elements.reserve(items.size() * c);
            for (ArrayItem& a : items) take_elements(a, elements);
            it.own = std::make_unique<Value>(
                built(marvex_builtins::make_cell_array_2d(std::move(elements), items.size(), c)));
            return;
        }
        it.cells.reserve(items.size());
        for (ArrayItem& a : items) it.cells.push_back(marvex_builtins::make_heap_cell(own_value(std::move(a))));
    }

    // The leaves of equally shaped arrays stacked along a new first dimension.
    template <class T>
    static CowVec<T> interleave(std::vector<ArrayItem>& items, CowVec<T> ArrayItem::*leaves) {
        const size_t n = items.size();
        const size_t m = (items.front().*leaves).size();
        CowVec<T> out = CowVec<T>::uninit(n * m);
        T* o = out.mut_data();
        for (size_t i = 0; i < n; ++i) {
            const T* in = (items[i].*leaves).data();
            for (size_t j = 0; j < m; ++j) o[i + n * j] = in[j];
        }
        return out;
    }

    // A stackable array's leaves under a shape.
    Value stacked(Leaf leaf, const ArrayItem& a, Shape shape) {
        switch (leaf) {
            case Leaf::Number: return built(marvex_builtins::make_tensor(a.numbers, std::move(shape)));
            case Leaf::Bool: return built(marvex_builtins::make_logical_array(a.bools, std::move(shape)));
            case Leaf::String: return built(marvex_builtins::make_string_array(a.strings, std::move(shape)));
            case Leaf::None: break;
        }
        return Value();
    }

    Value own_value(ArrayItem&& a) {
        if (a.own) return std::move(*a.own);
        if (a.leaf != Leaf::None) return stacked(a.leaf, a, std::move(a.shape));
        return built(marvex_builtins::make_cell_array_2d(std::move(a.cells), 1, a.count));
    }

    // The array's value, leaving the item whole (its elements are taken after).
    Value copy_value(const ArrayItem& a) {
        if (a.own) return *a.own;
        if (a.leaf != Leaf::None) return stacked(a.leaf, a, a.shape);
        std::vector<Value> values;
        values.reserve(a.cells.size());
        for (const GcPtr& p : a.cells) values.push_back(*p);
        return built(marvex_builtins::make_cell_array_handles_2d(std::move(values), 1, a.count));
    }

    // The values of the array's elements, each in a cell of its own, appended to out.
    void take_elements(ArrayItem& a, std::vector<GcPtr>& out) {
        if (a.leaf == Leaf::None) {
            std::ranges::move(a.cells, std::back_inserter(out));
            return;
        }
        const uint64_t c = a.count;
        const Shape rest(a.shape.begin() + 1, a.shape.end());
        const uint64_t m = marvex_builtins::element_count(rest);
        for (uint64_t k = 0; k < c; ++k) {
            Value v;
            if (rest.empty()) {
                switch (a.leaf) {
                    case Leaf::Number: v = Value(a.numbers[k]); break;
                    case Leaf::Bool: v = Value(a.bools[k] != 0); break;
                    case Leaf::String: v = Value(marvex_builtins::make_char_row(a.strings[k])); break;
                    case Leaf::None: break;
                }
            } else {
                ArrayItem part;
                switch (a.leaf) {
                    case Leaf::Number: part.numbers = slice(a.numbers, k, c, m); break;
                    case Leaf::Bool: part.bools = slice(a.bools, k, c, m); break;
                    case Leaf::String: part.strings = slice(a.strings, k, c, m); break;
                    case Leaf::None: break;
                }
                v = stacked(a.leaf, part, rest);
            }
            out.push_back(marvex_builtins::make_heap_cell(std::move(v)));
        }
    }

    // Element k of the first dimension (extent c) of column-major leaves: m leaves.
    template <class T>
    static CowVec<T> slice(const CowVec<T>& leaves, uint64_t k, uint64_t c, uint64_t m) {
        CowVec<T> out = CowVec<T>::uninit(m);
        T* o = out.mut_data();
        for (uint64_t j = 0; j < m; ++j) o[j] = leaves[k + c * j];
        return out;
    }

    using Member = std::pair<FieldName, Value>;

    qv::json::TextSource src_;
    std::deque<Frame> frames_;  // by depth of open arrays; their places stay while deeper ones open
    size_t depth_ = 0;
    std::vector<Member> members_;  // of the open objects, innermost last
    KeyNames keys_;
    std::string scratch_;
    std::optional<RuntimeError> failure_;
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
