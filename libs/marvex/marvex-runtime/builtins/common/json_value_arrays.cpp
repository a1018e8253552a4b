/*
 * Gathers the elements of a JSON array in a Frame and turns the closed frame into an ArrayItem,
 * from which a Value is made. A frame keeps plain typed elements as long as they are of one kind
 * and falls back to cells at the first mismatch. Closing an array of arrays stacks its items when
 * their kinds and shapes agree, otherwise it builds cells. Value construction that fails does not
 * stop the work: the first failure is stored in failure_, and the caller has to look there at the
 * end.
 */
#include "marvex/marvex-runtime/builtins/common/json_value_arrays.hpp"

#include <utility>

namespace marvex_runtime::builtins::common::json_detail {

using marvex_builtins::Built;

namespace {
constexpr std::string_view kBuiltin = "jsondecode";
}  // namespace

RuntimeError decode_failure(std::string message) {
    return marvex_builtins::build_runtime_error(std::move(message), kBuiltin);
}

// The 0-by-0 double of null and [], built once.
const Value& empty_value() {
    static const Value kEmpty = marvex_builtins::empty_matrix_value();
    return kEmpty;
}

// Holds nothing but a reference to its JsonArrays, so the public methods can create one for each
// call.
struct JsonArrays::Steps {
    JsonArrays& self;
    using State = Frame::State;

    // Unwraps a construction result. On failure it returns a default Value as filler and keeps
    // only the first error, so later ones do not hide the cause.
    template <class T>
    Value built(Built<T> b) {
        if (b) return Value(std::move(*b));
        if (!self.failure_) self.failure_ = decode_failure("jsondecode: internal conversion failed (" + b.error() + ")");
        return Value();
    }

    // Whether f keeps taking elements of this kind; turns it into cells when it does not.
    bool keeps(Frame& f, State kind) {
        if (f.state == State::Empty) f.state = kind;
        if (f.state == kind) return true;
        to_cells(f);
        return false;
    }

    void add_cell(Frame& f, Value v) {
        // Also switches an empty frame to cells, so an array that starts with null or an object
        // never becomes a typed one.
        to_cells(f);
        f.cells.push_back(marvex_builtins::make_heap_cell(std::move(v)));
    }

    void to_cells(Frame& f) {
        // Without this return, a frame already in cells would have them replaced by the empty out.
        if (f.state == State::Cells) return;
        std::vector<GcPtr> out;
        // One extra place for the element that caused the switch, which add_cell appends next.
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
        // Comes after the loops, which read the frame's vectors, and before the cells and state
        // are set.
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
                // A flat array has the one-entry shape {n}; enclosing arrays put their own length
                // in front when they stack.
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
        // Equal shapes are needed as well as equal kinds: [[1,2],[3,4]] stacks to shape {2, 2},
        // but [[1,2],[3]] does not, and since its counts 2 and 1 differ too, it ends as a 1-by-2
        // cell.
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
        // Reached for example by [[1,2],[3,"a"]]: the kinds differ but both have two elements, so
        // the result is a 2-by-2 cell.
        const bool rows = std::ranges::all_of(items, [&](const ArrayItem& a) { return a.count == c; });
        if (rows) {
            // The elements go to the value of rows; an outer array may take the values instead.
            if (inner) {
                // Must run before take_elements, which moves cells out of the items. An enclosing
                // array of equally long arrays takes these row values as its elements, while one
                // that wants the array as a whole uses own.
                it.cells.reserve(items.size());
                for (ArrayItem& a : items) it.cells.push_back(marvex_builtins::make_heap_cell(copy_value(a)));
            }
            std::vector<GcPtr> elements;
            elements.reserve(items.size() * c);
            // Appends row after row, so the elements lie in row order: 1, 2, 3, "a" for the
            // example above.
            for (ArrayItem& a : items) take_elements(a, elements);
            it.own = std::make_unique<Value>(
                built(marvex_builtins::make_cell_array_2d(std::move(elements), items.size(), c)));
            return;
        }
        // Here own stays unset; own_value later makes the 1-by-n cell from these handles.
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

    // Consumes the item. A finished value in own goes first, since an item of equally long rows
    // may carry cells besides it.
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
        // Copies the values into a new cell array, so the item keeps its own handles for
        // take_elements.
        for (const GcPtr& p : a.cells) values.push_back(*p);
        return built(marvex_builtins::make_cell_array_handles_2d(std::move(values), 1, a.count));
    }

    // The values of the array's elements, each in a cell of its own, appended to out.
    void take_elements(ArrayItem& a, std::vector<GcPtr>& out) {
        // No typed leaves: the elements already are cells, and their handles are moved out.
        if (a.leaf == Leaf::None) {
            std::ranges::move(a.cells, std::back_inserter(out));
            return;
        }
        const uint64_t c = a.count;
        // The first entry of the shape is the array's own length c; what is left is the shape of
        // each element. Nothing left means the elements are scalars, and m is not used then.
        const Shape rest(a.shape.begin() + 1, a.shape.end());
        const uint64_t m = marvex_builtins::element_count(rest);
        for (uint64_t k = 0; k < c; ++k) {
            Value v;
            if (rest.empty()) {
                switch (a.leaf) {
                    case Leaf::Number: v = Value(a.numbers[k]); break;
                    case Leaf::Bool: v = Value(a.bools[k] != 0); break;
                    // A string taken out singly becomes a char row, as a string outside a uniform
                    // array does.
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
                // rest is copied here because the next elements need it again.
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
};

bool JsonArrays::keeps(Frame& f, Frame::State kind) { return Steps{*this}.keeps(f, kind); }
void JsonArrays::add_cell(Frame& f, Value v) { Steps{*this}.add_cell(f, std::move(v)); }
ArrayItem JsonArrays::close(Frame& f, bool inner) { return Steps{*this}.close(f, inner); }
Value JsonArrays::own_value(ArrayItem&& a) { return Steps{*this}.own_value(std::move(a)); }

}  // namespace marvex_runtime::builtins::common::json_detail
