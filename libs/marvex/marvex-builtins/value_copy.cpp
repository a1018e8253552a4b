// Copies and destruction of nested values, without native recursion.
#include "marvex/marvex-builtins/value.hpp"

#include <utility>
#include <vector>

namespace marvex_builtins {

// ---------------------------------------------------------------------------------------------
// Copy, destruction and equality of nested values
//
// Struct fields, object properties, output-list items and closure captures are held inline, so a
// value can nest to any depth; these walks keep their own stack instead of recursing.

namespace {

bool holds_inline_values(const Value::Variant& v) {
    switch (static_cast<Value::Kind>(v.index())) {
        case Value::Kind::Struct:
        case Value::Kind::Object:
        case Value::Kind::OutputList:
        case Value::Kind::Closure: return true;
        default: return false;
    }
}

}  // namespace

struct ValueWalk {
    // The values held inline by v, in storage order.
    template <class Var, class F>
    static void each_inline(Var& v, F&& f) {
        switch (static_cast<Value::Kind>(v.index())) {
            case Value::Kind::Struct:
                for (auto& e : std::get<StructValue>(v).fields.entries_) f(e.second);
                break;
            case Value::Kind::Object:
                for (auto& e : std::get<ObjectInstance>(v).properties.entries_) f(e.second);
                break;
            case Value::Kind::OutputList:
                for (auto& x : std::get<OutputList>(v).values) f(x);
                break;
            case Value::Kind::Closure:
                for (auto& x : std::get<Closure>(v).captures) f(x);
                break;
            default: break;
        }
    }

    // The names of a field map with placeholder values; the values are filled in afterwards.
    static FieldMap shell(const FieldMap& from) {
        FieldMap out;
        auto& e = out.entries_;
        e.reserve(from.size());
        for (const auto& [name, v] : from) e.emplace_back(name, Value());
        return out;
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
                case Value::Kind::Struct: d->v_ = StructValue{shell(s->as<StructValue>().fields)}; break;
                case Value::Kind::Object: {
                    const ObjectInstance& o = s->as<ObjectInstance>();
                    d->v_ = ObjectInstance{o.class_name, shell(o.properties)};
                    break;
                }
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

    // Moves nested containers out of v into a list and destroys them one at a time, so that no
    // destructor runs more than one level deep.
    static void dismantle(Value& v) {
        auto has_nested = [](Value::Variant& x) {
            bool nested = false;
            each_inline(x, [&](const Value& c) { nested = nested || holds_inline_values(c.v_); });
            return nested;
        };
        if (!has_nested(v.v_)) return;
        std::vector<Value> work;
        auto take = [&](Value::Variant& x) {
            each_inline(x, [&](Value& c) {
                if (holds_inline_values(c.v_)) work.push_back(std::move(c));
            });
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
    if (holds_inline_values(v_)) ValueWalk::dismantle(*this);
}

}  // namespace marvex_builtins
