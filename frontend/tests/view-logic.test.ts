import { describe, expect, it } from 'vitest';
import { GUIDES } from '@/guides';
import { facets, filterEntries, languageGroups, pageButtons, pageCount } from '@/lib/catalogView';
import { continueTarget, courseCounts, filterAndSortCourses } from '@/lib/courseList';
import { durationText, relativeDay, relativeTime, sizeText } from '@/lib/format';
import { attemptsThisWeek, heatGrid, heatLevel, metricValue } from '@/lib/heatmap';
import { extractOutline } from '@/lib/outline';
import { isWebAddress, noteLines } from '@/lib/update';
import type { CatalogEntry } from '@/stores/catalog';
import type { Progress } from '@/stores/courses';
import { course } from './fixtures';
import type { CourseProgressRow } from '@/stores/dashboard';

describe('texts', () => {
  it.each([
    [undefined, '0 B'],
    [Number.NaN, '0 B'],
    [-5, '0 B'],
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1 KB'],
    [1_048_575, '1024 KB'],
    [1_048_576, '1.0 MB'],
    [55_574_528, '53.0 MB'],
  ])('size %s reads %s', (bytes, text) => expect(sizeText(bytes)).toBe(text));

  it.each([
    [0, '0 分钟'],
    [3569, '59 分钟'],
    [3570, '1 小时'],
    [5400, '1 小时 30 分钟'],
    [7200 + 59 * 60, '2 小时 59 分钟'],
  ])('duration of %s s reads %s', (seconds, text) => expect(durationText(seconds)).toBe(text));

  const now = Date.parse('2026-03-20T12:00:00Z');
  const ago = (ms: number) => new Date(now - ms).toISOString();
  it.each([
    [30_000, '刚刚'],
    [59 * 60_000, '59 分钟前'],
    [60 * 60_000, '1 小时前'],
    [23.9 * 3_600_000, '23 小时前'],
    [6.9 * 86_400_000, '6 天前'],
    [29 * 86_400_000, '4 周前'],
  ])('a moment %s ms ago reads %s', (ms, text) => expect(relativeTime(ago(ms), now)).toBe(text));

  it('falls back to the date after 30 days, and relative days follow their own steps', () => {
    expect(relativeTime(ago(40 * 86_400_000), now)).toBe(new Date(now - 40 * 86_400_000).toLocaleDateString('zh-CN'));
    expect(relativeDay(null, now)).toBe('从未学习');
    expect(relativeDay(ago(3_600_000), now)).toBe('今天');
    expect(relativeDay(ago(1.5 * 86_400_000), now)).toBe('昨天');
    expect(relativeDay(ago(3 * 86_400_000), now)).toBe('3 天前');
    expect(relativeDay(ago(15 * 86_400_000), now)).toBe('2 周前');
  });
});

