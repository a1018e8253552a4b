// The nlohmann templates that nearly every test uses, declared here and instantiated once in this
// library (qv_json_testing) instead of in each test file. Precompiled into the tests' headers.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace qv::json::testing {

// The inputs json::parse reads: a std::string, and a character pointer or string view.
using StringInput = nlohmann::detail::iterator_input_adapter<std::string::const_iterator>;
using PointerInput = nlohmann::detail::iterator_input_adapter<const char*>;

}  // namespace qv::json::testing

// The value's own members that tests call most (its member templates stay in each file).
#define QV_JSON_VALUE_INSTANCES(declare)                                                                        \
    declare nlohmann::json::basic_json(const nlohmann::json&);                                                  \
    declare nlohmann::json::basic_json(nlohmann::json&&) noexcept;                                              \
    declare nlohmann::json::basic_json(nlohmann::detail::value_t);                                              \
    declare nlohmann::json::basic_json(std::nullptr_t) noexcept;                                                \
    declare nlohmann::json::basic_json(nlohmann::json::initializer_list_t, bool, nlohmann::detail::value_t);     \
    declare nlohmann::json::~basic_json() noexcept;                                                             \
    declare nlohmann::json& nlohmann::json::operator=(nlohmann::json) noexcept;                                 \
    declare nlohmann::json nlohmann::json::object(nlohmann::json::initializer_list_t);                          \
    declare nlohmann::json nlohmann::json::array(nlohmann::json::initializer_list_t);                           \
    declare nlohmann::json::size_type nlohmann::json::size() const noexcept;                                    \
    declare bool nlohmann::json::empty() const noexcept;                                                        \
    declare const char* nlohmann::json::type_name() const noexcept;                                             \
    declare bool nlohmann::json::operator==(const nlohmann::json&) const noexcept;                              \
    declare bool nlohmann::json::compares_unordered(const nlohmann::json&, bool) const noexcept;                \
    declare nlohmann::json& nlohmann::json::operator[](nlohmann::json::size_type);                              \
    declare const nlohmann::json& nlohmann::json::operator[](nlohmann::json::size_type) const;                  \
    declare nlohmann::json& nlohmann::json::operator[](std::string);                                            \
    declare const nlohmann::json& nlohmann::json::operator[](const std::string&) const;                         \
    declare nlohmann::json& nlohmann::json::at(const std::string&);                                             \
    declare const nlohmann::json& nlohmann::json::at(const std::string&) const;                                 \
    declare nlohmann::json& nlohmann::json::at(nlohmann::json::size_type);                                      \
    declare const nlohmann::json& nlohmann::json::at(nlohmann::json::size_type) const;                          \
    declare std::string nlohmann::json::dump(int, char, bool, nlohmann::detail::error_handler_t) const;         \
    declare void nlohmann::json::push_back(nlohmann::json&&);                                                   \
    declare void nlohmann::json::push_back(const nlohmann::json&);                                              \
    declare nlohmann::json::iterator nlohmann::json::begin() noexcept;                                          \
    declare nlohmann::json::iterator nlohmann::json::end() noexcept;                                            \
    declare nlohmann::json::const_iterator nlohmann::json::begin() const noexcept;                              \
    declare nlohmann::json::const_iterator nlohmann::json::end() const noexcept;                                \
    declare bool nlohmann::json::contains(const std::string&) const;                                            \
    declare nlohmann::json::iterator nlohmann::json::find(const std::string&);                                  \
    declare nlohmann::json::const_iterator nlohmann::json::find(const std::string&) const;

// The reader behind json::parse, for both inputs.
#define QV_JSON_PARSE_INSTANCES(declare)                                                                        \
    declare class nlohmann::detail::lexer<nlohmann::json, qv::json::testing::StringInput>;                      \
    declare class nlohmann::detail::lexer<nlohmann::json, qv::json::testing::PointerInput>;                     \
    declare class nlohmann::detail::parser<nlohmann::json, qv::json::testing::StringInput>;                     \
    declare class nlohmann::detail::parser<nlohmann::json, qv::json::testing::PointerInput>;                    \
    declare class nlohmann::detail::json_sax_dom_parser<nlohmann::json>;                                        \
    declare class nlohmann::detail::json_sax_dom_callback_parser<nlohmann::json>;

// The writer behind dump, the const iterator and the containers of arrays and objects.
#define QV_JSON_CONTAINER_INSTANCES(declare)                                                                    \
    declare class nlohmann::detail::serializer<nlohmann::json>;                                                 \
    declare class nlohmann::detail::iter_impl<const nlohmann::json>;                                            \
    declare class std::vector<nlohmann::json>;                                                                  \
    declare class std::map<std::string, nlohmann::json, std::less<>>;

QV_JSON_VALUE_INSTANCES(extern template)
QV_JSON_PARSE_INSTANCES(extern template)
QV_JSON_CONTAINER_INSTANCES(extern template)
