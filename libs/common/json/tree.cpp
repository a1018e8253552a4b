/*
 * Builds a Tree from JSON text by recursive descent over a TextSource. Finished values wait on a
 * stack until their container ends; its children then move as one block into the node array and a
 * single container node replaces them. Children are thus stored before their parent and the root
 * comes last, where Tree::root() looks for it. Key and string bytes go into one shared buffer that
 * nodes address by offset and length. The first error ends the parse, and its column is converted
 * from bytes to characters on the way out.
 */
#include "common/json/tree.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace qv::json {

// Undoes the bit_cast made when the number was pushed, so it is meaningful for Kind::F64 only.
double Tree::Node::f64() const {
    return std::bit_cast<double>(payload);
}

// Integers beyond 2^53 may round here. Kinds that are not numbers fall to the default and have
// their payload read as double bits, so check is_number() first.
double Tree::Node::as_double() const {
    switch (kind) {
        case Kind::U64: return static_cast<double>(payload);
        case Kind::I64: return static_cast<double>(static_cast<std::int64_t>(payload));
        default: return f64();
    }
}

JsonError in_characters(std::string_view text, JsonError e) {
    if (e.line == 0) return e;
    std::size_t start = 0;
    // Needs e.line to exist in `text`: each step relies on finding another newline.
    for (std::size_t line = 1; line < e.line; ++line) start = text.find('\n', start) + 1;
    const std::size_t end = std::min(text.size(), start + e.column);
    std::size_t chars = 0;
    for (std::size_t k = start; k < end; ++k) chars += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
    e.column = chars;
    return e;
}

class TreeBuilder {
public:
    explicit TreeBuilder(std::string_view text) : src_(text) {}

    JResult<Tree> run() {
        QV_CHECK(value());
        QV_CHECK(src_.finish());
        // A successful value() leaves exactly one node on the stack, the root. It is appended
        // after all others because root() returns the last node.
        tree_.nodes_.push_back(stack_.back());
        return std::move(tree_);
    }

private:
    using Kind = Tree::Kind;
    using Node = Tree::Node;

    // Narrows `count` to 32 bits, so callers check longer strings and containers before they get
    // here.
    void push(std::uint64_t payload, std::uint64_t count, Kind kind) {
        stack_.push_back(Node{payload, static_cast<std::uint32_t>(count), kind});
    }

    // The offset is the buffer's size before the append, so the order of the two statements
    // matters.
    void push_string(std::string_view s) {
        push(tree_.strings_.size(), s.size(), Kind::String);
        tree_.strings_.append(s);
    }

    // On success the stack has grown by exactly one node, whatever the value was; close() and the
    // key/value pairing in objects depend on that. Recurses once per nesting level.
    JStatus value() {
        const Token t = QV_TRY(src_.peek());
        switch (t) {
            case Token::Null:
                QV_CHECK(src_.read_null());
                push(0, 0, Kind::Null);
                return {};
            case Token::True:
            case Token::False: {
                const bool b = QV_TRY(src_.read_bool());
                push(0, 0, b ? Kind::True : Kind::False);
                return {};
            }
            case Token::Number: {
                const Number n = QV_TRY(src_.read_number());
                switch (n.type) {
                    case Number::Type::U64: push(n.u, 0, Kind::U64); break;
                    // A negative integer is kept as its two's complement bits, which Node::i64()
                    // casts back.
                    case Number::Type::I64: push(static_cast<std::uint64_t>(n.i), 0, Kind::I64); break;
                    case Number::Type::F64: push(std::bit_cast<std::uint64_t>(n.f), 0, Kind::F64); break;
                }
                return {};
            }
            case Token::String: {
                QV_CHECK(src_.read_string(scratch_));
                if (scratch_.size() > UINT32_MAX) return fail(src_.error("string too long"));
                push_string(scratch_);
                return {};
            }
            case Token::Array: {
                QV_CHECK(src_.begin_array());
                // Everything above this mark belongs to the container being read; nested
                // containers have already shrunk to one node each by the time it closes.
                const std::size_t base = stack_.size();
                while (QV_TRY(src_.next_element())) QV_CHECK(value());
                return close(base, Kind::Array);
            }
            case Token::Object: {
                QV_CHECK(src_.begin_object());
                const std::size_t base = stack_.size();
                std::string_view key;
                while (QV_TRY(src_.next_key(key))) {
                    if (key.size() > UINT32_MAX) return fail(src_.error("string too long"));
                    // Copies the key's bytes before value() reads further, so the view is not
                    // needed afterwards.
                    push_string(key);
                    QV_CHECK(value());
                }
                // Has to run before close(), while the pairs are still on the stack and can be
                // reordered or dropped.
                sort_members(base);
                return close(base, Kind::Object);
            }
        }
        return {};
    }

