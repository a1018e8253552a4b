/*
 * Turns the arguments of a random-number builtin into one request holding sizes, output class and
 * prototype. The scan goes left to right and only records what it finds; shape() settles
 * afterwards which source of dimensions wins.
 */
#include "marvex/marvex-runtime/builtins/array/creation/random_request.hpp"

#include "marvex/marvex-runtime/builtins/common/options.hpp"

namespace marvex_runtime::builtins::array::creation {

namespace ra = common::random_args;

// Explicit sizes beat a prototype's shape, and 1 by 1 is the last resort. A lone n means n by n,
// and an empty size vector means 0 by 0.
Shape RandomRequest::shape() const {
    if (dims_given) {
        if (dims.size() == 1) return {dims[0], dims[0]};
        return dims.empty() ? Shape{0, 0} : dims;
    }
    return prototype_dims.value_or(Shape{1, 1});
}

qv::Result<RandomRequest, RuntimeError> scan_random_request(std::span<const Value> args, std::string_view builtin,
                                                            ra::ErrorMaker error) {
    auto shape_of = [&](const Value& v) -> qv::Result<Shape, RuntimeError> {
        auto dims = ra::prototype_shape(v, builtin);
        if (!dims) return qv::fail(error(std::move(dims).error()));
        return std::move(dims).value();
    };
    RandomRequest r;
    for (size_t i = 0; i < args.size(); ++i) {
        // Keywords are tested first, so option text never reaches the size parser.
        if (std::optional<std::string> word = common::keyword_from_value(args[i])) {
            if (*word == "like") {
                if (i + 1 >= args.size()) return qv::fail(error(ra::join_text({builtin, ": expected prototype after 'like'"})));
                r.prototype_dims = QV_TRY(shape_of(args[i + 1]));
                r.cls = RandomRequest::Class::Like;
                // The increment skips the prototype, which would otherwise be parsed as a size.
                r.prototype = args[++i];
            } else if (*word == "double" || *word == "gpuarray") {
                r.cls = RandomRequest::Class::Double;
            } else if (*word == "single") {
                r.cls = RandomRequest::Class::Single;
            } else {
                return qv::fail(error(ra::join_text({builtin, ": unrecognised option '", *word, "'"})));
            }
            continue;
        }
        auto sizes = ra::size_from_args(builtin, args[i]);
        if (!sizes) return qv::fail(error(std::move(sizes).error()));
        if (*sizes) {
            r.dims_given = true;
            // Sizes accumulate, so 2, 3 becomes [2, 3].
            r.dims.insert(r.dims.end(), (*sizes)->begin(), (*sizes)->end());
            continue;
        }
        // A bare prototype never replaces an earlier shape or class.
        if (!r.prototype_dims) r.prototype_dims = QV_TRY(shape_of(args[i]));
        if (r.cls == RandomRequest::Class::None) {
            r.cls = RandomRequest::Class::Like;
            r.prototype = args[i];
        }
    }
    return r;
}

}  // namespace marvex_runtime::builtins::array::creation
