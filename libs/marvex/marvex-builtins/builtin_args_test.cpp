/*
 * Checks the argument list against a plain std::vector that goes through the same steps. The first
 * test runs a table of paired edits on a list that starts on the heap and on one that starts
 * inline, and compares both with the vector after each edit. The others cover copies, moves,
 * assignments and conversions at several lengths, and compare buffer addresses to show that
 * adopting a vector and taking it back keeps the same storage.
 */
#include "marvex/marvex-builtins/builtin_args.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace marvex_builtins {
namespace {

// Values 0 to n - 1 are all distinct, so an element that lands in the wrong slot shows up in a
// comparison.
std::vector<Value> numbers(int n) {
    std::vector<Value> v;
    for (int i = 0; i < n; ++i) v.emplace_back(static_cast<double>(i));
    return v;
}

// The size is asserted first because the loop indexes args by the model's length; a mismatch
// leaves this helper but not the calling test. The last check also runs the copying conversion to
// a vector.
void expect_same(const BuiltinArgs& args, const std::vector<Value>& model, const std::string& step) {
    ASSERT_EQ(args.size(), model.size()) << step;
    for (size_t i = 0; i < model.size(); ++i) EXPECT_EQ(args[i], model[i]) << step << " at " << i;
    EXPECT_EQ(std::vector<Value>(args), model) << step;
}

// Every edit applied to a list and to a std::vector alike, from lengths on both sides of the
// inline capacity, so each runs inline, across the spill and on the heap.
TEST(BuiltinArgsTest, EditsMatchAVector) {
    struct Edit {
        const char* name;
        std::function<void(BuiltinArgs&)> on_args;
        std::function<void(std::vector<Value>&)> on_vector;
    };
    const Value text = Value::from_str("a long text that does not fit a short string");
    const std::vector<Edit> edits = {
        {"push_back", [&](BuiltinArgs& a) { a.push_back(text); }, [&](std::vector<Value>& v) { v.push_back(text); }},
        {"push own front",
         [](BuiltinArgs& a) {
             // The argument refers into the list itself. At six inline values the push spills and
             // moves that element away, so this passes only if the new value is built before the
             // spill.
             if (!a.empty()) a.push_back(a.front());
         },
         [](std::vector<Value>& v) {
             if (!v.empty()) v.push_back(Value(v.front()));
         }},
        {"emplace_back", [](BuiltinArgs& a) { a.emplace_back(7.0); }, [](std::vector<Value>& v) { v.emplace_back(7.0); }},
        {"insert front", [&](BuiltinArgs& a) { a.insert(a.begin(), text); },
         [&](std::vector<Value>& v) { v.insert(v.begin(), text); }},
        {"insert middle", [](BuiltinArgs& a) { a.insert(a.begin() + static_cast<long>(a.size() / 2), Value(9.0)); },
         [](std::vector<Value>& v) { v.insert(v.begin() + static_cast<long>(v.size() / 2), Value(9.0)); }},
        {"insert range",
         [](BuiltinArgs& a) {
             const auto more = numbers(3);
             // From {0, 1, 2} this gives {0, 0, 1, 2, 1, 2}, exactly six values and still inline;
             // starting from four, the third single insertion spills.
             a.insert(a.begin() + 1, more.begin(), more.end());
         },
         [](std::vector<Value>& v) {
             const auto more = numbers(3);
             v.insert(v.begin() + 1, more.begin(), more.end());
         }},
        {"erase front", [](BuiltinArgs& a) { a.erase(a.begin()); }, [](std::vector<Value>& v) { v.erase(v.begin()); }},
        {"erase range", [](BuiltinArgs& a) { a.erase(a.begin() + 1, a.begin() + 3); },
         [](std::vector<Value>& v) { v.erase(v.begin() + 1, v.begin() + 3); }},
        {"pop_back", [](BuiltinArgs& a) { a.pop_back(); }, [](std::vector<Value>& v) { v.pop_back(); }},
        {"resize up", [](BuiltinArgs& a) { a.resize(a.size() + 3); }, [](std::vector<Value>& v) { v.resize(v.size() + 3); }},
        {"resize down", [](BuiltinArgs& a) { a.resize(1); }, [](std::vector<Value>& v) { v.resize(1); }},
        {"reserve", [](BuiltinArgs& a) { a.reserve(20); }, [](std::vector<Value>& v) { v.reserve(20); }},
    };
    // Three is the least length that "erase range" allows, as it removes positions 1 and 2. Six
    // fills the inline slots, so there the next added value must spill.
    for (int n = 3; n <= 6; ++n) {
        for (const Edit& e : edits) {
            // Constructed from a temporary vector, so this list is in heap mode even at three
            // values; the one below is filled by push_back and stays inline up to six.
            BuiltinArgs args(numbers(n));
            BuiltinArgs inline_args{};
            for (const Value& v : numbers(n)) inline_args.push_back(v);
            std::vector<Value> model = numbers(n);
            e.on_args(args);
            e.on_args(inline_args);
            e.on_vector(model);
            const std::string step = std::string(e.name) + " from " + std::to_string(n);
            expect_same(args, model, step + " (adopted)");
            expect_same(inline_args, model, step + " (built)");
        }
    }
}

TEST(BuiltinArgsTest, CopiesMovesAndConversions) {
    constexpr int kInline = static_cast<int>(BuiltinArgs::kInline);
    for (int n : {0, 2, kInline, kInline + 3}) {
        const std::vector<Value> model = numbers(n);
        // The span constructor picks storage by length, whereas moving a vector in would choose
        // the heap for every n.
        const BuiltinArgs original{std::span<const Value>(model)};
        // Inline lists report a capacity of exactly six; with nine values the vector's capacity is
        // at least nine, so the two sides agree.
        EXPECT_EQ(original.capacity() == BuiltinArgs::kInline, n <= kInline) << n;
        BuiltinArgs copy = original;
        expect_same(copy, model, "copy");
        BuiltinArgs moved = std::move(copy);
        expect_same(moved, model, "move");
        // Starts with one inline value, so the assignment has something to replace, and at nine
        // values it must also change from inline to heap.
        BuiltinArgs assigned{Value(1.0)};
        assigned = moved;
        expect_same(assigned, model, "copy assignment");
        assigned = std::move(moved);
        expect_same(assigned, model, "move assignment");
        std::vector<Value> out = std::move(assigned).to_vector();
        EXPECT_EQ(out, model);
        const std::span<const Value> view = original;
        EXPECT_EQ(view.size(), model.size());
        EXPECT_EQ(view.data(), original.data());
        EXPECT_EQ(original, BuiltinArgs(model));
    }
    BuiltinArgs args{Value(1.0), Value(2.0)};
    // Six values would fit inline, but the adopted vector puts args in heap mode; the list
    // assignment after it brings args back to inline storage.
    args = numbers(6);
    expect_same(args, numbers(6), "vector assignment");
    args = {Value(3.0)};
    expect_same(args, {Value(3.0)}, "list assignment");
    EXPECT_THROW(args.at(1), std::out_of_range);
    args.clear();
    EXPECT_TRUE(args.empty());
}

// A vector given by move is adopted and handed back without copying its values.
TEST(BuiltinArgsTest, VectorsPassThroughWithoutCopies) {
    std::vector<Value> v = numbers(6);
    // Noted before the move: finding the same address in args and again in back shows that one
    // buffer was passed along, even though six values would fit inline.
    const Value* buffer = v.data();
    BuiltinArgs args(std::move(v));
    EXPECT_EQ(args.data(), buffer);
    std::vector<Value> back = std::move(args);
    EXPECT_EQ(back.data(), buffer);
}

}  // namespace
}  // namespace marvex_builtins
