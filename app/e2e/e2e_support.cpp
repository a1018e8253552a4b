/*
 * Starts the real program in a throw-away home folder and lets tests work it through its
 * automation server's HTTP routes, through a WebDriver session on its window, or by reading its
 * files and database. A World comes first and must outlive the rest: App and Driver take the
 * program path, environment, user and start folder from it at the moment they spawn, so later
 * changes to those reach just the processes started afterwards. Both talk over the same small HTTP
 * client. Helpers poll the page's state snapshot instead of sleeping, and report a timeout as a
 * failed assertion, an empty string or a null value.
 */
#include "e2e_support.hpp"

#include "common/http/sha256.hpp"
#include "common/process/platform.hpp"
#include "common/process/testing/sandbox.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

extern char** environ;

namespace calivorn_self_teaching_lib::e2e {
namespace {

// With the fallback ".", the paths built from it are relative to the current directory.
std::string source_dir() {
    const char* root = std::getenv("QV_SOURCE_DIR");
    return root ? root : ".";
}

// Joins the pieces of an HTTP chunked body: a size in hex, CRLF, that many bytes, CRLF, up to a
// chunk of size 0. For example "4\r\nabcd\r\n2\r\nef\r\n0\r\n\r\n" gives "abcdef". A body cut off
// in the middle gives the chunks that arrived whole.
std::string decode_chunked(std::string_view body) {
    std::string out;
    while (!body.empty()) {
        const auto line_end = body.find("\r\n");
        if (line_end == std::string_view::npos) break;
        // strtoul stops at the first character that is not a hex digit, so "1a;x=y" reads as 26
        // and a chunk extension is ignored. A line without digits reads as 0 and ends the loop.
        const std::size_t size = std::strtoul(std::string(body.substr(0, line_end)).c_str(), nullptr, 16);
        body.remove_prefix(line_end + 2);
        if (size == 0 || body.size() < size) break;
        out.append(body.substr(0, size));
        // The CRLF after the data may be missing from a truncated body; the minimum keeps
        // remove_prefix within the view, beyond which its behaviour is undefined.
        body.remove_prefix(std::min(body.size(), size + 2));
    }
    return out;
}

// Starts `argv` with `env` as `user` in `cwd` (the test's folder when empty), standard output and error
// appended to `log`; the child leads a process group.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
            uid_t user, const fs::path& cwd) {
    // The pointer arrays are built before the fork because the child of a process with several
    // threads must not allocate memory: another thread may have held the allocator's lock. They
    // borrow the strings of argv and env.
    std::vector<char*> args, vars;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& v : env) vars.push_back(const_cast<char*>(v.c_str()));
    vars.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        // Opened before the chdir and the change of user below: a relative log path then means the
        // test's own folder, and the child can go on writing through the descriptor even where its
        // later user could not open the file.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        // A program that reads standard input gets end of file at once instead of waiting on the
        // test's terminal.
        const int null = ::open("/dev/null", O_RDONLY);
        if (null >= 0) ::dup2(null, 0);
        // The exit codes 125, 126 and 127 tell a failed chdir, a failed change of user and a
        // failed exec apart.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(125);
        // The groups go first and the user last, since after setuid the process no longer has the
        // right to change its groups. The user's number serves as the group's number too.
        if (user != ::geteuid() && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0))
            ::_exit(126);
        ::execve(args[0], args.data(), vars.data());
        ::_exit(127);
    }
    // A failed fork gives -1 here, which stop() and App treat as "no process".
    return pid;
}

// Whether the child has ended, reaping it if it has.
bool reaped(pid_t pid) {
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    // An error counts as ended too: once a call has reaped the child, waitpid fails for that pid,
    // and asking again must still answer true.
    return r == pid || r < 0;
}

// Waits for the child to end; answers whether it did within the hang guard.
bool reap(pid_t pid) {
    return wait_until([&] { return reaped(pid); }, 20ms);
}

// SIGTERM, and SIGKILL for it and its process group only when it outlives the hang guard: what it started
// (a program it drives) ends in its own time.
void stop(pid_t pid) {
    // kill() gives 0 and -1 a wider meaning, the caller's own group and all processes it may
    // signal, so a pid from a failed fork must not get there.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    // The group is killed along with the pid itself, because the child may not have reached its
    // setpgid yet, and then no group of that number exists.
    if (!reap(pid)) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        // Collects the killed child so that it does not stay behind as a zombie.
        reap(pid);
    }
}

