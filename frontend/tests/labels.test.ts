// What the interface shows for stored values: labels in place of raw codes, times of both stored forms,
// month labels that never run into each other, legend entries, and the last activity of a course.
import { describe, expect, it } from 'vitest';
import { difficultyDots, facets, languageGroups, languageLabel } from '@/lib/catalogView';
import { lastActivity } from '@/lib/courseList';
import { dateText, latestTime, relativeDay, relativeTime, timeOf } from '@/lib/format';
import { heatGrid, MIN_LABEL_WEEKS } from '@/lib/heatmap';
import { courseLanguageLabel, difficultyLabel } from '@/lib/labels';
import { errorTypeLabel, scoreLabel } from '@/stage/verdictLabels';
import { connectionFailureText } from '@/views/SettingsView';
import type { CatalogEntry } from '@/stores/catalog';
import type { Progress } from '@/stores/courses';
import type { ActivityItem } from '@/stores/dashboard';
import { legendEntry } from '@/viz/types';

const entry = (id: string, language: string, difficulty?: string) => ({ id, title: id, language, difficulty }) as CatalogEntry;

describe('labels of stored values', () => {
  it.each([
    ['zh', '中文', '中文'],
    ['zh-CN', '中文', '中文'],
    ['en_US', '英文', '英文'],
    ['python', 'Python', 'PYTHON'],
    ['matlab', 'MATLAB', 'MATLAB'],
    ['rust', 'rust', 'RUST'],
    ['', '', '通用'],
  ])('language %j reads %j in the catalog and %j on the course page', (code, catalog, page) => {
    expect(languageLabel(code)).toBe(catalog);
    expect(courseLanguageLabel(code)).toBe(page);
  });

  it.each([
    ['beginner', '初阶', 1],
    ['Intermediate', '中阶', 2],
    ['advanced', '进阶', 3],
    ['中阶', '中阶', 2],
    ['专家级', '专家级', 0],
  ])('difficulty %j reads %j with %i dots', (value, label, dots) => {
    expect(difficultyLabel(value)).toBe(label);
    expect(difficultyDots(value)).toBe(dots);
  });

  it('names the English difficulty words in the facet and orders them with the three levels', () => {
    const list = [entry('a', 'python', 'advanced'), entry('b', 'python', 'beginner'), entry('c', 'c', '专家级')];
    expect(facets(list).difficulties.map((f) => [f.value, f.label])).toEqual([
      ['beginner', '初阶'],
      ['advanced', '进阶'],
      ['专家级', '专家级'],
    ]);
  });

  it('groups courses that name a natural language or none as "通用", other languages after them', () => {
    const list = [entry('zh-course', 'zh'), entry('rust-course', 'rust'), entry('py', 'python'), entry('none', '')];
    expect(languageGroups(list).map((g) => [g.label, g.entries.map((e) => e.id)])).toEqual([
      ['Python', ['py']],
      ['通用', ['zh-course', 'none']],
      ['其他语言', ['rust-course']],
    ]);
  });

  it('names the partial grade and keeps a grade it does not know', () => {
    expect([scoreLabel('partial'), scoreLabel('good')]).toEqual(['部分正确', 'good']);
  });
});

describe('stored times', () => {
  const now = Date.parse('2026-12-28T12:00:00Z');

  it('reads the records\' millisecond counts and the activity log\'s ISO texts alike', () => {
    expect(timeOf(String(now))).toBe(now);
    expect(timeOf('2026-12-28T12:00:00Z')).toBe(now);
    for (const bad of ['', 'soon', null, undefined, {}]) expect(timeOf(bad)).toBeNull();
    expect(relativeDay(String(now - 3 * 86_400_000), now)).toBe('3 天前');
    expect(relativeTime(String(now - 5 * 60_000), now)).toBe('5 分钟前');
    expect(dateText(String(Date.parse('2026-01-02T12:00:00Z')))).toBe(new Date('2026-01-02T12:00:00Z').toLocaleDateString('zh-CN'));
  });

  it('takes a course\'s last activity from its record or from a later line of the activity log', () => {
    const progress = { lastAccessedAt: String(now - 10 * 86_400_000) } as Progress;
    const line = (courseId: string, timestamp: string) => ({ id: timestamp, kind: 'attempt_correct', courseId, courseTitle: '', timestamp }) as ActivityItem;
    const recent = [line('c1', '2026-12-27T12:00:00Z'), line('c2', '2026-12-28T11:00:00Z')];
    expect(relativeDay(lastActivity('c1', progress, recent), now)).toBe('昨天');
    expect(relativeDay(lastActivity('c1', null, []), now)).toBe('从未学习');
    expect(relativeDay(lastActivity('c3', progress, recent), now)).toBe('1 周前');
    expect(latestTime(['x', null])).toBeNull();
  });
});

describe('heat-map month labels', () => {
  // At each of these moments the range starts with a month that the grid shows for a week or two.
  it.each(['2026-12-28T10:00:00Z', '2027-01-02T10:00:00Z', '2026-06-03T10:00:00Z'])(
    'never places two labels closer than the width of a label (%s)',
    (moment) => {
      for (const months of [3, 6, 12]) {
        const labels = heatGrid(months, new Date(moment)).months;
        for (let i = 1; i < labels.length; i++) expect(labels[i].week - labels[i - 1].week).toBeGreaterThanOrEqual(MIN_LABEL_WEEKS);
        expect(new Set(labels.map((l) => `${l.week}`)).size).toBe(labels.length);
      }
    },
  );

  it('gives the year\'s turn its own labels: the first December cut short makes room for January', () => {
    const labels = heatGrid(12, new Date('2026-12-28T10:00:00Z')).months.map((m) => m.label);
    expect(labels[0]).toBe('1月');
    expect(labels.at(-1)).toBe('12月');
    expect(labels).toHaveLength(12);
  });
});

describe('chart legend', () => {
  it('keeps traces without a name out of the legend', () => {
    expect(legendEntry({ type: 'scatter' })).toEqual({ type: 'scatter', showlegend: false });
    expect(legendEntry({ type: 'scatter', name: '' })).toMatchObject({ showlegend: false });
    expect(legendEntry({ type: 'bar', name: '销量' })).toEqual({ type: 'bar', name: '销量' });
  });
});

describe('texts of a verdict and of a failed connection test', () => {
  it.each([
    ['variable_wrong_value', '变量值不符'],
    ['variable_wrong_value: total', '变量值不符'],
    ['compile_error', '编译错误'],
    ['runtime_error', '运行错误'],
    ['plot_missing: plot.png', '缺少图形输出'],
    ['some_new_code', '其他错误'],
    ['逻辑错误', '逻辑错误'],
  ])('error type %j reads %j', (code, label) => expect(errorTypeLabel(code)).toBe(label));

  it.each([
    ['连接失败：API Key 无效（HTTP 401）。请在「设置 › AI 服务」中检查 API Key。', '连接失败：API Key 无效（HTTP 401）。请在「设置 › AI 服务」中检查 API Key。'],
    ['timed out', '连接失败：timed out'],
    ['', '连接失败'],
  ])('a failed test answering %j shows %j', (reason, shown) => expect(connectionFailureText(reason)).toBe(shown));
});
