/*
 * Carries UCV charts to and from JSON text through the shared qv::json templates, with UcvData
 * supplying its own hooks because its data can take two forms.
 */
#include "quorvel_core/calivorn-viz/ucv_chart.hpp"

#include "quorvel_core/calivorn-viz/json_tables.hpp"

namespace calivorn_viz {

qv::json::JStatus UcvData::read_json(qv::json::TextSource& s, UcvData& out) {
    JsonValue v;
    // Reading fills only the JsonValue form, even for a plain list of numbers.
    QV_CHECK(qv::json::read_json_value(s, v));
    out.data = std::move(v);
    return {};
}

void UcvData::write_json(qv::json::Writer& w, const UcvData& v) {
    if (const auto* numbers = std::get_if<std::vector<double>>(&v.data)) {
        w.begin_array();
        for (double d : *numbers) w.f64(d);
        w.end_array();
    } else {
        w.value(std::get<JsonValue>(v.data));
    }
}

void append_ucv_text(std::string& out, const UcvChart& chart) { qv::json::append_text(out, chart); }

std::string ucv_text(const UcvChart& chart) { return qv::json::to_text_of(chart); }

ReadResult<UcvFile> read_ucv_file(std::string_view text) { return qv::json::from_text<UcvFile>(text); }

}  // namespace calivorn_viz
