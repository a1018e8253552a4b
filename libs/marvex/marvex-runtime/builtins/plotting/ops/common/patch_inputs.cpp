// The patch engine: argument grammar, properties, geometry from coordinates or Faces/Vertices, and
// the validation that every face triangulates.
#include "marvex/marvex-runtime/builtins/plotting/ops/common/patch_inputs.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-plot/plots/patch.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/common.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/gpu_helpers.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/properties.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/style.hpp"

namespace marvex_runtime::builtins::plotting {

namespace {

using marvex_plot::plots::PatchPlot;
using marvex_plot::plots::Vec3;

// The numbers matter: parse_patch_arguments casts the mode straight into the record's face_mode.
// Both "flat" and "interp" select Flat.
enum class FaceMode : std::uint8_t { Color = 0, Flat = 1, None = 2 };

// Filled in three passes by read_arguments: fields of a leading struct, positional data, then
// property pairs. A later pass overwrites an earlier one, so a trailing "XData" pair replaces a
// positional X.
struct PatchOptions {
    std::optional<Tensor> x, y, z, faces, vertices;
    Rgba face_color{0.0f, 0.447f, 0.741f, 1.0f};
    Rgba edge_color{0.0f, 0.0f, 0.0f, 1.0f};
    FaceMode face_mode = FaceMode::Color;
    bool edge_none = false;
    float face_alpha = 1.0f;
    float edge_alpha = 1.0f;
    float line_width = 0.5f;
    std::optional<std::string> display_name;
    bool visible = true;
};

using Error = RuntimeError;

Error patch_invalid(std::string_view message) { return patch_error_from_message(message); }

std::string patch_word(std::string_view text) {
    return marvex_builtins::ascii_lower(marvex_builtins::trim_unicode_space(text));
}

// In lower case, as patch_word lowers its input. read_arguments uses the list to see where
// positional data end, so it has to hold each key that apply_patch_property handles; a key left
// out could be taken for Z or a colour.
constexpr std::string_view kPropertyNames[] = {"xdata",     "ydata",     "zdata",     "faces",    "vertices",
                                               "color",     "facecolor", "edgecolor", "facealpha", "edgealpha",
                                               "linewidth", "visible",   "displayname"};

bool is_patch_property_name(const Value& v) {
    const auto text = char_or_string_to_string(v);
    if (!text) return false;
    const std::string w = patch_word(*text);
    for (std::string_view name : kPropertyNames)
        if (w == name) return true;
    return false;
}

bool is_patch_color_spec(const Value& v) {
    if (char_or_string_to_string(v)) return static_cast<bool>(parse_color_spec("patch", v));
    const auto* t = v.get_if<Tensor>();
    // Three numbers in a row can be a colour or Z data. Whatever parses as a colour counts as one,
    // so a 1-by-3 Z that parses is read as a colour in positional place.
    return t && t->rows == 1 && t->cols == 3 && parse_color_spec("patch", v);
}

// On failure the options stay as they were, so the caller can go on and try the value as Z.
bool apply_patch_face_color(PatchOptions& o, const Value& v) {
    auto c = parse_color_spec("patch", v);
    if (!c) return false;
    o.face_color = *c;
    o.face_mode = FaceMode::Color;
    return true;
}

qv::Result<Tensor, Error> patch_data_tensor(const Value& v) {
    if (const auto* h = v.get_if<GpuTensorHandle>()) return plot_input_tensor(*h, "patch");
    auto t = Tensor::try_from_value(v);
    if (!t) return qv::fail(patch_invalid("patch: " + t.error()));
    return std::move(*t);
}

// Tensor::try_from_value without gathering; none for anything else.
std::optional<Tensor> patch_host_tensor(const Value& v) {
    auto t = Tensor::try_from_value(v);
    if (!t) return std::nullopt;
    return std::move(*t);
}

bool patch_same_size(const Tensor& a, const Tensor& b) { return a.rows == b.rows && a.cols == b.cols; }

qv::Result<float, Error> patch_numeric(const Value& v, std::string_view what) {
    // Logical values are refused before any conversion: FaceAlpha true is an error, not 1.
    const auto x = v.is<bool>() ? std::nullopt : value_as_f64(v);
    if (!x) return qv::fail(patch_invalid("patch: " + std::string(what) + " must be numeric"));
    return static_cast<float>(*x);
}

// 3 becomes 1 and -0.5 becomes 0. NaN is passed on and turns into 1 in patch_finite_or_one.
float patch_unit_clamp(float v) { return std::isnan(v) ? v : std::min(1.0f, std::max(0.0f, v)); }

qv::Status<Error> apply_patch_property(PatchOptions& o, std::string_view name, const Value& value) {
    const std::string key = patch_word(name);
    const std::optional<std::string> text = char_or_string_to_string(value);
    auto data = [&](std::optional<Tensor>& slot) -> qv::Status<Error> {
        slot = QV_TRY(patch_data_tensor(value));
        return {};
    };
    if (key == "xdata") return data(o.x);
    if (key == "ydata") return data(o.y);
    if (key == "zdata") return data(o.z);
    if (key == "faces") return data(o.faces);
    if (key == "vertices") return data(o.vertices);
    if (key == "facecolor" || key == "color") {
        const std::string w = text ? patch_word(*text) : std::string();
        if (text && (w == "flat" || w == "interp")) {
            // Only the mode changes; a face colour set earlier stays in the options and reaches
            // the record.
            o.face_mode = FaceMode::Flat;
        } else if (text && w == "none") {
            o.face_mode = FaceMode::None;
        } else {
            o.face_color = QV_TRY(parse_color_spec("patch", value));
            o.face_mode = FaceMode::Color;
        }
    } else if (key == "edgecolor") {
        if (text && patch_word(*text) == "none") {
            o.edge_none = true;
        } else {
            o.edge_color = QV_TRY(parse_color_spec("patch", value));
            o.edge_none = false;
        }
    } else if (key == "facealpha") {
        o.face_alpha = patch_unit_clamp(QV_TRY(patch_numeric(value, "FaceAlpha")));
    } else if (key == "edgealpha") {
        o.edge_alpha = patch_unit_clamp(QV_TRY(patch_numeric(value, "EdgeAlpha")));
    } else if (key == "linewidth") {
        const float w = QV_TRY(patch_numeric(value, "LineWidth"));
        // The comparison is false for NaN, so NaN ends up as width 0 like a negative value.
        o.line_width = w > 0.0f ? w : 0.0f;
    } else if (key == "visible") {
        const auto flag = value_to_flag(value);
        if (!flag) return qv::fail(patch_invalid("patch: Visible must be on/off"));
        o.visible = *flag;
    } else if (key == "displayname") {
        // A value that is no text clears an earlier name.
        o.display_name = text;
    }
    return {};  // other names are ignored
}

qv::Status<Error> apply_patch_property_pairs(PatchOptions& o, std::span<const Value> rest) {
    // Tested before the loop, so an odd count fails without applying a single pair.
    if (rest.size() % 2 != 0) return qv::fail(patch_invalid("patch: property/value arguments must come in pairs"));
    for (std::size_t i = 0; i < rest.size(); i += 2) {
        const auto name = char_or_string_to_string(rest[i]);
        if (!name) return qv::fail(patch_invalid("patch: property names must be strings"));
        QV_TRY(apply_patch_property(o, *name, rest[i + 1]));
    }
    return {};
}

// The positional grammar; what is left over is read as property pairs.
qv::Status<Error> read_arguments(PatchOptions& o, std::vector<Value>& args) {
    if (args.empty()) return qv::fail(patch_invalid("patch: expected input data"));
    std::size_t p = 0;
    const auto left = [&] { return args.size() - p; };
    if (const auto* s = args[0].get_if<marvex_builtins::StructValue>()) {
        for (const auto& [field, value] : s->fields) QV_TRY(apply_patch_property(o, field, value));
        p = 1;
    }
    // A lone value cannot be both X and Y, so it goes to the pair reader and fails there on the
    // odd count. Text in first place means that no positional data follow.
    const bool pairs_only = left() == 0 || char_or_string_to_string(args[p]).has_value() || left() == 1;
    if (!pairs_only) {
        // The form X, Y, Z: the third value counts as Z only if all three sizes agree and it does
        // not parse as a colour. It is taken out of args, so that X, Y, Z, C and X, Y, C leave the
        // same sequence for the code below.
        if (left() >= 3 && !is_patch_property_name(args[p + 2])) {
            auto x = patch_host_tensor(args[p]), y = patch_host_tensor(args[p + 1]), z = patch_host_tensor(args[p + 2]);
            if (x && y && z && patch_same_size(*x, *y) && patch_same_size(*x, *z) && !is_patch_color_spec(args[p + 2])) {
                o.z = QV_TRY(patch_data_tensor(args[p + 2]));
                args.erase(args.begin() + static_cast<std::ptrdiff_t>(p + 2));
            }
        }
        o.x = QV_TRY(patch_data_tensor(args[p++]));
        o.y = QV_TRY(patch_data_tensor(args[p++]));
        if (left() > 0 && !is_patch_property_name(args[p])) {
            // Z is known already, so the next value is the face colour; one that does not parse
            // leaves the current colour.
            if (o.z) {
                (void)apply_patch_face_color(o, args[p++]);
            } else if (left() == 1 || is_patch_property_name(args[p + 1]) || is_patch_color_spec(args[p])) {
                const Value& v = args[p++];
                // The last value before the pairs is ambiguous. It is Z if it has the size of X
                // and Y and is no colour, else a face colour; if that fails too it is read as Z,
                // whose size coordinate_geometry compares with X.
                auto t = patch_host_tensor(v);
                if (t && patch_same_size(*t, *o.x) && patch_same_size(*t, *o.y) && !is_patch_color_spec(v)) {
                    o.z = std::move(*t);
                } else if (!apply_patch_face_color(o, v)) {
                    o.z = QV_TRY(patch_data_tensor(v));
                }
            } else {
                // At least two values are left here, since the branch above took the case of one,
                // so both reads stay in range. They are Z and the face colour.
                o.z = QV_TRY(patch_data_tensor(args[p++]));
                (void)apply_patch_face_color(o, args[p++]);
            }
        }
    }
    return apply_patch_property_pairs(o, std::span<const Value>(args).subspan(p));
}

struct Geometry {
    std::vector<Vec3> vertices;
    // Zero-based indices into vertices; they are compared with the vertex count only in
    // validate_patch_geometry.
    std::vector<std::vector<std::uint64_t>> faces;
};

qv::Result<Geometry, Error> faces_vertices_geometry(const Tensor& f, const Tensor& v) {
    if (v.cols != 2 && v.cols != 3) return qv::fail(patch_invalid("patch: Vertices must be an N-by-2 or N-by-3 matrix"));
    if (f.rows == 0 || f.cols == 0) return qv::fail(patch_invalid("patch: Faces must not be empty"));
    Geometry g;
    const double* vd = v.data.data();
    g.vertices.reserve(v.rows);
    // Tensor data lie column by column: with 4 rows, vertex 1 takes X from vd[1], Y from vd[5]
    // and, with three columns, Z from vd[9].
    for (std::uint64_t i = 0; i < v.rows; ++i)
        g.vertices.push_back({static_cast<float>(vd[i]), static_cast<float>(vd[v.rows + i]),
                              v.cols == 3 ? static_cast<float>(vd[2 * v.rows + i]) : 0.0f});
    const double* fd = f.data.data();
    g.faces.reserve(f.rows);
    std::vector<std::uint64_t> face;
    for (std::uint64_t i = 0; i < f.rows; ++i) {
        face.clear();
        for (std::uint64_t j = 0; j < f.cols; ++j) {
            const double e = fd[j * f.rows + i];
            // NaN pads the rows of shorter faces: with four columns, 1 2 3 NaN is a triangle.
            if (std::isnan(e)) continue;
            // Indices count from 1 in the input, so 0 fails along with 2.5 and infinity, and 4 is
            // stored as 3.
            if (!(e >= 1.0) || !std::isfinite(e) || e != std::floor(e))
                return qv::fail(patch_invalid("patch: Faces must contain positive integer vertex indices"));
            face.push_back(static_cast<std::uint64_t>(e) - 1);
        }
        // Shorter rows are left out without an error; validation fails only when no face remains.
        if (face.size() >= 3) g.faces.push_back(face);
    }
    return g;
}

qv::Result<Geometry, Error> coordinate_geometry(const PatchOptions& o) {
    if (!o.x) return qv::fail(patch_invalid("patch: missing XData"));
    if (!o.y) return qv::fail(patch_invalid("patch: missing YData"));
    const Tensor& x = *o.x;
    const Tensor& y = *o.y;
    if (!patch_same_size(x, y)) return qv::fail(patch_invalid("patch: XData and YData must have the same size"));
    if (o.z && !patch_same_size(*o.z, x)) return qv::fail(patch_invalid("patch: ZData must have the same size as XData and YData"));
    const double* zd = o.z ? o.z->data.data() : nullptr;
    Geometry g;
    // Points [begin, end) in order form one face; NaN points are skipped.
    auto add_face = [&](std::uint64_t begin, std::uint64_t end) {
        std::vector<std::uint64_t> face;
        for (std::uint64_t k = begin; k < end; ++k) {
            const double px = x.data[k], py = y.data[k], pz = zd ? zd[k] : 0.0;
            if (std::isnan(px) || std::isnan(py) || std::isnan(pz)) continue;
            // The index is taken before the push, so it names the point about to be stored.
            // Skipped points get no index, and the numbering runs on without gaps across faces.
            face.push_back(g.vertices.size());
            g.vertices.push_back({static_cast<float>(px), static_cast<float>(py), static_cast<float>(pz)});
        }
        if (face.size() >= 3) g.faces.push_back(std::move(face));
    };
    // A matrix gives one face per column: 3 by 2 yields 0 1 2 and 3 4 5. A vector of either
    // direction is one single face; taken by columns, a 1-by-4 row would fall into four faces of
    // one point.
    if (x.rows != 1 && x.cols != 1) {
        for (std::uint64_t c = 0; c < x.cols; ++c) add_face(c * x.rows, (c + 1) * x.rows);
    } else {
        if (x.data.size() != y.data.size() || (o.z && o.z->data.size() != x.data.size()))
            return qv::fail(patch_invalid("patch: vector XData, YData, and ZData must have the same length"));
        add_face(0, x.data.size());
    }
    return g;
}

// Consecutive repeats merged, a closing repeat of the first index dropped; fewer than three
// indices drop the face.
void clean_faces(std::vector<std::vector<std::uint64_t>>& faces) {
    std::vector<std::vector<std::uint64_t>> kept;
    for (auto& face : faces) {
        std::vector<std::uint64_t> f;
        for (std::uint64_t i : face)
            if (f.empty() || f.back() != i) f.push_back(i);
        if (f.size() < 2) continue;
        // One removal is enough, because neighbours already differ. 0 0 1 2 2 0 becomes 0 1 2 0
        // and then 0 1 2, while 0 1 0 shrinks to two indices and is dropped.
        if (f.front() == f.back()) f.pop_back();
        if (f.size() >= 3) kept.push_back(std::move(f));
    }
    faces = std::move(kept);
}

qv::Status<Error> validate_patch_geometry(Geometry& g, bool validation_prefix) {
    // With the flag the text keeps its own "patch:" behind the row message; without it
    // patch_error_from_row strips that prefix.
    auto fail = [&](std::string_view literal) -> qv::Status<Error> {
        if (validation_prefix)
            return qv::fail(marvex_builtins::error_with_identifier(
                marvex_builtins::build_runtime_error(std::string(kPatchInvalidRow) + ": " + std::string(literal), "patch"),
                kPatchInvalidId));
        return qv::fail(patch_invalid(literal));
    };
    if (g.vertices.empty()) return fail("patch: Vertices must not be empty");
    // Coordinate data have lost their NaN points by now, but NaN in Vertices and infinities from
    // both sources end here.
    for (const Vec3& v : g.vertices)
        if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2]))
            return fail("patch: Vertices must contain finite Vec3 coordinates before bounds/render_data");
    clean_faces(g.faces);
    if (g.faces.empty()) return fail("patch: Faces must contain at least one polygon");
    std::vector<std::uint32_t> scratch;
    // The index test has to pass for the whole face before triangulate_patch_face, which gets the
    // same indices and vertices. The triangles themselves are thrown away; only success counts.
    for (const auto& face : g.faces) {
        for (std::uint64_t i : face)
            if (i >= g.vertices.size()) return fail("patch: Faces index exceeds Vertices row count");
        scratch.clear();
        if (auto t = marvex_plot::plots::triangulate_patch_face(g.vertices, face, 0, scratch); !t) return fail(t.error());
    }
    return {};
}

