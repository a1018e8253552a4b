import RefreshCw from 'lucide-react/icons/refresh-cw';
import { useCallback, useEffect, useState } from 'react';
import { invoke } from '@/bridge';
import { Button } from '@/components/ui/button';
import { getQueue } from '@/ops/actions';
import type { QueueEvent } from '@/ops/queue';
import { useChatStore } from '@/stores/chat';

/** The course self-check that writes the reports read here. */
export const HEALTH_REPORT_COMMAND = 'quorvel course check --without-ui';

export interface CourseHealth {
  courseId: string;
  total: number;
  passed: number;
  failed: number;
  skipped: number;
  knownEngineLimitations: number;
  generatedAt?: string;
  knownIssues: { questionId: unknown; knownIssue: unknown }[];
}

export interface LogRow {
  time: string;
  action: string;
  status: 'completed' | 'failed' | 'cancelled';
  verified?: boolean;
  note?: string;
  error?: string;
  durationMs?: number;
}

const count = (v: unknown) => (typeof v === 'number' ? v : 0);

export function normaliseHealth(entry: Record<string, unknown>): CourseHealth {
  return {
    courseId: entry.courseId == null ? '' : String(entry.courseId),
    total: count(entry.total),
    passed: count(entry.passed),
    failed: count(entry.failed),
    skipped: count(entry.skipped),
    knownEngineLimitations: count(entry.knownEngineLimitations),
    ...(typeof entry.generatedAt === 'string' ? { generatedAt: entry.generatedAt } : {}),
    knownIssues: Array.isArray(entry.knownIssues) ? (entry.knownIssues as CourseHealth['knownIssues']) : [],
  };
}

// One formatter for every row: making one for each costs more than the rest of the row.
const timeOfDay = new Intl.DateTimeFormat('zh-CN', { hour12: false, hour: 'numeric', minute: 'numeric', second: 'numeric' });

export function logRow(event: QueueEvent): LogRow {
  const op = event.operation;
  return {
    time: timeOfDay.format(new Date()),
    action: op.action,
    status: event.type as LogRow['status'],
    verified: op.verification?.verified,
    note: op.verification?.note || undefined,
    error: op.error,
    durationMs: op.durationMs,
  };
}

interface QueueFigures {
  length: number;
  running: string | null;
  pending: string[];
}

function readQueue(): QueueFigures {
  const records = getQueue().getQueue();
  const running = records.find((r) => r.status === 'running');
  return { length: records.length, running: running?.action ?? null, pending: records.filter((r) => r.status === 'pending').map((r) => r.action) };
}

/** The plain-text report copied by the copy button. */
export function debugText(queue: QueueFigures, streaming: boolean, messageCount: number, rows: LogRow[], now = new Date()): string {
  const lines = [
    '=== Quorvel Debug Info ===',
    `Time: ${now.toISOString()}`,
    '',
    '--- Queue State ---',
    `queueLength: ${queue.length}`,
    `runningAction: ${queue.running ?? '—'}`,
    `pendingActions: ${queue.pending.length > 0 ? queue.pending.join(', ') : '—'}`,
    '',
    '--- LLM State ---',
    `isStreaming: ${streaming}`,
    `chatMessages: ${messageCount}`,
    '',
    '--- Recent Operation Logs ---',
  ];
  if (rows.length === 0) lines.push('(none)');
  for (const r of rows) {
    let line = `[${r.time}] ${r.action} | ${r.status}`;
    if (r.verified !== undefined) line += ` | verified=${r.verified}`;
    if (r.durationMs !== undefined) line += ` | ${r.durationMs}ms`;
    lines.push(line);
    if (r.note) lines.push(`  note: ${r.note}`);
    if (r.error) lines.push(`  error: ${r.error}`);
  }
  lines.push('', '=== End ===');
  return lines.join('\n');
}

function Row({ label, value }: { label: string; value: string }) {
  return (
    // In a narrow panel the value goes under its label instead of being squeezed a letter a line.
    <div className="flex flex-wrap gap-x-2 text-xs" data-debug-row={label}>
      <span className="w-28 shrink-0 font-mono text-muted-foreground">{label}</span>
      <span className="min-w-16 flex-1 break-all font-mono">{value}</span>
    </div>
  );
}

function HealthCard({ h }: { h: CourseHealth }) {
  return (
    <div className="rounded border border-border p-2 text-xs" data-health-card={h.courseId}>
      <div className="flex items-center justify-between gap-2">
        <span className="font-mono font-medium">{h.courseId}</span>
        <span className={`rounded px-1.5 py-0.5 ${h.failed > 0 ? 'bg-red-100 text-red-700 dark:bg-red-950 dark:text-red-300' : 'bg-emerald-100 text-emerald-700 dark:bg-emerald-950 dark:text-emerald-300'}`}>
          {h.failed > 0 ? `${h.failed} failed` : 'all pass'}
        </span>
      </div>
      <div className="text-muted-foreground">
        {`${h.passed}/${h.total} passed · ${h.skipped} skipped · ${h.knownEngineLimitations} 已知限制`}
        {h.generatedAt !== undefined && ` · ${new Date(h.generatedAt).toLocaleString('zh-CN')}`}
      </div>
      {h.knownIssues.map((k, i) => (
        <div key={i} className="text-amber-700 dark:text-amber-400">
          ⚠ {String(k.questionId)}
          {k.knownIssue ? `：${String(k.knownIssue)}` : ''}
        </div>
      ))}
    </div>
  );
}

