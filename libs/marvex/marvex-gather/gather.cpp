/*
 * Copies a value with its device arrays brought to the host. gather_if_needed walks containers
 * with its own stack: held_count and held_value enumerate the parts, gather_one turns a leaf into
 * a download or a clone, and rebuild puts the results back. Storage order is what ties a gathered
 * value to its field name or cell position, so these helpers must agree on it and on the container
 * kinds. The first failure ends the walk without a partial result. Targets of handle objects and
 * listeners are not followed.
 */
#include "marvex/marvex-gather/gather.hpp"

#include <fmt/format.h>

#include "marvex/marvex-builtins/accel.hpp"
#include "marvex/marvex-gc/gc.hpp"

namespace marvex_runtime {

using namespace marvex_builtins;

namespace {

RuntimeError gather_error(std::string message, std::string_view identifier) {
    return error_with_identifier(new_runtime_error(message), identifier);
}

// Downloads one device array and picks the host type: logical first, then complex, then real with
// the dtype of its precision. The provider is looked up by the handle's own device id.
BuiltinResult gather_device(const GpuTensorHandle& h) {
    AccelProvider* provider = accel_provider_for_device(h.device_id);
    if (!provider) {
        return qv::fail(gather_error("gather: no acceleration provider registered", "Marvex:gather:ProviderUnavailable"));
    }
    const bool logical = handle_is_logical(h);
    auto downloaded = provider->download(h);
    if (!downloaded) {
        return qv::fail(gather_error("gather: " + downloaded.error().message, "Marvex:gather:DownloadFailed"));
    }
    HostTensor host = std::move(downloaded).value();
    if (logical) {
        std::vector<uint8_t> bytes;
        bytes.reserve(host.data.size());
        // The download delivers doubles, so any nonzero number, NaN included, becomes 1.
        for (double x : host.data) bytes.push_back(x != 0.0 ? 1 : 0);
        auto l = make_logical_array(std::move(bytes), std::move(host.shape));
        if (!l) return qv::fail(gather_error("gather: " + l.error(), "Marvex:gather:LogicalShapeError"));
        return Value(std::move(l).value());
    }
    // The precision recorded for the handle wins; the provider's own is only the fallback.
    const ProviderPrecision precision = handle_precision(h).value_or(provider->precision());
    if (precision == ProviderPrecision::F32) {
        // Rounding through float leaves only values that single precision can hold: 0.1 becomes
        // about 0.100000001. It runs before the complex branch, so real and imaginary parts are
        // rounded too.
        for (double& x : host.data) x = static_cast<double>(static_cast<float>(x));
    }
    if (host.complex) {
        std::vector<std::complex<double>> pairs;
        pairs.reserve(host.data.size() / 2);
        // Complex data arrives interleaved: {1, 2, 3, 4} becomes 1+2i and 3+4i. The k + 1 bound
        // keeps the read inside the buffer when the length is odd.
        for (size_t k = 0; k + 1 < host.data.size(); k += 2) pairs.emplace_back(host.data[k], host.data[k + 1]);
        auto c = make_complex_tensor(std::move(pairs), std::move(host.shape));
        if (!c) return qv::fail(gather_error("gather: " + c.error(), "Marvex:gather:TensorShapeError"));
        return Value(std::move(c).value());
    }
    auto t = make_tensor_with_dtype(std::move(host.data), std::move(host.shape),
                                    precision == ProviderPrecision::F32 ? NumericDType::F32 : NumericDType::F64);
    if (!t) return qv::fail(gather_error("gather: " + t.error(), "Marvex:gather:TensorShapeError"));
    return Value(std::move(t).value());
}

// Cells, structs, objects, output lists and closures are rebuilt from their gathered values.
bool holds_values(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Cell:
        case Value::Kind::Struct:
        case Value::Kind::Object:
        case Value::Kind::OutputList:
        case Value::Kind::Closure: return true;
        default: return false;
    }
}

size_t held_count(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Cell: return v.as<CellArray>().data.size();
        case Value::Kind::Struct: return v.as<StructValue>().fields.size();
        case Value::Kind::Object: return v.as<ObjectInstance>().properties.size();
        case Value::Kind::OutputList: return v.as<OutputList>().values.size();
        case Value::Kind::Closure: return v.as<Closure>().captures.size();
        default: return 0;
    }
}

const FieldMap::Entry& field_at(const FieldMap& m, size_t k) { return *(m.begin() + static_cast<std::ptrdiff_t>(k)); }

