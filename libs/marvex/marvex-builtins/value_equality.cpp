// Structural equality of values; nested values are compared without native recursion.
#include "marvex/marvex-builtins/value.hpp"

#include <utility>
#include <vector>

namespace marvex_builtins {

namespace {

// Pairs of values still to compare; a record comparison checks its own fields and queues the
// values it holds.
class EqualWalk {
public:
    // Settles the queued pairs until one differs or none is left. The last pair queued is compared
    // first, which affects only how soon a difference is found.
    bool run() {
        while (!pending_.empty()) {
            // The pair is copied out before the pop, which destroys the stored one; value() may
            // then push more pairs.
            auto [a, b] = pending_.back();
            pending_.pop_back();
            if (!value(*a, *b)) return false;
        }
        return true;
    }

    // Compares one level. False is final, but true means only that no difference has shown so far:
    // nested values may still be queued, and run() has to confirm them.
    bool value(const Value& a, const Value& b) {
        if (a.kind() != b.kind()) return false;
        switch (a.kind()) {
            case Value::Kind::Cell: return cells(a.as<CellArray>(), b.as<CellArray>());
            case Value::Kind::Struct: return fields(a.as<StructValue>().fields, b.as<StructValue>().fields);
            case Value::Kind::Object: return objects(a.as<ObjectInstance>(), b.as<ObjectInstance>());
            case Value::Kind::Listener: return listeners(a.as<Listener>(), b.as<Listener>());
            case Value::Kind::OutputList: return lists(a.as<OutputList>().values, b.as<OutputList>().values);
            case Value::Kind::Closure: return closures(a.as<Closure>(), b.as<Closure>());
            default:  // kinds that hold no values
                // The kinds are equal here, so b holds the same payload type as x. Handle objects
                // also come this way and compare by target identity, so their targets are not
                // walked.
                return a.visit([&b](const auto& x) { return x == b.as<std::remove_cvref_t<decltype(x)>>(); });
        }
    }

    // Handles inside cells and listeners compare by the values they refer to; a null handle reads
    // as the empty matrix.
    bool handles(const GcPtr& a, const GcPtr& b) {
        // Static because the queue keeps its address after this call returns. A null handle thus
        // equals a handle to an empty matrix.
        static const Value kEmpty = empty_matrix_value();
        pending_.emplace_back(a ? a.get() : &kEmpty, b ? b.get() : &kEmpty);
        // The result is constant so that the call fits into the && chains; a difference comes out
        // later in run().
        return true;
    }

    bool cells(const CellArray& a, const CellArray& b) {
        // The layout is checked as well as the count: a 1x2 and a 2x1 cell both hold two elements
        // but differ.
        if (a.data.size() != b.data.size() || a.shape != b.shape || a.rows != b.rows || a.cols != b.cols) return false;
        for (size_t i = 0; i < a.data.size(); ++i) {
            if (!handles(a.data[i], b.data[i])) return false;
        }
        return true;
    }

    // Same names, equal values; the order of the names is not compared.
    bool fields(const FieldMap& a, const FieldMap& b) {
        // With equal sizes and unique names, finding each name of a in b is enough; b can have no
        // extra one.
        if (a.size() != b.size()) return false;
        for (const auto& [k, v] : a) {
            const Value* other = b.find(k);
            if (!other) return false;
            pending_.emplace_back(&v, other);
        }
        return true;
    }

    bool objects(const ObjectInstance& a, const ObjectInstance& b) {
        return a.class_name == b.class_name && fields(a.properties, b.properties);
    }

    bool listeners(const Listener& a, const Listener& b) {
        // The plain fields come first, so a mismatch there ends the comparison before anything is
        // queued.
        return a.id == b.id && a.enabled == b.enabled && a.valid == b.valid && a.event_name == b.event_name &&
               handles(a.target, b.target) && handles(a.callback, b.callback);
    }

    bool lists(const std::vector<Value>& a, const std::vector<Value>& b) {
        if (a.size() != b.size()) return false;
        // Position counts here, unlike in fields(): element i is paired with element i.
        for (size_t i = 0; i < a.size(); ++i) pending_.emplace_back(&a[i], &b[i]);
        return true;
    }

    bool closures(const Closure& a, const Closure& b) {
        return a.function_name == b.function_name && a.bound_function == b.bound_function &&
               lists(a.captures, b.captures);
    }

private:
    // Pointers into the two values compared, which must outlive the walk and stay unmodified
    // during it.
    std::vector<std::pair<const Value*, const Value*>> pending_;
};

// Runs the record's own comparison, which fills the queue, and then drains it. Both steps are
// needed: without run() the nested values would go unchecked.
template <class Rec>
bool records_equal(const Rec& a, const Rec& b, bool (EqualWalk::*compare)(const Rec&, const Rec&)) {
    EqualWalk w;
    return (w.*compare)(a, b) && w.run();
}

}  // namespace

bool operator==(const Tensor& a, const Tensor& b) {
    // The elements are compared even if both tensors share a buffer, since NaN is unequal to
    // itself: a tensor holding NaN differs from its own copy.
    return a.data.vec() == b.data.vec() && a.shape == b.shape && a.rows == b.rows && a.cols == b.cols &&
           a.dtype == b.dtype;
}

bool operator==(const ComplexTensor& a, const ComplexTensor& b) {
    return a.data.vec() == b.data.vec() && a.shape == b.shape && a.rows == b.rows && a.cols == b.cols;
}

bool operator==(const LogicalArray& a, const LogicalArray& b) {
    // Bytes equal themselves, so a shared buffer settles the data at once. The shape still needs
    // its own check, as a reshaped copy can share the buffer.
    return (a.data.shares_buffer_with(b.data) || a.data.vec() == b.data.vec()) && a.shape == b.shape;
}

bool operator==(const CharArray& a, const CharArray& b) {
    return (a.data.shares_buffer_with(b.data) || a.data.vec() == b.data.vec()) && a.rows == b.rows &&
           a.cols == b.cols;
}

bool operator==(const StringArray& a, const StringArray& b) {
    return (a.data.shares_buffer_with(b.data) || a.data.vec() == b.data.vec()) && a.shape == b.shape &&
           a.rows == b.rows && a.cols == b.cols;
}

bool operator==(const CellArray& a, const CellArray& b) { return records_equal(a, b, &EqualWalk::cells); }

// Calls the walk directly because fields() takes the maps, not the records that records_equal()
// passes.
bool operator==(const StructValue& a, const StructValue& b) {
    EqualWalk w;
    return w.fields(a.fields, b.fields) && w.run();
}

bool operator==(const ObjectInstance& a, const ObjectInstance& b) { return records_equal(a, b, &EqualWalk::objects); }

// Identity of the target decides; two targets with equal contents are still different. class_name
// and valid play no part.
bool operator==(const HandleRef& a, const HandleRef& b) { return a.target.same_target(b.target); }

bool operator==(const Listener& a, const Listener& b) { return records_equal(a, b, &EqualWalk::listeners); }

bool operator==(const OutputList& a, const OutputList& b) {
    EqualWalk w;
    return w.lists(a.values, b.values) && w.run();
}

bool operator==(const Closure& a, const Closure& b) { return records_equal(a, b, &EqualWalk::closures); }

bool operator==(const Value& a, const Value& b) {
    EqualWalk w;
    return w.value(a, b) && w.run();
}

}  // namespace marvex_builtins