function rowTone(r: LogRow): string {
  if (r.status === 'completed' && r.verified !== false) return 'border-emerald-300 bg-emerald-50 dark:border-emerald-800 dark:bg-emerald-950';
  if (r.status === 'failed' || (r.status === 'completed' && r.verified === false)) return 'border-red-300 bg-red-50 dark:border-red-800 dark:bg-red-950';
  return 'border-border bg-muted';
}

export function DebugTab() {
  const [health, setHealth] = useState<CourseHealth[]>([]);
  const [loading, setLoading] = useState(false);
  const [queue, setQueue] = useState<QueueFigures>(readQueue);
  const [rows, setRows] = useState<LogRow[]>([]);
  const [copied, setCopied] = useState(false);
  const streaming = useChatStore((s) => s.isProcessing);
  const messageCount = useChatStore((s) => s.messages.length);

  const loadHealth = useCallback(async () => {
    setLoading(true);
    try {
      const answer = await invoke<unknown>('get_course_health_summary');
      setHealth(Array.isArray(answer) ? answer.map((e) => normaliseHealth(e as Record<string, unknown>)) : []);
    } catch (reason) {
      console.warn('Failed to load course health summary', reason);
      setHealth([]);
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    void loadHealth();
    setQueue(readQueue());
    return getQueue().onEvent((event) => {
      setQueue(readQueue());
      if (event.type === 'completed' || event.type === 'failed' || event.type === 'cancelled') {
        // The row as the operation stood at its event, made once however many events one drawing takes.
        const row = logRow(event);
        setRows((old) => [row, ...old].slice(0, 30));
      }
    });
  }, [loadHealth]);

  const copy = () => {
    navigator.clipboard.writeText(debugText(queue, streaming, messageCount, rows)).then(
      () => {
        setCopied(true);
        setTimeout(() => setCopied(false), 2000);
      },
      () => {},
    );
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-3" data-debug-tab>
      <Button variant="outline" size="xs" title="复制调试信息" onClick={copy} className="self-start">
        {copied ? '已复制' : '复制调试信息'}
      </Button>

      <section className="flex flex-col gap-1">
        <h3 className="text-xs font-semibold">课程健康度（Without-UI）</h3>
        <div className="flex items-center gap-2 text-xs text-muted-foreground">
          <span data-health-count>{health.length === 0 ? '暂无报告' : `${health.length} 门课程 · 数据来自 without-UI reference self-check`}</span>
          <Button variant="ghost" size="icon-xs" title="刷新健康度" aria-label="刷新" disabled={loading} onClick={() => void loadHealth()}>
            <RefreshCw className={loading ? 'animate-spin' : ''} />
          </Button>
        </div>
        {health.length === 0 && !loading ? (
          <div className="text-xs text-muted-foreground">
            — 未发现 without-UI 报告。运行 <code className="font-mono">{HEALTH_REPORT_COMMAND}</code> 生成。
          </div>
        ) : (
          health.map((h) => <HealthCard key={h.courseId} h={h} />)
        )}
      </section>

      <section className="flex flex-col gap-1">
        <h3 className="text-xs font-semibold">Queue 状态</h3>
        <Row label="queueLength" value={String(queue.length)} />
        <Row label="runningAction" value={queue.running ?? '—'} />
        <Row label="pendingActions" value={queue.pending.length > 0 ? queue.pending.join(', ') : '—'} />
      </section>

      <section className="flex flex-col gap-1">
        <h3 className="text-xs font-semibold">LLM 状态</h3>
        <Row label="isStreaming" value={String(streaming)} />
        <Row label="chatMessages" value={`${messageCount} 条`} />
      </section>

      <section className="flex flex-col gap-1">
        <h3 className="text-xs font-semibold">最近操作日志</h3>
        {rows.length === 0 ? (
          <div className="text-xs text-muted-foreground">— 暂无记录 —</div>
        ) : (
          rows.map((r, i) => (
            <div key={i} className={`rounded border p-1.5 text-xs ${rowTone(r)}`} data-log-row={r.status}>
              <div className="flex items-center gap-2">
                <span className="font-mono text-muted-foreground">{r.time}</span>
                <span className="min-w-0 flex-1 truncate font-medium">{r.action}</span>
                <span className="rounded bg-background px-1">{r.status === 'completed' && r.verified === false ? 'verify-fail' : r.status}</span>
              </div>
              {r.note && <div>{r.note}</div>}
              {r.error && <div>{r.error}</div>}
              {r.durationMs !== undefined && <div className="text-muted-foreground">{r.durationMs}ms</div>}
            </div>
          ))
        )}
      </section>
    </div>
  );
}
