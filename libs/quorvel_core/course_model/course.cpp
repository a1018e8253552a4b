/*
 * Reads and writes knowledge graph nodes by hand, as their members are open-ended, and forwards
 * whole-course conversion to the JSON toolkit. Reading puts "id" in its own field and the rest in
 * a sorted map. Writing emits the id, then that map.
 */
#include "quorvel_core/course_model/json_tables.hpp"

namespace course_model {

using qv::json::Token;

qv::json::JStatus KnowledgeNode::read_json(qv::json::TextSource& s, KnowledgeNode& out) {
    Token t = QV_TRY(s.peek());
    if (t != Token::Object) return qv::fail(qv::json::invalid_type(s, "struct KnowledgeNode"));
    QV_CHECK(s.begin_object());
    bool have_id = false;
    std::string_view key;
    while (QV_TRY(s.next_key(key))) {
        if (key == "id") {
            if (have_id) return qv::fail(qv::json::detail::duplicate_field(s, key));
            have_id = true;
            QV_CHECK(qv::json::read_string(s, out.id));
        } else {
            // The map needs an owned key, copied before reading the value moves the source on.
            std::string k(key);
            JsonValue v;
            QV_CHECK(qv::json::read_json_value(s, v));
            out.extra.insert_or_assign(std::move(k), std::move(v));  // a key given twice keeps its later value
        }
    }
    // Checked only after the loop, since "id" may stand anywhere.
    if (!have_id) return qv::fail(qv::json::detail::missing_field(s, "id"));
    return {};
}

void KnowledgeNode::write_json(qv::json::Writer& w, const KnowledgeNode& node) {
    w.begin_object();
    w.key("id");
    w.string(node.id);
    // Map order makes the output independent of input order.
    for (const auto& [k, v] : node.extra) {
        w.key(k);
        w.value(v);
    }
    w.end_object();
}

ReadResult<Course> Course::from_json(std::string_view text) { return qv::json::from_text<Course>(text); }

WriteResult<std::string> Course::write_json() const { return qv::json::to_text_of(*this); }

}  // namespace course_model
