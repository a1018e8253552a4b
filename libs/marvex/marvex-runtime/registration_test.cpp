// The records that the library's builtin files register before main.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "marvex/marvex-builtins/registry.hpp"

namespace marvex_builtins {
namespace {

namespace fs = std::filesystem;

// Each family folder under builtins/ lists its builtin names in names.txt, sorted, one a line.
// The names of every list, each with the list that holds it.
std::map<std::string, fs::path> listed_names() {
    const char* root = std::getenv("QV_SOURCE_DIR");
    EXPECT_NE(root, nullptr);
    std::map<std::string, fs::path> names;
    // EXPECT_NE records the failure but does not stop the function, so this return keeps a null
    // root out of the path below.
    if (!root) return names;
    const fs::path builtins = fs::path(root) / "libs/marvex/marvex-runtime/builtins";
    // The walk is recursive, so a names.txt at any depth under builtins/ counts.
    for (const auto& entry : fs::recursive_directory_iterator(builtins)) {
        if (entry.path().filename() != "names.txt") continue;
        std::ifstream in(entry.path());
        // Starts empty for each file, so order is checked within a list and not across lists; any
        // non-empty first line passes.
        std::string previous, line;
        while (std::getline(in, line)) {
            EXPECT_FALSE(line.empty()) << entry.path();
            // The strict comparison catches both faults at once: "abs" after "cos" is out of
            // order, and "abs" after "abs" is a repeat.
            EXPECT_LT(previous, line) << entry.path() << ": not sorted or repeated at " << line;
            // For a name already in the map, emplace leaves the old entry alone, so it->second is
            // the list that had the name first and the message can show both.
            auto [it, inserted] = names.emplace(line, entry.path());
            EXPECT_TRUE(inserted) << line << " is listed in " << it->second << " and " << entry.path();
            previous = line;
        }
    }
    return names;
}

TEST(RegistrationTest, RegisteredNamesAreTheFamilyLists) {
    std::set<std::string> listed;
    for (const auto& [name, list] : listed_names()) listed.insert(name);
    std::set<std::string> registered;
    for (const BuiltinFunction* f : builtin_functions()) registered.emplace(f->name);
    // The sets are compared name by name in both directions, so that each failure tells which name
    // is missing and on which side. A new builtin therefore needs its line in a names.txt, and a
    // removed one must leave it.
    for (const std::string& name : registered) EXPECT_TRUE(listed.contains(name)) << name << " is in no names.txt";
    for (const std::string& name : listed) EXPECT_TRUE(registered.contains(name)) << name << " is not registered";
}

TEST(RegistrationTest, NamesAreUniqueAndPairedWithDocumentation) {
    // The sets hold views of the names in the records, not copies.
    std::set<std::string_view> functions, docs;
    for (const BuiltinFunction* f : builtin_functions()) {
        EXPECT_TRUE(functions.insert(f->name).second) << "duplicate function " << f->name;
        EXPECT_FALSE(f->category.empty()) << f->name;
        EXPECT_NE(f->implementation, nullptr) << f->name;
        // Fatal on purpose: the next line indexes the first match, which must exist.
        ASSERT_EQ(find_builtins(f->name).size(), 1u);
        // Compares addresses: the lookup must give the very record that the registry lists, not an
        // equal one.
        EXPECT_EQ(find_builtins(f->name)[0], f);
    }
    for (const BuiltinDoc* d : builtin_docs()) EXPECT_TRUE(docs.insert(d->name).second) << "duplicate doc " << d->name;
    // Equality of the sets means that each function has a doc and that no doc stands without a
    // function.
    EXPECT_EQ(functions, docs);
    // GPU and fusion names must be unique within their own kind only; neither set is compared with
    // the functions.
    std::set<std::string_view> gpu, fusion;
    for (const GpuOpSpec* s : gpu_specs()) EXPECT_TRUE(gpu.insert(s->name).second) << s->name;
    for (const FusionSpec* s : fusion_specs()) EXPECT_TRUE(fusion.insert(s->name).second) << s->name;
}

TEST(RegistrationTest, ErrorRowsFollowTheConventions) {
    // Rows in the language's own wording (assert's failed and missing conditions, the struct
    // builtins' field and index errors) and the one row eval, evalin and assignin share carry no
    // builtin prefix, nor do the outcome texts that the folder builtins document as rows.
    const std::set<std::string_view> unprefixed = {
        "Assertion failed.",
        "Not enough input arguments.",
        "Index exceeds the number of array elements.",
        "Reference to non-existent field",
        "Struct contents reference from a non-struct array object.",
        "Struct contents assignment to a non-struct object is not supported.",
        "You cannot get this property from the current context.",
        "Invalid or deleted handle object",
        "dynamic workspace builtin requires VM workspace context",
        "Folder name must not be empty.",
        "Directory already exists.",
        "Source file or folder name must not be empty.",
        "Destination file or folder name must not be empty.",
        "Matrix must be positive definite.",
        "lu currently supports at most three outputs",
        "qr currently supports at most three outputs",
        "eig currently supports at most three outputs",
        "svd currently supports at most three outputs",
        "chol currently supports at most two outputs",
    };
    for (const BuiltinFunction* f : builtin_functions()) {
        // A builtin without a signature has no error rows to check.
        if (!f->signature) continue;
        for (const ErrorRow& row : f->signature->errors) {
            // Stands before the exemption below, so rows with an unprefixed message must still
            // have a code that starts with "MX.".
            EXPECT_EQ(row.code.substr(0, 3), "MX.") << row.code;
            // Matches the whole message, so changing even one character of an exempt text brings
            // the colon rule back for it.
            if (unprefixed.contains(row.message)) continue;
            // Asks for a colon anywhere in the message; it does not compare the text before it
            // with the builtin's name.
            EXPECT_NE(row.message.find(':'), std::string_view::npos) << row.message;
        }
    }
}

TEST(RegistrationTest, Constants) {
    std::set<std::string_view> names;
    for (const BuiltinConstant* c : builtin_constants()) EXPECT_TRUE(names.insert(c->name).second) << c->name;
    // An exact set: adding or removing a constant means changing this list. Names differ by case,
    // so inf and Inf are two entries.
    EXPECT_EQ(names, (std::set<std::string_view>{"inf", "Inf", "nan", "NaN", "i", "j", "pi", "eps", "sqrt2", "true",
                                                 "false"}));
    // Returns a copy of the constant's value, so the checks below can take it apart with as<T>(),
    // each naming the type that the constant must hold.
    auto value = [](std::string_view name) { return find_builtin_constant(name)->value; };
    EXPECT_TRUE(std::isinf(value("inf").as<double>()));
    EXPECT_TRUE(std::isinf(value("Inf").as<double>()));
    // NaN is unequal to itself, so an equality check could never pass here.
    EXPECT_TRUE(std::isnan(value("nan").as<double>()));
    EXPECT_TRUE(std::isnan(value("NaN").as<double>()));
    EXPECT_EQ(value("i").as<std::complex<double>>(), std::complex<double>(0, 1));
    EXPECT_EQ(value("j").as<std::complex<double>>(), std::complex<double>(0, 1));
    // Compared exactly, with no tolerance: the constant must be this very double.
    EXPECT_EQ(value("pi").as<double>(), 3.141592653589793);
    // 2^-52, the gap between 1.0 and the next larger double.
    EXPECT_EQ(value("eps").as<double>(), std::ldexp(1.0, -52));
    EXPECT_EQ(value("sqrt2").as<double>(), 1.4142135623730951);
    EXPECT_EQ(value("true").as<bool>(), true);
    EXPECT_EQ(value("false").as<bool>(), false);
}

}  // namespace
}  // namespace marvex_builtins
