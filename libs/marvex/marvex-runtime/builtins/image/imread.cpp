// imread: reads an image from a local path, a file URL or an http(s) URL into an array, with an
// empty colormap and the alpha channel as further outputs.
#include "marvex/marvex-gather/gather.hpp"
#include "marvex/marvex-runtime/builtins/common/deal.hpp"
#include "marvex/marvex-runtime/builtins/image/image_read.hpp"
#include "marvex/marvex-runtime/output_count.hpp"

namespace marvex_runtime::builtins::image::imread {

namespace {

constexpr ParamDoc kFilename = {.name = "filename", .description = "File path or HTTP(S) URL to load.", .kind = ParamKind::Text};
constexpr ParamDoc kFmt = {.name = "fmt",
                           .description = "Explicit image format hint (e.g. 'png', 'jpg', 'tiff').",
                           .kind = ParamKind::Text,
                           .optional = true};
constexpr ParamDoc kMap = {.name = "map", .description = "Colormap output placeholder (empty for direct-color image formats).", .kind = ParamKind::Array};
constexpr ParamDoc kAlpha = {.name = "alpha", .description = "Alpha channel output when present; otherwise empty.", .kind = ParamKind::Array};
constexpr ParamDoc kImageFull = {.name = "I", .description = "Loaded image array (grayscale, truecolor, or multi-channel numeric tensor).", .kind = ParamKind::Array};
constexpr ParamDoc kImage = {.name = "I", .description = "Loaded image array.", .kind = ParamKind::Array};
constexpr ParamDoc kIn1[] = {kFilename};
constexpr ParamDoc kIn2[] = {kFilename, kFmt};
constexpr ParamDoc kOut1[] = {kImageFull};
constexpr ParamDoc kOut2[] = {kImage, kMap};
constexpr ParamDoc kOut3[] = {kImage, kMap, kAlpha};
// Two input lists times three output lists. The output lists grow in the order image, map, alpha,
// which is the order in which imread_builtin fills its outputs; a change to one must be made in
// the other.
constexpr SignatureForm kForms[] = {
    {.form = "I = imread(filename)", .inputs = kIn1, .outputs = kOut1},
    {.form = "I = imread(filename, fmt)", .inputs = kIn2, .outputs = kOut1},
    {.form = "[I, map] = imread(filename)", .inputs = kIn1, .outputs = kOut2},
    {.form = "[I, map] = imread(filename, fmt)", .inputs = kIn2, .outputs = kOut2},
    {.form = "[I, map, alpha] = imread(filename)", .inputs = kIn1, .outputs = kOut3},
    {.form = "[I, map, alpha] = imread(filename, fmt)", .inputs = kIn2, .outputs = kOut3},
};
// The documented errors are the same table that imread_error draws on, so an edited row changes
// both the documentation and the errors raised.
constexpr BuiltinSignature kSignature{.forms = kForms, .errors = kImreadRows, .multi_output = true};

constexpr GpuOpSpec kGpuSpec{
    .op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "image-read"},
    .name = kImreadName,
    .notes = "Host-only image I/O and CPU decoding. Decoded tensors are host-resident; use gpuArray after import for GPU work.",
    .marks = {0, 0, 2, 0, 2},
};
constexpr FusionSpec kFusionSpec{
    .kind = 2, .name = kImreadName, .notes = "Not eligible for fusion; image loading performs file or network I/O and CPU decoding."};

// The name goes only into the message, as in "filename must be a string scalar or character
// vector". Empty text passes here; the caller checks the filename for it.
ImreadResult<std::string> text_argument(std::string_view name, const Value& v) {
    auto text = marvex_builtins::value_to_scalar_string(v);
    if (!text) return qv::fail(imread_error(kInvalidArgument, std::string(name) + " must be a string scalar or character vector"));
    return std::move(*text);
}

// Arguments are checked first, then the source is classified, read and decoded, and only then is
// the output count looked at. Each QV_TRY returns the first failure, so this order decides which
// error a call with several mistakes reports.
BuiltinResult imread_builtin(BuiltinArgs args) {
    if (args.empty()) return qv::fail(new_runtime_error("expected at least 1 args, got 0"));
    // Each argument is replaced in place by its gathered value, so the text conversions below work
    // on host data.
    for (Value& a : args) {
        auto host = gather_if_needed(a);
        if (!host) return qv::fail(marvex_builtins::error_with_builtin_defaults(std::move(host).error(), kImreadName));
        a = std::move(*host);
    }
    const std::string filename = QV_TRY(text_argument("filename", args[0]));
    if (filename.empty()) return qv::fail(imread_error(kInvalidFilename, "filename must not be empty"));
    std::optional<marvex_image_codec::ImageFileFormat> format;
    // Without a second argument the format stays empty. A given hint is parsed before anything is
    // read, so a bad one costs no file or network access.
    if (args.size() == 2) format = QV_TRY(parse_format_hint(QV_TRY(text_argument("format", args[1]))));
    // With three or more arguments the hint is not parsed, but the filename has already been
    // checked, so a bad filename is reported ahead of this error.
    if (args.size() > 2) return qv::fail(imread_row_error(kTooManyInputs));

    const ImageSource source = QV_TRY(classify_image_source(filename));
    // One of these two buffers owns the bytes and the span only points into it. They are declared
    // outside the branches so that they outlive the decoding.
    std::vector<std::uint8_t> local;
    std::string web;
    std::span<const std::uint8_t> bytes;
    if (source.kind == ImageSource::Kind::Local) {
        local = QV_TRY(read_local_image_bytes(source.path_or_url));
        bytes = local;
    } else {
        web = QV_TRY(read_web_image_bytes(source.path_or_url));
        bytes = {reinterpret_cast<const std::uint8_t*>(web.data()), web.size()};
    }
    ImageArrays arrays = QV_TRY(image::decode_image(bytes, format));
    // Swapping with a temporary gives up the buffer's memory, which clear() need not do, so the
    // encoded bytes are not held while the outputs are built. The span dangles from here on and
    // must not be used again.
    std::vector<std::uint8_t>().swap(local);
    std::string().swap(web);

    const OutputCount count = requested_output_count();
    // Without a requested count the caller gets the bare image and not a list of one; the alpha
    // channel is dropped.
    if (!count) return Value(std::move(arrays.image));
    if (*count > 3) return qv::fail(imread_row_error(kTooManyOutputs));
    std::vector<Value> outputs;
    // The tests add up: a count of 2 gives the image and the empty map, and 0 leaves the vector
    // empty.
    if (*count >= 1) outputs.emplace_back(std::move(arrays.image));
    if (*count >= 2) outputs.push_back(QV_TRY(empty_image_output()));
    // The third output is present even when the image has no alpha channel; it is then the 0 x 0
    // placeholder, so the list still has as many values as requested.
    if (*count >= 3) outputs.push_back(arrays.alpha ? Value(std::move(*arrays.alpha)) : QV_TRY(empty_image_output()));
    auto list = common::make_output_list(*count, std::move(outputs));
    if (!list) return qv::fail(new_runtime_error(std::move(list).error()));
    return std::move(*list);
}

// Constructed during static initialisation. The specs it points to are constexpr objects at
// namespace scope, so they are ready by then and live as long as the program. Both parameters are
// declared as Any, which leaves the type check to text_argument when the call runs.
const BuiltinRegistration kRegistration({
    .name = kImreadName,
    .summary = "Read image files into arrays.",
    .category = "image/io",
    .keywords = "imread,image,read,file,jpeg,jpg,png,bmp,gif,tiff,webp,url",
    .param_types = {Type::Any{}, Type::Any{}},
    .return_type = Type::Any{},
    .type_resolver = resolve_as<Type::Tensor>,
    .implementation = imread_builtin,
    .signature = &kSignature,
    .gpu = &kGpuSpec,
    .fusion = &kFusionSpec,
});

}  // namespace

}  // namespace marvex_runtime::builtins::image::imread