// The isfinite test comes first because std::clamp would hand NaN back.
float patch_finite_or_one(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; }

}  // namespace

RuntimeError patch_error_from_row(std::string_view row_message, std::string_view row_identifier,
                                  std::string_view message) {
    // For "patch: missing XData" the result is the row message, ": " and "missing XData"; an empty
    // detail leaves the row message alone.
    std::string_view detail = marvex_builtins::trim_unicode_space(message);
    if (detail.starts_with("patch:")) detail = marvex_builtins::trim_unicode_space(detail.substr(6));
    std::string text(row_message);
    if (!detail.empty()) text += ": " + std::string(detail);
    return marvex_builtins::error_with_identifier(marvex_builtins::build_runtime_error(std::move(text), "patch"),
                                                  row_identifier);
}

RuntimeError patch_error_from_message(std::string_view message) {
    return patch_error_from_row(kPatchInvalidRow, kPatchInvalidId, message);
}

qv::Result<PatchPlot, RuntimeError> parse_patch_arguments(std::vector<Value> args, bool validation_prefix) {
    PatchOptions o;
    QV_TRY(read_arguments(o, args));
    Geometry g;
    // Faces and Vertices win over coordinates only as a pair; with one of them alone, XData and
    // YData are required.
    if (o.faces && o.vertices) g = QV_TRY(faces_vertices_geometry(*o.faces, *o.vertices));
    else g = QV_TRY(coordinate_geometry(o));
    // Must run before the moves below, as it also rewrites g.faces in cleaned form.
    QV_TRY(validate_patch_geometry(g, validation_prefix));
    PatchPlot patch;
    patch.vertices = std::move(g.vertices);
    patch.faces = std::move(g.faces);
    patch.set_face_color(o.face_color);
    patch.set_edge_color(o.edge_color);
    patch.face_mode = static_cast<std::uint8_t>(o.face_mode);
    patch.hide_edges = o.edge_none;
    patch.face_alpha = patch_finite_or_one(o.face_alpha);
    patch.edge_alpha = patch_finite_or_one(o.edge_alpha);
    patch.edge_width = o.line_width > 0.0f ? o.line_width : 0.0f;
    patch.set_label(o.display_name);
    patch.visible = o.visible;
    patch.invalidate();
    return patch;
}

}  // namespace marvex_runtime::builtins::plotting