// Steps backwards from newline to newline, one more than `lines`, because the first one met is
// normally the end of the last line. With "a\nb\nc\n" and 1 it stops at the newline after b and
// returns "c\n". A text without a final newline yields one line more, and a text with too few
// lines comes back whole.
std::string tail(const fs::path& path, std::size_t lines) {
    const std::string text = read_file(path);
    std::size_t pos = text.size();
    for (std::size_t n = 0; n <= lines && pos != std::string::npos && pos > 0; ++n) pos = text.rfind('\n', pos - 1);
    return pos == std::string::npos ? text : text.substr(pos + 1);
}

// Numbers the logs app-1.log, app-2.log and so on through the whole test process, so that a test
// which starts the program twice keeps both logs.
std::atomic<int> app_counter{0};

}  // namespace

fs::path standin(const std::string& name) {
    return fs::path(source_dir()) / "libs/quorvel_core/calivorn-course-execution/testing" / name;
}

std::string forwarder(const std::string& tool, std::string_view before) {
    return "#!/bin/sh\n" + std::string(before) + "exec '" + standin(tool).string() + "' \"$@\"\n";
}

// Reads a member by JSON pointer and answers null where the path does not exist, so that checks
// can run against half-filled snapshots without an exception. A missing member and a null one look
// the same to the caller. A malformed pointer still throws.
json at(const json& value, const std::string& pointer) {
    const json::json_pointer p(pointer);
    return value.contains(p) ? value.at(p) : json();
}

// Anything but a string, such as a number or a missing member, reads as an empty string.
std::string text_at(const json& value, const std::string& pointer) {
    const json v = at(value, pointer);
    return v.is_string() ? v.get<std::string>() : std::string();
}

// Sends one request on a fresh loopback connection and reads until the server closes it. If there
// is no connection or no complete head in the reply, the untouched default HttpAnswer is returned;
// callers recognise success by status 200.
HttpAnswer http(std::uint16_t port, std::string_view method, std::string_view target, std::string_view body,
                std::string_view extra_headers) {
    HttpAnswer answer;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return answer;
    // A command may itself wait as long as the hang guard (a script of the driver's).
    timeval tv{static_cast<time_t>(2 * hang_guard.count()), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return answer;
    }
    // "Connection: close" is what ends the receive loop below; on a connection kept alive it would
    // sit until the receive timeout.
    std::string request = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                          std::to_string(port) + "\r\nConnection: close\r\n";
    // A POST without a body still announces a length of 0, so that the server does not have to
    // guess whether one follows.
    if (!body.empty() || method == "POST")
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    // The blank line that ends the head is added straight after extra_headers, so each header in
    // it must bring its own CRLF.
    request += std::string(extra_headers) + "\r\n" + std::string(body);
    for (std::string_view rest = request; !rest.empty();) {
        // send may take just a part of the data, hence the loop. Without MSG_NOSIGNAL a peer that
        // has closed the connection would raise SIGPIPE and end the whole test program.
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        // A failed send does not return early, since the server may have answered before it
        // stopped reading.
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    std::string raw;
    char buf[65536];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    const auto head_end = raw.find("\r\n\r\n");
    // The shortest usable status line is "HTTP/1.1 200", 12 characters; the code starts after the
    // 9 characters of "HTTP/1.1 ", where atoi below reads up to the next blank.
    if (raw.size() < 12 || head_end == std::string::npos) return answer;
    answer.status = std::atoi(raw.c_str() + 9);
    std::string head = raw.substr(0, head_end);
    // Header names are case-insensitive, so the search for the chunked encoding runs on a
    // lower-case copy of the head. The body is cut from the untouched text. Taking unsigned char
    // matters because tolower is undefined for negative values.
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    answer.body = raw.substr(head_end + 4);
    if (head.find("transfer-encoding: chunked") != std::string::npos) answer.body = decode_chunked(answer.body);
    return answer;
}

// A file that cannot be opened reads as empty; World::opened() relies on this when nothing has
// been opened yet.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates missing parent folders and replaces earlier content. The temporary stream closes at the
// end of its statement, so the content has been handed to the system when the function returns.
void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The entries travel to Python in a JSON file next to the archive, so names and contents need no
// shell quoting. The two paths stand in single quotes and must not contain one themselves.
void make_zip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& entries) {
    json list = json::array();
    // Pairs in an array keep the order and any repeated names; an object would sort the names and
    // merge equal ones.
    for (const auto& [name, content] : entries) list.push_back({name, content});
    const fs::path spec = zip.string() + ".json";
    write_file(spec, list.dump());
    const std::string cmd = "/usr/bin/python3 -c \"import json,sys,zipfile\n"
                            "entries=json.load(open(sys.argv[1]))\n"
                            "with zipfile.ZipFile(sys.argv[2],'w',compression=zipfile.ZIP_DEFLATED) as z:\n"
                            "    for n,c in entries: z.writestr(n,c)\" '" +
                            spec.string() + "' '" + zip.string() + "'";
    // A failed assertion leaves just this function: the caller carries on, and the JSON file stays
    // on disk.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    fs::remove(spec);
}

