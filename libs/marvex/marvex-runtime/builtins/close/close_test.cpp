// close by name: figures of the plot registry, TCP connections and listeners, and the choice between them.
#include <algorithm>

#include "marvex/marvex-runtime/builtins/common/value_test_support.hpp"
#include "marvex/marvex-runtime/builtins/plotting/core/state.hpp"

namespace marvex_runtime::testing {
namespace {

namespace plotting = builtins::plotting;
using plotting::FigureHandle;
using plotting::plot_registry;

// Exactly these figures, the first current, each with one plot-object handle.
void open_figures(std::initializer_list<FigureHandle> handles) {
    // The registry is shared by the tests, so it is emptied first and nothing left by an earlier
    // test shows through.
    auto reg = plot_registry();
    reg->figures.clear();
    reg->handles.entries.clear();
    for (FigureHandle h : handles) {
        reg->figure_mut(h);
        // One entry per figure lets plot_handle_count show whether closing a figure also drops its
        // handles.
        reg->register_plot_handle(plotting::PlotObjectEntry{.figure = h});
    }
    // The first listed handle, not the lowest or highest, so tests can choose which figure a bare
    // close hits.
    reg->current_figure = handles.size() ? *handles.begin() : 1;
    reg->next_figure = handles.size() ? std::max(handles) + 1 : 2;
}

std::vector<FigureHandle> open_handles() {
    auto reg = plot_registry();
    std::vector<FigureHandle> handles;
    for (const auto& [h, state] : reg->figures) handles.push_back(h);
    // Sorted so that comparisons do not depend on the registry's own order.
    std::sort(handles.begin(), handles.end());
    return handles;
}

std::size_t plot_handle_count() { return plot_registry()->handles.entries.size(); }

// Starting from {2, 5} with 2 current, the first call closes 2 and leaves 5 current; the second
// closes 5 and resets the registry to current 1 and next 2. The third therefore looks for figure 1
// and fails.
TEST(CloseFiguresTest, WithoutArgumentsTheCurrentFigureCloses) {
    open_figures({2, 5});
    EXPECT_EQ(*call("close", {}), Value(2.0));
    EXPECT_EQ(open_handles(), std::vector<FigureHandle>{5});
    EXPECT_EQ(plot_registry()->current_figure, 5u);  // one of the remaining figures
    EXPECT_EQ(plot_handle_count(), 1u);
    EXPECT_EQ(*call("close", {}), Value(5.0));
    EXPECT_EQ(plot_registry()->current_figure, 1u);
    EXPECT_EQ(plot_registry()->next_figure, 2u);
    expect_failure("none open", "close", {}, "close: figure handle 1 does not exist", nullptr);
}

TEST(CloseFiguresTest, AllAndItsSpellings) {
    // Case and surrounding blanks do not matter, and "force" acts like "all".
    for (const char* word : {"all", "ALL", " all ", "force", "force all"}) {
        open_figures({1, 2, 3});
        EXPECT_EQ(*call("close", {chars(word)}), Value(3.0)) << word;
        EXPECT_TRUE(open_handles().empty()) << word;
        EXPECT_EQ(plot_handle_count(), 0u);
        EXPECT_EQ(plot_registry()->current_figure, 1u);
    }
    // The loop left no figure open, so "all" closes none and answers 0, where a bare close would
    // fail.
    EXPECT_EQ(*call("close", {str("all")}), Value(0.0));
    // With the all mark, handles given beside it change nothing.
    open_figures({4});
    // Figure 9 is not open, yet there is no error, and the result counts figure 4 alone.
    EXPECT_EQ(*call("close", {Value(9.0), str("all")}), Value(1.0));
}

TEST(CloseFiguresTest, CurrentAndEmptyTextsCloseTheCurrentFigure) {
    for (const Value& v : {str("current"), chars(" Current "), chars(""), str("")}) {
        // 3 is listed first and so is current; 4 must survive.
        open_figures({3, 4});
        EXPECT_EQ(*call("close", {v}), Value(3.0)) << v.fmt_debug();
        EXPECT_EQ(open_handles(), std::vector<FigureHandle>{4});
    }
}

TEST(CloseFiguresTest, HandlesAreClosedAscendingOnce) {
    open_figures({1, 2, 3});
    // The repeated 3 is dropped, leaving figures 1 and 3, hence 2.
    EXPECT_EQ(*call("close", {value_of("[3 1 3]")}), Value(2.0));  // a count
    EXPECT_EQ(open_handles(), std::vector<FigureHandle>{2});
    open_figures({1, 2, 3});
    EXPECT_EQ(*call("close", {Value(3.0)}), Value(3.0));  // the handle
    // Figures 1 and 2 are still open here; 2.4 names figure 2, and the int8 value on the next line
    // closes the last.
    EXPECT_EQ(*call("close", {Value(2.4)}), Value(2.0));
    EXPECT_EQ(*call("close", {value_of("int8(1)")}), Value(1.0));
    open_figures({7, 8});
    // Handles may come as text, with a plus sign or blanks around the digits; two figures give a
    // count.
    EXPECT_EQ(*call("close", {chars("+7"), str(" 8 ")}), Value(2.0));

    // The first missing figure ends the call; those before it stay closed.
    open_figures({1, 2});
    // Handles are closed in ascending order, so 1 is gone before 5 is found missing, and only 2
    // remains.
    expect_failure("missing 5", "close", {Value(1.0), Value(5.0)}, "close: figure handle 5 does not exist", nullptr);
    EXPECT_EQ(open_handles(), std::vector<FigureHandle>{2});
}

TEST(CloseFiguresTest, ObserversHearOfEachClosedFigure) {
    open_figures({1, 2});
    std::vector<std::pair<FigureHandle, plotting::FigureEventKind>> events;
    // The callback holds a reference to the local events, so it has to be removed before the test
    // ends; removing it ahead of the check also covers a failing expectation.
    const auto id = plotting::figure_observers().add(
        [&](const plotting::FigureEvent& e) { events.emplace_back(e.handle, e.kind); });
    (void)call("close", {value_of("[1 2]")});
    plotting::figure_observers().remove(id);
    // One event per figure, in the ascending order of closing.
    EXPECT_EQ(events, (std::vector<std::pair<FigureHandle, plotting::FigureEventKind>>{
                          {1, plotting::FigureEventKind::Closed}, {2, plotting::FigureEventKind::Closed}}));
}

// Each row is a label, the argument list as source text and the expected message. The struct and
// keyword rows are network targets by themselves, but a companion that is not one sends the whole
// call to the figure branch, which does not know them. An "all" in the list does not hide a bad
// argument.
constexpr FailureRow kFigureFailures[] = {
    {"zero", "0", "close: figure handle must be positive"},
    {"NaN", "NaN", "close: figure handle must be finite"},
    {"empty array", "[]", "close: handle array cannot be empty"},
    {"negative text", "'-1'", "close: expected numeric figure handle text, got `-1`"},
    {"logical", "true", "close: unsupported argument type"},
    {"cell of a number", "{1}", "close: unsupported argument type"},
    {"empty cell", "{}", "close: unsupported argument type"},
    {"struct beside a handle", "struct('__tcpclient_id', 1), 3", "close: unsupported argument type"},
    {"keyword beside all", "'clients', 'all'", "close: expected numeric figure handle text, got `clients`"},
    {"two keywords in a string array", "[\"servers\" \"clients\"]", "close: unsupported argument type"},
    {"handle on a device", "gpuhandle([1 1], 0, 7)", "close: gather: no acceleration provider registered"},
};

TEST(CloseFiguresTest, BadFigureTargets) {
    // Figure 1 is there to show that a rejected call closes nothing: arguments are read in full
    // before the first figure is closed.
    open_figures({1});
    expect_failures("close", kFigureFailures);
    EXPECT_EQ(open_handles(), std::vector<FigureHandle>{1});
}

// ---- network objects, made by the builtins themselves over loopback

struct Link {
    // A listener, the end that connected to it, and the listener's own end of that connection.
    Value server, client, accepted;
};

// Port 0 lets the system pick a free port, which is read back from the listener's ServerPort
// field. The client connects before accept is called; the pending connection waits in the
// listener's queue, so one thread is enough.
Link open_link() {
    Link l;
    l.server = *call("tcpserver", {str("127.0.0.1"), Value(0.0)});
    const Value port = *l.server.as<StructValue>().fields.find("ServerPort");
    l.client = *call("tcpclient", {str("127.0.0.1"), port});
    l.accepted = *call("accept", {l.server});
    return l;
}

void expect_gone(const Value& client, std::string_view label) {
    // Writing is the probe: a struct keeps its identifier after closing, but the builtin no longer
    // finds a connection for it.
    expect_failure(label, "write", {client, Value(1.0)},
                   "write: invalid tcpclient handle: tcpclient handle is no longer valid",
                   "Marvex:write:InvalidTcpClient");
}

TEST(CloseNetworkTest, ClientsCloseOnceAndStaleStructsCloseNothing) {
    Link l = open_link();
    EXPECT_EQ(*call("close", {l.client}), Value(1.0));
    // The same struct again: its client is no longer registered, so the answer is 0 and not an
    // error.
    EXPECT_EQ(*call("close", {l.client}), Value(0.0));
    expect_gone(l.client, "client");
    // The accepted end sees the end of the stream.
    EXPECT_EQ(*call("readline", {l.accepted}), str(""));
    // A struct with both hidden fields is a client struct: the listener stays.
    EXPECT_EQ(*call("close", {l.accepted}), Value(1.0));
    // With a timeout of 0 and nobody connecting, accept gives up at once. That it reports a
    // timeout, not a bad handle, proves the listener is still open.
    EXPECT_EQ(failure_of(call("accept", {l.server, str("Timeout"), Value(0.0)})).identifier, "Marvex:accept:Timeout");
    EXPECT_EQ(*call("close", {l.server}), Value(1.0));
}

// Two independent links, so that closing one listener can be seen to spare the other's connection.
TEST(CloseNetworkTest, AServerClosesWithItsAcceptedConnections) {
    Link a = open_link();
    Link b = open_link();
    EXPECT_EQ(*call("close", {a.server}), Value(1.0));
    expect_gone(a.accepted, "accepted by the closed listener");
    // The 2 is the number of bytes written, "x" and the newline; readline gives the line back
    // without its newline.
    EXPECT_EQ(*call("write", {b.accepted, str("x\n")}), Value(2.0));  // the other listener's connection stays
    EXPECT_EQ(*call("readline", {b.client}), str("x"));
    // Only the listeners, then every connection.
    EXPECT_EQ(*call("close", {chars("Servers")}), Value(1.0));
    // The "servers" keyword leaves accepted connections working, unlike closing a listener by its
    // struct, which takes them along.
    EXPECT_EQ(*call("write", {b.accepted, str("y\n")}), Value(2.0));
    EXPECT_EQ(*call("close", {str("clients")}), Value(1.0));
    // a.client is in the list because closing a.server took only the accepted end; the connecting
    // end stayed registered until "clients".
    for (const Value& c : {a.client, b.client, b.accepted}) expect_gone(c, "after clients");
}

TEST(CloseNetworkTest, CellsOfTargetsAndHandleErrors) {
    Link l = open_link();
    const Value both = *make_cell_array_handles_2d({l.client, l.accepted}, 1, 2);
    // Two connections are closed, yet the answer is 1: network calls report whether anything
    // closed, not how many.
    EXPECT_EQ(*call("close", {both}), Value(1.0));
    EXPECT_EQ(*call("close", {both}), Value(0.0));
    // The struct already closes the only listener of this test, so the keyword after it has none
    // of its own left; the earlier success keeps the answer at 1.
    EXPECT_EQ(*call("close", {l.server, str("servers")}), Value(1.0));

    // A double identifier is accepted by close (not by read and write); a bad one is an error.
    expect_failure("negative id", "close", {value_of("struct('__tcpclient_id', -1)")},
                   "close: invalid handle: tcpclient identifier is missing or invalid", "Marvex:close:InvalidHandle");
    // Text is no identifier, and the message names the kind of field that was at fault.
    expect_failure("text id", "close", {value_of("struct('__tcpserver_id', 'x')")},
                   "close: invalid handle: tcpserver identifier is missing or invalid", "Marvex:close:InvalidHandle");
    // A well-formed identifier that no client has is treated like a stale one: 0 and no error.
    EXPECT_EQ(*call("close", {value_of("struct('__tcpclient_id', 1e15)")}), Value(0.0));
}

}  // namespace
}  // namespace marvex_runtime::testing
