/*
 * Runs one learner script through uv in a work folder and gathers what it leaves there. Both
 * public run methods go through run_impl, which holds the folder open, makes the environment
 * ready, writes the runner script and starts it as a child process with a time limit. The script
 * executes the learner's code as `__main__`, records an exception or removes an older record, then
 * dumps the variables as JSON. Once the child has ended, run_impl reads those files through the
 * held folder. The device and inode written ahead of the script let it recognise that same folder.
 */
#include "quorvel_core/calivorn-course-execution/python_env/manager.hpp"

#include "common/fs/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace calivorn_course_execution::python_env {

namespace fs = std::filesystem;
using types::ExecutionError;

namespace {

// Written below a prelude (runner_text) that names the folder's device and inode (_WORK_DIR_ID), the
// system's numbers it calls by (_SYS_FCHMODAT2, _AT_EMPTY_PATH) and how a folder no longer at its path
// begins what is told (_MOVED).
constexpr std::string_view kRunnerScript = R"PY(import builtins
import errno
import importlib.machinery
import json
import math
import os
import stat
import sys
import types
import warnings

_WORK_DIR = os.environ.get("CALIVORN_WORK_DIR", "")
# The work folder's path, by which the runner finds it again once the code ended (nothing of the runner's
# is held open while the code runs): the one given, which the program makes absolute, else the folder the
# runner starts in, as the kernel names it. Never normalised by its text: a ".." after a link is the
# kernel's to resolve.
try:
    _WORK_PATH = _WORK_DIR.rstrip("/") or _WORK_DIR
    if not os.path.isabs(_WORK_PATH):
        _WORK_PATH = os.path.join(os.getcwd(), _WORK_PATH) if _WORK_PATH else os.getcwd()
except OSError:
    _WORK_PATH = None
if _WORK_DIR:
    os.chdir(_WORK_PATH or _WORK_DIR)
# The folder's device and inode: those of the folder the program holds for this run (written above this
# script), else of the one the runner starts in. When something else was put at its path before the
# runner got there, the code is not run in it.
try:
    _HERE_ID = os.stat(".")
    _HERE_ID = (_HERE_ID.st_dev, _HERE_ID.st_ino)
except OSError as _e:
    _HERE_ID = None
    _HERE_ERROR = _e
if _HERE_ID is not None and globals().get("_WORK_DIR_ID") not in (None, _HERE_ID):
    os.write(2, "评测没能进入这次运行的工作文件夹，代码没有运行。\n".encode("utf-8"))
    os._exit(1)
_RAISED_FILE = "__calivorn_raised__.json"
_VARS_FILE = "__calivorn_vars__.json"

_path = sys.argv[1] if len(sys.argv) > 1 else ""
# The code runs as Python runs a script: in a fresh module named "__main__" that stands in sys.modules
# from then on, so that pickle, multiprocessing, doctest and unittest find its names, and its exit
# handlers still do after the runner's last line; its file is sys.argv[0]. The runner's own module is
# kept here.
_RUNNER = sys.modules["__main__"]
_main = types.ModuleType("__main__")
_main.__loader__ = importlib.machinery.SourceFileLoader("__main__", _path)
_main.__annotations__ = {}
_main.__builtins__ = builtins
_main.__file__ = _path
_main.__cached__ = None
_ns = _main.__dict__


def _text_of(get):
    try:
        return str(get())[:2000]
    except BaseException:
        return ""


# What the code raised, for the judge: the exception as Python names it, its message, and the deepest
# line of the learner's file it passed through.
def _type_name(t):
    if t.__module__ in ("__main__", "builtins"):
        return t.__qualname__
    return t.__module__ + "." + t.__qualname__


def _raised(e, tb, syntax):
    line = e.lineno if syntax and e.filename == _path else None
    while tb is not None:
        if tb.tb_frame.f_code.co_filename == _path:
            line = tb.tb_lineno
        tb = tb.tb_next
    message = _text_of(lambda: e.msg) if syntax else _text_of(lambda: e)
    return {"syntax": syntax, "type": _text_of(lambda: _type_name(type(e))), "message": message, "line": line}


# The traceback as Python prints it for the learner's file (through the hook it would use), the
# runner's own frame left out.
def _print_exception(e, tb):
    e.__traceback__ = tb
    try:
        sys.excepthook(type(e), e, tb)
    except BaseException:
        try:
            sys.__excepthook__(type(e), e, tb)
        except BaseException:
            pass


_error = None
try:
    with open(_path, "r", encoding="utf-8") as _f:
        _code = compile(_f.read(), _path, "exec")
except SyntaxError as _e:
    _print_exception(_e, None)
    _error = _raised(_e, None, True)
except BaseException as _e:
    _print_exception(_e, None)
    _error = _raised(_e, None, False)
else:
    sys.modules["__main__"] = _main
    sys.argv = sys.argv[1:]
    try:
        exec(_code, _ns)
    except SystemExit:
        pass
    except BaseException as _e:
        _tb = _e.__traceback__.tb_next if _e.__traceback__ is not None else None
        _print_exception(_e, _tb)
        _error = _raised(_e, _tb, False)


class _Unwritten(Exception):
    """The work folder is not at its path: the text the run is told."""


def _is_run_folder(st):
    return stat.S_ISDIR(st.st_mode) and (st.st_dev, st.st_ino) == _HERE_ID


# `fd` while it is the run's folder, with its status; else it is closed and the reason raised.
def _checked(fd):
    try:
        st = os.fstat(fd)
        if not _is_run_folder(st):
            raise _Unwritten(_MOVED + "原处现在是另一个文件夹")
        return fd, st
    except BaseException:
        os.close(fd)
        raise


# The work folder opened by its path, not through a link at its name, while it is the run's folder, with
# its owner's rights given back; the caller closes it.
def _open_folder():
    if _HERE_ID is None:
        raise _HERE_ERROR
    flags = os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC
    try:
        try:
            fd, st = _checked(os.open(_WORK_PATH, os.O_RDONLY | os.O_NONBLOCK | flags))
        except PermissionError:
            fd, st = _regained(flags)
    except OSError as e:
        if e.errno in (errno.ENOENT, errno.ENOTDIR, errno.ELOOP):
            raise _Unwritten(_MOVED + e.strerror)
        raise
    if st.st_mode & stat.S_IRWXU != stat.S_IRWXU:
        try:
            os.fchmod(fd, stat.S_IMODE(st.st_mode) | stat.S_IRWXU)
        except BaseException:
            os.close(fd)
            raise
    return fd, st


# Gives the folder open at `fd` as a path alone (which takes no fchmod) the rights `mode`, through that
# descriptor itself (fchmodat2 with an empty path), never through a name: the code may have led any name
# elsewhere (a /proc of a mount namespace of its own). Where the system has no such call, nothing changes.
def _set_mode(fd, mode):
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
    except (ImportError, OSError):
        raise OSError(errno.ENOSYS, os.strerror(errno.ENOSYS))
    c = ctypes.c_long
    if libc.syscall(c(_SYS_FCHMODAT2), c(fd), ctypes.c_char_p(b""), c(mode), c(_AT_EMPTY_PATH)) != 0:
        e = ctypes.get_errno()
        raise OSError(e, os.strerror(e))


# The folder the code closed to its owner: its rights come back through a descriptor that needs none, and
# the folder is opened again through that descriptor.
def _regained(flags):
    try:
        p, st = _checked(os.open(_WORK_PATH, os.O_PATH | flags))
        try:
            _set_mode(p, stat.S_IMODE(st.st_mode) | stat.S_IRWXU)
            return _checked(os.open(".", os.O_RDONLY | os.O_NONBLOCK | os.O_DIRECTORY | os.O_CLOEXEC, dir_fd=p))
        finally:
            os.close(p)
    except OSError:
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES))


