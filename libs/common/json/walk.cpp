/*
 * Walks a value depth first with an explicit stack of open containers, reporting each part to the
 * visitor. Each turn of the loop visits at most one value, then either closes the innermost
 * container or picks its next child. {"a":[1]} gives begin_object, key a, begin_array, scalar,
 * end_array, end_object.
 */
#include "common/json/walk.hpp"

#include <nlohmann/json.hpp>

#include <vector>

namespace qv::json {

void walk(const nlohmann::json& root, ValueVisitor& visitor) {
    // `next` is the first child not yet visited. The iterators point into the root, so a visitor
    // must not modify it during the walk.
    struct Open {
        const nlohmann::json* container;
        nlohmann::json::const_iterator next;
    };
    std::vector<Open> open;
    const nlohmann::json* v = &root;
    for (;;) {
        if (v) {
            if (v->is_array()) {
                visitor.begin_array();
                open.push_back({v, v->cbegin()});
            } else if (v->is_object()) {
                visitor.begin_object();
                open.push_back({v, v->cbegin()});
            } else {
                visitor.scalar(*v);
            }
            v = nullptr;
        }
        if (open.empty()) return;
        Open& top = open.back();
        // Read before pop_back(), which leaves `top` dangling.
        const bool object = top.container->is_object();
        if (top.next == top.container->cend()) {
            open.pop_back();
            if (object) {
                visitor.end_object();
            } else {
                visitor.end_array();
            }
            continue;
        }
        if (object) visitor.key(top.next.key());
        v = &*top.next;
        // Advances before the child is visited, so the parent resumes at the following sibling
        // once the child closes.
        ++top.next;
    }
}

}  // namespace qv::json
