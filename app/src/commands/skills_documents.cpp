// The texts of the course-authoring skill.
#include "commands/skills.hpp"

namespace calivorn_self_teaching_lib::commands::skills {

namespace {

// Becomes SKILL.md. The dashes must follow the opening parenthesis directly, since a test compares
// the first lines. Each generation passes this text through check_skill_front_matter, so an edit
// that pushes the description past 1024 characters makes the command fail before it writes. The
// count starts with the ">" and ends at "when_to_use:"; indentation and line breaks are free. Keep
// "---" out of the front matter's values, because the next one found closes it; the body may use
// it. The name equals the folder in course_skill_dir, and the loading protocol cites the reference
// paths that generate_course_skill writes.
constexpr std::string_view skill_md = R"md(---
name: calivorn-course-authoring
description: >
  Explains how to author a new course package for the Calivorn self-teaching desktop
  application: the course folder with its manifest.json that the application loads and
  grades automatically. Use it whenever the user wants to create, build, design or add a
  course, or mentions the manifest, starter and reference code, questions,
  expectedOutputs, built-in data sets or testing a course. Covers MATLAB-language and
  Python courses. The full manifest schema and the test commands are in the references.
when_to_use: |
  Use when creating or changing a course folder that holds a manifest.json, when writing
  pairs of starter and reference code files, when designing questions the application can
  grade, and when running the course checks before handing a course over.
---

# Calivorn Course Authoring

A course is a folder whose single source of truth is `manifest.json`. The application reads the
manifest, shows the modules and stages in manifest order, and grades a learner's submission by
running the question's reference code and the learner's code and comparing what they produce.
This file holds the decisions; the references hold the details.

## What a course is

```
<course-id>/
  manifest.json            the course, its modules, stages and questions
  modules/<module>/        one folder per module
    <stage>/starter.m      what the learner starts from (or starter.py)
    <stage>/reference.m    the solution the grader runs (or reference.py)
  assets/data/             built-in data sets (CSV) and their generator scripts
  assets/media/            slides, audio and video used by lectures and video stages
```

- The folder is named after the course `id`; module folders are named after the module ids.
- Every code question has exactly one starter file and one reference file, side by side, with the
  same base name pattern (`starter.*` / `reference.*`). The manifest names both paths relative to
  the course folder (`starterCodePath`, `referenceCodePath`).
- The reference must run cleanly on its own and produce everything the question checks; the starter
  must run too (it may leave the task undone, but it must not fail to parse).

## Grading model

A code question's `validation` is `{"validationType": "code_execution", ...}` with a
`codeValidation` tagged by `language` ("matlab", "python" or "c") and a list of `expectedOutputs`:

- `variable`: after the run the named variable must hold `value` (numbers within `tolerance`).
  Prefer a few small, meaningful variables over large arrays.
- `visualization`: the run must draw a chart. With `marvexScene` true the chart made from the plot
  scene of the MATLAB-language run is matched against `scenePattern`; otherwise the plot-command file
  of the run (optionally chosen by `filenamePattern`) is compared with the expected scene.
  `allowExtraElements` (default true) lets the learner's chart hold more than the expected one.
- `consoleContains` and `plotFile` are available for console text and produced image files.

When no expected value is written, the grader runs the reference and compares the learner's run
with it. Keep questions gradable: one clear result per check, no dependence on the clock, the
machine or the network.

### Determinism

- Grade machine-learning work on results that are stable: shapes, counts, class labels on a fixed
  split, metrics rounded with a tolerance. Do not grade raw weights or anything that depends on
  thread scheduling.
- Fix every random seed in both files (`rng(42)` in MATLAB, `np.random.seed(42)` /
  `random_state=42` in Python), before any random call, and keep the seed in the starter code.

## Built-in data sets

- Data lives as CSV files under `assets/data/` in the course, each with a reproducible generator
  script next to it (`make_<name>.py` or `.m`) that writes the same file byte for byte.
- Code refers to data through the `{$root}` placeholder, which the application replaces with the
  course folder: `readmatrix('{$root}/assets/data/sales.csv')`. Never use absolute paths.

## Python course runtimes

- A Python course declares `pythonRuntime` in the manifest (`pythonVersion`, `venvDir`,
  `syncOnImport`, `preferSharedVenv`) and its dependencies in a `pyproject.toml` in the course folder.
- Courses prefer the shared environment; it holds an allow-list of common packages (numpy, pandas,
  matplotlib, scipy, scikit-learn). A course that needs more gets its own environment.
- Charts are saved through the chart-saving helper of the runner (`save_chart()`), not by showing a
  window; the grader reads the saved plot data.

## Testing: three gates

Every gate must pass before a course is handed over:

1. Static lint: the manifest reads, every referenced file exists, every starter and reference runs.
2. Headless grading: every reference answer passes its own question, every starter fails it.
3. End to end: the batch runner drives the running application through each stage.

## New-course checklist

- [ ] Folder named after the course `id`; ids unique and stable.
- [ ] Every code question has a starter and a reference file, both listed in the manifest.
- [ ] Seeds fixed; data files generated by a script in the course.
- [ ] Expected outputs are few, small and deterministic.
- [ ] All three testing gates pass.

## Loading protocol

1. Read this file first.
2. Read `references/course-authoring.md` before writing detailed questions or whenever the full
   manifest schema is needed.
3. Read `references/testing.md` before running or debugging tests.
)md";

// Becomes references/course-authoring.md. The front matter check does not read it, so dashes in
// its table rows have no effect there. The raw literal lets the JSON and MATLAB samples keep their
// quotes unescaped; the one sequence the text must not contain is a closing parenthesis followed
// by md and a quote. The folder layout, the languages, the expectedOutputs types and the {$root}
// placeholder are also described in skill_md, so a change to one of them belongs in both texts.
// The 30-second timeout stands twice here, in the sample and in the engine section.
constexpr std::string_view course_authoring_md = R"md(# 01 · 课程资源制作规范

## 1. 课程目录结构

```
<课程 id>/
  manifest.json        课程的唯一数据源：模块、阶段、题目
  modules/<模块 id>/   每个模块一个文件夹
    <阶段>/starter.m   学习者的起始代码
    <阶段>/reference.m 判题时运行的参考答案
  assets/data/         内置数据集（CSV）及其生成脚本
  assets/media/        讲义图片、音频与视频
```

- 课程文件夹以课程 `id` 命名；导入后位于应用数据目录的 `courses/<课程 id>`。
- 模块文件夹以模块 `id` 命名，建议使用 `m01-basics` 这样的小写、连字符形式。
- 模块与阶段按 `manifest.json` 中的顺序展示，`orderIndex` 仅作记录。

## 2. manifest.json 结构

### 2.1 顶层

| 键 | 类型 | 说明 |
|---|---|---|
| `id` | 文本，必填 | 课程标识 |
| `title` | 文本，必填 | 课程标题 |
| `description` | 文本，必填 | 课程简介 |
| `version` | 文本，必填 | 课程包版本 |
| `modules` | 模块列表，必填 | 可以为空列表 |
| `knowledgeGraph` | 知识点列表，必填 | 每个节点必须有 `id`，可为空列表 |
| `language` | 文本，可选 | 课程语言，如 "matlab"、"python" |
| `pythonRuntime` | 对象，可选 | Python 环境设置 |
| `createdAt`、`author` | 文本，可选 | 创建时间、作者 |

### 2.2 模块

`id`、`title`、`description`、`orderIndex`（非负整数）、`stages`（阶段列表）、`prerequisites`
（前置模块 id 列表，可为空）均为必填。

### 2.3 阶段

`id`、`title`、`orderIndex`、`type`、`questions`、`allowSkip` 必填；`type` 取
"video"、"video_then_question"、"lecture_then_question"、"quiz" 之一。讲义阶段填写
`lecture`（`id` 与 `slides`，每页有 `id`、`imagePath`，可选 `audioPath`、`caption`、
`durationSeconds`），视频阶段填写 `video`（`id`、`sourcePath`、`duration`、`checkpoints`）。

### 2.4 题目

公共字段：`id`（必填）、`type`、`difficulty`（默认 3）、`content`（必填，题干）、`hints`
（`level` 从 1 开始与 `content`）、`explanation`、`relatedKnowledgeIds`、`validation`。

**`code_input` 题**：`validation` 为

```json
{
  "validationType": "code_execution",
  "referenceAnswer": "参考答案的简要说明或代码",
  "codeValidation": {
    "language": "matlab",
    "starterCodePath": "modules/m01/s01/starter.m",
    "referenceCodePath": "modules/m01/s01/reference.m",
    "expectedOutputs": [],
    "timeoutSeconds": 30,
    "allowMlintWarnings": true,
    "allowDangerousCalls": []
  }
}
```

`language` 可为 "matlab"、"python" 或 "c"（C 题另有 `entrySignature`，默认
"int solve(void)"）。

**`quiz` 题**：`validation` 为 `{"validationType": "exact", "correctAnswer": "B",
"alternatives": [], "distractors": ["A", "C", "D"]}`；数值题可加 `tolerance`，文本题可加
`normalizeRules`。简答题使用 `"validationType": "rubric"`，写出 `rubric`（`steps` 与
`scoreLevels`）和 `correctAnswer`。

### 2.5 expectedOutputs

每一项以 `type` 区分：

- 变量值检查：`{"type": "variable", "name": "total", "value": 42, "tolerance": 1e-6}`，
  `value` 可以是任意 JSON 值。
- 可视化场景检查：`{"type": "visualization", "marvexScene": true, "scenePattern": {...},
  "allowExtraElements": true}`；`marvexScene` 为 false 时比较绘图命令文件，可用
  `filenamePattern` 指定文件名。
- 另有 `{"type": "consoleContains", "substring": "..."}` 与 `{"type": "plotFile",
  "filename": "..."}`。

### 2.6 命名与标识规则

- 所有 `id` 只用小写字母、数字、连字符和下划线；同一课程内唯一，发布后不再修改。
- 路径一律相对课程文件夹，使用正斜杠。

## 3. .m 代码文件约定

### 3.1 成对文件

每道代码题有 `starter.m` 与 `reference.m` 两个文件，放在同一阶段文件夹中。

### 3.2 起始代码示例

```matlab
% 计算向量 x 的平均值，结果存入 avg
rng(42);
x = randi(100, 1, 10);
avg = 0; % TODO
```

### 3.3 参考答案示例

```matlab
rng(42);
x = randi(100, 1, 10);
avg = mean(x);
```

### 3.4 与 referenceAnswer 的关系

`referenceCodePath` 指向的文件是判题时真正运行的代码；`referenceAnswer` 只是展示给学习者的
说明，两者必须一致。

## 4. Marvex 引擎约束

- MATLAB 语言题目由 Marvex 命令行工具运行，不依赖 MATLAB 本体。
- 只使用引擎已实现的内置函数；不要调用 GUI、文件对话框或网络函数。
- 绘图会写出场景文件，判题读取场景数据，不会弹出窗口。
- 每次运行有时间限制（`timeoutSeconds`，默认 30 秒）。

## 5. 资源文件与数据准备

### 5.1 静态数据文件

数据放在 `assets/data/`，CSV 首行为列名，UTF-8 编码；代码中用 `{$root}` 占位符引用，例如
`readmatrix('{$root}/assets/data/sales.csv')`。

### 5.2 数据准备脚本

每个数据文件旁边放一个生成脚本（`make_sales.py` 或 `.m`），固定随机种子，重复运行得到完全相同
的文件。

## 6. 新增课程检查清单

- [ ] 文件夹名与课程 `id` 一致，`manifest.json` 可被读取。
- [ ] 每道代码题都有成对的起始代码与参考答案，路径正确。
- [ ] 随机种子固定，数据由脚本生成。
- [ ] expectedOutputs 简洁且结果确定。
- [ ] 通过离线检查与端到端测试。

## 7. 现有课程结构速查

| 课程类型 | 典型结构 |
|---|---|
| MATLAB 语言入门 | 讲义阶段 + `code_input` 题，变量值检查为主 |
| 数据可视化 | 代码题 + 可视化场景检查 |
| Python 数据分析 | `pythonRuntime` + CSV 数据集 + 变量值检查 |
)md";

