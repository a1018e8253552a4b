/*
 * Checks the registry through its public functions: order and duplicates, the records derived from
 * a spec, invocation, concurrent pushes and the spec and constant lists. The tests share one
 * process and nothing can be unregistered, so each record submitted stays for the tests that
 * follow. For that reason they register names of their own and compare list sizes with a count
 * taken at the start. Only the check for empty lists needs a fresh process.
 */
#include "marvex/marvex-builtins/registry.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace marvex_builtins {
namespace {

// Nothing registers statically in this test binary, so the lists start empty.

BuiltinResult echo(BuiltinArgs args) { return args.empty() ? Value(0.0) : args[0]; }
// Answers 2.0 whatever the arguments, so a result tells this record from one that runs echo.
BuiltinResult second(BuiltinArgs) { return Value(2.0); }

// The record keeps a view of the name, so callers pass literals, which last as long as the
// registry does.
BuiltinFunction record(std::string_view name, BuiltinImpl impl = echo) {
    return BuiltinFunction{.name = name, .summary = "s", .category = "general", .implementation = impl};
}

// The expected answer for find_builtins, worked out from the list without the name index, in list
// order.
std::vector<const BuiltinFunction*> linear_scan(std::string_view name) {
    std::vector<const BuiltinFunction*> out;
    for (const BuiltinFunction* f : builtin_functions()) {
        if (f->name == name) out.push_back(f);
    }
    return out;
}

// The lists of a process: the tests below add records that stay, so the check runs in a child
// started afresh. Exits 0 when the lists are empty.
[[noreturn]] void exit_with_the_lists_empty() {
    // The lookups run with no record present, so they also cover building an index from empty
    // lists.
    std::exit(builtin_functions().empty() && find_builtins("anything").empty() &&
                      find_builtin_doc("anything") == nullptr
                  ? 0
                  : 1);
}

TEST(RegistryDeathTest, ListsStartEmpty) {
    // The threadsafe style runs the test binary again for the child instead of only forking, so
    // records added earlier in this process are not there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_with_the_lists_empty(), ::testing::ExitedWithCode(0), "");
}

// The texts of one spec, written once, land in both records; absent ones take the function
// record's defaults and stay absent from the documentation record.
TEST(RegistryTest, SpecDerivesBothRecords) {
    // Only the two record builders are called below, never submit_builtin, so this test adds
    // nothing to the lists.
    static constexpr GpuOpSpec kGpu{.name = "spec_case"};
    auto check = [&](const std::string_view& summary, const std::string_view& category,
                     const std::string_view& function_summary, const std::string_view& function_category,
                     const std::optional<std::string_view>& doc_summary,
                     const std::optional<std::string_view>& doc_category) {
        const BuiltinSpec spec{.name = "spec_case",
                               .summary = summary,
                               .category = category,
                               .keywords = summary.empty() ? "" : "a,b",
                               .param_types = {Type::Any{}, Type::String{}},
                               .type_resolver = resolve_as<Type::Num>,
                               .implementation = echo,
                               .marks = {true, false},
                               .gpu = &kGpu};
        const BuiltinFunction f = builtin_function_record(spec);
        EXPECT_EQ(f.name, "spec_case");
        EXPECT_EQ(f.summary, function_summary);
        EXPECT_EQ(f.category, function_category);
        EXPECT_EQ(f.param_types, (std::vector<Type>{Type::Any{}, Type::String{}}));
        // The spec sets no return type, so this is the default of Type carried through.
        EXPECT_EQ(f.return_type, Type(Type::Any{}));
        EXPECT_EQ(f.type_resolver, &resolve_as<Type::Num>);
        EXPECT_EQ(f.implementation, &echo);
        EXPECT_EQ(f.marks, (std::array<bool, 2>{true, false}));
        const BuiltinDoc d = builtin_doc_record(spec);
        EXPECT_EQ(d.name, "spec_case");
        EXPECT_EQ(d.summary, doc_summary);
        EXPECT_EQ(d.category, doc_category);
        // The keywords are given or left out together with the summary, which covers both cases
        // without another parameter.
        EXPECT_EQ(d.keywords, summary.empty() ? std::nullopt : std::optional<std::string_view>("a,b"));
        EXPECT_EQ(d.related, std::nullopt);
    };
    check("Set it.", "io", "Set it.", "io", "Set it.", "io");
    check("", "", "Runtime builtin function", "general", std::nullopt, std::nullopt);
    // A missing summary beside a given category shows that each text gets its default on its own.
    check("", "io/data", "Runtime builtin function", "io/data", std::nullopt, "io/data");
}

TEST(RegistryTest, LaterRecordsComeFirstAndDuplicatesStay) {
    // Earlier tests may have left records, so the size is checked as growth by 3 and not as a
    // total.
    const size_t before = builtin_functions().size();
    submit_builtin_function(record("reg_dup"));
    submit_builtin_function(record("reg_other"));
    // Same name, other implementation: both records must stay, and the implementation shows which
    // one comes first.
    submit_builtin_function(record("reg_dup", second));
    auto all = builtin_functions();
    ASSERT_EQ(all.size(), before + 3);
    EXPECT_EQ(all[0]->name, "reg_dup");
    EXPECT_EQ(all[0]->implementation, second);
    EXPECT_EQ(all[1]->name, "reg_other");

    auto found = find_builtins("reg_dup");
    ASSERT_EQ(found.size(), 2u);
    // Compares the order as well as the contents, so an index that reversed the duplicates would
    // fail here.
    EXPECT_EQ(std::vector<const BuiltinFunction*>(found.begin(), found.end()), linear_scan("reg_dup"));
    // The newer record answers 2.0; the older one runs echo, which gives 0.0 for an empty argument
    // list.
    EXPECT_EQ(found[0]->invoke({}).value().as<double>(), 2.0);
    EXPECT_TRUE(find_builtins("REG_DUP").empty());  // names compare byte for byte
}

TEST(RegistryTest, InvokeCopiesTheArguments) {
    submit_builtin_function(record("reg_echo"));
    const std::vector<Value> args = {Value::from_str("a"), Value(1.0)};
    // echo hands back its first argument, so getting "a" and not 1.0 shows that position and type
    // survive the copy into BuiltinArgs.
    auto result = find_builtins("reg_echo")[0]->invoke(args);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->as<std::string>(), "a");
}