def _unique(name):
    return "." + name + "." + os.urandom(8).hex()


# None once `data` is the file `name` of the work folder, in place of whatever is there (a link is
# replaced, a folder moved aside): a new file renamed onto the name. Else the text of what went wrong, or
# EMFILE when the code left no descriptor free. A failure leaves no temporary file and, where the folder
# was found, no file at the name.
def _tried(name, data):
    folder = None
    temp = None
    try:
        folder, _ = _open_folder()
        for _ in range(100):
            temp = _unique(name)
            try:
                fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600,
                             dir_fd=folder)
                break
            except FileExistsError:
                temp = None
        else:
            raise OSError(errno.EEXIST, os.strerror(errno.EEXIST))
        try:
            # Readable by the program whatever umask the code set.
            try:
                os.fchmod(fd, 0o600)
            except OSError:
                pass
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
        finally:
            os.close(fd)
        for attempt in range(4):
            try:
                os.rename(temp, name, src_dir_fd=folder, dst_dir_fd=folder)
                temp = None
                return None
            except OSError:
                try:
                    there = os.stat(name, dir_fd=folder, follow_symlinks=False)
                except OSError:
                    there = None
                if attempt == 3 or there is None or not stat.S_ISDIR(there.st_mode):
                    raise
                os.rename(name, _unique(name), src_dir_fd=folder, dst_dir_fd=folder)
    except Exception as e:
        if folder is not None:
            for left in (temp, name):
                try:
                    if left is not None:
                        os.unlink(left, dir_fd=folder)
                except OSError:
                    pass
        if isinstance(e, OSError) and e.errno == errno.EMFILE:
            return errno.EMFILE
        text = (None if isinstance(e, _Unwritten) else getattr(e, "strerror", None)) or str(e) or type(e).__name__
        return str(text)
    finally:
        if folder is not None:
            os.close(folder)