// Returns each row as a JSON array of its columns, even for a single column: two rows holding 0
// and 1 come back as [0] and [1], which is why expectations are written json{0}, json{1}. A
// failure to open or prepare is recorded as a test failure and gives no rows.
std::vector<json> query(const fs::path& db, const std::string& sql) {
    std::vector<json> rows;
    sqlite3* conn = nullptr;
    if (sqlite3_open_v2(db.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << db << ": " << sqlite3_errmsg(conn);
        // SQLite normally hands out a connection even when opening fails; it carries the error
        // message and still has to be closed.
        sqlite3_close(conn);
        return rows;
    }
    // The program may be writing to the database at the same time; the read then waits for the
    // lock instead of failing at once.
    sqlite3_busy_timeout(conn, static_cast<int>(std::chrono::milliseconds(hang_guard).count()));
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(conn);
    } else {
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            json row = json::array();
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                switch (sqlite3_column_type(stmt, i)) {
                case SQLITE_INTEGER: row.push_back(sqlite3_column_int64(stmt, i)); break;
                case SQLITE_FLOAT: row.push_back(sqlite3_column_double(stmt, i)); break;
                case SQLITE_NULL: row.push_back(nullptr); break;
                default: row.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)));
                }
            }
            rows.push_back(std::move(row));
        }
    }
    // The statement goes before the connection, because sqlite3_close refuses while one is still
    // open. After a failed prepare the pointer is null, which finalize accepts.
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return rows;
}

// Builds a course of one module "m1" with one quiz stage "s1" around the given questions.
// questions_json must be the text of a JSON array; malformed text throws.
std::string course_manifest(std::string_view id, std::string_view title, std::string_view questions_json,
                            std::string_view extra_members) {
    json m = {{"id", id},
              {"title", title},
              {"description", "端到端测试课程"},
              {"version", "1.0.0"},
              {"modules", json::array({{{"id", "m1"},
                                        {"title", "第一单元"},
                                        {"description", ""},
                                        {"orderIndex", 0},
                                        {"prerequisites", json::array()},
                                        {"stages", json::array({{{"id", "s1"},
                                                                 {"title", "练习"},
                                                                 {"orderIndex", 0},
                                                                 {"type", "quiz"},
                                                                 {"allowSkip", true},
                                                                 {"questions", json::parse(questions_json)}}})}}})},
              {"knowledgeGraph", json::array()}};
    // update replaces whole top-level members: passing "modules" here drops the built-in module,
    // it does not merge into it.
    if (!extra_members.empty()) m.update(json::parse(extra_members));
    return m.dump();
}

// Prepares the home, the artefacts folder and a default configuration, but starts no process. The
// artefacts lie outside the home because the destructor deletes the home, and they are named
// Suite.Test, so a second run of a test, or a second World within it, clears what the first one
// left.
World::World() : program(QV_PROGRAM), user_(::geteuid()) {
    std::string tmpl = (fs::temp_directory_path() / "qv-e2e-XXXXXX").string();
    // mkdtemp fills in the X characters inside tmpl itself and creates the folder for the current
    // user alone.
    home = fs::path(::mkdtemp(tmpl.data()));
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* root = std::getenv("QV_E2E_ARTEFACTS");
    artefacts = fs::path(root ? root : "e2e-artefacts") /
                (info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("world"));
    std::error_code ec;
    fs::remove_all(artefacts, ec);
    fs::create_directories(artefacts);
    // The system opener: records what it was asked to open.
    write_file(home / "bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$HOME/opened.txt\"\n");
    fs::permissions(home / "bin/xdg-open", fs::perms::owner_all);
    fs::create_directories(home / "run");
    // The XDG rules ask for a runtime folder that is accessible to its owner alone.
    fs::permissions(home / "run", fs::perms::owner_all);
    write_config();
}