TEST(RegistryTest, ARecordWithoutSignatureRegisters) {
    BuiltinFunction r = record("reg_unsigned");
    r.signature = nullptr;
    r.param_types = {Type::Any{}, Type::String{}};
    // Submits a copy, as `r` is passed by value; the lookup below finds the record in the
    // registry's own node.
    submit_builtin_function(r);
    ASSERT_EQ(find_builtins("reg_unsigned").size(), 1u);
    EXPECT_EQ(find_builtins("reg_unsigned")[0]->param_types.size(), 2u);
}

// Eight threads push 500 records each onto one list, so a push that overwrote another's head would
// leave fewer than 4000 new records.
TEST(RegistryTest, ConcurrentPushesLoseNothing) {
    const size_t before = builtin_docs().size();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int k = 0; k < 500; ++k) submit_builtin_doc(BuiltinDoc{.name = "reg_concurrent"});
        });
    }
    // All pushes must have finished before the count is taken, since a snapshot holds only what
    // was linked when it read the head.
    for (auto& t : threads) t.join();
    EXPECT_EQ(builtin_docs().size(), before + 8 * 500);
    // All 4000 records share one name, and the documentation index keeps a single entry for it.
    EXPECT_NE(find_builtin_doc("reg_concurrent"), nullptr);
}

TEST(RegistryTest, SpecsAndConstants) {
    // The specs and the arrays they refer to are static because the list stores only the spec's
    // address, which stays there after the test ends.
    static constexpr uint8_t kPrecisions[] = {0, 1, 2, 3};
    static constexpr ProviderHook kHooks[] = {{ProviderHookKind::Custom, "qammod"}};
    static constexpr GpuOpSpec kSpec{.op_kind = {.tag = GpuOpKindTag::Custom, .custom_label = "modulation"},
                                     .name = "qammod",
                                     .precisions = kPrecisions,
                                     .hooks = kHooks,
                                     .notes = "n",
                                     .marks = {0, 0, 2, 0, 2}};
    static const FusionSpec kFusion{
        .kind = 2,
        .name = "plus",
        .notes = "n",
        .elementwise = FusionTemplate{.emitter = [](std::span<const std::string> in) -> qv::Result<std::string, std::string> {
            // The emitter reads exactly two inputs, so the count is checked before either is
            // indexed.
            if (in.size() != 2) return qv::fail(std::string("plus expects 2 inputs"));
            return "(" + in[0] + " + " + in[1] + ")";
        }}};
    submit_gpu_spec(&kSpec);
    submit_fusion_spec(&kFusion);
    submit_builtin_constant({Value(2.5), "reg_const"});
    // Pushes go to the head, so the spec just submitted is at the front whatever was registered
    // before.
    EXPECT_EQ(gpu_specs().front(), &kSpec);
    // The inputs "a" and "b" are joined as "(" + "a" + " + " + "b" + ")". The temporary vector
    // behind the span lives until the full expression ends.
    EXPECT_EQ(fusion_specs().front()->elementwise->emitter(std::vector<std::string>{"a", "b"}).value(), "(a + b)");
    // One input fails the count check, so the result holds the error and converts to false.
    EXPECT_FALSE(fusion_specs().front()->elementwise->emitter(std::vector<std::string>{"a"}));
    EXPECT_EQ(find_builtin_constant("reg_const")->value.as<double>(), 2.5);
}

}  // namespace
}  // namespace marvex_builtins