describe('heat map', () => {
  it.each([
    [0, 10, 0],
    [3, 0, 0],
    [2, 10, 1],
    [2.01, 10, 2],
    [6, 10, 3],
    [8, 10, 4],
    [10, 10, 5],
  ])('value %s of maximum %s is level %s', (value, max, level) => expect(heatLevel(value, max)).toBe(level));

  it('reads the metric of a day, time in rounded minutes', () => {
    const day = { date: '2026-03-01', questionAttempts: 4, stagesCompleted: 2, timeSpentSeconds: 90 };
    expect([metricValue(day, 'attempts'), metricValue(day, 'stages'), metricValue(day, 'time')]).toEqual([4, 2, 2]);
    expect(metricValue(undefined, 'attempts')).toBe(0);
  });

  it('lays out whole weeks from a Sunday up to today, in the back end\'s UTC days', () => {
    // Late on a Wednesday in UTC: the last column ends on that Wednesday, whatever the local zone.
    const now = new Date('2026-03-18T23:30:00Z');
    const { weeks, months } = heatGrid(3, now);
    expect(weeks[0][0]).toEqual({ date: '2025-12-14', weekday: 0 });
    for (const week of weeks.slice(0, -1)) expect(week.map((d) => d.weekday)).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(weeks.at(-1)!.map((d) => d.date)).toEqual(['2026-03-15', '2026-03-16', '2026-03-17', '2026-03-18']);
    // Labels sit where the middle day of a week enters a new month.
    expect(months.map((m) => m.label)).toEqual(['12月', '1月', '2月', '3月']);
    expect(months[1].week).toBe(weeks.findIndex((w) => w[3].date >= '2026-01-01'));

    const year = heatGrid(12, now);
    expect(year.weeks.flat().length).toBeGreaterThan(365);
    expect(new Set(year.weeks.flat().map((d) => d.date)).size).toBe(year.weeks.flat().length);
  });

  it('counts this week\'s attempts from the daily figures, not the all-time total', () => {
    const now = new Date('2026-03-18T10:00:00Z'); // Wednesday
    const daily = [
      { date: '2026-03-14', questionAttempts: 50, stagesCompleted: 0, timeSpentSeconds: 0 }, // last Saturday
      { date: '2026-03-15', questionAttempts: 3, stagesCompleted: 0, timeSpentSeconds: 0 },
      { date: '2026-03-18', questionAttempts: 4, stagesCompleted: 0, timeSpentSeconds: 0 },
      { date: '2026-03-19', questionAttempts: 9, stagesCompleted: 0, timeSpentSeconds: 0 },
    ];
    expect(attemptsThisWeek(daily, now)).toBe(7);
    expect(attemptsThisWeek([], now)).toBe(0);
  });
});

const entry = (id: string, fields: Partial<CatalogEntry> = {}): CatalogEntry => ({
  id,
  title: `课程 ${id}`,
  description: '',
  version: '1.0.0',
  language: 'python',
  difficulty: '初阶',
  tags: [],
  releaseDate: '2026-01-01',
  questionCount: 10,
  moduleCount: 2,
  downloadSizeBytes: 1000,
  zipFile: `${id}.zip`,
  sha256: 'x',
  ...fields,
});

describe('catalog', () => {
  const entries = [
    entry('a', { language: 'matlab', difficulty: '进阶', tags: ['绘图', '矩阵'], title: 'MATLAB 绘图' }),
    entry('b', { language: 'python', difficulty: '中阶', tags: ['数据'], description: 'Pandas 入门' }),
    entry('c', { language: 'python', difficulty: '专家', tags: ['矩阵'] }),
    entry('d', { language: 'rust', difficulty: '', tags: ['矩阵', '数据'] }),
    entry('e', { language: 'c', difficulty: '初阶', tags: [] }),
  ];
  const none = new Set<string>();
  const filter = (over: Partial<Parameters<typeof filterEntries>[1]>) =>
    filterEntries(entries, { search: '', languages: none, difficulties: none, tags: none, ...over }).map((e) => e.id);

  it('counts facets over all entries, in their orders', () => {
    const f = facets(entries);
    expect(f.languages.map((x) => [x.label, x.count])).toEqual([['Python', 2], ['C', 1], ['MATLAB', 1], ['rust', 1]]);
    expect(f.difficulties.map((x) => x.value)).toEqual(['初阶', '中阶', '进阶', '专家']);
    expect(f.tags.map((x) => [x.value, x.count])).toEqual([['矩阵', 3], ['数据', 2], ['绘图', 1]]);
  });

  it('filters by text in title, description and tags, and by the selections', () => {
    expect(filter({ search: '  pandas ' })).toEqual(['b']);
    expect(filter({ search: '绘图' })).toEqual(['a']);
    expect(filter({ search: '矩阵' })).toEqual(['a', 'c', 'd']);
    expect(filter({ languages: new Set(['python', 'c']) })).toEqual(['b', 'c', 'e']);
    // An entry without a difficulty never matches a difficulty selection.
    expect(filter({ difficulties: new Set(['初阶', '']) })).toEqual(['e']);
    expect(filter({ tags: new Set(['数据', '绘图']) })).toEqual(['a', 'b', 'd']);
    expect(filter({ tags: new Set(['矩阵']), languages: new Set(['python']) })).toEqual(['c']);
  });

  it.each([
    [0, 0, [0]],
    [25, 0, [0, 1, 2]],
    [70, 6, [0, 1, 2, 3, 4, 5, 6]],
    [95, 5, [0, 'gap', 4, 5, 6, 'gap', 9]],
    [95, 0, [0, 1, 2, 3, 'gap', 9]],
    [95, 1, [0, 1, 2, 3, 'gap', 9]],
    [95, 9, [0, 'gap', 6, 7, 8, 9]],
    [80, 3, [0, 'gap', 2, 3, 4, 'gap', 7]],
  ])('%s matches on page %s give the buttons %j', (matches, current, buttons) => {
    expect(pageButtons(pageCount(matches), current)).toEqual(buttons);
  });

  it('groups a page by language: Python, MATLAB, C, then the others in catalog order', () => {
    expect(languageGroups(entries).map((g) => [g.label, g.entries.map((e) => e.id)])).toEqual([
      ['Python', ['b', 'c']],
      ['MATLAB', ['a']],
      ['C', ['e']],
      ['其他语言', ['d']],
    ]);
  });
});