    // Moves the children above `base` into the tree, contiguous, and leaves the container node.
    JStatus close(std::size_t base, Kind kind) {
        // For [1,[2,3]] the inner array moves 2 and 3 to indices 0 and 1 and leaves a node with
        // first 0, count 2. The outer one then moves 1 and that node to indices 2 and 3 and leaves
        // first 2, count 2.
        const std::size_t n = stack_.size() - base;
        const std::size_t count = kind == Kind::Object ? n / 2 : n;
        if (count > UINT32_MAX) return fail(src_.error("container too large"));
        // An index rather than a pointer, so it stays valid when the vector reallocates.
        const std::uint64_t first = tree_.nodes_.size();
        tree_.nodes_.insert(tree_.nodes_.end(), stack_.begin() + static_cast<std::ptrdiff_t>(base), stack_.end());
        stack_.resize(base);
        push(first, count, kind);
        return {};
    }

    std::string_view key_of(const Node& key) const {
        return std::string_view(tree_.strings_).substr(key.payload, key.count);
    }

    // Members in ascending byte order of their keys; of a repeated key the last one stays.
    void sort_members(std::size_t base) {
        const std::size_t m = (stack_.size() - base) / 2;
        if (m < 2) return;
        bool ascending = true;
        for (std::size_t k = 1; k < m && ascending; ++k) {
            // Strictly less, so equal neighbours also take the slow path, where repeats are
            // removed.
            ascending = key_of(stack_[base + 2 * (k - 1)]) < key_of(stack_[base + 2 * k]);
        }
        if (ascending) return;
        order_.resize(m);
        for (std::size_t k = 0; k < m; ++k) order_[k] = k;
        // Sorts member indices rather than pairs. Stability keeps repeated keys in text order,
        // which puts the last one written at the end of its run.
        std::stable_sort(order_.begin(), order_.end(), [&](std::size_t a, std::size_t b) {
            return key_of(stack_[base + 2 * a]) < key_of(stack_[base + 2 * b]);
        });
        members_.clear();
        for (std::size_t k = 0; k < m; ++k) {
            const std::size_t at = base + 2 * order_[k];
            // Skips a member when the next in sorted order has the same key. Keys b, a, B, a sort
            // to indices 2, 1, 3, 0; index 1 is skipped and 3 stays.
            if (k + 1 < m && key_of(stack_[at]) == key_of(stack_[base + 2 * order_[k + 1]])) continue;
            members_.push_back(stack_[at]);
            members_.push_back(stack_[at + 1]);
        }
        stack_.resize(base);
        stack_.insert(stack_.end(), members_.begin(), members_.end());
    }

    TextSource src_;
    Tree tree_;
    // Finished values whose container is still open; object members lie here as key node, value
    // node.
    std::vector<Node> stack_;
    // This and order_ are working space for sort_members, kept as fields to reuse their memory.
    // Sharing them is fine because nested objects are sorted before the outer one.
    std::vector<Node> members_;
    std::vector<std::size_t> order_;
    std::string scratch_;
};

JResult<Tree> parse_tree(std::string_view text) {
    TreeBuilder builder(text);
    auto r = builder.run();
    // The reader counts columns in bytes; this is the one place where the tree's errors are
    // converted.
    if (!r) return fail(in_characters(text, std::move(r).error()));
    return r;
}

}  // namespace qv::json
