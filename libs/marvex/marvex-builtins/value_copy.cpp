// Copies and destruction of nested values, without native recursion; a field rewritten in place.
#include "marvex/marvex-builtins/value.hpp"

#include "marvex/marvex-builtins/field_slot.hpp"

#include <utility>
#include <vector>

namespace marvex_builtins {

// ---------------------------------------------------------------------------------------------
// Copy, destruction and equality of nested values
//
// Output-list items are held inline, closure captures in a record shared between copies and
// struct fields and object properties in entries shared between copies, so a value can nest to
// any depth; these walks keep their own stack instead of recursing.

namespace {

constexpr size_t kOutputList = static_cast<size_t>(Value::Kind::OutputList);
constexpr size_t kClosure = static_cast<size_t>(Value::Kind::Closure);
static_assert(!Value::is_boxed<OutputList> && Value::is_boxed<Closure>);

// Destroying may need a walk: the values are inline or in a record or entries this may be the
// last holder of.
inline bool holds_nested_values(size_t index) {
    constexpr uint32_t kNesting = 1u << static_cast<int>(Value::Kind::Struct) | 1u << static_cast<int>(Value::Kind::Object) |
                                  1u << kOutputList | 1u << kClosure;
    return (kNesting >> index) & 1u;
}

}  // namespace

struct ValueWalk {
    // Copying needs a walk only for values held inline: a shared record or shared entries are
    // not copied.
    static void copy(Value& dst, const Value& src) {
        if (src.v_.index() != kOutputList) {
            dst.v_ = src.v_;
            return;
        }
        std::vector<std::pair<Value*, const Value*>> work{{&dst, &src}};
        while (!work.empty()) {
            auto [d, s] = work.back();
            work.pop_back();
            if (s->v_.index() != kOutputList) {
                d->v_ = s->v_;
                continue;
            }
            const std::vector<Value>& from = std::get<kOutputList>(s->v_).values;
            d->v_.emplace<kOutputList>(OutputList{std::vector<Value>(from.size())});
            // Pair the placeholders with their sources; the list is not resized any more.
            std::vector<Value>& to = std::get<kOutputList>(d->v_).values;
            for (size_t k = 0; k < from.size(); ++k) work.emplace_back(&to[k], &from[k]);
        }
    }

    // Lets go of the entries of m; when this was their last holder, the values that nest further
    // are moved into work first.
    static void take_entries(FieldMap& m, std::vector<Value>& work) {
        FieldMap::Rep* rep = std::exchange(m.rep_, nullptr);
        if (!rep || rep->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        for (auto& e : rep->entries) {
            if (holds_nested_values(e.second.v_.index())) work.push_back(std::move(e.second));
        }
        delete rep;
    }

    static void take_values(std::vector<Value>& values, std::vector<Value>& work) {
        for (Value& c : values) {
            if (holds_nested_values(c.v_.index())) work.push_back(std::move(c));
        }
    }

    // Moves nested containers out of v into a list and destroys them one at a time, so that no
    // destructor runs more than one level deep.
    static void dismantle(Value& v) {
        std::vector<Value> work;
        auto take = [&](Value::Storage& x) {
            switch (static_cast<Value::Kind>(x.index())) {
                case Value::Kind::Struct: take_entries(std::get<StructValue>(x).fields, work); break;
                case Value::Kind::Object: take_entries(std::get<ObjectInstance>(x).properties, work); break;
                case Value::Kind::OutputList: take_values(std::get<kOutputList>(x).values, work); break;
                case Value::Kind::Closure: {
                    // Only the last holder of the record lets go of its captures.
                    auto& record = std::get<kClosure>(x);
                    if (record.unique()) take_values(record.mut().captures, work);
                    break;
                }
                default: break;
            }
        };
        take(v.v_);
        while (!work.empty()) {
            Value x = std::move(work.back());
            work.pop_back();
            take(x.v_);
        }
    }

    static std::optional<size_t> take_field(FieldMap& m, std::string_view name, Value& out) {
        const Value* found = std::as_const(m).find(name);
        if (!found) return std::nullopt;
        const size_t position = m.position_of(found);
        out = std::exchange(m.entries_mut()[position].second, Value());
        return position;
    }

    static Value* field_for_write(FieldMap& m, std::string_view name) { return m.find_for_write(name); }
    static void note_device_below(FieldMap& m) {
        if (m.rep_) m.rep_->may_hold_device = true;
    }

    static void put_field(FieldMap& m, size_t position, Value value) {
        const bool device = may_hold_device_below(value);
        m.rep_->entries[position].second = std::move(value);
        if (device) m.rep_->may_hold_device = true;
    }
};

std::optional<size_t> take_field(FieldMap& fields, std::string_view name, Value& out) {
    return ValueWalk::take_field(fields, name, out);
}

void put_field(FieldMap& fields, size_t position, Value value) {
    ValueWalk::put_field(fields, position, std::move(value));
}

Value* field_for_write(FieldMap& fields, std::string_view name) { return ValueWalk::field_for_write(fields, name); }

void note_device_below(FieldMap& fields) { ValueWalk::note_device_below(fields); }

void Value::copy_slow(const Value& other) {
    if (on_index(other.v_.index(), CommonKinds{}, [&](auto i) {
            ::new (static_cast<void*>(&v_)) Storage(std::in_place_index<i>, const_cast<Value&>(other).slot<i>());
        }))
        return;
    ::new (static_cast<void*>(&v_)) Storage(std::in_place_index<payload_index<double>>, 0.0);
    ValueWalk::copy(*this, other);
}

void Value::destroy_slow() noexcept {
    const size_t index = v_.index();
    if (on_index(index, FlatKinds{}, [&](auto i) {
            using S = Stored<Payload<i>>;
            slot<i>().~S();
        }))
        return;
    if (index == static_cast<size_t>(Kind::Struct) && slot<static_cast<size_t>(Kind::Struct)>().fields.let_go_unless_last())
        return;
    if (holds_nested_values(v_.index())) ValueWalk::dismantle(*this);
    v_.~Storage();
}

}  // namespace marvex_builtins