const progress = (stages: string[], questions: string[] = []): Progress => ({
  completedStages: stages,
  completedQuestions: questions,
  currentStageId: null,
  lastAccessedAt: null,
  stats: { completedStages: stages.length, totalStages: 3 },
});

describe('continue target', () => {
  const c = course([
    ['m1', [['s1', ['q1', 'q2']], ['s2', ['q3', 'q4', 'q5']]]],
    ['m2', [['s3', ['q6', 'q7']]]],
  ]);
  const target = (p: Progress | null, of = c) => {
    const t = continueTarget(of, p);
    return t && [t.module.id, t.stage.id, t.questionIndex];
  };

  it.each([
    ['nothing done', null, ['m1', 's1', 0]],
    ['first stage done', progress(['s1']), ['m1', 's2', 0]],
    ['a question answered', progress(['s1'], ['q3']), ['m1', 's2', 1]],
    ['all stages done, first question open', progress(['s1', 's2', 's3'], ['q7']), ['m2', 's3', 0]],
    ['everything answered', progress(['s1', 's2', 's3'], ['q6', 'q7']), ['m2', 's3', 1]],
  ])('%s', (_, p, expected) => expect(target(p)).toEqual(expected));

  it('has none without modules, for an empty last module, or for a stage without questions', () => {
    expect(target(null, course([]))).toBeNull();
    expect(target(progress(['s1']), course([['m1', [['s1', ['q1']]]], ['m2', []]]))).toBeNull();
    expect(target(null, course([['m1', [['s1', []], ['s2', ['q1']]]]]))).toBeNull();
  });

  it('counts a course without progress from its stages, and one without stages as 0/0', () => {
    expect(courseCounts(c, null)).toEqual({ completed: 0, total: 3, percent: 0, started: false, finished: false });
    expect(courseCounts(course([]), null)).toEqual({ completed: 0, total: 0, percent: 0, started: false, finished: false });
    expect(courseCounts(c, { ...progress(['s1']), currentStageId: 's2' })).toMatchObject({ percent: 33, started: true });
  });
});

