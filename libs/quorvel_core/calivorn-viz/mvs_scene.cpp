/*
 * Reads a plot scene from text through the field tables, and holds the hand-written form of the
 * one record without a table, the number pair used for axis limits.
 */
#include "quorvel_core/calivorn-viz/mvs_scene.hpp"

#include "quorvel_core/calivorn-viz/json_tables.hpp"

namespace calivorn_viz {

qv::json::JStatus NumberPair::read_json(qv::json::TextSource& s, NumberPair& out) {
    constexpr std::string_view expecting = "an array of length 2";
    qv::json::Token t = QV_TRY(s.peek());
    if (t != qv::json::Token::Array) return qv::fail(qv::json::invalid_type(s, expecting));
    QV_CHECK(s.begin_array());
    double* slots[] = {&out.lo, &out.hi};
    // `k` is also the length in the message: `[0]` fails with "invalid length 1".
    for (std::size_t k = 0; k < 2; ++k) {
        if (!QV_TRY(s.next_element())) {
            return qv::fail(s.error("invalid length " + std::to_string(k) + ", expected " + std::string(expecting)));
        }
        QV_CHECK(qv::json::read_f64(s, *slots[k]));
    }
    // A third number, as in `[0,10,20]`, fails here.
    return s.end_array_exactly();
}

void NumberPair::write_json(qv::json::Writer& w, const NumberPair& v) {
    w.begin_array();
    w.f64(v.lo);
    w.f64(v.hi);
    w.end_array();
}

ReadResult<MvsFigureScene> read_mvs_figure_scene(std::string_view bytes) {
    return qv::json::from_text<MvsFigureScene>(bytes);
}

}  // namespace calivorn_viz