// Becomes references/testing.md, the last of the three files to be written, so a failure on it
// leaves the other two already replaced. Its sections follow the gates listed in skill_md: the
// offline check and the answer verification come first, the end-to-end run after them, and the
// order should stay the same in both. The port row names the configuration field
// debug_api_server_port, which write_debug_server_config sets; renaming the field means editing
// this text. A test compares the first heading exactly. The Chinese text passes unchanged through
// the CR LF step, because a line feed byte never occurs inside a multi-byte UTF-8 character.
constexpr std::string_view testing_md = R"md(# 02 · 课程资源自动化测试说明

## 1. 测试分层概览

| 层级 | 工具 | 作用 |
|---|---|---|
| 离线检查 | 课程命令行检查器 | 清单合法性、答案验证、当前状态 |
| 端到端批量测试 | 批量测试运行器 | 驱动正在运行的应用完成每个阶段 |
| 运行器自测 | 运行器集成测试 | 保证测试工具本身可靠 |

## 2. 离线检查（推荐先做）

### 2.1 清单合法性

`quorvel course check <课程目录>`：读取 `manifest.json`，报告缺失字段、类型错误、找不到的文件。

### 2.2 答案验证

`quorvel course verify <课程目录>`：对每道代码题运行参考答案，确认其通过自身的
expectedOutputs；再运行起始代码，确认其不能通过。