def _complain(prefix, text):
    try:
        os.write(2, (prefix + text + "\n").encode("utf-8", "replace"))
    except OSError:
        pass


def _flush():
    for f in (sys.stdout, sys.stderr):
        try:
            f.flush()
        except BaseException:
            pass


# `_tried` in a copy of this process that first closed a few of its copies of the code's descriptors,
# for when the code left none free; the copy tells what went wrong itself. None, or why no copy was made.
def _tried_in_a_copy(name, data, prefix):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            pid = os.fork()
    except OSError as e:
        return e.strerror
    if pid != 0:
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass  # the code ignores SIGCHLD: the copy was reaped as it ended
        return None
    try:
        closed = 0
        for fd in range(3, os.sysconf("SC_OPEN_MAX")):
            if closed == 4:
                break
            try:
                os.close(fd)
                closed += 1
            except OSError:
                pass
        failed = _tried(name, data)
        if failed is not None:
            _complain(prefix, os.strerror(failed) if failed == errno.EMFILE else failed)
    finally:
        os._exit(0)


# `data` as the file `name` of the work folder; what went wrong is told after `prefix` on standard error.
def _save(name, data, prefix):
    _flush()
    failed = _tried(name, data)
    if failed == errno.EMFILE:
        failed = _tried_in_a_copy(name, data, prefix)
    if failed is not None:
        _complain(prefix, failed)


if _error is not None:
    _save(_RAISED_FILE, json.dumps(_error, ensure_ascii=False).encode("utf-8"), "评测没能写下这次运行抛出的异常：")
else:
    try:
        _folder, _ = _open_folder()
        try:
            os.unlink(_RAISED_FILE, dir_fd=_folder)
        finally:
            os.close(_folder)
    except (OSError, _Unwritten):
        pass


# Bytes of one variable's JSON text and of the whole dump. A value past them is written as a mark,
# found without walking it where its size tells: numbers, short texts and small arrays stay exact.
_VAR_LIMIT = 1 << 20
_DUMP_LIMIT = 4 << 20
# An integer past the largest float is a mark, never turned to text: the judge reads numbers as floats,
# and its 309 digits stay below any limit Python may set on writing integers.
_INT_MAX = int(sys.float_info.max)


class _TooLarge(Exception):
    pass


def _spend(budget, cost):
    # Costs are at most the JSON text's length, so running out means the text is too long.
    budget[0] -= cost
    if budget[0] < 0:
        raise _TooLarge()


