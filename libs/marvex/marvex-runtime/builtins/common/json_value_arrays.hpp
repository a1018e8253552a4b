// The arrays of jsondecode's reader: open arrays kept by element kind, and closed ones stacked into
// their outer array or made values when it closes. Internal to jsondecode's two files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "marvex/marvex-runtime/builtins/common/json_value.hpp"

namespace marvex_runtime::builtins::common::json_detail {

using marvex_builtins::CowVec;
using marvex_builtins::GcPtr;
using marvex_builtins::RuntimeError;
using marvex_builtins::Shape;
using marvex_builtins::Value;

// The 0-by-0 double of null and [], built once.
const Value& empty_value();
// An error of jsondecode.
RuntimeError decode_failure(std::string message);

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

// What the reader does with arrays; a conversion failure stays in failure().
class JsonArrays {
public:
    // Whether f keeps taking elements of this kind; turns it into cells when it does not.
    bool keeps(Frame& f, Frame::State kind);
    void add_cell(Frame& f, Value v);
    // The array f as an item. `inner`: it stands in another array, which may want its elements.
    ArrayItem close(Frame& f, bool inner);
    Value own_value(ArrayItem&& a);
    const std::optional<RuntimeError>& failure() const { return failure_; }

private:
    struct Steps;
    std::optional<RuntimeError> failure_;
};

}  // namespace marvex_runtime::builtins::common::json_detail