### 2.3 当前状态

`quorvel course status <课程目录>`：列出每个模块、阶段与题目的检查结果。

## 3. 端到端批量测试

### 3.1 三种调用方式

1. 对单个课程：`quorvel e2e run --course <课程目录>`
2. 对全部已导入课程：`quorvel e2e run --all`
3. 只运行指定用例文件：`quorvel e2e run --cases <用例.json>`

### 3.2 run 子命令常用参数

| 参数 | 说明 |
|---|---|
| `--port` | 自动化服务端口（设置中的 `debug_api_server_port`） |
| `--timeout` | 单步超时（毫秒） |
| `--report` | 报告输出目录 |
| `--fail-fast` | 首个失败即停止 |

### 3.3 生成的测试用例

运行器根据清单为每个阶段生成用例：打开课程、进入阶段、提交参考答案、检查判题结果。

### 3.4 执行与报告

运行前需在设置中开启自动化服务；运行器先请求 `GET /health`，再逐步执行并写出报告。

## 4. 测试用例 JSON 结构

### 4.1 用例结构

```json
{"id": "m01-s01", "steps": [{"action": "open_course", "params": {"courseId": "demo"},
  "expect": {"status": "success"}}]}
```

### 4.2 步骤字段

`action`（动作类型）、`params`（参数）、`expect`（期望条件）、`timeoutMs`。

