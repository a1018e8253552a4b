/*
 * Converts between plain names and callable identities, and renders identities as debug text.
 * identity_from_name uses is_dotted_name to choose between an ExternalName and a DynamicName and
 * pairs it with the form that suits it. name_node_has_form then judges such a pair, and
 * derived_name turns the identity back into a plain name. derived_name does not check the form
 * itself, so a caller that needs an acceptable identity has to ask name_node_has_form first. The
 * functions keep no state between calls.
 */
#include "marvex/marvex-runtime/callable_identity.hpp"

#include "marvex/marvex-builtins/text.hpp"
#include "marvex/marvex-builtins/value.hpp"

namespace marvex_runtime {

using marvex_builtins::debug_str;
using marvex_builtins::trim_unicode_space;

namespace {

bool is_blank(std::string_view text) { return trim_unicode_space(text).empty(); }

// Empty parts are kept: "a..b" gives "a", "" and "b", and an empty name gives one empty part. The
// parts are views into name, so its text must outlive them.
std::vector<std::string_view> split_dots(std::string_view name) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = name.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(name.substr(start));
            return parts;
        }
        parts.push_back(name.substr(start, dot - start));
        start = dot + 1;
    }
}

std::string debug_symbol(const SymbolName& s) { return "SymbolName(" + debug_str(s.text) + ")"; }

std::string debug_qualified(const QualifiedName& q) {
    std::string out = "QualifiedName([";
    for (size_t i = 0; i < q.segments.size(); ++i) {
        if (i) out += ", ";
        out += debug_symbol(q.segments[i]);
    }
    return out + "])";
}

std::string debug_def_path(const DefPath& p) {
    std::string items = "[";
    for (size_t i = 0; i < p.item.size(); ++i) {
        if (i) items += ", ";
        items += "Function(" + debug_symbol(p.item[i].function) + ")";
    }
    items += "]";
    return "DefPath { package: PackageName(" + debug_str(p.package.text) + "), module: " + debug_qualified(p.module) +
           ", item: " + items + " }";
}

// The segments are joined as they stand, without trimming: " a " and " b " give " a . b ".
std::string join_segments(const QualifiedName& q) {
    std::string out;
    for (size_t i = 0; i < q.segments.size(); ++i) {
        if (i) out += '.';
        out += q.segments[i].text;
    }
    return out;
}

}  // namespace

// Accepts any segments, even none or blank ones; name_node_has_form is what refuses them.
CallableIdentity CallableIdentity::external_name(std::vector<std::string> segments) {
    QualifiedName q;
    for (std::string& s : segments) q.segments.push_back(SymbolName{std::move(s)});
    return ExternalName{std::move(q)};
}

// The visitor has one overload for each alternative, so a new alternative without its own text
// fails to compile.
std::string CallableIdentity::fmt_debug() const {
    struct Visitor {
        std::string operator()(const BoundFunction& b) const {
            return "BoundFunction(FunctionId(" + std::to_string(b.id.value) + "))";
        }
        std::string operator()(const Builtin& b) const { return "Builtin(BuiltinId(" + debug_str(b.id.text) + "))"; }
        std::string operator()(const Imported& i) const { return "Imported(" + debug_def_path(i.path) + ")"; }
        std::string operator()(const Method& m) const { return "Method(MethodId(" + debug_str(m.id.text) + "))"; }
        std::string operator()(const AnonymousFunction& a) const {
            return "AnonymousFunction(FunctionId(" + std::to_string(a.id.value) + "))";
        }
        std::string operator()(const DynamicName& d) const { return "DynamicName(" + debug_symbol(d.name) + ")"; }
        std::string operator()(const ExternalName& e) const { return "ExternalName(" + debug_qualified(e.name) + ")"; }
    };
    return std::visit(Visitor{}, v_);
}

bool name_node_leaf_matches(const DefPath& path) {
    const auto& segments = path.module.segments;
    if (segments.empty() || path.item.empty()) return false;
    for (const SymbolName& s : segments) {
        if (s.text.empty()) return false;
    }
    const std::string& last_segment = segments.back().text;
    const std::string& leaf = path.item.back().function.text;
    // Earlier segments need only be non-empty, while the last one must also hold more than
    // whitespace. Blankness is judged on trimmed text but equality on the raw text, so "f " and
    // "f" differ.
    return !is_blank(last_segment) && !is_blank(leaf) && leaf == last_segment;
}

// BoundFunction, Builtin and AnonymousFunction are acceptable in no form, and the Unexamined form
// accepts nothing.
bool name_node_has_form(const CallableIdentity& identity, NameForm form) {
    if (form == NameForm::Plain) {
        if (auto* m = identity.get_if<CallableIdentity::Method>()) return !is_blank(m->id.text);
        if (auto* d = identity.get_if<CallableIdentity::DynamicName>()) return !is_blank(d->name.text);
        if (auto* i = identity.get_if<CallableIdentity::Imported>()) return name_node_leaf_matches(i->path);
        return false;
    }
    if (form == NameForm::Qualified) {
        auto* e = identity.get_if<CallableIdentity::ExternalName>();
        if (!e || e->name.segments.size() < 2) return false;
        for (const SymbolName& s : e->name.segments) {
            if (is_blank(s.text)) return false;
        }
        return true;
    }
    return false;
}

std::optional<std::string> derived_name(const CallableIdentity& identity) {
    if (auto* d = identity.get_if<CallableIdentity::DynamicName>()) return std::string(trim_unicode_space(d->name.text));
    if (auto* m = identity.get_if<CallableIdentity::Method>()) return std::string(trim_unicode_space(m->id.text));
    if (auto* e = identity.get_if<CallableIdentity::ExternalName>()) return join_segments(e->name);
    // The module path already ends in the function's name when the leaf matches, so the item is
    // not appended: module a.f with item f gives "a.f", not "a.f.f".
    if (auto* i = identity.get_if<CallableIdentity::Imported>()) return join_segments(i->path.module);
    return std::nullopt;
}

// The dot check ensures two or more non-empty segments, but one may still be blank: "a. " becomes
// a Qualified ExternalName that name_node_has_form refuses.
std::pair<CallableIdentity, NameForm> identity_from_name(std::string_view name) {
    if (is_dotted_name(name)) {
        std::vector<std::string> segments;
        for (std::string_view part : split_dots(name)) segments.emplace_back(part);
        return {CallableIdentity::external_name(std::move(segments)), NameForm::Qualified};
    }
    return {CallableIdentity::dynamic_name(std::string(name)), NameForm::Plain};
}

bool is_dotted_name(std::string_view name) {
    // Needed because split_dots returns an undotted name as a single non-empty part, which the
    // loop would accept.
    if (name.find('.') == std::string_view::npos) return false;
    for (std::string_view part : split_dots(name)) {
        if (part.empty()) return false;
    }
    return true;
}

}  // namespace marvex_runtime