def _ser(v, budget):
    _sp = sys.modules.get("scipy.sparse")
    if _sp is not None and _sp.issparse(v):
        if v.shape[0] * v.shape[1] > budget[0]:
            raise _TooLarge()
        v = v.toarray()
    _np = sys.modules.get("numpy")
    if _np is not None:
        if isinstance(v, _np.ndarray):
            if v.size > budget[0]:
                raise _TooLarge()
            if _np.iscomplexobj(v):
                return {"__complex_array__": True, "real": _ser(v.real.tolist(), budget),
                        "imag": _ser(v.imag.tolist(), budget)}
            return _ser(v.tolist(), budget)
        if isinstance(v, _np.generic):
            return _ser(v.item(), budget)
    if isinstance(v, complex):
        _spend(budget, 2)
        return {"__complex__": True, "real": _ser(v.real, budget), "imag": _ser(v.imag, budget)}
    if isinstance(v, float):
        _spend(budget, 1)
        return v if math.isfinite(v) else repr(v)
    if v is None or isinstance(v, bool):
        _spend(budget, 1)
        return v
    if isinstance(v, int):
        if not -_INT_MAX <= v <= _INT_MAX:
            raise _TooLarge()
        # The fewest digits a number of this bit length has.
        _spend(budget, max(v.bit_length() - 1, 0) * 30102 // 100000 + 1)
        return v
    if isinstance(v, str):
        _spend(budget, len(v) + 2)
        return v
    if isinstance(v, (list, tuple)):
        _spend(budget, len(v) + 1)
        return [_ser(x, budget) for x in v]
    if isinstance(v, dict):
        _spend(budget, len(v) + 1)
        out = {}
        for k, x in v.items():
            try:
                key = str(k)
                _spend(budget, len(key) + 2)
                out[key] = _ser(x, budget)
            except _TooLarge:
                raise
            except Exception:
                pass
        return out
    if isinstance(v, (bytes, bytearray)) and len(v) > budget[0]:
        raise _TooLarge()
    text = repr(v)
    _spend(budget, len(text) + 2)
    return text


def _mark(v):
    return {"__calivorn_too_large__": True, "type": type(v).__name__}


_vars = {}
_parts = []
_size = 2
for _name, _value in list(_ns.items()):
    if not isinstance(_name, str) or _name.startswith("__") or isinstance(_value, types.ModuleType):
        continue
    if callable(_value) and not hasattr(_value, "__self__"):
        continue
    try:
        try:
            _s = _ser(_value, [_VAR_LIMIT])
            _text = json.dumps(_s, ensure_ascii=False, default=str).encode("utf-8")
            if len(_text) > _VAR_LIMIT:
                raise _TooLarge()
        except (_TooLarge, MemoryError):
            _s = _mark(_value)
            _text = json.dumps(_s).encode("utf-8")
        _key = json.dumps(_name, ensure_ascii=False).encode("utf-8")
        if _size + len(_key) + len(_text) + 4 > _DUMP_LIMIT:
            _s = _mark(_value)
            _text = json.dumps(_s).encode("utf-8")
            if _size + len(_key) + len(_text) + 4 > _DUMP_LIMIT:
                continue
    except Exception:
        continue
    _size += len(_key) + len(_text) + 4
    _vars[_name] = _s
    _parts.append(_key + b": " + _text)

_save(_VARS_FILE, b"{" + b", ".join(_parts) + b"}", "评测没能写下这次运行的变量：")

if _vars:
    print("--- workspace variables ---")
    for _name, _value in _vars.items():
        _text = repr(_value)
        if len(_text) > 200:
            _text = _text[:200] + "..."
        print(_name + " = " + _text)
    print("--- " + str(len(_vars)) + " variable(s) ---")
)PY";

// How the runner script begins the line that tells why it could not write the variables.
constexpr std::string_view kVariablesUnwritten = "评测没能写下这次运行的变量：";

// A chart file: its extension is exactly "ucv".
bool is_chart_file_name(std::string_view name) {
    // The extension starts at the last dot and case counts: "a.ucv" matches, "a.UCV" and
    // "a.ucv.bak" do not. A file named just ".ucv" has no extension for std::filesystem, so it
    // does not match either.
    return fs::path(name).extension() == ".ucv";
}

}  // namespace

// Puts four assignments ahead of the fixed script, which reads them as globals of its own module,
// so they have to come first. For device 2049 and inode 77 the text begins `_WORK_DIR_ID = (2049,
// 77)`. After changing into the work folder the script compares this pair with what it finds at
// ".", and on a difference exits with code 1 before the learner's code is compiled. It makes the
// same comparison again each time it reopens the folder to write a result.
std::string runner_text(std::uint64_t dev, std::uint64_t ino) {
    // The two system numbers serve the case where the learner's code took its own rights off the
    // work folder: the script adds the owner's bits back, so mode 055 becomes 755, and can then
    // write its files. kFolderGone is pasted between double quotes as it stands, so it must hold
    // no double quote, backslash or line break, or the script would no longer parse or would tell
    // another text.
    return "_WORK_DIR_ID = (" + std::to_string(dev) + ", " + std::to_string(ino) + ")\n_SYS_FCHMODAT2 = " +
           std::to_string(engine::kSysFchmodat2) + "\n_AT_EMPTY_PATH = " + std::to_string(AT_EMPTY_PATH) +
           "\n_MOVED = \"" + std::string(types::kFolderGone) + "\"\n" + std::string(kRunnerScript);
}