// The k-th held value in storage order; a null cell element reads as the empty matrix.
const Value& held_value(const Value& v, size_t k) {
    // Static because a reference to it is returned, and the walk keeps using that reference after
    // the call.
    static const Value kEmpty = empty_matrix_value();
    switch (v.kind()) {
        case Value::Kind::Cell: {
            const GcPtr& p = v.as<CellArray>().data[k];
            return p ? *p : kEmpty;
        }
        case Value::Kind::Struct: return field_at(v.as<StructValue>().fields, k).second;
        case Value::Kind::Object: return field_at(v.as<ObjectInstance>().properties, k).second;
        case Value::Kind::OutputList: return v.as<OutputList>().values[k];
        // Callers pass only kinds that holds_values accepts, so a closure is what remains. A new
        // container kind needs its own case here, in held_count and in rebuild.
        default: return v.as<Closure>().captures[k];
    }
}

// Pairs the k-th value with the k-th name of the original and moves the values out, so the
// caller's vector is spent afterwards.
FieldMap with_values(const FieldMap& names, std::vector<Value>& values) {
    FieldMap out;
    for (size_t k = 0; k < values.size(); ++k) out.insert(field_at(names, k).first, std::move(values[k]));
    return out;
}

// A value whose held values are all gathered, rebuilt around them.
BuiltinResult rebuild(const Value& v, std::vector<Value> gathered) {
    switch (v.kind()) {
        case Value::Kind::Cell: {
            // Each element gets a new slot, so the result shares no slots with the source cell,
            // and a null element comes back as an allocated empty matrix.
            auto rebuilt = make_gc_cell_value(std::move(gathered), v.as<CellArray>().shape);
            if (!rebuilt) return qv::fail(gather_error("gather: " + rebuilt.error(), "Marvex:gather:CellShapeError"));
            return std::move(rebuilt).value();
        }
        case Value::Kind::Struct: return Value(StructValue{with_values(v.as<StructValue>().fields, gathered)});
        case Value::Kind::Object: {
            const ObjectInstance& o = v.as<ObjectInstance>();
            return Value(ObjectInstance{o.class_name, with_values(o.properties, gathered)});
        }
        case Value::Kind::OutputList: return Value(OutputList{std::move(gathered)});
        default: {
            const Closure& c = v.as<Closure>();
            return Value(Closure{c.function_name, c.bound_function, std::move(gathered)});
        }
    }
}

BuiltinResult gather_one(const Value& v) {
    if (auto* h = v.get_if<GpuTensorHandle>()) return gather_device(*h);
    return v.clone();
}

}  // namespace

// Depth first with a stack of values being rebuilt, so that values nested to any depth are served.
BuiltinResult gather_if_needed(const Value& v) {
    if (!holds_values(v)) return gather_one(v);
    // One container in progress. The source is borrowed from v, which must stay unchanged during
    // the walk; the size of gathered doubles as the index of the next part to visit.
    struct Open {
        const Value* source;
        std::vector<Value> gathered;
    };
    std::vector<Open> open;
    open.push_back(Open{&v, {}});
    for (;;) {
        Open& top = open.back();
        // For a cell {1, {g}} with g on the device, the outer entry gathers 1, the inner cell is
        // pushed and gathers g, and its rebuilt form becomes the outer entry's second value. An
        // empty container goes straight to rebuild.
        if (top.gathered.size() < held_count(*top.source)) {
            const Value& next = held_value(*top.source, top.gathered.size());
            if (holds_values(next)) {
                // This push may move the stack's storage and leave top dangling, so the loop has
                // to fetch it again before any further use.
                open.push_back(Open{&next, {}});
            } else {
                top.gathered.push_back(QV_TRY(gather_one(next)));
            }
            continue;
        }
        Value built = QV_TRY(rebuild(*top.source, std::move(top.gathered)));
        open.pop_back();
        // The outermost container has no parent to receive it, so it is the result.
        if (open.empty()) return built;
        open.back().gathered.push_back(std::move(built));
    }
}

// Takes ownership of the values. When an allocation or the shape check fails, the handles made so
// far are dropped on return, which releases their slots.
Built<Value> make_gc_cell_value(std::vector<Value> values, Shape shape) {
    std::vector<GcPtr> handles;
    handles.reserve(values.size());
    for (Value& v : values) {
        auto p = marvex_gc::gc_allocate(std::move(v));
        if (!p) return qv::fail("Cell creation error: " + p.error().to_string());
        handles.push_back(std::move(p).value());
    }
    auto cell = make_cell_array(std::move(handles), std::move(shape));
    if (!cell) return qv::fail("Cell creation error: " + cell.error());
    return Value(std::move(cell).value());
}

}  // namespace marvex_runtime