### 4.3 期望条件

`status`、状态路径上的取值、判题结果 `isCorrect`。

### 4.4 三阶段执行与失败策略

每一步分为发送（`POST /api/action`）、等待（轮询 `GET /api/action/<请求 id>`）、核对三个阶段；
某步失败时记录前后状态并跳过该用例的后续步骤。

## 5. 关键动作与 code_input 题的验证方式

### 5.1 动作注册表

可用动作及其参数可由 `GET /api/actions` 查询。

### 5.2 运行器本地轮询

提交代码后运行器轮询动作结果，直到状态不再是 "pending" 或超时。

### 5.3 应用生命周期

运行器不负责启动应用；测试前启动应用并确认 `GET /health` 返回 "ok"。

## 6. 阅读报告

### 6.1 关键结构

报告按课程、阶段、用例分组，每步记录请求、状态、耗时以及前后状态快照。

### 6.2 排查失败

先看 `GET /debug/errors` 与 `GET /debug/logs`，再对照离线检查结果定位是课程资源问题还是工具问题。

## 7. 运行器自身的集成测试

运行器带有针对本地模拟服务的集成测试，修改运行器后先运行它们。

## 8. 遗留问题

### 8.1 课程资源

个别旧课程缺少数据生成脚本，需要补齐。

### 8.2 工具链

可视化题的场景比较对浮点误差较敏感，应设置合适的 `tolerance`。

## 9. 使用技巧

- 先离线检查，再跑端到端测试。
- 调试单个阶段时使用 `--cases` 只运行相关用例。

## 10. 前置条件

- 已安装 Marvex 命令行工具（MATLAB 语言课程）或 uv（Python 课程）。
- 应用已启动并开启自动化服务。
- 课程已导入。
)md";

}  // namespace

// The way to the texts from outside, since the constants above have internal linkage.
// generate_course_skill uses it as its default argument, which is evaluated on each call that
// passes no documents. Callers can pass a SkillDocuments of their own instead, as the tests do to
// try a description that is too long. The texts come back with plain line feeds; the CR LF form
// exists only while a file is being written, so a comparison with an installed file has to convert
// one side first.
const SkillDocuments& builtin_documents() {
    // The order must match the members of SkillDocuments: all three are string views, so two
    // swapped names would still compile and put a text into the wrong file. The object is static
    // because the function returns a reference to it, which would dangle with a plain local. It is
    // set up once, and the language makes that setup safe when several threads arrive together.
    // The views own nothing; they point at string literals, which live as long as the program, so
    // no text is copied here.
    static const SkillDocuments documents{skill_md, course_authoring_md, testing_md};
    // Each call yields the same object, const so that no caller can point a view elsewhere for the
    // others. A copy of the struct stays valid too, as it refers to the same literals.
    return documents;
}

}  // namespace calivorn_self_teaching_lib::commands::skills
