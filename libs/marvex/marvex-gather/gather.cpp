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
        for (double x : host.data) bytes.push_back(x != 0.0 ? 1 : 0);
        auto l = make_logical_array(std::move(bytes), std::move(host.shape));
        if (!l) return qv::fail(gather_error("gather: " + l.error(), "Marvex:gather:LogicalShapeError"));
        return Value(std::move(l).value());
    }
    const ProviderPrecision precision = handle_precision(h).value_or(provider->precision());
    if (precision == ProviderPrecision::F32) {
        for (double& x : host.data) x = static_cast<double>(static_cast<float>(x));
    }
    if (host.complex) {
        std::vector<std::complex<double>> pairs;
        pairs.reserve(host.data.size() / 2);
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

qv::Status<RuntimeError> gather_fields(FieldMap& fields) {
    FieldMap out;
    for (const auto& [name, v] : fields) out.insert(name, QV_TRY(gather_if_needed(v)));
    fields = std::move(out);
    return qv::Ok{};
}

qv::Status<RuntimeError> gather_list(std::vector<Value>& values) {
    for (Value& v : values) v = QV_TRY(gather_if_needed(v));
    return qv::Ok{};
}

}  // namespace

BuiltinResult gather_if_needed(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::GpuTensor: return gather_device(v.as<GpuTensorHandle>());
        case Value::Kind::Cell: {
            const CellArray& cell = v.as<CellArray>();
            std::vector<Value> elements;
            elements.reserve(cell.data.size());
            for (const GcPtr& p : cell.data) elements.push_back(QV_TRY(gather_if_needed(p ? *p : empty_matrix_value())));
            auto rebuilt = make_gc_cell_value(std::move(elements), cell.shape);
            if (!rebuilt) return qv::fail(gather_error("gather: " + rebuilt.error(), "Marvex:gather:CellShapeError"));
            return std::move(rebuilt).value();
        }
        case Value::Kind::Struct: {
            StructValue s = v.as<StructValue>();
            QV_CHECK(gather_fields(s.fields));
            return Value(std::move(s));
        }
        case Value::Kind::Object: {
            ObjectInstance o = v.as<ObjectInstance>();
            QV_CHECK(gather_fields(o.properties));
            return Value(std::move(o));
        }
        case Value::Kind::OutputList: {
            OutputList l = v.as<OutputList>();
            QV_CHECK(gather_list(l.values));
            return Value(std::move(l));
        }
        case Value::Kind::Closure: {
            Closure c = v.as<Closure>();
            QV_CHECK(gather_list(c.captures));
            return Value(std::move(c));
        }
        default: return v.clone();
    }
}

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
