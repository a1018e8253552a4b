// The records that the library's builtin files register before main.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_builtins {
namespace {

// Update these when a builtin file is added.
constexpr size_t kFunctionRecords = 7;
constexpr size_t kDocRecords = 7;
constexpr size_t kGpuSpecs = 3;
constexpr size_t kFusionSpecs = 3;
constexpr size_t kConstants = 11;

TEST(RegistrationTest, EveryRecordIsRegisteredBeforeMain) {
    EXPECT_EQ(builtin_functions().size(), kFunctionRecords);
    EXPECT_EQ(builtin_docs().size(), kDocRecords);
    EXPECT_EQ(gpu_specs().size(), kGpuSpecs);
    EXPECT_EQ(fusion_specs().size(), kFusionSpecs);
    EXPECT_EQ(builtin_constants().size(), kConstants);
}

TEST(RegistrationTest, NamesAreUniqueAndPairedWithDocumentation) {
    std::set<std::string_view> functions, docs;
    for (const BuiltinFunction* f : builtin_functions()) {
        EXPECT_TRUE(functions.insert(f->name).second) << "duplicate function " << f->name;
        EXPECT_FALSE(f->category.empty()) << f->name;
        EXPECT_NE(f->implementation, nullptr) << f->name;
        ASSERT_EQ(find_builtins(f->name).size(), 1u);
        EXPECT_EQ(find_builtins(f->name)[0], f);
    }
    for (const BuiltinDoc* d : builtin_docs()) EXPECT_TRUE(docs.insert(d->name).second) << "duplicate doc " << d->name;
    EXPECT_EQ(functions, docs);
    std::set<std::string_view> specs;
    for (const GpuOpSpec* s : gpu_specs()) EXPECT_TRUE(specs.insert(s->name).second) << s->name;
}

TEST(RegistrationTest, ErrorRowsFollowTheConventions) {
    // assert's rows for a failed condition and a missing condition carry the language's own texts.
    const std::set<std::string_view> unprefixed = {"Assertion failed.", "Not enough input arguments."};
    for (const BuiltinFunction* f : builtin_functions()) {
        if (!f->signature) continue;
        for (const ErrorRow& row : f->signature->errors) {
            EXPECT_EQ(row.code.substr(0, 3), "MX.") << row.code;
            if (unprefixed.contains(row.message)) continue;
            EXPECT_NE(row.message.find(':'), std::string_view::npos) << row.message;
        }
    }
}

TEST(RegistrationTest, Constants) {
    auto value = [](std::string_view name) { return find_builtin_constant(name)->value; };
    EXPECT_TRUE(std::isinf(value("inf").as<double>()));
    EXPECT_TRUE(std::isinf(value("Inf").as<double>()));
    EXPECT_TRUE(std::isnan(value("nan").as<double>()));
    EXPECT_TRUE(std::isnan(value("NaN").as<double>()));
    EXPECT_EQ(value("i").as<std::complex<double>>(), std::complex<double>(0, 1));
    EXPECT_EQ(value("j").as<std::complex<double>>(), std::complex<double>(0, 1));
    EXPECT_EQ(value("pi").as<double>(), 3.141592653589793);
    EXPECT_EQ(value("eps").as<double>(), std::ldexp(1.0, -52));
    EXPECT_EQ(value("sqrt2").as<double>(), 1.4142135623730951);
    EXPECT_EQ(value("true").as<bool>(), true);
    EXPECT_EQ(value("false").as<bool>(), false);
}

}  // namespace
}  // namespace marvex_builtins