// An error is returned when the folder, the environment, the runner file or the child process
// fails, or when time runs out. A child that ran to its end with a nonzero exit code is a normal
// result, with the code in `output.exit_code`. `with_variables` changes only what is read back
// afterwards; the script and its command line are the same for both values.
qv::Result<types::RunResult, ExecutionError> PythonEnvManager::run_impl(const fs::path& script,
                                                                        const fs::path& given, bool with_variables) {
    // The runner starts elsewhere (the course's folder): it is handed the folder's path made absolute.
    const fs::path work_dir = engine::absolute_path(given);
    // The folder is held before the environment is made ready, which may take long: whatever is put at
    // its path meanwhile, the runner is written into the folder given, and runs only there.
    std::error_code ec;
    // symlink_status does not follow a link at the path itself, so a link counts as present even
    // when its target is missing, and nothing is created through it; whether it can be used is
    // left to the open below. A path whose status cannot be read also comes in here, and
    // create_directories then reports why.
    if (!fs::exists(fs::symlink_status(work_dir, ec))) {
        fs::create_directories(work_dir, ec);
        if (ec) return qv::fail(ExecutionError::Io{ec.message()});
    }
    // Has to live until the end of the method: the runner is written through it, and the dump, the
    // exception record and the chart list are read through it after the child has ended.
    const auto work = engine::HeldFolder::open(work_dir);
    if (!work) return qv::fail(work.error());
    // On failure the method returns before it has written a runner or started a child. The syncs
    // in here run without a time limit, so run_timeout does not cover them.
    QV_CHECK(ensure_ready());
    struct stat held {};
    // Asked of the held descriptor and not of the path, so the numbers belong to the folder opened
    // above even if the path leads elsewhere by now. If inode 77 is held and a folder with inode
    // 90 stands at the path when the script looks, the pairs differ and the learner's code is not
    // run.
    if (::fstat(work->fd(), &held) != 0) return qv::fail(ExecutionError::Io{std::error_code(errno, std::generic_category()).message()});
    // The child is given this ordinary path, while the file itself is written through the held
    // folder by its name alone. Both lead to the same file only as long as the folder is still at
    // its path.
    const fs::path runner = work_dir / "__calivorn_runner__.py";
    // The text differs from folder to folder because of the two numbers, so a runner left by an
    // earlier run cannot simply be reused.
    auto written = qv::fs::replace_file(work->at(runner.filename()), runner_text(held.st_dev, held.st_ino));
    if (!written) return qv::fail(ExecutionError::Io{written.error().message()});
    // The child does not start in the work folder, so a relative name is completed here: "main.py"
    // for /tmp/w becomes /tmp/w/main.py. The script compiles the code under exactly this text and
    // later compares the file name of each traceback frame with it to find the learner's line.
    const fs::path target = script.is_absolute() ? script : work_dir / script;

    qv::process::Command cmd = uv_run_command();
    // The order matters: Python runs the first path, and the runner takes the second as the
    // learner's file. It then drops its own entry from sys.argv, so the code sees its own path as
    // sys.argv[0].
    cmd.arg("python").arg(runner.string()).arg(target.string());
    // The runner changes into this folder before it runs the code, which is why relative file
    // names in the learner's code resolve there. It is also the path by which the runner finds the
    // folder again afterwards to store the exception and the variables.
    cmd.env_set["CALIVORN_WORK_DIR"] = work_dir.string();
    // Both variables would be inherited from the program's own environment. PYTHONPATH puts its
    // folders ahead of the installed packages, and PYTHONHOME moves where Python looks for its
    // standard library, so either could make the run use modules from outside the course's
    // environment.
    cmd.env_remove.push_back("PYTHONPATH");
    cmd.env_remove.push_back("PYTHONHOME");
    // The limit covers the whole child: uv starting up, the learner's code and the writing of the
    // dump afterwards. A run close to the limit can therefore time out although the code itself
    // had finished.
    auto run = engine::run_child(cmd, run_timeout);
    if (!run) {
        const auto& e = run.error();
        // Each case has to return, because the lines after this block read through `run`, which
        // holds no value here. A new kind of failure needs its own case for the same reason.
        switch (e.failure) {
            case qv::process::Failure::spawn:
                return qv::fail(ExecutionError::Other{"failed to spawn uv run: " + e.to_string()});
            case qv::process::Failure::wait:
                return qv::fail(ExecutionError::Other{"uv run process error: " + e.to_string()});
            // A timed-out run yields only this message; what the code printed before and any files
            // it left are not passed on.
            case qv::process::Failure::timed_out:
                return qv::fail(ExecutionError::Other{"uv run timed out after " + types::duration_debug(run_timeout)});
        }
    }
    types::RunResult result;
    result.output.stdout = std::move(run->stdout);
    result.output.stderr = std::move(run->stderr);
    // Says little about the learner's code: the script catches what the code raises, sys.exit
    // included, and carries on to its own end, so the exit code is then normally 0. An exception
    // is told by `raised` below.
    result.output.exit_code = run->exit_code;
    result.output.duration_ms = run->duration_ms;
    result.output.output_cut = run->output_cut;
    // The script writes its files in either case. Without this block the variables, the exception
    // and the chart files keep their default values in the result.
    if (with_variables) {
        // The script bounds this file at 4 << 20 (4,194,304) bytes and one variable at 1 << 20
        // (1,048,576). A text of 2,000,000 characters would cost 2,000,002, so a small mark with
        // its type name stands in its place. The script counts 2 bytes for the braces and 4 for
        // the separators of each entry: `{"x": 5}` counts as 2 + 3 + 1 + 4 = 10 though it is 8
        // long, so the count never falls short.
        auto dump = engine::read_variables_json(work->at("__calivorn_vars__.json"));
        result.variables = std::move(dump.variables);
        result.variables_cut = dump.cut;
        // Kept apart from the variables themselves, since an empty dump is a valid one: code that
        // defines nothing, or that fails to compile, still leads the script to write `{}`.
        result.variables_recorded = dump.found;
        result.variables_unread = std::move(dump.unreadable);
        // Asked only when there is no file and no reason for it yet. The script then tells the
        // reason on standard error after the learner's code has ended, behind a prefix that must
        // stay the same text in the script and in kVariablesUnwritten. The search uses
        // `result.output.stderr` because the text was moved there from `run` above.
        if (!dump.found && result.variables_unread.empty())
            result.variables_unwritten = engine::last_told(result.output.stderr, kVariablesUnwritten);
        // When the code ends without an exception, or through sys.exit, the script removes this
        // file, so that a record from an earlier run in the same folder is not taken for this one.
        // For code that does not compile, the record has `syntax` set and none of the code was
        // run.
        result.raised = read_raised(work->at("__calivorn_raised__.json"));
        // Lists what the folder holds once the child has ended, whether or not this run created
        // it. At most kMaxListedPlotFiles paths are kept, and the number left out goes into
        // `plot_files_omitted`. The paths found lie below `work->base()`, so they pass through
        // `work->given` before they are handed out.
        auto charts = engine::matching_entries(work->base(), is_chart_file_name, types::kMaxListedPlotFiles);
        result.output.plot_files = work->given(std::move(charts.paths));
        result.output.plot_files_omitted = charts.omitted;
    }
    return result;
}

// Returns the output part alone. Its chart file list stays unfilled, because run_impl gathers
// charts only together with the variables.
qv::Result<types::RunOutput, ExecutionError> PythonEnvManager::run(const fs::path& script, const fs::path& work_dir) {
    auto r = run_impl(script, work_dir, false);
    if (!r) return qv::fail(std::move(r).error());
    return std::move(r->output);
}

// Same run as above, with the files the script left read back into the result.
qv::Result<types::RunResult, ExecutionError> PythonEnvManager::run_with_variables(const fs::path& script,
                                                                                  const fs::path& work_dir) {
    return run_impl(script, work_dir, true);
}

// The limit is set on a copy, so this object and whoever else uses it keep theirs: with the
// default of 30 seconds here and a limit of 5, only runs started through the returned runner stop
// after 5. The copy has the same course folder and environment settings, so an environment synced
// through one serves the other.
std::shared_ptr<code_runner::Runner> PythonEnvManager::with_run_limit(types::Duration limit) const {
    auto limited = std::make_shared<PythonEnvManager>(*this);
    limited->run_timeout = limit;
    return limited;
}

}  // namespace calivorn_course_execution::python_env
