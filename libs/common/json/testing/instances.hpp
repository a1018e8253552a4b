// The nlohmann templates that nearly every test uses, declared here and instantiated once in this
// library (qv_json_testing) instead of in each test file: the value's members, its reader and writer,
// values built from the operands tests write (literals, numbers, strings) and GoogleTest's equality
// check of a value with them. Precompiled into the tests' headers, which then also hold the overload
// resolution for those operands.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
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

// The lengths of string literals (with their terminator) that tests put into values most.
#define QV_JSON_LITERAL_LENGTHS(X)                                                                              \
    X(1) X(2) X(3) X(4) X(5) X(6) X(7) X(8) X(9) X(10) X(11) X(12) X(13) X(14) X(15) X(16) X(17) X(18) X(19)   \
    X(20) X(21) X(22) X(23) X(24)
// The other operands: each is taken by value, by reference and by constant reference.
#define QV_JSON_SCALAR_OPERANDS(X) \
    X(bool) X(int) X(unsigned) X(long) X(unsigned long) X(double) X(std::string) X(const char*)

// A value built from a literal, and compared with one by EXPECT_EQ (kind: EXTERN or DEFINE).
#define QV_JSON_LITERAL_INSTANCES(kind) QV_JSON_LITERAL_LENGTHS(QV_JSON_LITERAL_OPERAND_##kind)
#define QV_JSON_LITERAL_OPERAND_EXTERN(n) QV_JSON_LITERAL_OPERAND(extern template, n)
#define QV_JSON_LITERAL_OPERAND_DEFINE(n) QV_JSON_LITERAL_OPERAND(template, n)
#define QV_JSON_LITERAL_OPERAND(declare, n)                                                                     \
    declare nlohmann::json::basic_json<const char(&)[n], char[n], 0>(const char(&)[n]);                         \
    declare testing::AssertionResult testing::internal::CmpHelperEQ<nlohmann::json, char[n]>(                  \
        const char*, const char*, const nlohmann::json&, const char(&)[n]);

// A value built from a scalar or a string, and compared with one by EXPECT_EQ.
#define QV_JSON_SCALAR_INSTANCES(kind) QV_JSON_SCALAR_OPERANDS(QV_JSON_SCALAR_OPERAND_##kind)
#define QV_JSON_SCALAR_OPERAND_EXTERN(T) QV_JSON_SCALAR_OPERAND(extern template, T)
#define QV_JSON_SCALAR_OPERAND_DEFINE(T) QV_JSON_SCALAR_OPERAND(template, T)
#define QV_JSON_SCALAR_OPERAND(declare, T)                                                                      \
    declare nlohmann::json::basic_json<T, T, 0>(T &&);                                                          \
    declare nlohmann::json::basic_json<T&, T, 0>(T&);                                                           \
    declare nlohmann::json::basic_json<T const&, T, 0>(T const&);                                               \
    declare testing::AssertionResult testing::internal::CmpHelperEQ<nlohmann::json, T>(                        \
        const char*, const char*, const nlohmann::json&, T const&);

QV_JSON_VALUE_INSTANCES(extern template)
QV_JSON_PARSE_INSTANCES(extern template)
QV_JSON_CONTAINER_INSTANCES(extern template)
QV_JSON_LITERAL_INSTANCES(EXTERN)
QV_JSON_SCALAR_INSTANCES(EXTERN)
extern template testing::AssertionResult testing::internal::CmpHelperEQ<nlohmann::json, nlohmann::json>(
    const char*, const char*, const nlohmann::json&, const nlohmann::json&);

namespace qv::json::testing::detail {

// Overload resolution and the traits behind it for the operands above, worked out once here (in an
// unevaluated context: no code) so that the precompiled header holds them.
template <class T>
struct Operand {
    using Built = decltype(nlohmann::json(std::declval<T>()));
    using Listed = decltype(nlohmann::json{{"k", std::declval<T>()}});
    using Compared = decltype(std::declval<const nlohmann::json&>() == std::declval<T>());
    using Expected = decltype(::testing::internal::EqHelper::Compare("", "", std::declval<const nlohmann::json&>(),
                                                                     std::declval<T>()));
};
template <class... T>
inline constexpr std::size_t operands = (sizeof(Operand<T>) + ...);

#define QV_JSON_LITERAL_OPERAND_TYPE(n) const char(&)[n],
#define QV_JSON_SCALAR_OPERAND_TYPES(T) T, T&, T const&,
inline constexpr std::size_t resolved =
    operands<QV_JSON_LITERAL_LENGTHS(QV_JSON_LITERAL_OPERAND_TYPE) QV_JSON_SCALAR_OPERANDS(QV_JSON_SCALAR_OPERAND_TYPES)
                 std::nullptr_t, nlohmann::json, const nlohmann::json&>;
#undef QV_JSON_LITERAL_OPERAND_TYPE
#undef QV_JSON_SCALAR_OPERAND_TYPES

}  // namespace qv::json::testing::detail
