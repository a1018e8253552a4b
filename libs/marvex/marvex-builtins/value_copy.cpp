// Copies and destruction of nested values, without native recursion.
#include "marvex/marvex-builtins/value.hpp"

#include <utility>
#include <vector>

namespace marvex_builtins {

// ---------------------------------------------------------------------------------------------
// Copy, destruction and equality of nested values
//
// Output-list items and closure captures are held inline and struct fields and object properties
// in entries shared between copies, so a value can nest to any depth; these walks keep their own
// stack instead of recursing.

namespace {

// Copying needs a walk: the values are held inline.
bool holds_inline_values(const Value::Variant& v) {
    switch (static_cast<Value::Kind>(v.index())) {
        case Value::Kind::OutputList:
        case Value::Kind::Closure: return true;
        default: return false;
    }
}

// Destroying may need a walk: the values are inline or in entries this may be the last holder of.
inline bool holds_nested_values(const Value::Variant& v) {
    constexpr uint32_t kNesting = 1u << static_cast<int>(Value::Kind::Struct) | 1u << static_cast<int>(Value::Kind::Object) |
                                  1u << static_cast<int>(Value::Kind::OutputList) |
                                  1u << static_cast<int>(Value::Kind::Closure);
    return (kNesting >> v.index()) & 1u;
}

}  // namespace

struct ValueWalk {
    // The values held inline by v, in storage order.
    template <class Var, class F>
    static void each_inline(Var& v, F&& f) {
        switch (static_cast<Value::Kind>(v.index())) {
            case Value::Kind::OutputList:
                for (auto& x : std::get<OutputList>(v).values) f(x);
                break;
            case Value::Kind::Closure:
                for (auto& x : std::get<Closure>(v).captures) f(x);
                break;
            default: break;
        }
    }

    static void copy(Value& dst, const Value& src) {
        if (!holds_inline_values(src.v_)) {
            dst.v_ = src.v_;
            return;
        }
        std::vector<std::pair<Value*, const Value*>> work{{&dst, &src}};
        while (!work.empty()) {
            auto [d, s] = work.back();
            work.pop_back();
            switch (s->kind()) {
                case Value::Kind::OutputList:
                    d->v_ = OutputList{std::vector<Value>(s->as<OutputList>().values.size())};
                    break;
                case Value::Kind::Closure: {
                    const Closure& c = s->as<Closure>();
                    d->v_ = Closure{c.function_name, c.bound_function, std::vector<Value>(c.captures.size())};
                    break;
                }
                default: d->v_ = s->v_; continue;
            }
            // Pair the placeholders with their sources; the containers are not resized any more.
            std::vector<Value*> placeholders;
            each_inline(d->v_, [&](Value& x) { placeholders.push_back(&x); });
            size_t k = 0;
            each_inline(s->v_, [&](const Value& x) { work.emplace_back(placeholders[k++], &x); });
        }
    }

    // Lets go of the entries of m; when this was their last holder, the values that nest further
    // are moved into work first.
    static void take_entries(FieldMap& m, std::vector<Value>& work) {
        FieldMap::Rep* rep = std::exchange(m.rep_, nullptr);
        if (!rep || rep->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        for (auto& e : rep->entries) {
            if (holds_nested_values(e.second.v_)) work.push_back(std::move(e.second));
        }
        delete rep;
    }

    // Moves nested containers out of v into a list and destroys them one at a time, so that no
    // destructor runs more than one level deep.
    static void dismantle(Value& v) {
        std::vector<Value> work;
        auto take = [&](Value::Variant& x) {
            switch (static_cast<Value::Kind>(x.index())) {
                case Value::Kind::Struct: take_entries(std::get<StructValue>(x).fields, work); break;
                case Value::Kind::Object: take_entries(std::get<ObjectInstance>(x).properties, work); break;
                default:
                    each_inline(x, [&](Value& c) {
                        if (holds_nested_values(c.v_)) work.push_back(std::move(c));
                    });
            }
        };
        take(v.v_);
        while (!work.empty()) {
            Value x = std::move(work.back());
            work.pop_back();
            take(x.v_);
        }
    }
};

Value::Value(const Value& other) : v_(0.0) { ValueWalk::copy(*this, other); }

Value& Value::operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
}

Value::~Value() {
    if (holds_nested_values(v_)) ValueWalk::dismantle(*this);
}

}  // namespace marvex_builtins