// Errors of the removal are dropped into ec because a destructor must not throw. An App or Driver
// refers to its World, so it has to be destroyed first.
World::~World() {
    chat.stop();
    storage.stop();
    std::error_code ec;
    fs::remove_all(home, ec);
}

std::string World::opened() const { return read_file(home / "opened.txt"); }

// Takes the test's own environment, removes the variables that would lead to the real user's
// folders and tools, adds the world's values, and applies the set_env() overrides last.
std::vector<std::string> World::environment() const {
    std::vector<std::pair<std::string, std::string>> vars;
    // Those set again below are dropped first to avoid two entries of one name; the others, such
    // as XDG_DATA_HOME or MATLAB_EXE, stay unset unless a test sets them.
    static constexpr std::string_view dropped[] = {"HOME", "PATH", "USERPROFILE", "XDG_DATA_HOME", "XDG_RUNTIME_DIR",
                                                   "CALIVORN_SHARED_VENV", "UV_BIN", "CJIT_BIN", "MARVEX_BIN",
                                                   "MATLAB_EXE", "WEBKIT_INSPECTOR_SERVER"};
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        const auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        if (std::find(std::begin(dropped), std::end(dropped), entry.substr(0, eq)) != std::end(dropped)) continue;
        vars.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    const char* path = std::getenv("PATH");
    vars.emplace_back("HOME", home.string());
    // The world's bin folder comes first, so that its xdg-open, and whatever a test writes there,
    // hides the system's.
    vars.emplace_back("PATH", (home / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    vars.emplace_back("XDG_RUNTIME_DIR", (home / "run").string());
    vars.emplace_back("UV_BIN", standin("uv").string());
    vars.emplace_back("CJIT_BIN", standin("cjit").string());
    vars.emplace_back("MARVEX_BIN", standin("marvex").string());
    vars.emplace_back("QV_STANDIN_LOG", (home / "standin-calls.log").string());
    vars.emplace_back("WEBKIT_DISABLE_COMPOSITING_MODE", "1");
    // Applied in the order they were set, so the last value given for a name wins.
    for (const auto& [name, value] : overrides_) {
        auto it = std::find_if(vars.begin(), vars.end(), [&](const auto& v) { return v.first == name; });
        if (it != vars.end()) it->second = value;
        else vars.emplace_back(name, value);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

void World::set_env(std::string name, std::string value) { overrides_.emplace_back(std::move(name), std::move(value)); }

// Each call starts again from these defaults, so the extras of an earlier call are gone. As a
// merge patch, `extra` changes nested members one by one, {"llm": {"model": "x"}} leaving the rest
// of "llm" alone, and a null removes a member.
void World::write_config(const json& extra) {
    json config = {{"llm", {{"provider", "openai"}, {"base_url", chat.base_url()}, {"api_key", "e2e-key"}, {"model", "stub"}}},
                   {"free_browse_mode", true},
                   {"catalog_base_url", storage.url()},
                   {"debug_api_server_enable", true},
                   {"debug_api_server_port", port()}};
    config.merge_patch(extra);
    write_file(data_dir() / "config.json", config.dump(2));
}

// Makes the processes started later run without root's rights; when the test is not root it
// changes nothing. Call it before App or Driver. It may set the three tool variables itself, so a
// test's own set_env() for one of them has to come afterwards to win.
void World::as_ordinary_user() {
    if (::geteuid() != 0) return;
    user_ = 65534;
    // xvfb-run keeps the cookie in a folder only root may enter.
    if (const char* cookie = std::getenv("XAUTHORITY"); cookie && *cookie) {
        fs::copy_file(cookie, home / ".Xauthority", fs::copy_options::overwrite_existing);
        set_env("XAUTHORITY", (home / ".Xauthority").string());
    }
    if (!qv::process::testing::reachable_by_all(standin("uv").parent_path())) {
        const fs::path copy = home / "standins";
        fs::copy(standin("uv").parent_path(), copy, fs::copy_options::recursive);
        for (const auto& [name, tool] : {std::pair{"UV_BIN", "uv"}, {"CJIT_BIN", "cjit"}, {"MARVEX_BIN", "marvex"}})
            set_env(name, (copy / tool).string());
    }
    if (!qv::process::testing::reachable_by_all(program)) {
        const fs::path copy = home / "program" / program.filename();
        fs::create_directories(copy.parent_path());
        fs::copy_file(program, copy);
        program = copy;
    }
    // Comes last so that the copies made above change owner as well. What the test writes later
    // still belongs to root until it is handed over separately.
    hand_over(home);
    hand_over(artefacts);
}

void World::hand_over(const fs::path& path) const {
    e2e::hand_over(path, user_);
}

void hand_over(const fs::path& path, uid_t user) {
    if (user == ::geteuid()) return;
    // lchown changes a symbolic link itself and not the file it points at, which may lie outside
    // the tree.
    EXPECT_EQ(::lchown(path.c_str(), user, user), 0) << path;
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder ends here instead of having that
    // folder's content handed over.
    if (!fs::is_directory(fs::symlink_status(path, ec))) return;
    for (const auto& entry : fs::recursive_directory_iterator(path))
        EXPECT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
}

// Returns as soon as the process is spawned; call wait_ready() before using the routes or the
// state.
App::App(World& world, std::vector<std::string> args) : world_(world) {
    log_ = world.artefacts / ("app-" + std::to_string(++app_counter) + ".log");
    args.insert(args.begin(), world.program.string());
    pid_ = spawn(args, world.environment(), log_, world.user(), world.start_dir);
}

App::~App() {
    if (pid_ <= 0) return;
    // Asks the program to exit by itself first and resorts to signals if it does not end in time.
    // The answer is ignored: when the program is already gone, the connection fails and reap()
    // finds the ended child.
    http(world_.port(), "POST", "/api/control/app/exit", "{}");
    if (!reap(pid_)) stop(pid_);
    pid_ = -1;
}

// An attached App was not spawned here and has no child to watch, so it counts as running, and
// waits on it end by their time limit alone.
bool App::ended() { return !attached_ && (pid_ <= 0 || reaped(pid_)); }

// Ends the program the hard way, without the exit route or SIGTERM, so it gets no chance to tidy
// up.
void App::kill_now() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    reap(pid_);
    ::kill(-pid_, SIGKILL);  // what it started (the web view's processes, a running tool) goes too
    // Tells the destructor that there is nothing left to stop.
    pid_ = -1;
}

::testing::AssertionResult App::wait_ready() {
    // Checking ended() as well stops the wait at once when the program dies during start-up. The
    // order matters: first the server answers, then the page reports ready, then the first
    // snapshot with a course part is there.
    const bool up = wait_until([&] { return ended() || get("/health").status == 200; });
    if (!up || ended()) return ::testing::AssertionFailure() << "the automation server did not answer /health";
    const bool ready = wait_until([&] { return at(get("/api/control/app/ready").value(), "/ready") == true; });
    if (!ready) return ::testing::AssertionFailure() << "the page never became ready";
    // The page's automation bridge pushes its first snapshot soon after it starts.
    return wait_state([](const json& s) { return s.contains("course"); });
}

HttpAnswer App::get(std::string_view path) const { return http(world_.port(), "GET", path); }
HttpAnswer App::post(std::string_view path, const json& body) const {
    return http(world_.port(), "POST", path, body.dump());
}

json App::state() const { return get("/debug/state").value(); }

::testing::AssertionResult App::wait_state(const std::function<bool(const json&)>& check) const {
    // Kept outside the loop so that a timeout can show the last snapshot seen.
    json last;
    const bool ok = wait_until([&] {
        last = state();
        // `check` runs on objects alone, so a failed request counts as "not yet" and the predicate
        // need not handle it.
        return last.is_object() && check(last);
    });
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the page's state never matched; last snapshot: " << last.dump().substr(0, 4000);
}

fs::path screenshot(const World& world, const std::string& name) {
    const fs::path out = world.artefacts / (name + ".png");
    // Takes the whole X display, not just the program's window. The pipeline's exit status is that
    // of the Python converter, its last command.
    const std::string cmd = "xwd -root -silent | /usr/bin/python3 '" + source_dir() + "/app/e2e/xwd_to_png.py' '" + out.string() + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "screenshot failed: " << cmd;
    return out;
}

// Starts the driver, waits for its /status, then opens a session, at which the driver itself
// launches the program. That is why a test attaches an App to a driven window instead of spawning
// one. Failure does not throw: error_ holds the reason and session_ stays empty.
Driver::Driver(World& world, std::vector<std::string> args) : world_(world) {
    log_ = world.artefacts / "webdriver.log";
    driver_pid_ =
        spawn({"/usr/bin/WebKitWebDriver", "--port=" + std::to_string(port_hold_.port())}, world.environment(), log_, world.user(),
              world.start_dir);
    if (!wait_until([&] { return http(port_hold_.port(), "GET", "/status").status == 200; })) {
        error_ = "WebKitWebDriver did not start";
        return;
    }
    args.insert(args.begin(), "--automation");
    // The script timeout equals the hang guard while the HTTP client waits twice as long, so a
    // stuck script comes back as an error from the driver before the socket gives up.
    const json caps = {{"capabilities",
                        {{"alwaysMatch", {{"webkitgtk:browserOptions", {{"binary", world.program.string()}, {"args", args}}},
                                          {"timeouts", {{"script", std::chrono::milliseconds(hang_guard).count()}}}}}}}};
    const auto answer = http(port_hold_.port(), "POST", "/session", caps.dump());
    const json value = at(answer.value(), "/value");
    if (answer.status != 200 || !value.contains("sessionId")) {
        error_ = "no session: " + answer.body;
        return;
    }
    session_ = value["sessionId"];
}

Driver::~Driver() {
    // The session is ended while the driver still runs, so that it can close the program it
    // launched; then the driver itself is stopped.
    if (!session_.empty()) http(port_hold_.port(), "DELETE", "/session/" + session_);
    stop(driver_pid_);
}

// Returns the "value" member of the reply. Null means either a failure or a command without a
// result, so callers that must tell them apart clear error_ beforehand and look at it afterwards,
// as click() and type() do. A success leaves an older error_ in place.
json Driver::command(std::string_view method, const std::string& path, const json& body) {
    const auto answer = http(port_hold_.port(), method, "/session/" + session_ + path, method == "GET" ? "" : body.dump());
    const json value = answer.value();
    if (answer.status != 200 || !value.is_object()) {
        error_ = std::string(method) + " " + path + ": " + std::to_string(answer.status) + " " + answer.body.substr(0, 2000);
        return nullptr;
    }
    return value.value("value", json());
}

// Polls until an element matches. On a timeout it returns an empty id, which click() turns into
// false, so the two calls can be nested.
std::string Driver::find(const std::string& css) {
    std::string found;
    wait_until([&] {
        const json v = command("POST", "/element", {{"using", "css selector"}, {"value", css}});
        // WebDriver returns an element as an object with one member, whose value is the id; taking
        // the first member avoids spelling out its fixed key.
        if (v.is_object() && !v.empty()) found = v.begin().value().get<std::string>();
        return !found.empty();
    });
    if (found.empty()) error_ = "no element " + css;
    return found;
}

// Makes one pass and returns the first element whose rendered text contains `text`. An element
// that vanishes between the two requests reads as empty and is passed over.
std::string Driver::find_text_now(const std::string& css, const std::string& text) {
    const json list = command("POST", "/elements", {{"using", "css selector"}, {"value", css}});
    if (list.is_array())
        for (const auto& v : list) {
            const std::string id = v.begin().value().get<std::string>();
            if (this->text(id).find(text) != std::string::npos) return id;
        }
    return {};
}

std::string Driver::find_text(const std::string& css, const std::string& text) {
    std::string found;
    // Each round queries the elements afresh, because ids from an earlier round may be stale after
    // the page has drawn itself again.
    wait_until([&] { return !(found = find_text_now(css, text)).empty(); });
    if (found.empty()) error_ = "no element " + css + " with text " + text;
    return found;
}

bool Driver::click(const std::string& element) {
    // Returns before error_ is cleared, so the message of the failed find() is still there for the
    // test to print.
    if (element.empty()) return false;
    error_.clear();
    command("POST", "/element/" + element + "/click");
    return error_.empty();
}

bool Driver::type(const std::string& element, const std::string& text) {
    error_.clear();
    command("POST", "/element/" + element + "/value", {{"text", text}});
    return error_.empty();
}

std::string Driver::text(const std::string& element) {
    const json v = command("GET", "/element/" + element + "/text");
    return v.is_string() ? v.get<std::string>() : std::string();
}

// The body runs as a function: it has to `return` its result and finds `args` in arguments[0]
// onwards. A failed script gives null, so comparing with true is a sound check.
json Driver::script(const std::string& body, const json& args) {
    return command("POST", "/execute/sync", {{"script", body}, {"args", args}});
}

// Calls a command of the program from inside the page and waits for its promise. The answer holds
// "value" or "error", plus "messages". If `channel` names an argument, that argument becomes
// "__CHANNEL__:" with an id from 900000 to 999998, and messages for that id are collected while
// others pass on to the page; the page's own handler is put back when the command ends.
json Driver::invoke(const std::string& cmd, const json& args, const std::string& channel) {
    // The channel's messages are taken from the page's host entry point before the page sees them.
    static constexpr const char* call =
        "const [cmd, args, channel, done] = arguments;"
        "const host = window.__QUORVEL__; const deliver = host.channel; const id = 900000 + Math.floor(Math.random() * 99999);"
        "const messages = [];"
        "if (channel) { args[channel] = '__CHANNEL__:' + id;"
        "  host.channel = (to, message) => (to === id ? messages.push(message) : deliver(to, message)); }"
        "const end = (answer) => { if (channel) host.channel = deliver; answer.messages = messages; done(answer); };"
        "window.__QUORVEL_API__.core.invoke(cmd, args)"
        ".then((v) => end({value: v === undefined ? null : v}), (e) => end({error: String(e && e.message !== undefined ? e.message : e)}));";
    // The driver appends its completion callback after the given arguments, so exactly three must
    // be passed for `done` to be the fourth.
    return command("POST", "/execute/async", {{"script", call}, {"args", json::array({cmd, args, channel})}});
}

// The screen rather than the driver's own screenshot: under a window manager the driver can wait for ever
// on a frame of the view.
fs::path Driver::screenshot(const std::string& name) { return e2e::screenshot(world_, name); }

::testing::AssertionResult editor_holds(Driver& d, const std::string& text) {
    // textContent joins the editor's lines without newlines, so `text` has to lie within a single
    // line. A button still showing the loading label counts as not ready, even if the text is
    // already there.
    const bool ok = wait_until([&] {
        return d.script("const e = document.querySelector('[data-testid=code-editor] .cm-content');"
                        "const loading = [...document.querySelectorAll('main button')].some((b) => b.textContent.includes('加载中'));"
                        "return !!e && !loading && e.textContent.includes(arguments[0]);",
                        json::array({text})) == true;
    });
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the code editor never showed " << text;
}

::testing::AssertionResult no_panic_log(const World& world) {
    const fs::path log = world.app_dir() / "logs" / "panic.log";
    std::error_code ec;
    if (!fs::exists(log, ec)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << read_file(log);
}

void report_failure(const World& world) {
    // Meant for the end of a test: it prints nothing unless an assertion has failed by then.
    if (!::testing::Test::HasFailure()) return;
    fs::path last;
    std::error_code ec;
    fs::file_time_type newest{};
    for (const auto& entry : fs::directory_iterator(world.artefacts, ec))
        if (entry.path().extension() == ".png" && entry.last_write_time() >= newest) {
            newest = entry.last_write_time();
            last = entry.path();
        }
    // A picture is taken now just when the test made none; otherwise the newest one stands for the
    // last step reached.
    if (last.empty()) last = screenshot(world, "failure");
    std::cerr << "---- the application's log (" << world.artefacts.string() << ") ----\n";
    for (const auto& entry : fs::directory_iterator(world.artefacts, ec))
        if (entry.path().extension() == ".log")
            std::cerr << "== " << entry.path().filename().string() << " (last 150 lines)\n" << tail(entry.path(), 150) << '\n';
    std::cerr << "---- last screenshot: " << last.string() << " ----\n";
}

fs::path package(const World& world, const std::string& course_id,
                 const std::vector<std::pair<std::string, std::string>>& entries) {
    const fs::path zip = world.home / "packages" / (course_id + ".zip");
    fs::create_directories(zip.parent_path());
    std::vector<std::pair<std::string, std::string>> inside;
    // The files sit under a folder named after the course, so "manifest.json" of course "c1"
    // becomes "c1/manifest.json" in the archive.
    for (const auto& [name, content] : entries) inside.emplace_back(course_id + "/" + name, content);
    make_zip(zip, inside);
    return zip;
}

// Puts a downloadable tool on the storage stub: /folder/manifest.json names the version, the file
// and its SHA-256, and the file itself lies at /folder/version/file. The manifest is written with
// one version and one target per call. An empty key means the platform the test runs on.
void publish(World& world, const std::string& folder, const std::string& version, const std::string& file,
             const std::string& body, std::string_view key) {
    if (key.empty()) key = qv::platform::tool_platform_key();
    const json manifest = {{"version", version}, {"targets", {{key, {{"file", file}, {"sha256", qv::http::sha256_hex(body)}}}}}};
    world.storage.set_file("/" + folder + "/manifest.json", manifest.dump(), "application/json");
    world.storage.set_file("/" + folder + "/" + version + "/" + file, body);
}

// Two exact questions in the stage "s1" of course_manifest(): q1 expects 4 and q2 expects 6.
fs::path two_sums_package(const World& world, const std::string& course_id, const std::string& title) {
    const std::string manifest = course_manifest(course_id, title, R"([
      {"id":"q1","content":"2 + 2 = ?","validation":{"validationType":"exact","correctAnswer":"4"}},
      {"id":"q2","content":"3 + 3 = ?","validation":{"validationType":"exact","correctAnswer":"6"}}])");
    return package(world, course_id, {{"manifest.json", manifest}});
}

fs::path sample_package(const World& world) {
    const fs::path out = world.home / "packages";
    const std::string cmd = "/usr/bin/python3 '" + source_dir() + "/examples/build_package.py' '" + source_dir() +
                            "/examples/sample-course' '" + out.string() + "' > /dev/null";
    // A failed script is recorded, yet the path is still returned, so a later import will fail as
    // well.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out / "quorvel-sample.zip";
}

::testing::AssertionResult import_package(const App& app, const fs::path& zip, const std::string& course_id) {
    const auto answer = app.post("/api/control/course/import", {{"zipPath", zip.string()}});
    if (answer.status != 200) return ::testing::AssertionFailure() << "import route: " << answer.status << " " << answer.body;
    // The route's 200 is not enough: the import counts once the page's own course list shows the
    // id. A list that is still missing reads as null, and looping over it does nothing.
    return app.wait_state([&](const json& s) {
        for (const auto& c : at(s, "/course/courses"))
            if (text_at(c, "/id") == course_id) return true;
        return false;
    });
}

::testing::AssertionResult select_course(const App& app, const std::string& course_id) {
    const auto answer = app.post("/api/control/course/select", {{"courseId", course_id}});
    if (answer.status != 200) return ::testing::AssertionFailure() << "select route: " << answer.status << " " << answer.body;
    return app.wait_state([&](const json& s) { return text_at(s, "/course/currentCourse/id") == course_id; });
}

// Needs both the chosen stage in the course data and a mounted player, since one may show up in a
// snapshot before the other.
bool stage_open(const json& state, const std::string& stage_id) {
    return text_at(state, "/course/currentStage/id") == stage_id && at(state, "/components/StagePlayer").is_object();
}

::testing::AssertionResult set_player_answer(const App& app, const std::string& answer) {
    const auto set = app.post("/api/control/ui/set-answer", {{"answer", answer}});
    if (set.status != 200) return ::testing::AssertionFailure() << "set-answer route: " << set.status << " " << set.body;
    // Waits for the player's own answer field. Code questions keep their text under
    // AnswerEditor/source instead, so this wait does not suit them.
    return app.wait_state([&](const json& s) { return text_at(s, "/components/StagePlayer/answer") == answer; });
}

::testing::AssertionResult submit_in_player(const App& app, const std::string& answer) {
    // The page must hold the new answer before the click, or the click could submit the previous
    // one. The verdict is not waited for.
    if (auto set = set_player_answer(app, answer); !set) return set;
    const auto click = app.post("/api/control/ui/click-submit", json::object());
    if (click.status != 200) return ::testing::AssertionFailure() << "click-submit route: " << click.status << " " << click.body;
    return ::testing::AssertionSuccess();
}

namespace {
json last_attempt(const json& state) {
    const json r = at(state, "/course/lastAttemptResult");
    return r.is_object() ? r : json();
}
json attempt_id(const json& state) { return at(state, "/course/lastAttemptResult/attempt/id"); }
}  // namespace

// Submits through the course route, without typing into the player, and returns the attempt's
// result as the page's state reports it. A timeout gives null, which makes the caller's own checks
// fail.
json submit(const App& app, const std::string& course_id, const std::string& question_id, const std::string& answer,
            const std::string& stage_id) {
    // The same answer sent twice has the same verdict, so the attempt's id is what tells the new
    // result from the old. Before the first attempt it is null, and then any id counts as new.
    const json before = attempt_id(app.state());
    const auto posted = app.post("/api/control/course/submit-answer", {{"courseId", course_id},
                                                                        {"stageId", stage_id},
                                                                        {"questionId", question_id},
                                                                        {"studentAnswer", answer},
                                                                        {"timeSpentSeconds", 30}});
    EXPECT_EQ(posted.status, 200) << posted.body;
    json result;
    app.wait_state([&](const json& s) {
        const json id = attempt_id(s);
        if (id.is_null() || id == before) return false;
        result = last_attempt(s);
        return true;
    });
    return result;
}

}  // namespace calivorn_self_teaching_lib::e2e