describe('course list', () => {
  const row = (courseId: string, title: string, fields: Partial<CourseProgressRow> = {}): CourseProgressRow => ({
    courseId,
    title,
    author: '',
    createdAt: '',
    importedAt: '',
    lastAccessedAt: null,
    completedStages: 0,
    totalStages: 0,
    ...fields,
  });
  const rows = [
    row('a', '线性代数', { lastAccessedAt: '2026-03-01T00:00:00Z', createdAt: '2025-01-01', author: 'Li Wei' }),
    row('b', '信号处理', { lastAccessedAt: null, createdAt: '2026-01-01' }),
    row('c', 'Python 入门', { lastAccessedAt: '2026-03-10T00:00:00Z' }),
  ];
  const ids = (search: string, sort: Parameters<typeof filterAndSortCourses>[2]) =>
    filterAndSortCourses(rows, search, sort).map((r) => r.courseId);

  it('sorts by last access with never-opened courses last, and by the other orders', () => {
    expect(ids('', 'lastAccessed')).toEqual(['c', 'a', 'b']);
    expect(ids('', 'createdAt')).toEqual(['b', 'a', 'c']);
    // Chinese collation: 线 (xian) before 信 (xin), the reverse of their code points.
    expect(ids('', 'title')).toEqual(['a', 'b', 'c']);
  });

  it('finds a course by its author', () => {
    expect(ids(' li wei ', 'lastAccessed')).toEqual(['a']);
    expect(ids('nothing', 'lastAccessed')).toEqual([]);
  });
});

describe('guides', () => {
  it('extracts headings of levels 2 to 4 outside code fences, without backticks and bold marks', () => {
    const text = ['# 标题', '## 一 `code`', '```', '## 代码里的', '```', '~~~', '### 也不算', '~~~', '### **二**  ', '#### 三', '##### 五级', '##无空格'].join('\r\n');
    expect(extractOutline(text)).toEqual([
      { level: 2, text: '一 code' },
      { level: 3, text: '二' },
      { level: 4, text: '三' },
    ]);
  });

  it('are four CRLF texts whose outlines carry the given headings', () => {
    expect(GUIDES.map((g) => [g.number, g.id, g.label])).toEqual([
      ['01', 'overview', '概览'],
      ['02', 'environment', '环境与配置'],
      ['03', 'generation', 'Coding Agent 生成'],
      ['04', 'validation', '验证'],
    ]);
    for (const g of GUIDES) expect(g.text.split('\n').every((l, i, all) => i === all.length - 1 || l.endsWith('\r'))).toBe(true);
    const titles = GUIDES.map((g) => g.text.split('\r\n')[0]);
    expect(titles).toEqual(['# 课程制作概览', '# 环境与配置', '# Coding Agent 生成', '# 验证']);
    const outline = (i: number) => GUIDES[i].outline.filter((h) => h.level === 2).map((h) => h.text);
    expect(outline(0)).toEqual([
      '应用支持的课程类型',
      '文本填空题（text_input）的候选答案约定',
      '简答评分题（rubric_input）约定',
      '制作动线',
      '新工具体系（三句话）',
    ]);
    expect(outline(1)).toEqual([
      '1. 安装执行器',
      '2. 应用配置（~/.quorvel/config.json）',
      '3. LLM 配置',
      '4. PyPI 镜像（可选，国内加速 Python 课程环境）',
    ]);
    expect(GUIDES[1].outline.filter((h) => h.level === 3).map((h) => h.text)).toEqual(['安装位置（重要）', '命令行工具的获取']);
    expect(outline(2)).toEqual(['工作流', '生成后立即验证（关键）', '给 agent 的提示词模板']);
    expect(outline(3)).toEqual(['层 1 · 静态检查（离线，必做，最快）', '层 2 · E2E 验证（驱动真实应用）', '面向 agent 的输出契约', '通过判据']);
  });
});

describe('update', () => {
  it('lists the non-blank note lines', () => {
    expect(noteLines('修复判题\n\n   \n新增目录')).toEqual(['修复判题', '新增目录']);
    expect(noteLines(null)).toEqual([]);
  });

  it.each([
    ['https://dl.example.org/q.exe', true],
    ['http://dl.example.org/q.exe', true],
    ['javascript:alert(1)', false],
    ['file:///C:/Windows/system32/calc.exe', false],
    ['mailto:a@b.c', false],
    ['tel:123', false],
    ['not a url', false],
  ])('%s may be opened: %s', (url, ok) => expect(isWebAddress(url)).toBe(ok));
});
